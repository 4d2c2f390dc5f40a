#include "Velto_Desktop/common/MenuButton.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QMenu>
#include <QStyleOptionToolButton>
#include <QStylePainter>

#include "Velto_Desktop/common/DisclosureButton.h"

namespace velto {

namespace {

constexpr const char* kWiredProperty = "veltoMenuButtonWired";

QMenu* menuOf(QAbstractButton* button) {
    if (auto* tool = qobject_cast<QToolButton*>(button)) return tool->menu();
    if (auto* push = qobject_cast<QPushButton*>(button)) return push->menu();
    return nullptr;
}

void openMenuBelow(QAbstractButton* button) {
    QMenu* shown = menuOf(button);
    if (!shown || !button->isEnabled() || shown->isVisible()) return;
    // Wired once per menu: an item triggered through its accessible action does not close the
    // menu by itself, and assistive technology hears when the menu closes.
    if (!shown->property(kWiredProperty).toBool()) {
        shown->setProperty(kWiredProperty, true);
        QObject::connect(shown, &QMenu::triggered, shown, &QWidget::close);
        QObject::connect(shown, &QMenu::aboutToHide, button,
                         [button] { announceExpansion(button); });
    }
    // The open menu is heard under the name of the button that opened it.
    if (shown->accessibleName().isEmpty())
        shown->setAccessibleName(
            QAccessible::queryAccessibleInterface(button)->text(QAccessible::Name));
    shown->popup(button->mapToGlobal(QPoint(0, button->height())));
    announceExpansion(button);
}

// What assistive technology sees of a menu button. Qt's own face of a button whose menu pops
// up at once offers only an action that does nothing (or waits until the menu closes) and
// leaves the menu out of the tree.
class MenuButtonAccessible : public QAccessibleWidget {
  public:
    explicit MenuButtonAccessible(QAbstractButton* button)
        : QAccessibleWidget(button, QAccessible::ButtonMenu), button_(button) {}

    QString text(QAccessible::Text kind) const override {
        QString text = QAccessibleWidget::text(kind);
        if (kind != QAccessible::Name || !text.isEmpty()) return text;
        text = button_->text();
        text.remove(QLatin1Char('&'));
        return text.isEmpty() ? button_->toolTip() : text;
    }

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.hasPopup = true;
        state.expandable = true;
        const bool open = menu() && menu()->isVisible();
        state.expanded = open;
        state.collapsed = !open;
        return state;
    }

    // The menu is the one child, shown or not, as the menus of a menu bar are.
    int childCount() const override { return menu() ? 1 : 0; }
    QAccessibleInterface* child(int index) const override {
        if (index != 0 || !menu()) return nullptr;
        return QAccessible::queryAccessibleInterface(menu());
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return child && menu() && child->object() == menu() ? 0 : -1;
    }

    QStringList actionNames() const override {
        if (!button_->isEnabled()) return {};
        QStringList names{pressAction(), showMenuAction()};
        // Focusable as any button is, so assistive technology can move the keyboard to it.
        if (button_->focusPolicy() != Qt::NoFocus) names << setFocusAction();
        return names;
    }
    void doAction(const QString& action) override {
        if (action != pressAction() && action != showMenuAction()) {
            QAccessibleWidget::doAction(action);
            return;
        }
        // Pressed again while the menu is open, it closes the menu, as a click beside it does.
        if (menu() && menu()->isVisible()) {
            menu()->close();
        } else {
            openMenuBelow(button_);
        }
    }

  private:
    QMenu* menu() const { return menuOf(button_); }

    QAbstractButton* button_;
};

QAccessibleInterface* menuButtonAccessible(const QString& className, QObject* object) {
    if (className == QLatin1String("velto::MenuButton") ||
        className == QLatin1String("velto::MenuPushButton"))
        return new MenuButtonAccessible(static_cast<QAbstractButton*>(object));
    return nullptr;
}

void installMenuButtonAccessible() {
    static const bool installed = [] {
        QAccessible::installFactory(menuButtonAccessible);
        return true;
    }();
    (void)installed;
}

}  // namespace

MenuButton::MenuButton(QWidget* parent) : QToolButton(parent) {
    installMenuButtonAccessible();
    setPopupMode(QToolButton::InstantPopup);
}

void MenuButton::setMenuArrowShown(bool shown) {
    if (menuArrowShown_ == shown) return;
    menuArrowShown_ = shown;
    update();
}

void MenuButton::paintEvent(QPaintEvent* event) {
    if (menuArrowShown_) {
        QToolButton::paintEvent(event);
        return;
    }
    // As the tool button paints itself, with its face drawn as if it had no menu.
    QStylePainter painter(this);
    QStyleOptionToolButton option;
    initStyleOption(&option);
    option.features &= ~(QStyleOptionToolButton::HasMenu | QStyleOptionToolButton::Menu);
    painter.drawComplexControl(QStyle::CC_ToolButton, option);
}

MenuPushButton::MenuPushButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {
    installMenuButtonAccessible();
}

}  // namespace velto
