#include "Velto_Desktop/common/ListItemButton.h"

#include <QAccessible>

#include "Velto_Desktop/common/PressableAccessible.h"

namespace velto {

namespace {

class ListItemButtonAccessible : public PressableAccessible {
  public:
    explicit ListItemButtonAccessible(QAbstractButton* button)
        : PressableAccessible(button, QAccessible::ListItem) {
        addControllingSignal(QStringLiteral("clicked(bool)"));
    }
};

QAccessibleInterface* listItemButtonAccessible(const QString& className, QObject* object) {
    if (className == QLatin1String("velto::ListItemButton"))
        return new ListItemButtonAccessible(static_cast<ListItemButton*>(object));
    return nullptr;
}

}  // namespace

ListItemButton::ListItemButton(QWidget* parent) : QAbstractButton(parent) {
    static const bool installed = [] {
        QAccessible::installFactory(listItemButtonAccessible);
        return true;
    }();
    (void)installed;
}

}  // namespace velto
