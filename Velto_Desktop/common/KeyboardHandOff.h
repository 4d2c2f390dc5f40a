#pragma once

#include <utility>
#include <vector>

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

// Call before `leaving` (controls, or boxes of them) are disabled or hidden: when one of them
// holds its window's keyboard, its nearest neighbour on the page the student is on takes it now:
// the first control after it in the order they show that takes Tab, else the last one before it,
// none of them in `leaving`. Never one off the page (the sidebar, a bar at the window's
// bottom): what comes next in the window's order is often there. Returns the control that took
// the keyboard, or null.
//
// `lookIn`, when given, is where the neighbour is looked for instead: for a part of the window
// that is on no page of its own (a banner below the page, in the column that holds both).
QWidget* handKeyboardToNeighbour(const std::vector<QWidget*>& leaving, QWidget* lookIn = nullptr);

// Where the keyboard a disabled control handed to its neighbour goes once the control is
// enabled again: back to it while the neighbour still has it, or nowhere, staying with the
// neighbour where it was heard to go. A move back comes after the action's result, which a
// screen reader then cuts short to say where the keyboard went: an action that ends with news
// of its own (a backup's notice) leaves the keyboard where it is.
enum class KeyboardAfterwards { comesBack, staysWithNeighbour };

// For the controls an action of their own disables while it runs (a feed import, a backup, a
// connection check): enables or disables each as its flag says, all at once. Those disabled
// while one of them holds its window's keyboard hand it to their nearest neighbour on the page
// first (see above), so that Qt does not give it to whatever comes next in the window, and
// nothing in between is heard; enabled again, the keyboard goes as `afterwards` says.
void setEnabledKeepingKeyboard(const std::vector<std::pair<QWidget*, bool>>& controls,
                               KeyboardAfterwards afterwards = KeyboardAfterwards::comesBack);
// The same, all of `controls` enabled or all disabled.
void setEnabledKeepingKeyboard(const std::vector<QWidget*>& controls, bool enabled,
                               KeyboardAfterwards afterwards = KeyboardAfterwards::comesBack);

// Once a panel, sheet or alert over `window` has closed: `opener`, the control that had the
// keyboard when it opened, has it again while it is still shown and enabled (in its own window,
// which may be a sheet over `window`), and that window comes to the front. Without a window
// manager to hand the focus back, nothing would have it, and screen readers would fall silent.
void giveFocusBackTo(QWidget* window, QWidget* opener = nullptr);

}  // namespace velto
