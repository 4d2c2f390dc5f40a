#pragma once

#include <initializer_list>

class QWidget;

namespace velto {

// Where the keyboard starts when a sheet opens: the first field of `fields` in tab order that
// takes typed text (a line, a text area, a number box), else the first widget there that takes
// the focus by Tab. Without this the window would start on the first widget it ever made, often
// the footer's "Cancel", where typing goes nowhere and Space cancels the sheet. Also puts the
// sheet's footer buttons after the fields in tab order. Call before the sheet is shown, or from
// its first showEvent.
void focusFirstField(QWidget& fields);

// Moves `footer` (in this order) to the end of the tab order of their window.
void placeLastInTabOrder(std::initializer_list<QWidget*> footer);

}  // namespace velto
