#pragma once

#include <QProxyStyle>

namespace velto {

// The desktop's own style with three corrections over Fusion:
//   - Fusion outlines a check box or a radio button in a darker shade of the window colour,
//     which vanishes on the workspace's dark canvas and cards; on a dark palette the indicator
//     is drawn as if over the muted text colour instead, so its edge stays visible.
//   - A tool button whose whole face opens its menu gets no room for the menu's arrow: Fusion
//     squeezes the arrow into the bottom right corner, against the edge and under the label.
//     Such a button is made wider by the arrow's room, and the arrow is drawn there, centred
//     on the label's line and clear of the edge.
//   - A button whose face a style sheet draws has no outline for Fusion to colour when the
//     keyboard is on it, and Fusion's focus frame is too faint to be seen on a filled face: its
//     focus frame is a ring in its text colour around its label.
// Everything else is the base style's.
class VeltoStyle : public QProxyStyle {
    Q_OBJECT

  public:
    // Wraps `base`, or the application's current style when none is given.
    explicit VeltoStyle(QStyle* base = nullptr);

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                            QPainter* painter, const QWidget* widget = nullptr) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget = nullptr) const override;
    // For a tool button that opens its menu from its whole face, SC_ToolButtonMenu is where
    // the arrow is drawn; the face (SC_ToolButton) stays the whole button.
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option,
                         SubControl subControl, const QWidget* widget = nullptr) const override;
};

}  // namespace velto
