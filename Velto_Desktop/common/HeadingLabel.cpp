#include "Velto_Desktop/common/HeadingLabel.h"

#include <QAccessible>

#include "Velto_Desktop/common/AccessibleAttributes.h"
#include "Velto_Desktop/common/LabelAccessible.h"

namespace velto {

namespace {

// A heading's face: the heading role, its text as its name, and its level as the "level"
// attribute, where screen readers look for it.
class HeadingAccessible : public LabelAccessible, public AccessibleAttributes {
  public:
    explicit HeadingAccessible(QLabel* label)
        : LabelAccessible(label, QAccessible::Heading), label_(label) {}

    QMap<QString, QString> attributes() const override {
        return {
            {QStringLiteral("level"), QString::number(label_->property("headingLevel").toInt())}};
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
        answerAccessibleAttributes();
        return true;
    }();
    (void)installed;
}

}  // namespace

HeadingLabel::HeadingLabel(const QString& text, int level, QWidget* parent)
    : QLabel(parent), level_(level) {
    installHeadingAccessible();
    setTextFormat(Qt::PlainText);
    setText(text);
}

ElidedHeadingLabel::ElidedHeadingLabel(const QString& text, int level, QWidget* parent)
    : ElidedLabel(QString(), parent), level_(level) {
    installHeadingAccessible();
    setText(text);
}

}  // namespace velto
