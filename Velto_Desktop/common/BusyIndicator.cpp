/*
 * Draws a faint ring with an arc over it and moves the arc on at each tick of a timer, which the
 * show and hide events start and stop, so a hidden spinner costs no repaints.
 */
#include "Velto_Desktop/common/BusyIndicator.h"

#include <QPainter>
#include <QTimer>

#include "Velto_Desktop/common/WorkspacePalette.h"

namespace velto {

BusyIndicator::BusyIndicator(QWidget* parent) : QWidget(parent), timer_(new QTimer(this)) {
    setFixedSize(16, 16);
    timer_->setInterval(50);
    connect(timer_, &QTimer::timeout, this, [this] {
        // 30 degrees every 50 ms: a full turn in 600 ms.
        angle_ = (angle_ + 30) % 360;
        update();
    });
}

void BusyIndicator::showEvent(QShowEvent*) {
    timer_->start();
}

void BusyIndicator::hideEvent(QHideEvent*) {
    timer_->stop();
}

void BusyIndicator::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF circle = QRectF(rect()).adjusted(2, 2, -2, -2);
    QColor track = WorkspacePalette::muted();
    track.setAlphaF(0.3f);
    painter.setPen(QPen(track, 2));
    painter.drawEllipse(circle);
    painter.setPen(QPen(WorkspacePalette::accent(), 2, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arcs in sixteenths of a degree, counter-clockwise, so the negated angle turns the
    // arc clockwise.
    painter.drawArc(circle, -angle_ * 16, 100 * 16);
}

}  // namespace velto
