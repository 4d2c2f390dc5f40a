#pragma once

class QAbstractScrollArea;

namespace velto {

// For a scroll area whose content holds the controls: Tab goes from control to control, each
// scrolling into view as it takes the keyboard, and never stops on the area itself, which
// would be a stop with no name for a screen reader and no focus ring for the eye.
// For a QScrollArea, whatever moves the keyboard onto one of its controls (Tab from outside
// it, an arrow, a click) scrolls that control into view, and Page Up and Page Down that a
// control lets through scroll the view and take the keyboard along to a control in it.
void passFocusToContent(QAbstractScrollArea& area);

}  // namespace velto
