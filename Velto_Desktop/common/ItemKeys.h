#pragma once

#include <QAbstractButton>
#include <QKeyEvent>

namespace velto {

// Return, or Enter (the keypad's comes with its own modifier), with no other modifier, opens an
// item of a list that is a button of its own, as a click or Space does: the key that opens the
// item with the keyboard in any list of the desktop. Says whether `event` was that key.
inline bool openedByKey(QAbstractButton& item, QKeyEvent& event) {
    const bool plain =
        event.modifiers() == Qt::NoModifier || event.modifiers() == Qt::KeypadModifier;
    if (!plain || (event.key() != Qt::Key_Return && event.key() != Qt::Key_Enter)) return false;
    item.click();
    event.accept();
    return true;
}

}  // namespace velto
