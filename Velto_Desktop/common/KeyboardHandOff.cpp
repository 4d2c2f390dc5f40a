#include "Velto_Desktop/common/KeyboardHandOff.h"

#include <QApplication>
#include <QWidget>
#include <QWindow>

namespace velto {

bool holdsKeyboard(const QWidget& widget) {
    // A window keeps its focused control while it is in the background: that is the one asked.
    const QWidget* focused = widget.window()->focusWidget();
    return focused && (focused == &widget || widget.isAncestorOf(focused));
}

bool handKeyboardOver(const QWidget& leaving, QWidget& successor) {
    if (!holdsKeyboard(leaving)) return false;
    successor.setFocus(Qt::OtherFocusReason);
    return true;
}

void giveFocusBackTo(QWidget* window, QWidget* opener) {
    if (opener && opener->isVisible() && opener->isEnabled()) {
        window = opener->window();
        opener->setFocus(Qt::OtherFocusReason);
    }
    if (!window || !window->isVisible()) return;
    window->activateWindow();
    // A window manager may have given the window the focus already, while a popup of the panel
    // was still open (the completions of a typed file name): Qt lets an activation pass while a
    // popup is open, and the window would take no keys until the student switched windows.
    if (QApplication::activeWindow() != window && !QApplication::activePopupWidget() &&
        QGuiApplication::focusWindow() == window->windowHandle()) {
        QApplication::setActiveWindow(window);
    }
}

}  // namespace velto
