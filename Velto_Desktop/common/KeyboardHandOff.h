#pragma once

class QWidget;

namespace velto {

// Where the keyboard goes when the control that has it goes away. Left to Qt, a control that is
// hidden or disabled with the keyboard passes it to whatever comes next in the window's tab
// chain, and a screen reader announces that control on the way (often one far away, such as
// the sidebar's Settings); a control that goes while a sheet, panel or alert is in front takes
// the keyboard with it, and the window gives it to its first control once it is in front again.

// Whether `widget`, or a widget inside it, has its window's keyboard: the control that has it
// now, or the one that gets it back once the sheet, panel or alert in front of the window closes.
bool holdsKeyboard(const QWidget& widget);

// Call before `leaving` is hidden, disabled or replaced: when it holds its window's keyboard,
// `successor` takes it now. Returns whether the keyboard moved.
bool handKeyboardOver(const QWidget& leaving, QWidget& successor);

// Once a panel, sheet or alert over `window` has closed: `opener`, the control that had the
// keyboard when it opened, has it again while it is still shown and enabled (in its own window,
// which may be a sheet over `window`), and that window comes to the front. Without a window
// manager to hand the focus back, nothing would have it, and screen readers would fall silent.
void giveFocusBackTo(QWidget* window, QWidget* opener = nullptr);

}  // namespace velto
