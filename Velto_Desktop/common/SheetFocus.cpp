/*
 * Steers the keyboard within a window by walking Qt's focus chain, a ring that passes through the
 * window itself. One function searches the ring forwards for a widget to focus; the other searches
 * backwards for the last widget outside the footer and links the footer after it.
 */
#include "Velto_Desktop/common/SheetFocus.h"

#include <QAbstractSpinBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>
#include <algorithm>

namespace velto {

namespace {

// Visibility is asked relative to the window, so the answer holds before the window is shown, when
// isVisible() would be false for every widget.
bool takesTabFocus(const QWidget& widget, const QWidget& window) {
    return widget.isEnabled() && widget.isVisibleTo(&window) &&
           (widget.focusPolicy() & Qt::TabFocus) == Qt::TabFocus;
}

bool takesText(const QWidget& widget) {
    if (auto* line = qobject_cast<const QLineEdit*>(&widget)) return !line->isReadOnly();
    if (auto* area = qobject_cast<const QTextEdit*>(&widget)) return !area->isReadOnly();
    if (auto* plain = qobject_cast<const QPlainTextEdit*>(&widget)) return !plain->isReadOnly();
    if (auto* number = qobject_cast<const QAbstractSpinBox*>(&widget)) return !number->isReadOnly();
    return false;
}

}  // namespace

void focusFirstField(QWidget& fields) {
    QWidget& window = *fields.window();
    QWidget* firstFocusable = nullptr;
    for (QWidget* widget = window.nextInFocusChain(); widget && widget != &window;
         widget = widget->nextInFocusChain()) {
        if (!fields.isAncestorOf(widget) || !takesTabFocus(*widget, window)) continue;
        if (takesText(*widget)) {
            widget->setFocus(Qt::OtherFocusReason);
            return;
        }
        // Remembered only as a fallback: the walk goes on, since a text field later in the chain
        // wins over an earlier check box.
        if (!firstFocusable) firstFocusable = widget;
    }
    if (firstFocusable) firstFocusable->setFocus(Qt::OtherFocusReason);
}

void placeLastInTabOrder(std::initializer_list<QWidget*> footer) {
    if (footer.size() == 0) return;
    QWidget* window = (*footer.begin())->window();
    // The last widget of the chain that is not in the footer.
    QWidget* last = window->previousInFocusChain();
    // Stops at the window when the footer holds every other widget; the first button then has
    // nothing to follow and serves only as the anchor for the next.
    while (last != window && std::find(footer.begin(), footer.end(), last) != footer.end())
        last = last->previousInFocusChain();
    for (QWidget* button : footer) {
        if (last != window) QWidget::setTabOrder(last, button);
        last = button;
    }
}

}  // namespace velto
