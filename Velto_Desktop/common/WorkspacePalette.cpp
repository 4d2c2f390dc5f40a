/*
 * Turns the desktop's light or dark look into the app's own colours. The application palette's
 * window colour decides the appearance, which picks one column of a fixed role table; qtPalette()
 * spreads those same roles over a Qt palette for widgets. Class covers take another path: a key's
 * bytes are summed to an index into four fixed colours, whatever the appearance. Nothing is
 * remembered between calls, so colours fetched before a switch must be fetched again after it.
 */
#include "Velto_Desktop/common/WorkspacePalette.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <array>
#include <cstdint>

namespace velto {

namespace {

struct AdaptiveColor {
    QRgb dark;
    QRgb light;
};

// By Role, in declaration order.
constexpr std::array<AdaptiveColor, 7> kRoles{{
    {0x161A1A, 0xF6F7F4},  // canvas
    {0x202625, 0xFDFEFC},  // surface
    {0xF2F6F2, 0x182526},  // ink
    {0xB1C0B9, 0x546560},  // muted
    {0x85DCC4, 0x10695D},  // accent
    {0x46534D, 0xCDD6CF},  // line
    {0x293F38, 0xE0EEE6},  // tintSurface
}};

// The order decides which class gets which colour: keep it.
const std::array<QColor, 4>& covers() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const std::array<QColor, 4> colors{
        QColor::fromRgbF(0.23f, 0.26f, 0.40f),
        QColor::fromRgbF(0.10f, 0.29f, 0.26f),
        QColor::fromRgbF(0.23f, 0.28f, 0.35f),
        QColor::fromRgbF(0.35f, 0.24f, 0.21f),
    };
    return colors;
}

}  // namespace

Appearance currentAppearance() {
    // lightness() runs from 0 to 255: 127 still counts as dark, 128 as light.
    return QGuiApplication::palette().color(QPalette::Window).lightness() < 128 ? Appearance::dark
                                                                                : Appearance::light;
}

QFont pixelFont(int pixels, QFont::Weight weight) {
    QFont font = QGuiApplication::font();
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

// The role's enum value is its row in the table, so ink (2) in the dark look gives 0xF2F6F2. A new
// role needs a row at the same place, or at() throws or later roles shift.
QColor WorkspacePalette::color(Role role, Appearance appearance) {
    const AdaptiveColor& value = kRoles.at(static_cast<std::size_t>(role));
    // fromRgb() ignores the alpha byte and gives an opaque colour, so the table can leave it out.
    return QColor::fromRgb(appearance == Appearance::dark ? value.dark : value.light);
}

// "AB" sums to 65 + 66 = 131, and 131 % 4 picks index 3; "BA" gives the same. An empty key gives
// 0.
int WorkspacePalette::coverIndex(std::string_view key) {
    // Unsigned and wrapping: only the sum modulo 4 matters.
    std::uint64_t sum = 0;
    for (char byte : key) sum += static_cast<unsigned char>(byte);
    return static_cast<int>(sum % covers().size());
}

QColor WorkspacePalette::cover(std::string_view key) {
    return covers().at(static_cast<std::size_t>(coverIndex(key)));
}

QPalette WorkspacePalette::qtPalette(Appearance appearance) {
    auto role = [appearance](Role each) { return color(each, appearance); };
    // Starting from the application's palette leaves the roles not set below with the desktop's
    // colours.
    QPalette palette = QGuiApplication::palette();
    // Both groups get the same colours, so a window looks no different when it loses the focus.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Window, role(Role::canvas));
        palette.setColor(group, QPalette::Base, role(Role::surface));
        palette.setColor(group, QPalette::Button, role(Role::surface));
        palette.setColor(group, QPalette::WindowText, role(Role::ink));
        palette.setColor(group, QPalette::Text, role(Role::ink));
        palette.setColor(group, QPalette::ButtonText, role(Role::ink));
        palette.setColor(group, QPalette::PlaceholderText, role(Role::muted));
        palette.setColor(group, QPalette::Highlight, role(Role::accent));
        palette.setColor(group, QPalette::HighlightedText, role(Role::surface));
        palette.setColor(group, QPalette::Link, role(Role::accent));
        palette.setColor(group, QPalette::Mid, role(Role::line));
        palette.setColor(group, QPalette::AlternateBase, role(Role::tintSurface));
    }
    palette.setColor(QPalette::Disabled, QPalette::Window, role(Role::canvas));
    palette.setColor(QPalette::Disabled, QPalette::Base, role(Role::surface));
    palette.setColor(QPalette::Disabled, QPalette::Button, role(Role::surface));
    palette.setColor(QPalette::Disabled, QPalette::AlternateBase, role(Role::tintSurface));
    palette.setColor(QPalette::Disabled, QPalette::Highlight, role(Role::muted));
    for (QPalette::ColorRole text :
         {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::PlaceholderText}) {
        palette.setColor(QPalette::Disabled, text, role(Role::muted));
    }
    return palette;
}

CourseCoverLines::CourseCoverLines(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
}

void CourseCoverLines::paint(QPainter& painter, QSizeF size) {
    const qreal w = size.width();
    const qreal h = size.height();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // drawPath() also fills with the painter's brush; one left by the caller would fill the area
    // under each curve.
    painter.setBrush(Qt::NoBrush);
    QColor white(Qt::white);
    white.setAlphaF(0.2f);
    painter.setPen(QPen(white, 0.8));
    for (int i = 0; i < 22; ++i) {
        // Each curve starts 5.2 further right and ends 3.38 lower than the last. In a 200 × 100
        // area the first runs from (30, 103) to (215, -14), the last from (139.2, 103) to about
        // (215, 57).
        const qreal d = i * 5.2;
        QPainterPath curve(QPointF(0.15 * w + d, h + 3));
        curve.cubicTo(QPointF(0.28 * w + d, 0.75 * h),
                      QPointF(0.7 * w - 0.25 * d, 0.05 * h + 0.45 * d),
                      QPointF(w + 15, 0.65 * d - 14));
        painter.drawPath(curve);
    }
    painter.restore();
}

void CourseCoverLines::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paint(painter, size());
}

// Text as much as marks: at 4.5:1 at least against the canvas, the surface and the tinted
// surfaces warnings stand on, in both looks.
QColor warningOrange() {
    return currentAppearance() == Appearance::dark ? QColor(0xFF, 0x9F, 0x0A)
                                                   : QColor(0x9E, 0x50, 0x00);
}

QColor agentPurple() {
    return currentAppearance() == Appearance::dark ? QColor(0xBF, 0x8C, 0xF2)
                                                   : QColor(0x84, 0x3C, 0xC4);
}

}  // namespace velto
