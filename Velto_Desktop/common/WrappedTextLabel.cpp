#include "Velto_Desktop/common/WrappedTextLabel.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <algorithm>

namespace velto {

namespace {

// Where the lines of `text` laid out at `width` begin inside a word: the places a line must be
// broken that offer no break of their own.
std::vector<qsizetype> breaksInsideWords(const QString& text, const QFont& font, int width) {
    QString laidOut = text;
    laidOut.replace(QChar(u'\n'), QChar::LineSeparator);
    QTextLayout layout(laidOut, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QTextBoundaryFinder opportunities(QTextBoundaryFinder::Line, text);
    std::vector<qsizetype> breaks;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        const qsizetype start = line.textStart();
        if (start == 0) continue;
        opportunities.setPosition(start);
        if (!opportunities.isAtBoundary() && !laidOut.at(start - 1).isSpace())
            breaks.push_back(start);
    }
    layout.endLayout();
    return breaks;
}

}  // namespace

WrappedTextLabel::WrappedTextLabel(const QString& text, TextSelection selection, QWidget* parent)
    : FittedLabel(text, selection, parent) {}

QSize WrappedTextLabel::minimumSizeHint() const {
    const QSize hint = QLabel::minimumSizeHint();
    const QMargins margins = contentsMargins();
    const int fewLetters = fontMetrics().averageCharWidth() * 4 + margins.left() + margins.right();
    return {std::min(hint.width(), fewLetters), hint.height()};
}

QString WrappedTextLabel::fittedText(int width) {
    breaks_ = breaksInsideWords(fullText(), font(), width);
    QString shown = fullText();
    // From the end, so that each position still names the character it was found before.
    for (auto at = breaks_.rbegin(); at != breaks_.rend(); ++at)
        shown.insert(*at, QChar::LineSeparator);
    // Positions in the shown text, where each separator stands.
    for (std::size_t i = 0; i < breaks_.size(); ++i) breaks_[i] += qsizetype(i);
    return shown;
}

QString WrappedTextLabel::selectedFullText() const {
    if (!hasSelectedText()) return {};
    const qsizetype start = selectionStart();
    const qsizetype end = start + selectedText().size();
    // The separators before a position of the shown text, each one place there.
    const auto inserted = [this](qsizetype shown) {
        return qsizetype(std::lower_bound(breaks_.begin(), breaks_.end(), shown) - breaks_.begin());
    };
    const qsizetype from = start - inserted(start);
    return fullText().mid(from, end - inserted(end) - from);
}

void WrappedTextLabel::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Copy) && hasSelectedText()) {
        QGuiApplication::clipboard()->setText(selectedFullText());
        event->accept();
        return;
    }
    QLabel::keyPressEvent(event);
}

void WrappedTextLabel::mouseReleaseEvent(QMouseEvent* event) {
    QLabel::mouseReleaseEvent(event);
    // The selection a middle click pastes on X11, as Qt has just set it from the shown text.
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (hasSelectedText() && clipboard->supportsSelection())
        clipboard->setText(selectedFullText(), QClipboard::Selection);
}

void WrappedTextLabel::contextMenuEvent(QContextMenuEvent* event) {
    if (!(textInteractionFlags() & Qt::TextSelectableByMouse)) {
        QLabel::contextMenuEvent(event);
        return;
    }
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction* copy = menu->addAction(QStringLiteral("Copy"), this, [this] {
        QGuiApplication::clipboard()->setText(selectedFullText());
    });
    copy->setEnabled(hasSelectedText());
    menu->addAction(QStringLiteral("Select All"), this,
                    [this] { setSelection(0, int(text().size())); });
    event->accept();
    menu->popup(event->globalPos());
}

}  // namespace velto
