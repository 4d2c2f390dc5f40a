#include "Velto_Desktop/common/SymbolIcons.h"

#include <QGuiApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPixmapCache>
#include <QThread>
#include <array>
#include <cmath>
#include <initializer_list>
#include <string>
#include <utility>

namespace velto::SymbolIcons {

namespace {

// The drawings are made on a 24 × 24 grid and scaled into the rectangle asked for. Each draws
// with the painter's pen, which holds the symbol's colour, and no brush.

void roundRect(QPainter& p, qreal x, qreal y, qreal w, qreal h, qreal r) {
    p.drawRoundedRect(QRectF(x, y, w, h), r, r);
}

// A small badge at the lower right: the drawing under it leaves it room (ended by
// endRoomForBadge() or badge()).
void makeRoomForBadge(QPainter& p, QPointF centre) {
    QPainterPath outside;
    outside.addRect(QRectF(-2, -2, 28, 28));
    QPainterPath room;
    room.addEllipse(centre, 6.4, 6.4);
    p.save();
    p.setClipPath(outside.subtracted(room), Qt::IntersectClip);
}

void endRoomForBadge(QPainter& p) {
    p.restore();
}

// An exclamation disc in the room made for it.
void badge(QPainter& p, QPointF centre) {
    endRoomForBadge(p);
    p.drawEllipse(centre, 4.6, 4.6);
    p.drawLine(QPointF(centre.x(), centre.y() - 2.4), QPointF(centre.x(), centre.y() + 0.6));
    p.drawPoint(QPointF(centre.x(), centre.y() + 2.5));
}

// The pages.

void drawSquareGrid(QPainter& p) {
    for (qreal x : {4.0, 13.5})
        for (qreal y : {4.0, 13.5}) roundRect(p, x, y, 6.5, 6.5, 1.8);
}

void drawMic(QPainter& p) {
    roundRect(p, 8.5, 3, 7, 11.5, 3.5);
    QPainterPath cup;
    cup.moveTo(5.5, 11);
    cup.cubicTo(5.5, 20, 18.5, 20, 18.5, 11);
    p.drawPath(cup);
    p.drawLine(QPointF(12, 17.8), QPointF(12, 21));
    p.drawLine(QPointF(9, 21), QPointF(15, 21));
}

void drawLink(QPainter& p) {
    p.save();
    p.translate(12, 12);
    p.rotate(-45);
    roundRect(p, -9.5, -3.2, 10, 6.4, 3.2);
    roundRect(p, -0.5, -3.2, 10, 6.4, 3.2);
    p.restore();
}

void drawBookClosed(QPainter& p) {
    roundRect(p, 5, 3, 14, 18, 2);
    p.drawLine(QPointF(8.5, 3), QPointF(8.5, 21));
}

// The closed book with a label on its cover.
void drawBook(QPainter& p) {
    drawBookClosed(p);
    p.drawLine(QPointF(11.5, 8), QPointF(16, 8));
}

void drawConnectedTriangle(QPainter& p) {
    const QPointF a(12, 5), b(5.5, 18), c(18.5, 18);
    QPen dotted = p.pen();
    dotted.setStyle(Qt::DotLine);
    p.save();
    p.setPen(dotted);
    p.drawLine(a, b);
    p.drawLine(b, c);
    p.drawLine(c, a);
    p.restore();
    p.save();
    p.setBrush(p.pen().color());
    for (QPointF point : {a, b, c}) p.drawEllipse(point, 2.6, 2.6);
    p.restore();
}

void drawCheckmarkBubble(QPainter& p) {
    QPainterPath bubble;
    bubble.addRoundedRect(QRectF(3, 4, 18, 13), 4, 4);
    p.drawPath(bubble);
    p.drawLine(QPointF(8, 17), QPointF(6.5, 21));
    p.drawLine(QPointF(6.5, 21), QPointF(12, 17));
    p.drawPolyline(QPolygonF({QPointF(8, 10.5), QPointF(11, 13.5), QPointF(16.5, 7.5)}));
}

void drawGearshape(QPainter& p) {
    for (int i = 0; i < 8; ++i) {
        p.save();
        p.translate(12, 12);
        p.rotate(i * 45);
        p.drawLine(QPointF(0, 6.5), QPointF(0, 9.5));
        p.restore();
    }
    p.drawEllipse(QPointF(12, 12), 6.5, 6.5);
    p.drawEllipse(QPointF(12, 12), 2.6, 2.6);
}

void drawPlus(QPainter& p) {
    p.drawLine(QPointF(12, 4.5), QPointF(12, 19.5));
    p.drawLine(QPointF(4.5, 12), QPointF(19.5, 12));
}

void drawInfoCircle(QPainter& p) {
    p.drawEllipse(QPointF(12, 12), 9, 9);
    p.drawLine(QPointF(12, 10.5), QPointF(12, 17));
    p.save();
    p.setBrush(p.pen().color());
    p.drawEllipse(QPointF(12, 7.3), 0.9, 0.9);
    p.restore();
}

void drawXmark(QPainter& p) {
    p.drawLine(QPointF(6, 6), QPointF(18, 18));
    p.drawLine(QPointF(18, 6), QPointF(6, 18));
}

// A page with a folded corner and two lines of text.
void drawDocText(QPainter& p) {
    QPainterPath page;
    page.moveTo(5, 2.5);
    page.lineTo(14, 2.5);
    page.lineTo(19, 7.5);
    page.lineTo(19, 21.5);
    page.lineTo(5, 21.5);
    page.closeSubpath();
    p.drawPath(page);
    for (qreal y : {10.0, 13.5}) p.drawLine(QPointF(8.5, y), QPointF(15.5, y));
}

void drawDocBadgeExclamationmark(QPainter& p) {
    makeRoomForBadge(p, QPointF(17.5, 17.5));
    drawDocText(p);
    badge(p, QPointF(17.5, 17.5));
}

void drawExternaldriveBadgeExclamationmark(QPainter& p) {
    makeRoomForBadge(p, QPointF(18, 17.5));
    roundRect(p, 2.5, 8, 19, 9.5, 2.5);
    p.drawLine(QPointF(2.5, 13), QPointF(21.5, 13));
    p.drawPoint(QPointF(6, 15.3));
    badge(p, QPointF(18, 17.5));
}

void drawPencil(QPainter& p) {
    p.save();
    p.translate(15, 9);
    p.rotate(45);
    roundRect(p, -2.2, -9, 4.4, 14, 1);
    p.restore();
}

void drawSquareAndPencil(QPainter& p) {
    p.drawPolyline(QPolygonF(
        {QPointF(12, 4), QPointF(4, 4), QPointF(4, 20), QPointF(20, 20), QPointF(20, 12)}));
    drawPencil(p);
}

// An open box with an upright line through its opening, for the arrows in and out.
void drawBoxAndShaft(QPainter& p) {
    p.drawPolyline(QPolygonF({QPointF(8, 9), QPointF(5, 9), QPointF(5, 21), QPointF(19, 21),
                              QPointF(19, 9), QPointF(16, 9)}));
    p.drawLine(QPointF(12, 3), QPointF(12, 15));
}

void drawSquareAndArrowDown(QPainter& p) {
    drawBoxAndShaft(p);
    p.drawPolyline(QPolygonF({QPointF(8.5, 11.5), QPointF(12, 15), QPointF(15.5, 11.5)}));
}

void drawSquareAndArrowUp(QPainter& p) {
    drawBoxAndShaft(p);
    p.drawPolyline(QPolygonF({QPointF(8.5, 6.5), QPointF(12, 3), QPointF(15.5, 6.5)}));
}

void drawArchivebox(QPainter& p) {
    roundRect(p, 3, 4, 18, 5, 1.2);
    p.drawRect(QRectF(4.5, 9, 15, 11));
    p.drawLine(QPointF(10, 12.5), QPointF(14, 12.5));
}

void drawArrowUpRightSquare(QPainter& p) {
    roundRect(p, 4, 4, 16, 16, 3);
    p.drawLine(QPointF(9, 15), QPointF(15, 9));
    p.drawPolyline(QPolygonF({QPointF(10.5, 9), QPointF(15, 9), QPointF(15, 13.5)}));
}

void drawFolderBadgePlus(QPainter& p) {
    QPainterPath folder;
    folder.moveTo(3, 19);
    folder.lineTo(3, 6);
    folder.lineTo(9, 6);
    folder.lineTo(11, 8);
    folder.lineTo(21, 8);
    folder.lineTo(21, 19);
    folder.closeSubpath();
    p.drawPath(folder);
    p.drawLine(QPointF(12, 10.5), QPointF(12, 16.5));
    p.drawLine(QPointF(9, 13.5), QPointF(15, 13.5));
}

void drawArrowUpRight(QPainter& p) {
    p.drawLine(QPointF(6, 18), QPointF(18, 6));
    p.drawPolyline(QPolygonF({QPointF(9, 6), QPointF(18, 6), QPointF(18, 15)}));
}

void drawBooksVertical(QPainter& p) {
    roundRect(p, 3, 4, 5, 16, 1);
    roundRect(p, 9.5, 4, 5, 16, 1);
    p.save();
    p.translate(17, 20);
    p.rotate(-15);
    roundRect(p, 0, -16, 4.6, 16, 1);
    p.restore();
}

void drawExternaldrive(QPainter& p) {
    roundRect(p, 2.5, 7, 19, 10, 2.5);
    p.drawLine(QPointF(2.5, 12.5), QPointF(21.5, 12.5));
    p.drawPoint(QPointF(17.5, 14.8));
}

void drawGraduationcap(QPainter& p) {
    p.drawPolygon(
        QPolygonF({QPointF(12, 4.5), QPointF(22, 9.5), QPointF(12, 14.5), QPointF(2, 9.5)}));
    QPainterPath band;
    band.moveTo(6.5, 12);
    band.lineTo(6.5, 16.5);
    band.cubicTo(9, 19.5, 15, 19.5, 17.5, 16.5);
    band.lineTo(17.5, 12);
    p.drawPath(band);
    p.drawLine(QPointF(21, 10), QPointF(21, 16));
}

void drawWaveform(QPainter& p) {
    const qreal heights[] = {4, 9, 15, 7, 12, 17, 10, 5};
    for (int i = 0; i < 8; ++i) {
        const qreal x = 3 + i * 2.6;
        p.drawLine(QPointF(x, 12 - heights[i] / 2), QPointF(x, 12 + heights[i] / 2));
    }
}

// A push pin, head up and point down to the lower left.
void drawPin(QPainter& p) {
    p.save();
    p.translate(12, 12);
    p.rotate(45);
    roundRect(p, -3.5, -9.5, 7, 7, 1.5);
    p.drawLine(QPointF(-6.5, -2.5), QPointF(6.5, -2.5));
    p.drawLine(QPointF(-2.5, -2.5), QPointF(-2.5, 2.5));
    p.drawLine(QPointF(2.5, -2.5), QPointF(2.5, 2.5));
    p.drawLine(QPointF(-5, 2.5), QPointF(5, 2.5));
    p.drawLine(QPointF(0, 2.5), QPointF(0, 10));
    p.restore();
}

// A clock inside an arrow going round it once.
void drawClockArrowCirclepath(QPainter& p) {
    p.drawArc(QRectF(3, 3, 18, 18), 100 * 16, 300 * 16);
    p.drawPolyline(QPolygonF({QPointF(6.5, 2.5), QPointF(9.2, 4.2), QPointF(7.6, 7)}));
    p.drawLine(QPointF(12, 12), QPointF(12, 7.5));
    p.drawLine(QPointF(12, 12), QPointF(15, 13.8));
}

// A large four-pointed star and a small one.
void drawSparkles(QPainter& p) {
    auto star = [&](QPointF centre, qreal reach) {
        const qreal waist = reach * 0.28;
        QPainterPath path;
        path.moveTo(centre.x(), centre.y() - reach);
        path.quadTo(centre.x() + waist, centre.y() - waist, centre.x() + reach, centre.y());
        path.quadTo(centre.x() + waist, centre.y() + waist, centre.x(), centre.y() + reach);
        path.quadTo(centre.x() - waist, centre.y() + waist, centre.x() - reach, centre.y());
        path.quadTo(centre.x() - waist, centre.y() - waist, centre.x(), centre.y() - reach);
        p.drawPath(path);
    };
    star(QPointF(10, 13), 8);
    star(QPointF(18.5, 5.5), 3.5);
}

void drawPersonCropCircle(QPainter& p) {
    p.drawEllipse(QPointF(12, 12), 9.5, 9.5);
    p.drawEllipse(QPointF(12, 9.5), 3.2, 3.2);
    QPainterPath shoulders;
    shoulders.moveTo(5.8, 18.6);
    shoulders.cubicTo(7.5, 15.2, 16.5, 15.2, 18.2, 18.6);
    p.drawPath(shoulders);
}

// A whole disc with the stroke of `mark` cut out of it, so the mark shows whatever lies
// beneath.
void fillDiscCutBy(QPainter& p, const QPainterPath& mark) {
    QPainterPathStroker stroker;
    stroker.setWidth(2.2);
    stroker.setCapStyle(Qt::RoundCap);
    stroker.setJoinStyle(Qt::RoundJoin);
    QPainterPath disc;
    disc.addEllipse(QPointF(12, 12), 9.5, 9.5);
    p.fillPath(disc.subtracted(stroker.createStroke(mark)), p.pen().color());
}

// A disc with the check cut out of it.
void drawCheckmarkCircleFill(QPainter& p) {
    QPainterPath check;
    check.moveTo(7.5, 12.5);
    check.lineTo(10.8, 15.6);
    check.lineTo(16.8, 8.8);
    fillDiscCutBy(p, check);
}

void drawCircle(QPainter& p) {
    p.drawEllipse(QPointF(12, 12), 9, 9);
}

void drawChecklist(QPainter& p) {
    for (qreal y : {6.0, 12.0, 18.0}) {
        p.drawPolyline(QPolygonF({QPointF(3.5, y), QPointF(5, y + 1.5), QPointF(8, y - 1.5)}));
        p.drawLine(QPointF(11, y), QPointF(21, y));
    }
}

// The solid dot of the record symbols.
QPainterPath recordDot() {
    QPainterPath dot;
    dot.addEllipse(QPointF(12, 12), 4.6, 4.6);
    return dot;
}

// A ring around a solid dot.
void drawRecordCircle(QPainter& p) {
    p.drawEllipse(QPointF(12, 12), 9, 9);
    p.fillPath(recordDot(), p.pen().color());
}

// The dot and the ring cut out of one whole disc.
void drawRecordCircleFill(QPainter& p) {
    QPainterPath disc;
    disc.addEllipse(QPointF(12, 12), 9.5, 9.5);
    QPainterPath gap;
    gap.addEllipse(QPointF(12, 12), 6.4, 6.4);
    p.fillPath(disc.subtracted(gap).united(recordDot()), p.pen().color());
}

void drawStopFill(QPainter& p) {
    QPainterPath square;
    square.addRoundedRect(QRectF(5.5, 5.5, 13, 13), 2.5, 2.5);
    p.fillPath(square, p.pen().color());
}

void drawExclamationmarkCircle(QPainter& p) {
    p.drawEllipse(QPointF(12, 12), 9, 9);
    p.drawLine(QPointF(12, 7), QPointF(12, 13.2));
    p.drawPoint(QPointF(12, 16.6));
}

// The Materials tab.

void drawMagnifyingglass(QPainter& p) {
    p.drawEllipse(QPointF(10.5, 10.5), 6.5, 6.5);
    p.drawLine(QPointF(15.3, 15.3), QPointF(20.5, 20.5));
}

// A disc with the cross cut out of it.
void drawXmarkCircleFill(QPainter& p) {
    QPainterPath cross;
    cross.moveTo(8.5, 8.5);
    cross.lineTo(15.5, 15.5);
    cross.moveTo(15.5, 8.5);
    cross.lineTo(8.5, 15.5);
    fillDiscCutBy(p, cross);
}

// An open tray: a rim with a dip in its middle over a box.
void drawTray(QPainter& p) {
    p.drawPolyline(QPolygonF({QPointF(3, 13), QPointF(8.5, 13), QPointF(9.5, 15.5),
                              QPointF(14.5, 15.5), QPointF(15.5, 13), QPointF(21, 13)}));
    roundRect(p, 3, 13, 18, 7, 2);
    p.drawPolyline(QPolygonF({QPointF(3, 13), QPointF(6, 5), QPointF(18, 5), QPointF(21, 13)}));
}

void drawFolder(QPainter& p) {
    QPainterPath folder;
    folder.moveTo(3, 7);
    folder.lineTo(3, 18.5);
    folder.quadTo(3, 19.5, 4, 19.5);
    folder.lineTo(20, 19.5);
    folder.quadTo(21, 19.5, 21, 18.5);
    folder.lineTo(21, 8.5);
    folder.quadTo(21, 7.5, 20, 7.5);
    folder.lineTo(11.5, 7.5);
    folder.lineTo(9.5, 5);
    folder.lineTo(4, 5);
    folder.quadTo(3, 5, 3, 6);
    folder.closeSubpath();
    p.drawPath(folder);
    p.drawLine(QPointF(3, 10.5), QPointF(21, 10.5));
}

// A pediment over four columns on a step.
void drawBuildingColumns(QPainter& p) {
    p.drawPolygon(QPolygonF({QPointF(3, 8.5), QPointF(12, 3.5), QPointF(21, 8.5)}));
    for (qreal x : {5.5, 9.8, 14.2, 18.5}) p.drawLine(QPointF(x, 10.5), QPointF(x, 17.5));
    p.drawLine(QPointF(3, 20), QPointF(21, 20));
}

// A page with a plus at its lower right.
void drawDocBadgePlus(QPainter& p) {
    p.drawPolyline(QPolygonF({QPointF(12, 21), QPointF(5, 21), QPointF(5, 3), QPointF(13, 3),
                              QPointF(18, 8), QPointF(18, 11)}));
    p.drawPolyline(QPolygonF({QPointF(13, 3), QPointF(13, 8), QPointF(18, 8)}));
    p.drawLine(QPointF(18, 14), QPointF(18, 22));
    p.drawLine(QPointF(14, 18), QPointF(22, 18));
}

// Solid dots in a row at `xs`, centred on the grid's middle line.
void drawDots(QPainter& p, std::initializer_list<qreal> xs, qreal radius) {
    p.save();
    p.setBrush(p.pen().color());
    p.setPen(Qt::NoPen);
    for (qreal x : xs) p.drawEllipse(QPointF(x, 12), radius, radius);
    p.restore();
}

void drawEllipsis(QPainter& p) {
    drawDots(p, {5.0, 12.0, 19.0}, 1.9);
}

// The class page.

// Two sheets, the front one over the lower right of the back one.
void drawDocOnDoc(QPainter& p) {
    QPainterPath back;
    back.moveTo(14.5, 6);
    back.lineTo(14.5, 4.5);
    back.quadTo(14.5, 3, 13, 3);
    back.lineTo(6, 3);
    back.quadTo(4.5, 3, 4.5, 4.5);
    back.lineTo(4.5, 15);
    back.quadTo(4.5, 16.5, 6, 16.5);
    back.lineTo(8.5, 16.5);
    p.drawPath(back);
    roundRect(p, 9.5, 7.5, 10, 13.5, 1.5);
}

void drawClock(QPainter& p) {
    p.drawEllipse(QPointF(12, 12), 9, 9);
    p.drawLine(QPointF(12, 12), QPointF(12, 6.5));
    p.drawLine(QPointF(12, 12), QPointF(15.5, 14));
}

void drawTextMagnifyingglass(QPainter& p) {
    p.drawEllipse(QPointF(10, 10), 6.2, 6.2);
    p.drawLine(QPointF(14.6, 14.6), QPointF(20.5, 20.5));
    p.drawLine(QPointF(7.2, 8.5), QPointF(12.8, 8.5));
    p.drawLine(QPointF(7.2, 11.5), QPointF(11.2, 11.5));
}

// The university accounts and their statuses on the Connections page.

void drawCheckmarkCircle(QPainter& p) {
    p.drawEllipse(QPointF(12, 12), 9, 9);
    p.drawPolyline(QPolygonF({QPointF(8, 12.5), QPointF(10.8, 15.2), QPointF(16.2, 9)}));
}

void drawKey(QPainter& p) {
    p.drawEllipse(QPointF(7.5, 12), 4, 4);
    p.drawLine(QPointF(11.5, 12), QPointF(21, 12));
    p.drawLine(QPointF(18, 12), QPointF(18, 15.5));
    p.drawLine(QPointF(21, 12), QPointF(21, 15));
}

void drawEnvelope(QPainter& p) {
    p.drawRoundedRect(QRectF(3, 6, 18, 12), 2, 2);
    p.drawPolyline(QPolygonF({QPointF(3.5, 7), QPointF(12, 13.5), QPointF(20.5, 7)}));
}

void drawCalendar(QPainter& p) {
    p.drawRoundedRect(QRectF(3.5, 5, 17, 15), 2.5, 2.5);
    p.drawLine(QPointF(3.5, 9.5), QPointF(20.5, 9.5));
    p.drawLine(QPointF(8, 3), QPointF(8, 6.5));
    p.drawLine(QPointF(16, 3), QPointF(16, 6.5));
    for (qreal y : {13.0, 16.5})
        for (qreal x : {8.0, 12.0, 16.0}) p.drawPoint(QPointF(x, y));
}

void drawArrowClockwise(QPainter& p) {
    p.drawArc(QRectF(4.5, 4.5, 15, 15), 90 * 16 - 40 * 16, -300 * 16);
    p.drawPolyline(QPolygonF({QPointF(14.5, 3.2), QPointF(18.2, 5.6), QPointF(15.2, 9)}));
}

// The Lectures tab.

// A sheet with lines of text ending at `lineEnd`.
void drawTextSheet(QPainter& p, qreal lineEnd) {
    roundRect(p, 4.5, 2.5, 15, 19, 2.5);
    for (qreal y : {7.5, 11.0, 14.5}) p.drawLine(QPointF(8, y), QPointF(lineEnd, y));
}

void drawTextPage(QPainter& p) {
    drawTextSheet(p, 16);
}

// The sheet with shorter lines and its lower right struck out.
void drawTextBadgeXmark(QPainter& p) {
    makeRoomForBadge(p, QPointF(17.5, 17.5));
    drawTextSheet(p, 13);
    endRoomForBadge(p);
    p.drawLine(QPointF(15.5, 15.5), QPointF(19.5, 19.5));
    p.drawLine(QPointF(19.5, 15.5), QPointF(15.5, 19.5));
}

void drawEllipsisCircle(QPainter& p) {
    p.drawEllipse(QPointF(12, 12), 9, 9);
    drawDots(p, {8.0, 12.0, 16.0}, 1.3);
}

// A name without a drawing still takes its place: a quiet rounded square.
void drawPlaceholder(QPainter& p) {
    roundRect(p, 5, 5, 14, 14, 3);
}

// Each symbol with the freedesktop icon it stands for and its drawing.
struct Symbol {
    std::string_view name;
    std::string_view themeName;
    void (*draw)(QPainter&);
};

constexpr std::array<Symbol, 55> kSymbols{{
    {"square.grid.2x2", "view-grid", drawSquareGrid},
    {"mic", "audio-input-microphone", drawMic},
    {"link", "insert-link", drawLink},
    {"book.closed", "accessories-dictionary", drawBookClosed},
    {"book", "accessories-dictionary", drawBook},
    {"point.3.connected.trianglepath.dotted", "network-workgroup", drawConnectedTriangle},
    {"checkmark.bubble", "mail-mark-important", drawCheckmarkBubble},
    {"gearshape", "preferences-system", drawGearshape},
    {"plus", "list-add", drawPlus},
    {"info.circle", "dialog-information", drawInfoCircle},
    {"xmark", "window-close", drawXmark},
    {"doc.badge.exclamationmark", "dialog-warning", drawDocBadgeExclamationmark},
    {"externaldrive.badge.exclamationmark", "drive-harddisk",
     drawExternaldriveBadgeExclamationmark},
    {"pencil", "document-edit", drawPencil},
    {"square.and.pencil", "document-new", drawSquareAndPencil},
    {"square.and.arrow.down", "document-import", drawSquareAndArrowDown},
    {"square.and.arrow.up", "document-export", drawSquareAndArrowUp},
    {"archivebox", "folder-archive", drawArchivebox},
    {"arrow.up.right.square", "document-open", drawArrowUpRightSquare},
    {"folder.badge.plus", "folder-new", drawFolderBadgePlus},
    {"doc.text", "text-x-generic", drawDocText},
    {"arrow.up.right", "go-next", drawArrowUpRight},
    {"books.vertical", "accessories-dictionary", drawBooksVertical},
    {"externaldrive", "drive-harddisk", drawExternaldrive},
    {"graduationcap", "applications-education", drawGraduationcap},
    {"waveform", "audio-x-generic", drawWaveform},
    {"pin", "emblem-important", drawPin},
    {"clock.arrow.circlepath", "view-refresh", drawClockArrowCirclepath},
    {"sparkles", "starred", drawSparkles},
    {"person.crop.circle", "avatar-default", drawPersonCropCircle},
    {"checkmark.circle.fill", "emblem-default", drawCheckmarkCircleFill},
    {"circle", "media-record", drawCircle},
    {"checklist", "view-list", drawChecklist},
    {"record.circle", "media-record", drawRecordCircle},
    {"record.circle.fill", "media-record", drawRecordCircleFill},
    {"stop.fill", "media-playback-stop", drawStopFill},
    {"exclamationmark.circle", "dialog-warning", drawExclamationmarkCircle},
    // The Materials tab.
    {"magnifyingglass", "edit-find", drawMagnifyingglass},
    {"xmark.circle.fill", "edit-clear", drawXmarkCircleFill},
    {"tray", "mail-folder-inbox", drawTray},
    {"folder", "folder", drawFolder},
    {"building.columns", "applications-education", drawBuildingColumns},
    {"doc.badge.plus", "document-new", drawDocBadgePlus},
    {"ellipsis", "view-more", drawEllipsis},
    // The class page.
    {"doc.on.doc", "edit-copy", drawDocOnDoc},
    {"clock", "appointment-soon", drawClock},
    {"text.magnifyingglass", "system-search", drawTextMagnifyingglass},
    // The Connections page.
    {"checkmark.circle", "emblem-default", drawCheckmarkCircle},
    {"key", "dialog-password", drawKey},
    {"envelope", "mail-message", drawEnvelope},
    {"calendar", "x-office-calendar", drawCalendar},
    {"arrow.clockwise", "view-refresh", drawArrowClockwise},
    // The Lectures tab.
    {"text.page", "text-x-generic", drawTextPage},
    {"text.badge.xmark", "dialog-error", drawTextBadgeXmark},
    {"ellipsis.circle", "view-more", drawEllipsisCircle},
}};

const Symbol* findSymbol(std::string_view name) {
    for (const Symbol& each : kSymbols)
        if (each.name == name) return &each;
    return nullptr;
}

// The desktop theme's icon of a symbol; a null icon when the theme has none.
QIcon themedIcon(std::string_view symbol) {
    const std::string_view name = themeName(symbol);
    if (name.empty()) return {};
    return QIcon::fromTheme(QString::fromLatin1(name.data(), name.size()));
}

}  // namespace

std::string_view themeName(std::string_view symbol) {
    const Symbol* found = findSymbol(symbol);
    return found ? found->themeName : std::string_view();
}

namespace {

void draw(QPainter& painter, std::string_view symbol, const QRectF& rect, const QColor& color) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal side = std::min(rect.width(), rect.height());
    painter.translate(rect.center().x() - side / 2, rect.center().y() - side / 2);
    painter.scale(side / 24.0, side / 24.0);
    // Thicker strokes at small sizes keep the symbol as legible as the text beside it.
    QPen pen(color, side <= 16 ? 2.0 : 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    const Symbol* found = findSymbol(symbol);
    (found ? found->draw : drawPlaceholder)(painter);
    painter.restore();
}

// The symbol drawn on a clear pixmap whose pixels start `offset` (less than a pixel each way)
// before the rectangle, as it would be drawn at that place within the pixels. Kept in the
// application's pixmap cache: every row of a long list shows the same few symbols, and drawing
// their curves again was a good part of painting a screen of new rows.
QPixmap drawnAt(std::string_view symbol, QSizeF size, QPointF offset, const QColor& color) {
    const QString key = QStringLiteral("velto-symbol:%1:%2x%3+%4+%5:%6")
                            .arg(QLatin1String(symbol.data(), qsizetype(symbol.size())))
                            .arg(size.width())
                            .arg(size.height())
                            .arg(offset.x())
                            .arg(offset.y())
                            .arg(color.rgba(), 0, 16);
    QPixmap drawn;
    if (QPixmapCache::find(key, &drawn)) return drawn;
    const QSize pixels(int(std::ceil(offset.x() + size.width())),
                       int(std::ceil(offset.y() + size.height())));
    drawn = QPixmap(pixels.expandedTo(QSize(1, 1)));
    drawn.fill(Qt::transparent);
    QPainter painter(&drawn);
    draw(painter, symbol, QRectF(offset, size), color);
    painter.end();
    QPixmapCache::insert(key, drawn);
    return drawn;
}

}  // namespace

void paint(QPainter& painter, std::string_view symbol, const QRectF& rect, const QColor& color) {
    // A drawing moved by whole pixels is the same drawing: one kept is copied in. A painter
    // that scales (a screen of more than one pixel a point among them), turns or blends
    // otherwise draws the curves itself, as does one outside the GUI thread, which has no
    // pixmaps.
    const QTransform transform = painter.deviceTransform();
    const bool onGuiThread = qApp && QThread::currentThread() == qApp->thread();
    if (!onGuiThread || transform.type() > QTransform::TxTranslate ||
        painter.compositionMode() != QPainter::CompositionMode_SourceOver || rect.width() <= 0 ||
        rect.height() <= 0) {
        draw(painter, symbol, rect, color);
        return;
    }
    // Where the rectangle lies among the device's pixels: how far into the pixel it starts in.
    // The pixmap is put that far before it, on that pixel (the transform only moves points, so
    // a distance on the device is the same distance here).
    const QPointF onDevice = transform.map(rect.topLeft());
    const QPointF intoPixel(onDevice.x() - std::floor(onDevice.x()),
                            onDevice.y() - std::floor(onDevice.y()));
    painter.drawPixmap(rect.topLeft() - intoPixel, drawnAt(symbol, rect.size(), intoPixel, color));
}

QIcon icon(std::string_view symbol, const QColor& color) {
    if (QIcon themed = themedIcon(symbol); !themed.isNull()) return themed;
    QIcon drawn;
    for (int size : {16, 24, 32, 48}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paint(painter, symbol, QRectF(0, 0, size, size), color);
        painter.end();
        drawn.addPixmap(pixmap);
    }
    return drawn;
}

namespace {

// Draws the symbol at whatever size is asked, in the colour its function gives at that moment.
class PaletteSymbolEngine : public QIconEngine {
  public:
    PaletteSymbolEngine(std::string_view symbol, QColor (*color)())
        : symbol_(symbol), color_(color) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        QColor color = color_();
        if (mode == QIcon::Disabled) color.setAlphaF(color.alphaF() * 0.4f);
        velto::SymbolIcons::paint(*painter, symbol_, QRectF(rect), color);
    }

    // The engine's default leaves the pixmap's background undefined.
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State) override {
        QColor color = color_();
        if (mode == QIcon::Disabled) color.setAlphaF(color.alphaF() * 0.4f);
        return drawnAt(symbol_, QSizeF(size), QPointF(0, 0), color);
    }

    QIconEngine* clone() const override { return new PaletteSymbolEngine(*this); }

  private:
    std::string symbol_;
    QColor (*color_)();
};

}  // namespace

QIcon icon(std::string_view symbol, QColor (*color)()) {
    if (QIcon themed = themedIcon(symbol); !themed.isNull()) return themed;
    return QIcon(new PaletteSymbolEngine(symbol, color));
}

}  // namespace velto::SymbolIcons
