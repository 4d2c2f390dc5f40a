#pragma once

#include <QLabel>
#include <vector>

#include "Velto_Desktop/common/PlainTextLabel.h"

namespace velto {

// A plain-text label that wraps its text at word boundaries and, where a word is wider than the
// line (a pasted link, a long digest), inside the word: a QLabel lets such a word run past its
// right edge. It is shown with a line separator at each break inside a word, fitted again
// whenever the label's width changes; text() is what is shown, fullText() the text as given,
// and copying the selection gives the selected part of the text as given.
class WrappedTextLabel : public QLabel {
  public:
    WrappedTextLabel(const QString& text, TextSelection selection = TextSelection::none,
                     QWidget* parent = nullptr);

    const QString& fullText() const { return fullText_; }
    // A word breaks anywhere, so the label can be as narrow as a few letters.
    QSize minimumSizeHint() const override;

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

  private:
    void fit();
    // The selected part of the text as given.
    QString selectedFullText() const;

    QString fullText_;
    std::vector<qsizetype> breaks_;  // where line separators stand in the shown text, in order
    int fittedWidth_ = -1;
};

}  // namespace velto
