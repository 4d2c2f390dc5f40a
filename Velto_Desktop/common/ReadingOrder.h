#pragma once

class QWidget;

namespace velto {

// Puts `line` last among its parent's children. Assistive technology lists a widget's children
// in the order they became its children, not in the order its layout shows them, so a view that
// keeps some lines and makes others when it redraws a list (a row made after the list was,
// placed above rows that were already there) is heard out of order. Called on each line in the
// order the list reads, it makes the two orders one. A line's place on the screen is its
// layout's; nothing in such a list overlaps, so the stacking this also changes shows nowhere.
void placeNextInReadingOrder(QWidget& line);

}  // namespace velto
