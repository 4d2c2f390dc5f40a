#pragma once

#include <QtGlobal>

class QPainter;
class QRectF;
class QWidget;

namespace velto {

// While `widget` has the keyboard, draws the accent ring just inside its edge, with corners of
// `radius`: how a card that takes the keyboard as a whole shows it has it. Call at the end of
// its paintEvent().
void paintFocusRing(QWidget& widget, qreal radius);
// The same ring just inside `edge`, for a widget that has the keyboard and shows it around a
// part of itself (a row under its divider) or paints its own outline there.
void paintFocusRing(QPainter& painter, const QRectF& edge, qreal radius);

}  // namespace velto
