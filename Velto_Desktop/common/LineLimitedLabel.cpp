#include "Velto_Desktop/common/LineLimitedLabel.h"

#include <QTextLayout>

namespace velto {

LineLimitedLabel::LineLimitedLabel(const QString& text, int maxLines, TextSelection selection,
                                   QWidget* parent)
    : FittedLabel(text, selection, parent), maxLines_(maxLines) {}

QString LineLimitedLabel::fittedText(int width) {
    // The lines as the label breaks them: at word boundaries, and at every line break.
    QString laidOut = fullText();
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
    if (!more) return fullText();
    QString last = fullText().mid(lastStart);
    if (const qsizetype lineBreak = last.indexOf(QChar(u'\n')); lineBreak >= 0)
        last.truncate(lineBreak);
    // The ellipsis says there is more, also when the last line ends where a line break was.
    return fullText().left(lastStart) +
           fontMetrics().elidedText(last.trimmed() + QStringLiteral("…"), Qt::ElideRight, width);
}

}  // namespace velto
