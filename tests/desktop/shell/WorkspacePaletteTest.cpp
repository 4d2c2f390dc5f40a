// The app's palette, the course covers and the appearance they follow.

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include "Velto_Desktop/common/WorkspacePalette.h"
#include "tests/support/ScreenLooks.h"

namespace velto {
namespace workspace_palette_test {

using Role = WorkspacePalette::Role;

TEST(WorkspacePaletteTest, EveryRoleHasItsColourInBothAppearances) {
    struct Case {
        Role role;
        QRgb dark;
        QRgb light;
    };
    const Case cases[] = {
        {Role::canvas, 0x161A1A, 0xF6F7F4},      {Role::surface, 0x202625, 0xFDFEFC},
        {Role::ink, 0xF2F6F2, 0x182526},         {Role::muted, 0xB1C0B9, 0x546560},
        {Role::accent, 0x85DCC4, 0x10695D},      {Role::line, 0x46534D, 0xCDD6CF},
        {Role::tintSurface, 0x293F38, 0xE0EEE6},
    };
    // QColor::rgb() fills the top byte with 0xFF, while the table holds only red, green and blue.
    // The mask drops that byte, so 0xFF161A1A compares as 0x161A1A, and opacity is checked on its
    // own below.
    for (const Case& each : cases) {
        const QColor dark = WorkspacePalette::color(each.role, Appearance::dark);
        const QColor light = WorkspacePalette::color(each.role, Appearance::light);
        EXPECT_EQ(dark.rgb() & 0xFFFFFF, each.dark) << static_cast<int>(each.role);
        EXPECT_EQ(light.rgb() & 0xFFFFFF, each.light) << static_cast<int>(each.role);
        EXPECT_EQ(dark.alpha(), 255);
        EXPECT_EQ(light.alpha(), 255);
    }
}

// The warning colour is a text colour too (a correction line, a date's refusal, an unassigned
// lecture): it reads at 4.5:1 against every surface it stands on, in both looks.
TEST(WorkspacePaletteTest, WarningTextReadsAgainstEverySurface) {
    for (const bool dark : {false, true}) {
        // warningOrange() takes no appearance, so the look has to be in force while it is read.
        // The surfaces are asked for by the matching appearance, or one look's text would be
        // measured on the other's ground.
        testing::ScopedLook look(dark);
        const Appearance appearance = dark ? Appearance::dark : Appearance::light;
        for (const Role surface : {Role::canvas, Role::surface, Role::tintSurface}) {
            const QColor ground = WorkspacePalette::color(surface, appearance);
            EXPECT_GE(testing::contrastRatio(warningOrange(), ground), 4.5)
                << (dark ? "dark" : "light") << " on " << ground.name().toStdString();
        }
    }
}

TEST(WorkspacePaletteTest, CoversArePickedByTheUtf8ByteSum) {
    struct Case {
        std::string key;
        int index;
    };
    // Each expected index is the byte sum modulo 4: 294 = 4 * 73 + 2 and 765 = 4 * 191 + 1. Read
    // as signed, three 0xFF bytes would add up to -3, and C++ would leave a negative remainder.
    const Case cases[] = {
        {"abc", 2},  // 294
        {"ABC", 2},  // 198: letter case moves the sum by multiples of 32
        {"", 0},
        {"\xC3\x89", 0},      // É as 0xC3 + 0x89 = 332, not its code point 201 (index 1)
        {"CS 101", 0},        // 67+83+32+49+48+49 = 328
        {"\xFF\xFF\xFF", 1},  // bytes count as unsigned: 765
    };
    for (const Case& each : cases)
        EXPECT_EQ(WorkspacePalette::coverIndex(each.key), each.index) << each.key;

    // The tolerance of 0.002 is just over half an 8-bit step (1/255 is about 0.0039), so a channel
    // rounded to 8 bits still passes: 0.23 becomes 59/255, or 0.2314.
    const QColor third = WorkspacePalette::cover("abc");
    EXPECT_NEAR(third.redF(), 0.23, 0.002);
    EXPECT_NEAR(third.greenF(), 0.28, 0.002);
    EXPECT_NEAR(third.blueF(), 0.35, 0.002);
    EXPECT_EQ(third.alpha(), 255);
    const QColor first = WorkspacePalette::cover("");
    EXPECT_NEAR(first.redF(), 0.23, 0.002);
    EXPECT_NEAR(first.blueF(), 0.40, 0.002);
}

TEST(WorkspacePaletteTest, TheAppearanceFollowsTheApplicationPalette) {
    // The palette belongs to the whole application, so it is put back at the end for the tests
    // that follow. The checks are EXPECT, not ASSERT, so a failed one still reaches that last
    // line.
    const QPalette original = QApplication::palette();
    QPalette dark = original;
    dark.setColor(QPalette::Window, QColor(0x30, 0x30, 0x30));
    QApplication::setPalette(dark);
    EXPECT_EQ(currentAppearance(), Appearance::dark);
    EXPECT_EQ(WorkspacePalette::canvas().rgb() & 0xFFFFFF, 0x161A1Au);

    QPalette light = original;
    // Only the Window colour differs from the original palette, so it alone decides the appearance
    // here.
    light.setColor(QPalette::Window, QColor(0xEF, 0xEF, 0xEF));
    QApplication::setPalette(light);
    EXPECT_EQ(currentAppearance(), Appearance::light);
    EXPECT_EQ(WorkspacePalette::canvas().rgb() & 0xFFFFFF, 0xF6F7F4u);
    QApplication::setPalette(original);
}

TEST(WorkspacePaletteTest, CoverLinesAreFaintWhiteCurvesThatLetClicksThrough) {
    CourseCoverLines lines;
    EXPECT_TRUE(lines.testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(lines.focusPolicy(), Qt::NoFocus);

    QImage image(240, 68, QImage::Format_ARGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    // Painted straight onto black, without the widget, so whatever is not black afterwards came
    // from the curves.
    CourseCoverLines::paint(painter, image.size());
    painter.end();
    int brightest = 0;
    int touched = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            EXPECT_EQ(pixel.red(), pixel.blue()) << "white only";
            brightest = std::max(brightest, pixel.red());
            if (pixel.red() > 0) ++touched;
        }
    }
    // White at 20 % over black, where strokes cross a little brighter, never near solid white.
    EXPECT_GE(brightest, 40);
    // One stroke gives 0.2 * 255 = 51, two crossing about 92 and three about 124, all within the
    // limits; a fourth on the same pixel would reach about 151 and fail.
    EXPECT_LE(brightest, 140);
    // The image has 240 * 68 = 16,320 pixels, so this asks for about 3 % of them.
    EXPECT_GT(touched, 500) << "the curves cross the cover";
}

}  // namespace workspace_palette_test
}  // namespace velto
