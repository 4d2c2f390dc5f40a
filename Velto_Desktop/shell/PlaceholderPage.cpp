/*
 * Fills the widget with a single enlarged label in the palette's placeholder colour.
 */
#include "Velto_Desktop/shell/PlaceholderPage.h"

#include <QLabel>
#include <QPalette>
#include <QVBoxLayout>

namespace velto {

PlaceholderPage::PlaceholderPage(const QString& name, QWidget* parent) : QWidget(parent) {
    auto* label = new QLabel(name, this);
    // Left to guess, QLabel would render a name that looks like HTML as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    label->setForegroundRole(QPalette::PlaceholderText);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 1.6);
    label->setFont(font);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
}

}  // namespace velto
