#pragma once

// The looks every screen test renders a view in (light and dark desktops, the window's default
// and smallest sizes), putting a look on the application palette for one test, and saving a
// composed picture beside the other screens. Programs that link Qt Widgets only.

#include <gtest/gtest.h>

#include <QApplication>
#include <QColor>
#include <QImage>
#include <QPalette>
#include <QSize>
#include <QString>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/DesktopTesting.h"

namespace velto::testing {

// The contrast ratio of two colours as the accessibility guidelines reckon it, 1 to 21.
inline double contrastRatio(const QColor& a, const QColor& b) {
    const auto luminance = [](const QColor& color) {
        const auto linear = [](float channel) {
            return channel <= 0.03928f ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear(color.redF()) + 0.7152 * linear(color.greenF()) +
               0.0722 * linear(color.blueF());
    };
    const double first = luminance(a);
    const double second = luminance(b);
    return (std::max(first, second) + 0.05) / (std::min(first, second) + 0.05);
}

struct ScreenLook {
    const char* name;  // part of the picture's file name, e.g. "dark-980"
    bool dark;
    QSize size;
};

inline std::vector<ScreenLook> screenLooks() {
    return {{"light-1260", false, {1260, 820}},
            {"dark-1260", true, {1260, 820}},
            {"light-980", false, {980, 660}},
            {"dark-980", true, {980, 660}}};
}

// The look's name as a test name ("dark-980" → "dark_980").
inline std::string screenLookTestName(const ::testing::TestParamInfo<ScreenLook>& info) {
    std::string name = info.param.name;
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
}

// A dark desktop, as a dark theme sets the application palette.
inline QPalette darkDesktopPalette() {
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(0x2B, 0x2B, 0x2B));
    palette.setColor(QPalette::WindowText, QColor(0xEE, 0xEE, 0xEE));
    palette.setColor(QPalette::Base, QColor(0x1E, 0x1E, 0x1E));
    palette.setColor(QPalette::AlternateBase, QColor(0x33, 0x33, 0x33));
    palette.setColor(QPalette::Text, QColor(0xEE, 0xEE, 0xEE));
    palette.setColor(QPalette::Button, QColor(0x3A, 0x3A, 0x3A));
    palette.setColor(QPalette::ButtonText, QColor(0xEE, 0xEE, 0xEE));
    palette.setColor(QPalette::ToolTipBase, QColor(0x3A, 0x3A, 0x3A));
    palette.setColor(QPalette::ToolTipText, QColor(0xEE, 0xEE, 0xEE));
    palette.setColor(QPalette::Highlight, QColor(0x85, 0xDC, 0xC4));
    palette.setColor(QPalette::HighlightedText, QColor(0x16, 0x1A, 0x1A));
    palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x80, 0x80, 0x80));
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x80, 0x80, 0x80));
    return palette;
}

// A test's look on the application palette: the dark desktop's when `dark`, else the palette
// the test found. The palette it found comes back when the guard goes, so the next test starts
// on the desktop's own. Declare it before the widgets it should paint, so they start in it and
// are gone before it is put back.
class ScopedLook {
  public:
    explicit ScopedLook(bool dark) : original_(QApplication::palette()) {
        if (dark) QApplication::setPalette(darkDesktopPalette());
    }
    ~ScopedLook() { QApplication::setPalette(original_); }
    ScopedLook(const ScopedLook&) = delete;
    ScopedLook& operator=(const ScopedLook&) = delete;

  private:
    QPalette original_;
};

// Saves a composed picture (a window with a menu or sheets drawn over it) as <name>.png in
// the screens folder, after checking the layout of each widget it shows, as saveScreen does
// (`shown` is empty for a picture drawn without widgets).
inline void saveScreenImage(const QImage& image, const std::string& name,
                            const std::vector<QWidget*>& shown) {
    for (QWidget* widget : shown) expectSoundLayout(*widget, name);
    const std::filesystem::path file = screensFolder() / (name + ".png");
    ASSERT_TRUE(image.save(QString::fromStdString(file.string()), "PNG")) << name;
}

}  // namespace velto::testing
