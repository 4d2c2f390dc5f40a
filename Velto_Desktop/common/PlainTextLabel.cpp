/*
 * Makes labels and tooltips that show their text literally, and gives captions a scaled,
 * optionally muted look.
 */
#include "Velto_Desktop/common/PlainTextLabel.h"

#include "Velto_Desktop/common/MeasuredLabel.h"
#include "Velto_Desktop/model/DisplayText.h"

namespace velto {

QLabel* plainTextLabel(const QString& text, QWidget* parent, TextSelection selection) {
    auto* label = new MeasuredLabel(parent);
    // Set before the text, so that QLabel's default of guessing the format from the content is
    // never applied to it.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    if (selection == TextSelection::selectable) {
        label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        label->setCursor(Qt::IBeamCursor);
    }
    return label;
}

void setPlainToolTip(QWidget& widget, const QString& text) {
    widget.setToolTip(escapedToolTip(text));
    widget.setAccessibleDescription(text);
}

QLabel* captionLabel(const QString& text, qreal scale, bool muted) {
    QLabel* label = plainTextLabel(text);
    styleAsCaption(*label, scale, muted);
    return label;
}

void styleAsCaption(QLabel& label, qreal scale, bool muted) {
    QFont font = label.font();
    // Scales the label's present size, so repeated calls compound: 10 points at 0.9 become 9, then
    // 8.1.
    font.setPointSizeF(font.pointSizeF() * scale);
    label.setFont(font);
    if (muted) label.setForegroundRole(QPalette::PlaceholderText);
}

}  // namespace velto
