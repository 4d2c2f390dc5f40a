#include "Velto_Desktop/common/ReturnPressesButtons.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>
#include <QPointer>

#include "Velto_Desktop/common/ItemKeys.h"

namespace velto {

namespace {

// What the student hears decides: a button heard as a check box or a radio button is set, not
// pressed, whatever class draws it.
bool isSetRatherThanPressed(QAbstractButton& button) {
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(&button);
    if (!face) return false;
    const QAccessible::Role role = face->role();
    return role == QAccessible::CheckBox || role == QAccessible::RadioButton;
}

// As Space presses it, down as the key goes down and the click as it comes up, so that whatever
// the button does on Space (act, open its menu, open its page) it does on Return.
void pressAsSpaceDoes(QAbstractButton& button) {
    const QPointer<QAbstractButton> pressed(&button);
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QCoreApplication::sendEvent(&button, &down);
    // A menu the press opened has run and closed by now; the button may have gone with it.
    if (!pressed) return;
    QKeyEvent up(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QCoreApplication::sendEvent(&button, &up);
}

// Sees every key before the control it goes to. Return reaches a button when the button has the
// keyboard, or when the control in it that has it passes the key on (the selectable excerpt of
// a search result).
class ButtonReturnWatcher : public QObject {
  public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (type != QEvent::KeyPress && type != QEvent::ShortcutOverride) return false;
        auto* key = static_cast<QKeyEvent*>(event);
        auto* button = qobject_cast<QAbstractButton*>(watched);
        if (!button || !isOpenKey(*key) || !button->isEnabled() || isSetRatherThanPressed(*button))
            return false;
        // Taken ahead of a shortcut of Return over the window, which would act on something
        // else than the button the keyboard is on.
        event->accept();
        // A key held down presses once, as Space does.
        if (type == QEvent::KeyPress && !key->isAutoRepeat()) pressAsSpaceDoes(*button);
        return true;
    }
};

}  // namespace

void installReturnPressesButtons() {
    static const bool installed = [] {
        qApp->installEventFilter(new ButtonReturnWatcher(qApp));
        return true;
    }();
    (void)installed;
}

}  // namespace velto
