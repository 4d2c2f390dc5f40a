#include "Velto_Desktop/common/FocusRing.h"

#include <QPainter>
#include <QWidget>

#include "Velto_Desktop/common/WorkspacePalette.h"

namespace velto {

void paintFocusRing(QWidget& widget, qreal radius) {
    if (!widget.hasFocus()) return;
    QPainter painter(&widget);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(WorkspacePalette::accent(), 2));
    painter.drawRoundedRect(QRectF(widget.rect()).adjusted(1, 1, -1, -1), radius, radius);
}

}  // namespace velto
