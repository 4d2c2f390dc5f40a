#pragma once

#include <QColor>
#include <QPixmap>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QWidget>
#include <functional>
#include <string>
#include <string_view>

namespace velto {

// A symbol drawn at a fixed size, in a colour read each time it paints so that it follows a
// switch between light and dark. Decoration only: it takes no clicks.
class SymbolMark : public QWidget {
  public:
    SymbolMark(std::string_view symbol, std::function<QColor()> color, int side,
               QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::string symbol_;
    std::function<QColor()> color_;
};

// The leading tile of a list row: a symbol in the accent colour on a rounded plate of the
// tint surface, the symbol drawn in `symbolRect` of the tile.
class SymbolTile : public QWidget {
  public:
    SymbolTile(std::string_view symbol, QSize size, QRectF symbolRect, QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::string symbol_;
    QRectF symbolRect_;
};

// A short glyph of text ("✦", ">_") drawn as decoration in the widget's font and text colour:
// painted, not shown in a label, so that a screen reader does not read it out as a word.
class GlyphMark : public QWidget {
  public:
    explicit GlyphMark(const QString& glyph, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString glyph_;
};

// A picture (the app's icon) drawn as decoration: painted, not shown in a label, so that a
// screen reader does not read it out as an image without a name.
class PictureMark : public QWidget {
  public:
    explicit PictureMark(const QPixmap& picture, QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QPixmap picture_;
};

}  // namespace velto
