#pragma once

#include <QKeyEvent>

namespace velto {

// Return, or Enter (the keypad's comes with its own modifier), with no other modifier: the key
// that opens the item with the keyboard of any list of the desktop, as a click or Space does.
inline bool opensItem(const QKeyEvent& event) {
    const bool plain =
        event.modifiers() == Qt::NoModifier || event.modifiers() == Qt::KeypadModifier;
    return plain && (event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter);
}

}  // namespace velto
