#include "Velto_Desktop/shell/VeltoStyle.h"

#include <QStyleOptionButton>

#include "Velto_Desktop/shell/WorkspacePalette.h"

namespace velto {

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
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

}  // namespace velto
