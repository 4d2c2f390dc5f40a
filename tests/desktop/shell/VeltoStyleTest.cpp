// The app's style keeps a check box's edge visible on the dark workspace, where Fusion alone
// draws it in a shade of the canvas.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QImage>
#include <QStyleFactory>
#include <QStyleOptionButton>
#include <algorithm>
#include <memory>

#include "Velto_Desktop/shell/VeltoStyle.h"
#include "Velto_Desktop/shell/WorkspacePalette.h"

namespace velto {
namespace velto_style_test {

// The largest difference in lightness between the canvas and any pixel of the drawn
// indicator's outer ring.
int edgeContrast(QStyle& style, Appearance appearance) {
    QCheckBox box(QStringLiteral("Show Reviewed"));
    box.setStyle(&style);
    box.setPalette(WorkspacePalette::qtPalette(appearance));
    box.resize(box.sizeHint());
    QImage image(box.size(), QImage::Format_ARGB32);
    image.fill(WorkspacePalette::color(WorkspacePalette::Role::canvas, appearance));
    box.render(&image, {}, {}, QWidget::DrawChildren);

    QStyleOptionButton option;
    option.initFrom(&box);
    const QRect indicator = style.subElementRect(QStyle::SE_CheckBoxIndicator, &option, &box);
    const int canvas =
        WorkspacePalette::color(WorkspacePalette::Role::canvas, appearance).lightness();
    int contrast = 0;
    for (int x = indicator.left(); x <= indicator.right(); ++x) {
        for (int y : {indicator.top(), indicator.top() + 1}) {
            contrast = std::max(contrast, std::abs(image.pixelColor(x, y).lightness() - canvas));
        }
    }
    return contrast;
}

TEST(VeltoStyleTest, TheCheckBoxEdgeStaysVisibleInBothAppearances) {
    VeltoStyle style(QStyleFactory::create(QStringLiteral("Fusion")));
    EXPECT_GE(edgeContrast(style, Appearance::dark), 45);
    EXPECT_GE(edgeContrast(style, Appearance::light), 45);

    std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    EXPECT_LT(edgeContrast(*fusion, Appearance::dark), 20) << "Fusion alone loses the edge";
}

}  // namespace velto_style_test
}  // namespace velto
