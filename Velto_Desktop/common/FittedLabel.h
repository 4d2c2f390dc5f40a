#pragma once

#include <QLabel>

#include "Velto_Desktop/common/PlainTextLabel.h"

namespace velto {

// A plain-text, word-wrapping label that shows its text fitted to its width (cut to some lines,
// or broken inside words), fitted again whenever its width or its font changes. text() is what
// is shown; fullText() the text as given. A subclass says how the text is fitted.
class FittedLabel : public QLabel {
  public:
    const QString& fullText() const { return fullText_; }
    // Shows another text, fitted to the label's width as the first one was.
    void setFullText(const QString& text);

  protected:
    FittedLabel(const QString& text, TextSelection selection, QWidget* parent);

    // The text to show at `width`, the room inside the label's margins.
    virtual QString fittedText(int width) = 0;

    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void fit();

    QString fullText_;
    int fittedWidth_ = -1;
};

}  // namespace velto
