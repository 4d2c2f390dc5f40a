// The app's style keeps a check box's edge visible on the dark workspace, where Fusion alone
// draws it in a shade of the canvas, and gives a tool button that opens a menu room for the
// menu's arrow, where Fusion alone squeezes it into the corner over the label, and shows the
// keyboard on a button whose face a style sheet draws.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QHBoxLayout>
#include <QImage>
#include <QMenu>
#include <QPixmap>
#include <QPushButton>
#include <QStyleFactory>
#include <QStyleOptionButton>
#include <QStyleOptionToolButton>
#include <QTest>
#include <QToolButton>
#include <algorithm>
#include <memory>

#include "Velto_Desktop/common/WorkspacePalette.h"
#include "Velto_Desktop/shell/VeltoStyle.h"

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

// A tool button that hands out the style option it paints with.
class ProbeButton : public QToolButton {
  public:
    QStyleOptionToolButton option() const {
        QStyleOptionToolButton option;
        initStyleOption(&option);
        return option;
    }
};

struct MenuButtonLook {
    const char* name;
    Qt::ToolButtonStyle labelStyle;
    bool autoRaise;
    Appearance appearance;
};

TEST(VeltoStyleTest, AToolButtonOpeningAMenuDrawsItsArrowClearOfTheLabelAndTheEdge) {
    VeltoStyle style(QStyleFactory::create(QStringLiteral("Fusion")));
    const MenuButtonLook looks[] = {
        {"text beside icon", Qt::ToolButtonTextBesideIcon, false, Appearance::light},
        {"text beside icon, flat, dark", Qt::ToolButtonTextBesideIcon, true, Appearance::dark},
        {"text only, dark", Qt::ToolButtonTextOnly, false, Appearance::dark},
        {"icon only", Qt::ToolButtonIconOnly, false, Appearance::light},
    };
    for (const MenuButtonLook& look : looks) {
        SCOPED_TRACE(look.name);
        QPixmap square(16, 16);
        square.fill(WorkspacePalette::color(WorkspacePalette::Role::ink, look.appearance));
        ProbeButton button;
        button.setStyle(&style);
        button.setPalette(WorkspacePalette::qtPalette(look.appearance));
        button.setText(QStringLiteral("Add Material"));
        button.setIcon(QIcon(square));
        button.setToolButtonStyle(look.labelStyle);
        button.setAutoRaise(look.autoRaise);
        button.setPopupMode(QToolButton::InstantPopup);
        QMenu menu;
        menu.addAction(QStringLiteral("Import Files…"));
        const int widthWithoutMenu = button.sizeHint().width();
        button.setMenu(&menu);
        button.resize(button.sizeHint());
        // The arrow takes room of its own instead of pushing the label aside.
        EXPECT_GE(button.width(), widthWithoutMenu + 8);

        const QStyleOptionToolButton option = button.option();
        const QRect arrow = style.subControlRect(QStyle::CC_ToolButton, &option,
                                                 QStyle::SC_ToolButtonMenu, &button);
        ASSERT_LE(arrow.width(), 12) << "the arrow's own square, not the whole face";
        EXPECT_GE(button.width() - 1 - arrow.right(), 4) << "a margin after the arrow";
        EXPECT_NEAR(arrow.center().y(), button.rect().center().y(), 1) << "on the label's line";

        QImage image(button.size(), QImage::Format_ARGB32);
        image.fill(WorkspacePalette::color(WorkspacePalette::Role::canvas, look.appearance));
        button.render(&image, {}, {}, QWidget::DrawChildren);
        // Beside the arrow, on its rows, only the face shows: a face's shading runs top to
        // bottom, so each of those pixels matches the face just after the arrow on its row.
        int arrowPixels = 0;
        for (int y = arrow.top() - 2; y <= arrow.bottom() + 2; ++y) {
            const QColor face = image.pixelColor(arrow.right() + 2, y);
            for (int x : {arrow.left() - 3, arrow.left() - 2, arrow.left() - 1, arrow.right() + 1})
                EXPECT_EQ(image.pixelColor(x, y), face) << "label or edge at " << x << "," << y;
            for (int x = arrow.left(); x <= arrow.right(); ++x)
                arrowPixels += image.pixelColor(x, y) != face;
        }
        EXPECT_GT(arrowPixels, 4) << "the arrow is drawn in its square";
    }
}

// A button whose face a style sheet draws (an important action's filled button) shows the
// keyboard on it, once the keyboard has travelled in its window, by a ring in its text colour; a
// button Fusion draws shows it as Fusion does.
TEST(VeltoStyleTest, AButtonDrawnByAStyleSheetShowsTheKeyboardOnIt) {
    QWidget window;
    auto* filled = new QPushButton(QStringLiteral("Accept into Class History"), &window);
    filled->setStyleSheet(QStringLiteral(
        "QPushButton { background: #0F6B5E; color: #FFFFFF; border: none; border-radius: 5px;"
        " padding: 5px 12px; font-weight: 600; }"));
    auto* plain = new QPushButton(QStringLiteral("Correct"), &window);
    auto* line = new QHBoxLayout(&window);
    line->addWidget(filled);
    line->addWidget(plain);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    const auto drawn = [&](QPushButton& button, bool keyboardTravelled) {
        button.setFocus(Qt::OtherFocusReason);
        window.setAttribute(Qt::WA_KeyboardFocusChange, keyboardTravelled);
        return button.grab().toImage();
    };

    const QImage byMouse = drawn(*filled, false);
    const QImage byKeyboard = drawn(*filled, true);
    ASSERT_EQ(byMouse.size(), byKeyboard.size());
    // The ring's top and bottom run along rows the label leaves to the face.
    const auto lightIn = [](const QImage& image, int y) {
        int light = 0;
        for (int x = 0; x < image.width(); ++x) light += image.pixelColor(x, y).lightness() > 200;
        return light;
    };
    int ringPixels = 0;
    for (int y = 0; y < byMouse.height(); ++y)
        if (lightIn(byMouse, y) == 0) ringPixels += lightIn(byKeyboard, y);
    EXPECT_GT(ringPixels, filled->width()) << "a light ring around the label on the dark face";

    const QImage veltoPlain = drawn(*plain, true);
    std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    plain->setStyle(fusion.get());
    EXPECT_EQ(drawn(*plain, true), veltoPlain) << "a button Fusion draws keeps Fusion's look";
}

}  // namespace velto_style_test
}  // namespace velto
