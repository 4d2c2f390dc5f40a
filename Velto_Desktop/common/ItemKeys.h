#pragma once

#include <QAbstractButton>
#include <QKeyEvent>

namespace velto {

// Return, or Enter (the keypad's comes with its own modifier), with no other modifier: the key
// that opens the item the keyboard is on in any list of the desktop.
inline bool isOpenKey(const QKeyEvent& event) {
    const bool plain =
        event.modifiers() == Qt::NoModifier || event.modifiers() == Qt::KeypadModifier;
    return plain && (event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter);
}

// That key opens an item of a list that is a button of its own, as a click or Space does. Says
// whether `event` was that key.
inline bool openedByKey(QAbstractButton& item, QKeyEvent& event) {
    if (!isOpenKey(event)) return false;
    item.click();
    event.accept();
    return true;
}

}  // namespace velto
