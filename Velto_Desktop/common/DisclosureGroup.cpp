#include "Velto_Desktop/common/DisclosureGroup.h"

#include <QVBoxLayout>

#include "Velto_Desktop/common/DisclosureButton.h"
#include "Velto_Desktop/model/DisplayText.h"

namespace velto {

namespace {

// How far the content sits to the right of the chevron, so it reads as part of the group.
constexpr int kContentIndent = 18;

}  // namespace

DisclosureGroup::DisclosureGroup(const QString& title, QWidget* content, QWidget* parent)
    : QWidget(parent), header_(new DisclosureButton(this)), content_(content) {
    setTitle(title);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(header_, 0, Qt::AlignLeft);
    auto* indented = new QVBoxLayout;
    indented->setContentsMargins(kContentIndent, 0, 0, 0);
    indented->addWidget(content_);
    column->addLayout(indented);

    // Not a checkable button: a pressed-in header would look like a toggle switch.
    connect(header_, &QToolButton::clicked, this, [this] { setExpanded(!expanded_); });
    showExpansion();
}

bool DisclosureGroup::isExpanded() const {
    return expanded_;
}

void DisclosureGroup::setExpanded(bool expanded) {
    if (expanded == expanded_) return;
    expanded_ = expanded;
    showExpansion();
    emit expandedChanged(expanded_);
}

QString DisclosureGroup::title() const {
    return title_;
}

void DisclosureGroup::setTitle(const QString& title) {
    title_ = title;
    header_->setText(doubledAmpersands(title));
    header_->setAccessibleName(title);
}

void DisclosureGroup::showExpansion() {
    header_->setExpanded(expanded_);
    content_->setVisible(expanded_);
}

}  // namespace velto
