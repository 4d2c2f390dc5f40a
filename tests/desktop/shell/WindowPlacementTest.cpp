// Where the workspace window opens on screens of every size: at its default size and centred
// where its frame fits, as large as the free area holds on a smaller screen, and never below its
// minimum, keeping its own area (then its corner with the menu and the sidebar) on the screen.

#include <gtest/gtest.h>

#include <QMargins>
#include <QRect>
#include <string>
#include <vector>

#include "Velto_Desktop/shell/WindowPlacement.h"
#include "Velto_Desktop/shell/WorkspaceWindow.h"

namespace velto {
namespace window_placement_test {

// A window manager's frame: one-pixel borders, a 20-pixel title bar and a 5-pixel bottom edge.
const QMargins kFrame(1, 20, 1, 5);

TEST(WindowPlacementTest, TheWindowOpensWithinTheFreeAreaOfItsScreen) {
    struct Case {
        std::string screen;
        QRect available;
        QMargins frame;
        QRect area;  // the window's own area
    };
    const std::vector<Case> cases{
        {"a desktop that holds it: default size, frame centred", QRect(0, 0, 1600, 1200), kFrame,
         QRect(170, 197, 1260, 820)},
        {"a laptop of 1280x800: as tall as the frame lets it be", QRect(0, 0, 1280, 800), kFrame,
         QRect(10, 20, 1260, 775)},
        {"a panel at the top takes its strip off the free area", QRect(0, 32, 1280, 768), kFrame,
         QRect(10, 52, 1260, 743)},
        {"a second screen to the right", QRect(1600, 0, 1280, 800), kFrame,
         QRect(1610, 20, 1260, 775)},
        {"no window manager's frame yet", QRect(0, 0, 1280, 800), QMargins(),
         QRect(10, 0, 1260, 800)},
        {"a screen the size of the minimum: the window's own area fills it", QRect(0, 0, 980, 660),
         kFrame, QRect(0, 0, 980, 660)},
        {"a screen a little taller: the title bar comes first", QRect(0, 0, 980, 670), kFrame,
         QRect(0, 10, 980, 660)},
        {"a screen smaller than the minimum: the top-left corner stays on it",
         QRect(0, 0, 800, 600), kFrame, QRect(0, 0, 980, 660)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.screen);
        EXPECT_EQ(placedWindowArea(WorkspaceWindow::kDefaultSize, WorkspaceWindow::kMinimumSize,
                                   c.frame, c.available),
                  c.area);
    }
}

}  // namespace window_placement_test
}  // namespace velto
