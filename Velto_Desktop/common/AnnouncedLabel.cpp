#include "Velto_Desktop/common/AnnouncedLabel.h"

#include <QAccessible>
#include <QAccessibleWidget>

namespace velto {

namespace {

class NotificationAccessible : public QAccessibleWidget {
  public:
    explicit NotificationAccessible(QLabel* label)
        : QAccessibleWidget(label, QAccessible::Notification), label_(label) {}

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Name && label_->accessibleName().isEmpty()) return label_->text();
        return QAccessibleWidget::text(kind);
    }

  private:
    QLabel* label_;
};

QAccessibleInterface* notificationAccessible(const QString& className, QObject* object) {
    if (className == QLatin1String("velto::AnnouncedLabel"))
        return new NotificationAccessible(static_cast<QLabel*>(object));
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
}

void AnnouncedLabel::setMessage(const QString& text, Repeat repeat) {
    const bool changed = text != this->text();
    setText(text);
    if (text.isEmpty() || !isVisible() || (!changed && repeat == Repeat::never)) return;
    // As screen readers hear a notification come on the screen.
    tell(this, QAccessible::ObjectHide);
    tell(this, QAccessible::ObjectShow);
}

}  // namespace velto
