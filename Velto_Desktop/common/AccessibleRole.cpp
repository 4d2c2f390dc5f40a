/*
 * Keeps one table from class name to accessible role and registers a single factory with Qt that
 * looks widgets up in it, so setAccessibleRole() only has to fill the table.
 */
#include "Velto_Desktop/common/AccessibleRole.h"

#include <QAccessibleWidget>
#include <QString>
#include <QWidget>
#include <map>

namespace velto {

namespace {

std::map<QString, QAccessible::Role>& rolesByClass() {
    static std::map<QString, QAccessible::Role> roles;
    return roles;
}

QAccessibleInterface* widgetWithRole(const QString& className, QObject* object) {
    const auto found = rolesByClass().find(className);
    // Null leaves the object to the other factories and Qt's own faces.
    if (found == rolesByClass().end() || !object->isWidgetType()) return nullptr;
    return new QAccessibleWidget(static_cast<QWidget*>(object), found->second);
}

}  // namespace

void setAccessibleRole(const char* className, QAccessible::Role role) {
    static const bool installed = [] {
        QAccessible::installFactory(widgetWithRole);
        return true;
    }();
    (void)installed;
    // A later call for the same class replaces its role.
    rolesByClass().insert_or_assign(QString::fromLatin1(className), role);
}

}  // namespace velto
