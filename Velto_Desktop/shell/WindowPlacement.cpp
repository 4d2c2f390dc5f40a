#include "Velto_Desktop/shell/WindowPlacement.h"

#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <algorithm>

namespace velto {

namespace {

struct Span {
    int start;
    int length;
};

// One direction of placedWindowArea: the window's own span, its frame adding `before` (the
// title bar, or the left border) and `after`.
Span placeAlong(int preferred, int minimum, int before, int after, int freeStart, int freeLength) {
    const int length = std::max(minimum, std::min(preferred, freeLength - before - after));
    const int framed = length + before + after;
    if (framed <= freeLength) return {freeStart + (freeLength - framed) / 2 + before, length};
    if (length <= freeLength) return {freeStart + std::min(before, freeLength - length), length};
    return {freeStart, length};
}

QRect placedOn(const QWidget& window, QSize preferred, QMargins frame) {
    const QScreen* screen = window.screen();
    if (!screen) return QRect(window.pos(), preferred);
    return placedWindowArea(preferred, window.minimumSize(), frame, screen->availableGeometry());
}

// Fits the window again when it first comes on the screen, with the frame the window manager
// gave it; then it leaves, and the student moves and sizes the window as they like.
class FitOnceFramed : public QObject {
  public:
    FitOnceFramed(QWidget& window, QSize preferred)
        : QObject(&window), window_(&window), preferred_(preferred) {
        window.windowHandle()->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* shown = qobject_cast<QWindow*>(watched);
        if (event->type() != QEvent::Expose || !shown || !shown->isExposed()) return false;
        shown->removeEventFilter(this);
        // After the exposure is handled, not in the middle of it.
        QTimer::singleShot(0, this, [this] {
            if (window_) {
                const QMargins frame = window_->windowHandle()->frameMargins();
                const QRect placed = placedOn(*window_, preferred_, frame);
                if (placed != window_->geometry()) window_->setGeometry(placed);
            }
            deleteLater();
        });
        return false;
    }

  private:
    QPointer<QWidget> window_;
    QSize preferred_;
};

}  // namespace

QRect placedWindowArea(QSize preferred, QSize minimum, QMargins frame, QRect available) {
    const Span across = placeAlong(preferred.width(), minimum.width(), frame.left(), frame.right(),
                                   available.left(), available.width());
    const Span down = placeAlong(preferred.height(), minimum.height(), frame.top(), frame.bottom(),
                                 available.top(), available.height());
    return {across.start, down.start, across.length, down.length};
}

void placeWithinScreen(QWidget& window, QSize preferred) {
    // The system's window exists from here on, so that its exposure can be watched for; its
    // frame is not known until the window manager has framed it on the screen.
    window.winId();
    window.setGeometry(placedOn(window, preferred, window.windowHandle()->frameMargins()));
    new FitOnceFramed(window, preferred);
}

}  // namespace velto
