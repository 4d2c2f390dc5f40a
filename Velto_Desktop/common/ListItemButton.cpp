/*
 * Gives list buttons their accessible face: the first button built installs one factory for the
 * whole application, and the interface it makes asks the button for its place at each query, so a
 * later change of place is heard.
 */
#include "Velto_Desktop/common/ListItemButton.h"

#include <QAccessible>
#include <QKeyEvent>

#include "Velto_Desktop/common/AccessibleAttributes.h"
#include "Velto_Desktop/common/ItemKeys.h"
#include "Velto_Desktop/common/PressableAccessible.h"

namespace velto {

namespace {

class ListItemButtonAccessible : public PressableAccessible, public AccessibleAttributes {
  public:
    explicit ListItemButtonAccessible(ListItemButton* button)
        : PressableAccessible(button, QAccessible::ListItem), item_(button) {
        addControllingSignal(QStringLiteral("clicked(bool)"));
    }

    QMap<QString, QString> attributes() const override { return item_->placeAttributes(); }

  private:
    ListItemButton* item_;
};

QAccessibleInterface* listItemButtonAccessible(const QString& className, QObject* object) {
    // Qt asks with the object's own class name first and then with its base classes' names, so a
    // subclass is matched here too; null leaves other classes to the remaining factories.
    if (className == QLatin1String("velto::ListItemButton"))
        return new ListItemButtonAccessible(static_cast<ListItemButton*>(object));
    return nullptr;
}

}  // namespace

ListItemButton::ListItemButton(QWidget* parent) : QAbstractButton(parent) {
    static const bool installed = [] {
        QAccessible::installFactory(listItemButtonAccessible);
        answerAccessibleAttributes();
        return true;
    }();
    (void)installed;
}

void ListItemButton::keyPressEvent(QKeyEvent* event) {
    if (!openedByKey(*this, *event)) QAbstractButton::keyPressEvent(event);
}

}  // namespace velto
