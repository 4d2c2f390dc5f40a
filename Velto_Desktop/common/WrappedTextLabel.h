#pragma once

#include <vector>

#include "Velto_Desktop/common/FittedLabel.h"

namespace velto {

// A plain-text label that wraps its text at word boundaries and, where a word is wider than the
// line (a pasted link, a long digest), inside the word: a QLabel lets such a word run past its
// right edge. It is shown with a line separator at each break inside a word, fitted again
// whenever the label's width changes; text() is what is shown, fullText() the text as given,
// and copying the selection gives the selected part of the text as given.
class WrappedTextLabel : public FittedLabel {
  public:
    WrappedTextLabel(const QString& text, TextSelection selection = TextSelection::none,
                     QWidget* parent = nullptr);

    // A word breaks anywhere, so the label can be as narrow as a few letters.
    QSize minimumSizeHint() const override;

  protected:
    // The text with a line separator at each break inside a word.
    QString fittedText(int width) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

  private:
    // The selected part of the text as given.
    QString selectedFullText() const;

    std::vector<qsizetype> breaks_;  // where line separators stand in the shown text, in order
};

}  // namespace velto
