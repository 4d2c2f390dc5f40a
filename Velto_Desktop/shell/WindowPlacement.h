#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>

class QWidget;

namespace velto {

// Where a window opens on a screen whose free area (without panels and docks) is `available`,
// as the rectangle of its own area, the frame adding `frame` around it:
//   - as large as it prefers while that fits, and never smaller than its minimum;
//   - centred when its frame fits;
//   - on a screen too small for its frame, its own area kept on the screen first (the title bar
//     goes before the borders), and on one smaller than its minimum its top-left corner (the
//     menu bar and the sidebar's top) kept on the screen.
// Each direction is decided on its own: a wide but short screen shortens the window only.
QRect placedWindowArea(QSize preferred, QSize minimum, QMargins frame, QRect available);

// Opens `window` (not yet shown) at `preferred` within the free area of its screen, and fits it
// again once it is on the screen: only then does the window manager's frame have a size.
void placeWithinScreen(QWidget& window, QSize preferred);

}  // namespace velto
