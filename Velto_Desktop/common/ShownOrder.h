#pragma once

#include <vector>

class QWidget;

namespace velto {

// The order in which a window's widgets show, as a student reads them: top to bottom, and left to
// right within a line (right to left in a right-to-left layout). A widget comes before what it
// holds, and a box comes whole before the next one: the sidebar before the page beside it, a
// page's header before its list, a list before the detail beside it, the notice at the bottom
// of the window after the page above it.
//
// Qt's Tab order is the order in which widgets joined their window instead, so a part built
// later (a page, a tab's page, a lecture's detail, a row that appears) joins its end, after the
// sidebar and the bars at the bottom, wherever it shows.

// The shown widgets inside `root`, `root` first, in the order they show. Hidden widgets and
// what they hold are left out, and so are other windows (sheets, menus).
std::vector<QWidget*> widgetsAsShown(QWidget& root);

// Links the Tab order of `window` in the order its widgets show; does nothing while it already
// follows it, or while the window is hidden. Hidden widgets keep no place in it: they take one
// the next time it is ordered after they show.
void orderTabStopsAsShown(QWidget& window);

// Installed once for the application: before Tab or Shift+Tab moves the keyboard in one of its
// windows, that window's Tab order is linked in the order its widgets show, so Tab goes
// through what is shown in reading order, the same way every time round, whatever was built
// when.
void installTabOrderAsShown();

}  // namespace velto
