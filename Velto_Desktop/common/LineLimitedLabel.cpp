#include "Velto_Desktop/common/LineLimitedLabel.h"

#include <QEvent>
#include <QTextLayout>

namespace velto {

LineLimitedLabel::LineLimitedLabel(const QString& text, int maxLines, TextSelection selection,
                                   QWidget* parent)
    : QLabel(parent), fullText_(text), maxLines_(maxLines) {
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

void LineLimitedLabel::setFullText(const QString& text) {
    if (text == fullText_) return;
    fullText_ = text;
    fittedWidth_ = -1;
    setText(fullText_);
    fit();
}

QString LineLimitedLabel::fittedText(int width) const {
    // The lines as the label breaks them: at word boundaries, and at every line break.
    QString laidOut = fullText_;
    laidOut.replace(QChar(u'\n'), QChar::LineSeparator);
    QTextLayout layout(laidOut, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    int lines = 0;
    qsizetype lastStart = 0;
    bool more = false;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        if (lines == maxLines_) {
            more = true;
            break;
        }
        line.setLineWidth(width);
        lastStart = line.textStart();
        ++lines;
    }
    layout.endLayout();
    if (!more) return fullText_;
    QString last = fullText_.mid(lastStart);
    if (const qsizetype lineBreak = last.indexOf(QChar(u'\n')); lineBreak >= 0)
        last.truncate(lineBreak);
    // The ellipsis says there is more, also when the last line ends where a line break was.
    return fullText_.left(lastStart) +
           fontMetrics().elidedText(last.trimmed() + QStringLiteral("…"), Qt::ElideRight, width);
}

void LineLimitedLabel::fit() {
    const int width = contentsRect().width();
    if (width <= 0 || width == fittedWidth_) return;
    fittedWidth_ = width;
    const QString fitted = fittedText(width);
    if (fitted != text()) setText(fitted);
}

void LineLimitedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    fit();
}

void LineLimitedLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        fittedWidth_ = -1;
        fit();
    }
}

}  // namespace velto
