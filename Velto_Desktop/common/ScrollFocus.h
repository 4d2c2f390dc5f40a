#pragma once

class QAbstractScrollArea;

namespace velto {

// For a scroll area whose content holds the controls: Tab goes from control to control, each
// scrolling into view as it takes the keyboard, and never stops on the area itself, which
// would be a stop with no name for a screen reader and no focus ring for the eye.
void passFocusToContent(QAbstractScrollArea& area);

}  // namespace velto
