/*
 * Hides and detaches a widget, then queues its deletion; null is ignored.
 */
#include "Velto_Desktop/common/RetiredWidget.h"

#include <QWidget>

namespace velto {

void retireWidget(QWidget* widget) {
    if (!widget) return;
    widget->hide();
    widget->setParent(nullptr);
    widget->deleteLater();
}

}  // namespace velto
