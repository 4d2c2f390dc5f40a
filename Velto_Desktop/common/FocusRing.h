#pragma once

#include <QtGlobal>

class QWidget;

namespace velto {

// While `widget` has the keyboard, draws the accent ring just inside its edge, with corners of
// `radius`: how a card that takes the keyboard as a whole shows it has it. Call at the end of
// its paintEvent().
void paintFocusRing(QWidget& widget, qreal radius);

}  // namespace velto
