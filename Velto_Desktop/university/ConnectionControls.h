#pragma once

#include <QWidget>
#include <functional>
#include <string>

class QPushButton;

namespace velto {

// Small pieces the connection panel and the Connections page share.

// A symbol drawn in a colour looked up at paint time, so it follows the appearance. Screen
// readers skip it and clicks pass through it.
class ConnectionSymbol : public QWidget {
  public:
    ConnectionSymbol(std::string symbol, std::function<QColor()> color, int side,
                     QWidget* parent = nullptr);
    void setSymbol(std::string symbol);
    const std::string& symbol() const { return symbol_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::string symbol_;
    std::function<QColor()> color_;
};

// Gives a label's text (or a symbol's) its own colour.
void tint(QWidget& widget, const QColor& color);
// A button in the prominent style: filled with the accent colour.
void makeProminentButton(QPushButton& button);
// A button that reads as a link, in the accent colour without a frame.
void makeLinkButton(QPushButton& button);

}  // namespace velto
