/*
 * Answers assistive technology's text queries for a label: a Name query with no accessible name
 * set reads the label's current text, others go to Qt's base class.
 */
#include "Velto_Desktop/common/LabelAccessible.h"

#include <QLabel>

namespace velto {

LabelAccessible::LabelAccessible(QLabel* label, QAccessible::Role role)
    : QAccessibleWidget(label, role), label_(label) {}

QString LabelAccessible::text(QAccessible::Text kind) const {
    if (kind == QAccessible::Name && label_->accessibleName().isEmpty()) return label_->text();
    return QAccessibleWidget::text(kind);
}

}  // namespace velto
