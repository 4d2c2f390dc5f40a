#pragma once

#include <QFrame>

namespace velto {

// A card of a list: a rounded panel a shade off the page (the window text's colour at 6 %), with
// no frame of its own. Its layout and margins are the caller's.
class ShadedCard : public QFrame {
  public:
    explicit ShadedCard(QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace velto
