#pragma once

#include <QWidget>

namespace velto {

// A one-pixel line across its width in the palette's line colour, between rows or groups,
// drawn `leftInset` and `rightInset` pixels in from its ends.
class Divider : public QWidget {
  public:
    explicit Divider(int leftInset = 0, int rightInset = 0, QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    int leftInset_;
    int rightInset_;
};

}  // namespace velto
