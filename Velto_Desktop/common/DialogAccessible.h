#pragma once

namespace velto {

// Makes every dialog (a sheet, a panel, an alert) tell assistive technology whether it is modal:
// a sheet over its window, and an alert, keep the student in them until they close, which
// screen readers say and keep their reading inside. Qt's own faces of dialogs leave it out.
// Message boxes keep what Qt's face reads of them: the title (else the text) as the name, the
// text as the value, the informative text as the help; their icon is a picture named by the
// alert's kind ("Warning", "Error", ...). Safe to call more than once.
void installDialogAccessible();

}  // namespace velto
