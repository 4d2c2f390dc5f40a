/*
 * Adds a press action to a button's accessible interface, listed and carried out only while the
 * button is enabled.
 */
#include "Velto_Desktop/common/PressableAccessible.h"

#include <QAbstractButton>

namespace velto {

PressableAccessible::PressableAccessible(QAbstractButton* button, QAccessible::Role role)
    : QAccessibleWidget(button, role), button_(button) {}

QStringList PressableAccessible::actionNames() const {
    QStringList names;
    if (button_->isEnabled()) names << pressAction();
    return names + QAccessibleWidget::actionNames();
}

void PressableAccessible::doAction(const QString& action) {
    if (action != pressAction()) {
        QAccessibleWidget::doAction(action);
        return;
    }
    // Checked again, since the button may have been disabled after the action names were read.
    if (button_->isEnabled()) button_->click();
}

}  // namespace velto
