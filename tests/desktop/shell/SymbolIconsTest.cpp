#include <gtest/gtest.h>

#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QWidget>
#include <algorithm>
#include <cstdlib>
#include <thread>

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

// A symbol drawn many times is drawn once and copied in; the copy must be what drawing it there
// gives, wherever within a pixel the symbol starts. Drawn outside the GUI thread, where there are
// no pixmaps to keep, the curves are drawn each time: that is the reference.
TEST(SymbolIconsTest, AKeptSymbolIsWhatDrawingItThereGives) {
    const QColor color(30, 120, 200, 220);
    struct Place {
        QPoint translation;
        QRectF rect;
    };
    const Place places[] = {
        {{0, 0}, {0, 0, 17, 17}},
        {{0, 0}, {9.5, 11.5, 17, 17}},
        {{3, 4}, {0.25, 0.75, 24, 20}},
        {{5, 0}, {2, 3.5, 12, 12}},
    };
    auto drawn = [&](const Place& place) {
        QImage image(48, 48, QImage::Format_ARGB32_Premultiplied);
        image.fill(QColor(250, 245, 235));
        QPainter painter(&image);
        painter.translate(place.translation);
        SymbolIcons::paint(painter, "doc.text", place.rect, color);
        return image;
    };
    for (const Place& place : places) {
        QImage reference;
        std::thread([&] { reference = drawn(place); }).join();
        drawn(place);  // The first draws the one kept.
        const QImage copied = drawn(place);
        int largest = 0;
        for (int y = 0; y < copied.height(); ++y) {
            for (int x = 0; x < copied.width(); ++x) {
                const QColor a = copied.pixelColor(x, y);
                const QColor b = reference.pixelColor(x, y);
                const int difference =
                    std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                              std::abs(a.blue() - b.blue())});
                largest = std::max(largest, difference);
            }
        }
        EXPECT_LE(largest, 2) << "at " << place.rect.x() << "," << place.rect.y();
    }
}

// The same inside a widget, which Qt paints through a painter offset to the widget's place in
// its window.
class SymbolWidget : public QWidget {
  public:
    using QWidget::QWidget;

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        SymbolIcons::paint(painter, "doc.text", QRectF(2.5, 3.5, 17, 17), QColor(30, 120, 200));
    }
};

TEST(SymbolIconsTest, AKeptSymbolShowsWhereTheWidgetDrawsIt) {
    QWidget window;
    window.resize(60, 60);
    window.setAutoFillBackground(true);
    window.setPalette(QPalette(QColor(250, 245, 235)));
    SymbolWidget symbol(&window);
    symbol.setGeometry(11, 13, 30, 30);
    QImage reference(60, 60, QImage::Format_ARGB32_Premultiplied);
    std::thread([&] {
        reference.fill(QColor(250, 245, 235));
        QPainter painter(&reference);
        painter.translate(11, 13);
        SymbolIcons::paint(painter, "doc.text", QRectF(2.5, 3.5, 17, 17), QColor(30, 120, 200));
    }).join();
    for (int pass = 0; pass < 2; ++pass) {
        const QImage shown = window.grab().toImage().convertToFormat(reference.format());
        int largest = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x)
                largest = std::max(
                    largest, std::abs(qGray(shown.pixel(x, y)) - qGray(reference.pixel(x, y))));
        EXPECT_LE(largest, 2) << "pass " << pass;
    }
}

}  // namespace symbol_icons_test
}  // namespace velto
