#pragma once

#include <functional>

class QObject;
class QString;
class QWidget;

namespace velto {

// Where the keyboard goes when a sheet, panel or alert over a window closes, whoever opened it.
// Installed once for the application, it remembers for every dialog that opens over a window the
// control that had that window's keyboard (the opener), and once the dialog closes gives the
// keyboard to:
//   - the page the dialog opened: a dialog accepted while the window changed its page ("Add a
//     Class" opens the new class's page) leaves the keyboard on the control that stands for the
//     new page (the sidebar's row of the class, which says which page opened), else on the
//     page's first control; not on a control of the page the student left, where the next
//     Return would leave the new one;
//   - else the opener, while it is still shown and enabled;
//   - else, when a refresh replaced the opener's row meanwhile, the control of the same name in
//     the row that shows the same record now (see setRowRecord), or that row's first control.
// Without this the keyboard would stay wherever Qt put it meanwhile: on a control far from the
// opener, or on nothing, and a screen reader would fall silent.
void installKeyboardAfterSheets();

// Marks `row` as the row that shows the record named `key` (its id), so that a control of it
// that opened a sheet is found again in the row that replaced it.
void setRowRecord(QWidget& row, const QString& key);

// Tells the dialogs over `holder`'s window that `page` is the page it shows now, and `entry`
// the control that stands for it (its row in the window's navigation; may be null): a page
// shown in place of another while a dialog is open is one the dialog opened.
void setShownPage(QWidget& holder, QWidget* page, QWidget* entry);

// Runs `then` once the keyboard is back where a closed dialog left it: at once, unless a dialog
// has just closed and the window it gave the keyboard back to is not in front yet (the window
// system brings it there a moment later, and only then does a screen reader hear where the
// keyboard is). News that an action in the dialog brought (a sheet's save) comes after that,
// heard last and whole: a screen reader cuts short what it is saying to say where the keyboard
// went. Should the window never come to the front, `then` runs all the same, a second after.
// Not once `context` is gone.
void afterKeyboardIsBack(QObject& context, std::function<void()> then);

}  // namespace velto
