#include "Velto_Desktop/common/NavigationList.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QPointer>

#include "Velto_Desktop/common/AccessibleAttributes.h"
#include "Velto_Desktop/common/ItemKeys.h"

namespace velto {

namespace {

class NavigationListAccessible : public QAccessibleWidget {
  public:
    explicit NavigationListAccessible(NavigationList* list)
        : QAccessibleWidget(list, list->style() == NavigationStyle::list
                                      ? QAccessible::List
                                      : QAccessible::PageTabList) {}
};

// An entry is selectable and selected while its page is shown; its one action besides taking
// the focus opens the page. A toggle, as a checkable button offers, would mark a second entry
// without opening anything.
class NavigationEntryAccessible : public QAccessibleWidget, public AccessibleAttributes {
  public:
    NavigationEntryAccessible(QAbstractButton* entry, NavigationStyle style)
        : QAccessibleWidget(
              entry, style == NavigationStyle::list ? QAccessible::ListItem : QAccessible::PageTab),
          entry_(entry) {
        addControllingSignal(QStringLiteral("clicked(bool)"));
    }

    QString text(QAccessible::Text kind) const override {
        QString text = QAccessibleWidget::text(kind);
        if (kind != QAccessible::Name || !text.isEmpty()) return text;
        text = entry_->text();
        text.remove(QLatin1Char('&'));
        return text;
    }

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.checkable = false;
        state.checked = false;
        state.selectable = true;
        state.selected = isSelected();
        return state;
    }

    QMap<QString, QString> attributes() const override {
        auto* entry = dynamic_cast<const ListPlace*>(entry_);
        return entry ? entry->placeAttributes() : QMap<QString, QString>();
    }

    QStringList actionNames() const override {
        QStringList names;
        if (entry_->isEnabled()) names << pressAction();
        return names + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& action) override {
        if (action == pressAction()) {
            if (!entry_->isEnabled()) return;
            QPointer<QAbstractButton> entry(entry_);
            entry->click();
            // The keyboard goes on from the entry chosen, not from where it was. (The tabs of an
            // exclusive row are Tab stops only while they have the keyboard; the others are
            // reached by the arrow keys, and here.)
            if (entry) entry->setFocus(Qt::OtherFocusReason);
            return;
        }
        QAccessibleWidget::doAction(action);
    }

  private:
    bool isSelected() const {
        if (auto* entry = qobject_cast<NavigationEntry*>(entry_)) return entry->isCurrent();
        return entry_->isChecked();
    }

    QAbstractButton* entry_;
};

QAccessibleInterface* navigationAccessible(const QString& className, QObject* object) {
    if (className == QLatin1String("velto::NavigationList"))
        return new NavigationListAccessible(static_cast<NavigationList*>(object));
    if (className == QLatin1String("velto::NavigationEntry")) {
        auto* entry = static_cast<NavigationEntry*>(object);
        return new NavigationEntryAccessible(entry, entry->style());
    }
    if (className == QLatin1String("velto::NavigationTabButton")) {
        return new NavigationEntryAccessible(static_cast<NavigationTabButton*>(object),
                                             NavigationStyle::pageTabs);
    }
    return nullptr;
}

void installNavigationAccessibles() {
    static const bool installed = [] {
        QAccessible::installFactory(navigationAccessible);
        answerAccessibleAttributes();
        return true;
    }();
    (void)installed;
}

// Tells assistive technology that an entry's selection changed.
void announceSelection(QObject* entry) {
    QAccessible::State changed;
    changed.selected = true;
    QAccessibleStateChangeEvent event(entry, changed);
    QAccessible::updateAccessibility(&event);
}

}  // namespace

NavigationList::NavigationList(NavigationStyle style, QWidget* parent)
    : QWidget(parent), style_(style) {
    installNavigationAccessibles();
}

NavigationEntry::NavigationEntry(NavigationStyle style, QWidget* parent)
    : QAbstractButton(parent), style_(style) {
    installNavigationAccessibles();
}

void NavigationEntry::setCurrent(bool current) {
    if (current == current_) return;
    current_ = current;
    // A current entry may be drawn in another weight, and so need another height.
    updateGeometry();
    update();
    announceSelection(this);
}

void NavigationEntry::keyPressEvent(QKeyEvent* event) {
    if (!openedByKey(*this, *event)) QAbstractButton::keyPressEvent(event);
}

NavigationTabButton::NavigationTabButton(QWidget* parent) : QToolButton(parent) {
    installNavigationAccessibles();
    setCheckable(true);
    connect(this, &QAbstractButton::toggled, this, [this] { announceSelection(this); });
}

}  // namespace velto
