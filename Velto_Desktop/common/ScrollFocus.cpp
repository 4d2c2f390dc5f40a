#include "Velto_Desktop/common/ScrollFocus.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <vector>

#include "Velto_Desktop/common/ShownOrder.h"

namespace velto {

namespace {

// Where `control` stands in the scrolled content of `area`, in the viewport's coordinates.
QRect placeInView(const QScrollArea& area, const QWidget& control) {
    return {control.mapTo(area.viewport(), QPoint(0, 0)), control.size()};
}

// A control the content has let go (a row taken out of a list) is in no view: measuring it
// against the viewport would walk parents it no longer has.
bool wholeInView(const QScrollArea& area, const QWidget& control) {
    if (!area.widget() || !area.widget()->isAncestorOf(&control)) return false;
    return area.viewport()->rect().contains(placeInView(area, control));
}

// Scrolls `bar` by the least that brings [from, to) within [0, span), its start first when it
// is longer than the view.
void scrollLeast(QScrollBar& bar, int from, int to, int span) {
    if (to - from > span) {
        if (from > 0 || to < span) bar.setValue(bar.value() + from);
        return;
    }
    if (from < 0)
        bar.setValue(bar.value() + from);
    else if (to > span)
        bar.setValue(bar.value() + to - span);
}

void scrollIntoView(QScrollArea& area, const QWidget& control) {
    const QRect place = placeInView(area, control);
    const QSize span = area.viewport()->size();
    scrollLeast(*area.verticalScrollBar(), place.top(), place.bottom() + 1, span.height());
    scrollLeast(*area.horizontalScrollBar(), place.left(), place.right() + 1, span.width());
}

bool isContentTabStop(const QWidget& widget) {
    return (widget.focusPolicy() & Qt::TabFocus) == Qt::TabFocus && widget.isEnabled() &&
           !widget.focusProxy();
}

// Keeps the control with the keyboard in the view of the scroll area it is in. Qt scrolls to
// it only when Tab moves the keyboard from one of the area's controls to another: not when it
// comes from outside (the sidebar), nor when an arrow or a click moves it, nor when Page Up
// or Page Down scrolls the view away from it.
class FocusInView : public QObject {
  public:
    explicit FocusInView(QScrollArea& area) : QObject(&area), area_(area) {
        area.installEventFilter(this);
        connect(qApp, &QApplication::focusChanged, this,
                [this](QWidget*, QWidget* now) { showFocused(now); });
        // Scrolled away from it (by the student, or by a list revealing a row), it is let be.
        connect(area.verticalScrollBar(), &QScrollBar::actionTriggered, this,
                [this] { arrived_ = nullptr; });
        connect(area.verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
            if (arrived_ && areaLives() && !wholeInView(area_, *arrived_)) arrived_ = nullptr;
        });
    }

  protected:
    // Page Up and Page Down a control of the content lets through scroll the view, and the
    // keyboard goes with it: to the first control whole in the new view (Page Down) or the
    // last (Page Up), else the view comes back to the control with the keyboard.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!areaLives()) return false;
        if (watched == area_.widget() && event->type() == QEvent::Resize && arrived_) {
            // After the area has fitted its scroll range to the new size.
            QMetaObject::invokeMethod(
                this, [this] { keepArrivedInView(); }, Qt::QueuedConnection);
            return false;
        }
        if (watched != &area_ || event->type() != QEvent::KeyPress) return false;
        const auto* key = static_cast<const QKeyEvent*>(event);
        const bool down = key->key() == Qt::Key_PageDown;
        if ((!down && key->key() != Qt::Key_PageUp) || key->modifiers() != Qt::NoModifier)
            return false;
        QWidget* focused = QApplication::focusWidget();
        if (!focused || !area_.widget() || !area_.widget()->isAncestorOf(focused)) return false;
        area_.verticalScrollBar()->triggerAction(down ? QAbstractSlider::SliderPageStepAdd
                                                      : QAbstractSlider::SliderPageStepSub);
        if (!wholeInView(area_, *focused)) {
            if (QWidget* inView = controlInView(down))
                inView->setFocus(Qt::OtherFocusReason);
            else
                scrollIntoView(area_, *focused);
        }
        return true;
    }

  private:
    // Whether the area is still a scroll area: while it is destroyed (its children, this among
    // them, go last) it still sends events and focus changes, as a plain widget.
    bool areaLives() const { return qobject_cast<const QScrollArea*>(parent()) != nullptr; }

    QWidget* controlInView(bool first) const {
        std::vector<QWidget*> shown = widgetsAsShown(*area_.widget());
        std::erase_if(shown, [this](const QWidget* each) {
            return !isContentTabStop(*each) || !wholeInView(area_, *each);
        });
        if (shown.empty()) return nullptr;
        return first ? shown.front() : shown.back();
    }

    void showFocused(QWidget* now) {
        if (!now || !areaLives() || !area_.widget() || !area_.widget()->isAncestorOf(now)) return;
        if (!wholeInView(area_, *now)) scrollIntoView(area_, *now);
        // Rows still being laid out above it may push it down again: it is kept in view as the
        // content grows, until the view is scrolled away from it or the keyboard leaves.
        arrived_ = now;
        area_.widget()->installEventFilter(this);
    }

    void keepArrivedInView() {
        if (!arrived_ || arrived_ != QApplication::focusWidget() || !areaLives() ||
            !area_.widget() || !area_.widget()->isAncestorOf(arrived_))
            return;
        if (!wholeInView(area_, *arrived_)) scrollIntoView(area_, *arrived_);
    }

    QPointer<QWidget> arrived_;
    QScrollArea& area_;
};

}  // namespace

void passFocusToContent(QAbstractScrollArea& area) {
    area.setFocusPolicy(Qt::NoFocus);
    if (auto* scrolled = qobject_cast<QScrollArea*>(&area)) new FocusInView(*scrolled);
}

}  // namespace velto
