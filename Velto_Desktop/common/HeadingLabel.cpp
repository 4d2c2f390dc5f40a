#include "Velto_Desktop/common/HeadingLabel.h"

#include <QAccessible>
#include <QAccessibleWidget>

namespace velto {

namespace {

class HeadingAccessible : public QAccessibleWidget {
  public:
    explicit HeadingAccessible(QLabel* label)
        : QAccessibleWidget(label, QAccessible::Heading), label_(label) {}

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Name && label_->accessibleName().isEmpty()) return label_->text();
        return QAccessibleWidget::text(kind);
    }

  private:
    QLabel* label_;
};

QAccessibleInterface* headingAccessible(const QString& className, QObject* object) {
    if (className == QLatin1String("velto::HeadingLabel") ||
        className == QLatin1String("velto::ElidedHeadingLabel"))
        return new HeadingAccessible(static_cast<QLabel*>(object));
    return nullptr;
}

// Before the label has a text: setting one tells assistive technology, which makes Qt build
// the label's accessible face, and that must be the heading's.
void installHeadingAccessible() {
    static const bool installed = [] {
        QAccessible::installFactory(headingAccessible);
        return true;
    }();
    (void)installed;
}

}  // namespace

HeadingLabel::HeadingLabel(const QString& text, QWidget* parent) : QLabel(parent) {
    installHeadingAccessible();
    setTextFormat(Qt::PlainText);
    setText(text);
}

ElidedHeadingLabel::ElidedHeadingLabel(const QString& text, QWidget* parent)
    : ElidedLabel(QString(), parent) {
    installHeadingAccessible();
    setText(text);
}

}  // namespace velto
