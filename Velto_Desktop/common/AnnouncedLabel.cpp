#include "Velto_Desktop/common/AnnouncedLabel.h"

#include <QAccessible>

#include "Velto_Desktop/common/LabelAccessible.h"

namespace velto {

namespace {

QAccessibleInterface* notificationAccessible(const QString& className, QObject* object) {
    if (className == QLatin1String("velto::AnnouncedLabel"))
        return new LabelAccessible(static_cast<QLabel*>(object), QAccessible::Notification);
    return nullptr;
}

void tell(QLabel* label, QAccessible::Event kind) {
    QAccessibleEvent event(label, kind);
    QAccessible::updateAccessibility(&event);
}

}  // namespace

AnnouncedLabel::AnnouncedLabel(TextSelection selection, QWidget* parent) : QLabel(parent) {
    // Before the label has a text: setting one makes Qt build its accessible face.
    static const bool installed = [] {
        QAccessible::installFactory(notificationAccessible);
        return true;
    }();
    (void)installed;
    setTextFormat(Qt::PlainText);
    if (selection == TextSelection::selectable) {
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        setCursor(Qt::IBeamCursor);
    }
    showWhileSaying();
}

void AnnouncedLabel::setMessage(const QString& text, Repeat repeat) {
    const bool changed = text != this->text();
    const bool wasShown = isVisible();
    setText(text);
    showWhileSaying();
    // A label that comes on the screen only now is heard by that alone.
    if (text.isEmpty() || !wasShown || (!changed && repeat == Repeat::never)) return;
    // As screen readers hear a notification come on the screen.
    tell(this, QAccessible::ObjectHide);
    tell(this, QAccessible::ObjectShow);
}

void AnnouncedLabel::setMessageForFocus(const QString& text) {
    setText(text);
    showWhileSaying();
}

void AnnouncedLabel::setVisible(bool visible) {
    wanted_ = visible;
    showWhileSaying();
}

void AnnouncedLabel::showWhileSaying() {
    const bool silent = text().isEmpty();
    // While it has nothing to say it holds its room, so that nothing moves when it speaks.
    QSizePolicy policy = sizePolicy();
    if (policy.retainSizeWhenHidden() != (wanted_ && silent)) {
        policy.setRetainSizeWhenHidden(wanted_ && silent);
        setSizePolicy(policy);
    }
    QLabel::setVisible(wanted_ && !silent);
}

}  // namespace velto
