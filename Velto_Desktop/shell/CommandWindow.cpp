#include "Velto_Desktop/shell/CommandWindow.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>
#include <QWindow>

namespace velto {

namespace {

QPointer<QWidget>& lastWorkedIn() {
    static QPointer<QWidget> window;
    return window;
}

const char* const kHostsPanelsProperty = "veltoHostsCommandPanels";

// Follows the student from window to window. Only ordinary windows count; dialogs, popups and
// the app going to the background (no window focused) leave the choice as it was.
void follow(QWindow* focused) {
    if (!focused) return;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->windowHandle() != focused) continue;
        if (window->windowType() != Qt::Window) return;
        lastWorkedIn() = window->property(kHostsPanelsProperty).toBool() ? window : nullptr;
        return;
    }
}

}  // namespace

void hostCommandPanels(QWidget& window) {
    static const bool following = [] {
        QObject::connect(qApp, &QGuiApplication::focusWindowChanged, qApp, &follow);
        return true;
    }();
    (void)following;
    window.setProperty(kHostsPanelsProperty, true);
}

QWidget* commandWindow(QWidget* workspace) {
    QWidget* window = lastWorkedIn();
    return window && window->isVisible() ? window : workspace;
}

}  // namespace velto
