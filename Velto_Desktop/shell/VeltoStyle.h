#pragma once

#include <QProxyStyle>

namespace velto {

// The desktop's own style with one correction. Fusion outlines a check box or a radio button
// in a darker shade of the window colour, which vanishes on the workspace's dark canvas and
// cards; on a dark palette the indicator is drawn as if over the muted text colour instead, so
// its edge stays visible. Everything else is the base style's.
class VeltoStyle : public QProxyStyle {
    Q_OBJECT

  public:
    // Wraps `base`, or the application's current style when none is given.
    explicit VeltoStyle(QStyle* base = nullptr);

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
};

}  // namespace velto
