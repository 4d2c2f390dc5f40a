#include "Velto_Desktop/common/PlainTextLabel.h"

#include <QLabel>

namespace velto {

QLabel* plainTextLabel(const QString& text, QWidget* parent, TextSelection selection) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    if (selection == TextSelection::selectable) {
        label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        label->setCursor(Qt::IBeamCursor);
    }
    return label;
}

}  // namespace velto
