#pragma once

#include <QWidget>

class QTimer;

namespace velto {

// The small spinner of work under way: an accent arc turning on a faint ring, 16 pixels
// square, which turns only while it is visible.
class BusyIndicator : public QWidget {
  public:
    explicit BusyIndicator(QWidget* parent = nullptr);

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    QTimer* timer_;
    int angle_ = 90;
};

}  // namespace velto
