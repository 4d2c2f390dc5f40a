#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QWidget>
#include <string_view>

class QPainter;

namespace velto {

// Light or dark, as the desktop shows the app now. Qt 6.4 has no colour-scheme API, so the
// application palette decides: a window colour darker than mid-grey means dark. Widgets
// repaint on QEvent::ApplicationPaletteChange, so a switch recolours the window in place.
enum class Appearance { light, dark };
Appearance currentAppearance();

// The app's font at a pixel size and weight: the views size their type in pixels, as they do
// their spacing, so text and layout keep their proportions on every desktop.
QFont pixelFont(int pixels, QFont::Weight weight = QFont::Normal);

// The app's own small palette, which the window, the sidebar and every page paint with
// instead of the desktop's colours, so the app looks the same on every desktop.
class WorkspacePalette {
  public:
    enum class Role { canvas, surface, ink, muted, accent, line, tintSurface };

    // The colour of a role in an appearance; the current appearance when none is given.
    static QColor color(Role role, Appearance appearance);
    static QColor color(Role role) { return color(role, currentAppearance()); }
    static QColor canvas() { return color(Role::canvas); }
    static QColor surface() { return color(Role::surface); }
    static QColor ink() { return color(Role::ink); }
    static QColor muted() { return color(Role::muted); }
    static QColor accent() { return color(Role::accent); }
    static QColor line() { return color(Role::line); }
    static QColor tintSurface() { return color(Role::tintSurface); }

    // The cover colour of a class, from its key (the class label): the sum of the key's UTF-8
    // bytes picks one of four, so a class has the same colour wherever it is drawn. The covers
    // do not change with the appearance.
    static QColor cover(std::string_view key);
    static int coverIndex(std::string_view key);

    // A Qt palette in these colours for a widget tree: Window = canvas, Base and Button =
    // surface, WindowText, Text and ButtonText = ink, PlaceholderText = muted, Highlight and
    // Link = accent, Mid = line, AlternateBase = tintSurface.
    static QPalette qtPalette(Appearance appearance);
};

// The decorative pattern over a course cover: 22 thin white curves rising from the bottom edge
// to beyond the right edge. Clicks pass through it, it takes no focus and screen readers skip
// it; it does not clip, so its parent decides how much shows.
class CourseCoverLines : public QWidget {
  public:
    explicit CourseCoverLines(QWidget* parent = nullptr);

    // Draws the pattern into a w × h area whose origin is the painter's.
    static void paint(QPainter& painter, QSizeF size);

  protected:
    void paintEvent(QPaintEvent* event) override;
};

// The two signal colours, each readable on the current appearance's surface: orange for a
// warning or a refused input, purple for an agent's identity.
QColor warningOrange();
QColor agentPurple();

}  // namespace velto
