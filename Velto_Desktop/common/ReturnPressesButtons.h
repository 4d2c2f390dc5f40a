#pragma once

namespace velto {

// Return and Enter (the keypad's too) on the control with the keyboard, as a Linux desktop and
// Qt's own dialogs answer them, in every window of the app (pages, cards, sheets, Settings):
//   - a button is pressed, as Space presses it: a push or tool button acts, one with a menu opens
//     the menu, a list's item or a page tab opens what it names;
//   - a check box or a radio button (Qt's own, or a button heard as one: a switch, a segment of
//     a choice) is set by Space alone, as on any desktop: it is a field of its form, and Return
//     goes on to the window, where a sheet's default button saves and a search runs;
//   - any other control keeps Return as it had it: a field passes it on to the sheet's default
//     action, a multi-line text takes it as a new line, a date field that shows no date keeps it.
// Qt's buttons take Return only as a dialog's default button, or one that becomes it while it
// has the keyboard: a button of a window answered Space alone, and one that opted out in a sheet
// (its "Cancel") passed Return on to the sheet's save.
// Installed once for the application: main thread, safe to call more than once.
void installReturnPressesButtons();

}  // namespace velto
