#pragma once

#include "Velto_Desktop/common/FittedLabel.h"

namespace velto {

// A plain-text label that wraps its text onto at most a given number of lines: a longer text
// shows as many whole lines as fit, the last one ending in "…", and is fitted again whenever
// the label's width changes. A height cut to the lines' nominal height would cut the last line
// through its letters, since lines are laid out taller than the font's line spacing and those
// of another script taller still. text() is what is shown; fullText() keeps the whole.
class LineLimitedLabel : public FittedLabel {
  public:
    LineLimitedLabel(const QString& text, int maxLines,
                     TextSelection selection = TextSelection::none, QWidget* parent = nullptr);

  protected:
    // The text as shown at `width`: the whole, or its first lines and "…".
    QString fittedText(int width) override;

  private:
    int maxLines_;
};

}  // namespace velto
