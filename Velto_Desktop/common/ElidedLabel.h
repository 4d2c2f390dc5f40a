#pragma once

#include <QLabel>

namespace velto {

// A one-line plain-text label that never asks for the width of its whole text: when the text
// does not fit, it ends in "…" at a whole letter instead of being cut through one. text() and
// the accessible name keep the whole text.
class ElidedLabel : public QLabel {
  public:
    explicit ElidedLabel(const QString& text, QWidget* parent = nullptr);

    // The text as drawn at the label's width now.
    QString shownText() const;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace velto
