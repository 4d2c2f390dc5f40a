#include "Velto_Desktop/common/FittedLabel.h"

#include <QEvent>

namespace velto {

FittedLabel::FittedLabel(const QString& text, TextSelection selection, QWidget* parent)
    : QLabel(parent), fullText_(text) {
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    if (selection == TextSelection::selectable) {
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        setCursor(Qt::IBeamCursor);
    }
    // Until the label has a width, the whole text: the layout asks its height for a width
    // first, and the fitting follows the width it then gets.
    setText(fullText_);
}

void FittedLabel::setFullText(const QString& text) {
    if (text == fullText_) return;
    fullText_ = text;
    fittedWidth_ = -1;
    setText(fullText_);
    fit();
}

void FittedLabel::fit() {
    const int width = contentsRect().width() - 2 * margin();
    if (width <= 0 || width == fittedWidth_) return;
    fittedWidth_ = width;
    const QString shown = fittedText(width);
    if (shown != text()) setText(shown);
}

void FittedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    fit();
}

void FittedLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        fittedWidth_ = -1;
        fit();
    }
}

}  // namespace velto
