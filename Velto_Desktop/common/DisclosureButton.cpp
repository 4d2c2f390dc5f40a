/*
 * Gives two button classes an expanded state that assistive technology can read and hear change.
 * Both constructors register the same accessibility factory, which wraps either class in one kind
 * of face; the face asks the button for its state at each query, so there is no second copy to
 * keep in step. setExpanded stores the new value before it announces the change, so whoever asks
 * on hearing it gets the new state.
 */
#include "Velto_Desktop/common/DisclosureButton.h"

#include <QAccessible>

#include "Velto_Desktop/common/PressableAccessible.h"

namespace velto {

namespace {

// The two classes share no base that declares isExpanded(). The static_cast holds because the
// factory below makes the face for these two classes alone; a third one would need its own branch
// here.
bool expandedOf(const QAbstractButton* button) {
    if (const auto* tool = qobject_cast<const DisclosureButton*>(button)) return tool->isExpanded();
    return static_cast<const DisclosurePushButton*>(button)->isExpanded();
}

// A push button that is expandable, and expanded or collapsed; pressed, it does what a click
// does.
class DisclosureAccessible : public PressableAccessible {
  public:
    explicit DisclosureAccessible(QAbstractButton* button)
        : PressableAccessible(button, QAccessible::Button) {}

    // A name Qt already finds wins; the fallback is the button's text without mnemonic marks, so
    // "&More" is read as "More".
    QString text(QAccessible::Text kind) const override {
        QString text = QAccessibleWidget::text(kind);
        if (kind != QAccessible::Name || !text.isEmpty()) return text;
        text = button()->text();
        text.remove(QLatin1Char('&'));
        return text;
    }

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.expandable = true;
        state.expanded = expandedOf(button());
        state.collapsed = !state.expanded;
        return state;
    }
};

// Null leaves the object to the other factories and to Qt's own faces.
QAccessibleInterface* disclosureAccessible(const QString& className, QObject* object) {
    if (className == QLatin1String("velto::DisclosureButton") ||
        className == QLatin1String("velto::DisclosurePushButton"))
        return new DisclosureAccessible(static_cast<QAbstractButton*>(object));
    return nullptr;
}

void installDisclosureAccessible() {
    static const bool installed = [] {
        QAccessible::installFactory(disclosureAccessible);
        return true;
    }();
    (void)installed;
}

}  // namespace

// The flags say which states changed, not their new values, so both are set in either direction.
void announceExpansion(QAbstractButton* button) {
    QAccessible::State changed;
    changed.expanded = true;
    changed.collapsed = true;
    QAccessibleStateChangeEvent event(button, changed);
    QAccessible::updateAccessibility(&event);
}

DisclosureButton::DisclosureButton(QWidget* parent) : QToolButton(parent) {
    installDisclosureAccessible();
    setAutoRaise(true);
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setCursor(Qt::PointingHandCursor);
    setArrowType(Qt::RightArrow);
}

void DisclosureButton::setExpanded(bool expanded) {
    if (expanded == expanded_) return;
    expanded_ = expanded;
    setArrowType(expanded ? Qt::DownArrow : Qt::RightArrow);
    announceExpansion(this);
}

DisclosurePushButton::DisclosurePushButton(QWidget* parent) : QPushButton(parent) {
    installDisclosureAccessible();
}

void DisclosurePushButton::setExpanded(bool expanded) {
    if (expanded == expanded_) return;
    expanded_ = expanded;
    announceExpansion(this);
}

}  // namespace velto
