/*
 * Small decoration widgets that paint their own content and let mouse events through to whatever
 * lies beneath. Constructors keep the content, and paint events draw it with colours looked up at
 * that moment, so a repaint is enough to show a new palette. The glyph takes its size from its
 * font through the layout; the others fix theirs when constructed.
 */
#include "Velto_Desktop/common/SymbolMark.h"

#include <QPainter>
#include <utility>

#include "Velto_Desktop/common/SymbolIcons.h"
#include "Velto_Desktop/common/WorkspacePalette.h"

namespace velto {

SymbolMark::SymbolMark(std::string_view symbol, std::function<QColor()> color, int side,
                       QWidget* parent)
    : QWidget(parent), symbol_(symbol), color_(std::move(color)) {
    setFixedSize(side, side);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void SymbolMark::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The colour function must not be empty: calling an empty std::function throws.
    SymbolIcons::paint(painter, symbol_, QRectF(rect()), color_());
}

SymbolTile::SymbolTile(std::string_view symbol, QSize size, QRectF symbolRect, QWidget* parent)
    : QWidget(parent), symbol_(symbol), symbolRect_(symbolRect) {
    setFixedSize(size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void SymbolTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(WorkspacePalette::tintSurface());
    painter.drawRoundedRect(QRectF(rect()), 9, 9);
    SymbolIcons::paint(painter, symbol_, symbolRect_, WorkspacePalette::accent());
}

GlyphMark::GlyphMark(const QString& glyph, QWidget* parent) : QWidget(parent), glyph_(glyph) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QSize GlyphMark::sizeHint() const {
    const QFontMetrics metrics(font());
    // Measured from the current font at each call, so a larger font gives a larger hint.
    return {metrics.horizontalAdvance(glyph_), metrics.height()};
}

void GlyphMark::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(palette().color(foregroundRole()));
    painter.drawText(rect(), Qt::AlignCenter, glyph_);
}

PictureMark::PictureMark(const QPixmap& picture, QWidget* parent)
    : QWidget(parent), picture_(picture) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Logical size, not pixels: a 128-pixel-wide picture with device pixel ratio 2 makes a widget
    // 64 wide, which drawing at (0, 0) fills exactly.
    setFixedSize(picture.deviceIndependentSize().toSize());
}

void PictureMark::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawPixmap(0, 0, picture_);
}

}  // namespace velto
