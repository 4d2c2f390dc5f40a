/*
 * Cuts the text afresh at each paint instead of storing a short form, so a resize needs no extra
 * bookkeeping.
 */
#include "Velto_Desktop/common/ElidedLabel.h"

#include <QPainter>
#include <QStyle>

namespace velto {

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
    setTextFormat(Qt::PlainText);
    // Ignored keeps the layout from taking the whole text's width as a wish; the zero minimum
    // width below lets the label shrink freely.
    setSizePolicy(QSizePolicy::Ignored, sizePolicy().verticalPolicy());
}

QString ElidedLabel::shownText() const {
    return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
}

QSize ElidedLabel::minimumSizeHint() const {
    return {0, QLabel::minimumSizeHint().height()};
}

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    style()->drawItemText(&painter, contentsRect(), int(alignment()), palette(), isEnabled(),
                          shownText(), foregroundRole());
}

}  // namespace velto
