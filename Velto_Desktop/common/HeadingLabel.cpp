#include "Velto_Desktop/common/HeadingLabel.h"

#include <QAccessible>

#include "Velto_Desktop/common/LabelAccessible.h"

namespace velto {

namespace {

QAccessibleInterface* headingAccessible(const QString& className, QObject* object) {
    if (className == QLatin1String("velto::HeadingLabel") ||
        className == QLatin1String("velto::ElidedHeadingLabel"))
        return new LabelAccessible(static_cast<QLabel*>(object), QAccessible::Heading);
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
