#include <gtest/gtest.h>

#include <QIcon>
#include <QImage>
#include <QPixmap>

#include "Velto_Desktop/common/SymbolIcons.h"

namespace velto {
namespace symbol_icons_test {

QColor shownColor = Qt::red;
QColor currentColor() {
    return shownColor;
}

// How many pixels are drawn mostly in red and mostly in blue; the rest must be transparent.
struct Drawn {
    int red = 0;
    int blue = 0;
    int opaqueBackground = 0;
};

Drawn count(const QImage& image) {
    Drawn drawn;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (pixel.alpha() == 0) continue;
            if (pixel.red() > pixel.blue()) ++drawn.red;
            if (pixel.blue() > pixel.red()) ++drawn.blue;
        }
    }
    drawn.opaqueBackground = image.pixelColor(0, 0).alpha();
    return drawn;
}

// A button made in one appearance keeps its icon; the symbol must take the colour of the
// appearance shown when it is drawn, on a clear background.
TEST(SymbolIconsTest, AnIconInAPaletteColourTakesTheColourShownWhenItIsDrawn) {
    shownColor = Qt::red;
    const QIcon icon = SymbolIcons::icon("a.symbol.without.theme.icon", currentColor);
    const Drawn first = count(icon.pixmap(24, 24).toImage());
    shownColor = Qt::blue;
    const Drawn second = count(icon.pixmap(24, 24).toImage());

    EXPECT_GT(first.red, 0);
    EXPECT_EQ(first.blue, 0);
    EXPECT_GT(second.blue, 0);
    EXPECT_EQ(second.red, 0);
    EXPECT_EQ(first.opaqueBackground, 0);
    EXPECT_EQ(second.opaqueBackground, 0);
}

}  // namespace symbol_icons_test
}  // namespace velto
