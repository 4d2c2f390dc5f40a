/*
 * Fills a rounded, antialiased rectangle behind the card's children in place of the frame QFrame
 * would paint.
 */
#include "Velto_Desktop/common/ShadedCard.h"

#include <QPainter>

namespace velto {

ShadedCard::ShadedCard(QWidget* parent) : QFrame(parent) {
    setFrameShape(QFrame::NoFrame);
    setContentsMargins(0, 0, 0, 0);
}

void ShadedCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // Read from the palette at each paint, so a changed theme needs no extra handling.
    QColor fill = palette().color(QPalette::WindowText);
    fill.setAlphaF(0.06);
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(rect()), 8, 8);
}

}  // namespace velto
