/*
 * Outlines a focused widget in the accent colour. The widget form checks for focus and passes on
 * to the painter form, which draws without checking and leaves the painter's state as it was.
 */
#include "Velto_Desktop/common/FocusRing.h"

#include <QPainter>
#include <QWidget>

#include "Velto_Desktop/common/WorkspacePalette.h"

namespace velto {

void paintFocusRing(QWidget& widget, qreal radius) {
    if (!widget.hasFocus()) return;
    QPainter painter(&widget);
    painter.setRenderHint(QPainter::Antialiasing);
    paintFocusRing(painter, QRectF(widget.rect()), radius);
}

void paintFocusRing(QPainter& painter, const QRectF& edge, qreal radius) {
    painter.save();
    painter.setPen(QPen(WorkspacePalette::accent(), 2));
    painter.setBrush(Qt::NoBrush);
    // The pen is 2 wide and centred on its path, so an inset of 1 keeps the stroke inside the
    // edge.
    painter.drawRoundedRect(edge.adjusted(1, 1, -1, -1), radius, radius);
    painter.restore();
}

}  // namespace velto
