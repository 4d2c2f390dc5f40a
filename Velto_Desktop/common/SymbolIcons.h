#pragma once

#include <QColor>
#include <QIcon>
#include <string_view>

class QPainter;
class QRectF;

namespace velto {

// The symbols the shell shows, by the symbol names the views use ("mic", "link", "xmark", ...).
// Each has the freedesktop icon it stands for in menus, and a drawing of our own that the
// sidebar, the banners and the pages paint in the palette's colours, so the window looks the
// same whatever icon theme the desktop has (or none, offscreen).
namespace SymbolIcons {

// The freedesktop icon name for a symbol; empty for a name the shell does not use.
std::string_view themeName(std::string_view symbol);

// Draws the symbol into the rectangle in one colour.
void paint(QPainter& painter, std::string_view symbol, const QRectF& rect, const QColor& color);

// An icon for menus and buttons: the desktop theme's icon when it has one, else the drawing
// in `color`.
QIcon icon(std::string_view symbol, const QColor& color);
// The same, in a palette colour read each time the icon is drawn, so a button made before a
// switch between light and dark still draws its symbol in the colour of the appearance shown.
QIcon icon(std::string_view symbol, QColor (*color)());

}  // namespace SymbolIcons

}  // namespace velto
