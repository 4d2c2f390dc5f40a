#include "Velto_Desktop/shell/VeltoStyle.h"

#include <QAbstractButton>
#include <QPainter>
#include <QStyleOptionButton>
#include <QStyleOptionToolButton>

#include "Velto_Desktop/common/WorkspacePalette.h"

namespace velto {

namespace {

// Room around a menu arrow: from the label to the arrow, and from the arrow to the edge.
constexpr int kArrowGap = 4;
constexpr int kArrowEdge = 5;

// A tool button whose whole face opens its menu (QToolButton::InstantPopup, or DelayedPopup),
// as opposed to one with a separate menu part beside its face.
const QStyleOptionToolButton* opensMenuFromFace(const QStyleOption* option) {
    const auto* button = qstyleoption_cast<const QStyleOptionToolButton*>(option);
    if (!button || !(button->features & QStyleOptionToolButton::HasMenu) ||
        (button->features & QStyleOptionToolButton::MenuButtonPopup))
        return nullptr;
    return button;
}

// The arrow's square: two thirds of the base style's indicator, which is all arrow.
int arrowSide(const QStyle& style, const QStyleOption* option, const QWidget* widget) {
    return style.pixelMetric(QStyle::PM_MenuButtonIndicator, option, widget) * 2 / 3;
}

// The state the label is drawn in: raised or sunk as the face is, as the base style does it.
QStyle::State labelState(const QStyleOptionToolButton& button) {
    QStyle::State state = button.state & ~QStyle::State_Sunken;
    const bool hoveredAndEnabled =
        (state & QStyle::State_MouseOver) && (state & QStyle::State_Enabled);
    if ((state & QStyle::State_AutoRaise) && !hoveredAndEnabled) state &= ~QStyle::State_Raised;
    if ((button.state & QStyle::State_Sunken) && (button.activeSubControls & QStyle::SC_ToolButton))
        state |= QStyle::State_Sunken;
    return state;
}

// A button with the keyboard whose face a style sheet draws (the filled button of an important
// action, a button that reads as a link, the settings window's buttons). Fusion shows the
// keyboard on a button by colouring its outline, which such a face does not have, and Fusion's
// focus frame is too faint to be seen on a filled face.
bool needsFocusRing(const QStyleOption* option, const QWidget* widget) {
    return option && (option->state & QStyle::State_HasFocus) &&
           (option->state & QStyle::State_KeyboardFocusChange) &&
           qobject_cast<const QAbstractButton*>(widget) &&
           widget->style()->inherits("QStyleSheetStyle");
}

// A ring in the button's text colour, which its face is made to be read against: around its
// label (the frame's rectangle, which a ring on it would cross), within the button's edge.
void drawFocusRing(const QStyleOption& option, const QWidget& button, QPainter& painter) {
    const QRectF edge = QRectF(button.rect()).adjusted(0.75, 0.75, -0.75, -0.75);
    const QRectF aroundLabel = QRectF(option.rect).adjusted(-5, -3, 5, 3);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(option.palette.color(QPalette::ButtonText), 1.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(aroundLabel.intersected(edge), 3, 3);
    painter.restore();
}

}  // namespace

VeltoStyle::VeltoStyle(QStyle* base) : QProxyStyle(base) {}

void VeltoStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                               QPainter* painter, const QWidget* widget) const {
    const bool indicator = element == PE_IndicatorCheckBox || element == PE_IndicatorRadioButton;
    const bool darkWindow = option && option->palette.color(QPalette::Window).lightness() < 128;
    if (indicator && darkWindow) {
        if (const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option)) {
            QStyleOptionButton lighter(*button);
            lighter.palette.setColor(
                QPalette::Window,
                WorkspacePalette::color(WorkspacePalette::Role::muted, Appearance::dark));
            QProxyStyle::drawPrimitive(element, &lighter, painter, widget);
            return;
        }
    }
    if (element == PE_FrameFocusRect && needsFocusRing(option, widget)) {
        drawFocusRing(*option, *widget, *painter);
        return;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void VeltoStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                    QPainter* painter, const QWidget* widget) const {
    const QStyleOptionToolButton* button =
        control == CC_ToolButton ? opensMenuFromFace(option) : nullptr;
    if (!button) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    // The panel, frame and focus ring as the base style draws them, without its arrow or label.
    QStyleOptionToolButton face(*button);
    face.features &= ~(QStyleOptionToolButton::HasMenu | QStyleOptionToolButton::Menu);
    face.text.clear();
    face.icon = QIcon();
    QProxyStyle::drawComplexControl(control, &face, painter, widget);

    // The label in the face less the arrow's room, then the arrow in that room.
    const QRect arrowRect = proxy()->subControlRect(control, button, SC_ToolButtonMenu, widget);
    const int frame = proxy()->pixelMetric(PM_DefaultFrameWidth, button, widget);
    const int room = arrowRect.width() + kArrowGap + kArrowEdge;
    QStyleOptionToolButton label(*button);
    label.features = face.features;
    label.state = labelState(*button);
    label.rect = visualRect(button->direction, button->rect,
                            button->rect.adjusted(frame, frame, -frame - room, -frame));
    proxy()->drawControl(CE_ToolButtonLabel, &label, painter, widget);

    QStyleOptionToolButton arrow(*button);
    arrow.rect = arrowRect;
    proxy()->drawPrimitive(PE_IndicatorArrowDown, &arrow, painter, widget);
}

QSize VeltoStyle::sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                                   const QWidget* widget) const {
    QSize fitting = QProxyStyle::sizeFromContents(type, option, size, widget);
    // The arrow and the gap before it: the margin after it comes out of the room a tool button
    // already leaves around its label (a space each side of the text).
    if (type == CT_ToolButton && opensMenuFromFace(option))
        fitting.rwidth() += arrowSide(*proxy(), option, widget) + kArrowGap;
    return fitting;
}

QRect VeltoStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option,
                                 SubControl subControl, const QWidget* widget) const {
    const QStyleOptionToolButton* button =
        control == CC_ToolButton && subControl == SC_ToolButtonMenu ? opensMenuFromFace(option)
                                                                    : nullptr;
    if (!button) return QProxyStyle::subControlRect(control, option, subControl, widget);
    // Right-aligned and centred on the label's line.
    const int side = arrowSide(*proxy(), option, widget);
    const int frame = proxy()->pixelMetric(PM_DefaultFrameWidth, option, widget);
    const QRect& face = button->rect;
    const QRect arrow(face.right() - frame - kArrowEdge - side + 1,
                      face.top() + (face.height() - side) / 2, side, side);
    return visualRect(button->direction, face, arrow);
}

}  // namespace velto
