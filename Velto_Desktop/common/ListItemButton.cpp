#include "Velto_Desktop/common/ListItemButton.h"

#include <QAccessible>
#include <QAccessibleWidget>

namespace velto {

namespace {

class ListItemButtonAccessible : public QAccessibleWidget {
  public:
    explicit ListItemButtonAccessible(QAbstractButton* button)
        : QAccessibleWidget(button, QAccessible::ListItem), button_(button) {
        addControllingSignal(QStringLiteral("clicked(bool)"));
    }

    QStringList actionNames() const override {
        QStringList names;
        if (button_->isEnabled()) names << pressAction();
        return names + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& action) override {
        if (action != pressAction()) {
            QAccessibleWidget::doAction(action);
            return;
        }
        if (button_->isEnabled()) button_->click();
    }

  private:
    QAbstractButton* button_;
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
