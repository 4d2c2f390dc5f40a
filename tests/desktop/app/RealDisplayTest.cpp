// The app as a person uses it, on a real X server: its window appears, a second launch brings
// no second window, and Ctrl+Q typed into the window quits it with the library untouched; on a
// laptop's screen and on one no larger than the window's minimum, framed by a window manager,
// the window opens where all of it can be seen.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/desktop/app/DesktopProcess.h"
#include "tests/desktop/app/DiagnosticRuns.h"
#include "tests/support/XServer.h"

namespace velto {
namespace real_display_test {

using testing::AppHome;
using testing::ChildProcess;
using testing::kAppTimeout;
using testing::shownWindows;
using testing::xdotool;
using testing::XServer;

// Where a window is on the screen: its own area and the frame the window manager put around it.
struct Placement {
    int x = 0, y = 0, width = 0, height = 0;
    int left = 0, right = 0, top = 0, bottom = 0;  // the frame's borders and title bar

    bool ownAreaWithin(int screenWidth, int screenHeight) const {
        return x >= 0 && y >= 0 && x + width <= screenWidth && y + height <= screenHeight;
    }
    bool frameWithin(int screenWidth, int screenHeight) const {
        return x - left >= 0 && y - top >= 0 && x + width + right <= screenWidth &&
               y + height + bottom <= screenHeight;
    }
    std::string text() const {
        return std::to_string(width) + "x" + std::to_string(height) + " at " + std::to_string(x) +
               "," + std::to_string(y) + ", frame " + std::to_string(left) + "," +
               std::to_string(right) + "," + std::to_string(top) + "," + std::to_string(bottom);
    }
};

// The number after `label` in the lines, 0 when there is none.
int valueAfter(const std::vector<std::string>& lines, const std::string& label) {
    for (const std::string& line : lines)
        if (const std::size_t at = line.find(label); at != std::string::npos)
            return std::stoi(line.substr(at + label.size()));
    return 0;
}

Placement placementOf(const std::string& window) {
    ChildProcess info = ChildProcess::start("/usr/bin/xwininfo", {"-id", window});
    const std::vector<std::string> lines = info.readAllLines();
    info.wait();
    Placement placement{.x = valueAfter(lines, "Absolute upper-left X:"),
                        .y = valueAfter(lines, "Absolute upper-left Y:"),
                        .width = valueAfter(lines, "Width:"),
                        .height = valueAfter(lines, "Height:")};
    ChildProcess extents =
        ChildProcess::start("/usr/bin/xprop", {"-id", window, "_NET_FRAME_EXTENTS"});
    const std::optional<std::string> line = extents.readLine();
    extents.wait();
    if (line && line->find(" = ") != std::string::npos) {
        std::istringstream numbers(line->substr(line->find(" = ") + 3));
        char comma = 0;
        numbers >> placement.left >> comma >> placement.right >> comma >> placement.top >> comma >>
            placement.bottom;
    }
    return placement;
}

// The launch options that open the home's library.
std::vector<std::string> onLibraryOf(const AppHome& home) {
    return {std::string(kProfileRootOption), home.library().string()};
}

TEST(RealDisplayTest, CtrlQInTheWindowQuitsAndLeavesTheLibraryAsItWas) {
    XServer server;
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    AppHome home("xcb");
    testing::ScopedEnvironment display("DISPLAY", server.display());
    testing::fillLibrary(home.library());
    const testing::FolderSnapshot before = testing::snapshotFolder(home.library());
    const std::vector<std::string> onLibrary = onLibraryOf(home);

    ChildProcess app = AppHome::launch(onLibrary);
    std::vector<std::string> windows = shownWindows("Velto");
    ASSERT_EQ(windows.size(), 1u);

    // A second launch brings the window forward instead of opening another.
    ChildProcess second = AppHome::launch(onLibrary);
    EXPECT_EQ(second.exitCodeWithin(kAppTimeout), 0);
    ASSERT_TRUE(home.waitUntilServing()) << "the request was handled";
    EXPECT_EQ(shownWindows("Velto"), windows);

    // There is no window manager to give the window the focus.
    xdotool({"windowfocus", "--sync", windows.front()});
    xdotool({"key", "ctrl+q"});
    EXPECT_EQ(app.exitCodeWithin(kAppTimeout), 0);

    EXPECT_EQ(testing::libraryWithoutWindowContext(home.library()), before);
}

// The window opens within the screen: on a laptop of 1280x800 as wide as it likes and as tall
// as the screen lets its frame be, title bar, menu and bottom edge on the screen; on a screen no
// larger than its minimum at that minimum, all its own area (menu, sidebar, page) on the screen
// and only the window manager's frame beyond it.
TEST(RealDisplayTest, TheWindowOpensWhereAllOfItCanBeSeen) {
    struct Case {
        std::string screen;
        int width, height;
        bool wholeFrame;  // else its own area
        int windowWidth, windowHeight;
    };
    for (const Case& c : {Case{"1280x800", 1280, 800, true, 1260, 800},
                          Case{"980x660", 980, 660, false, 980, 660}}) {
        SCOPED_TRACE(c.screen);
        XServer server(c.screen);
        ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
        testing::ScopedEnvironment display("DISPLAY", server.display());
        testing::WindowManager manager;
        ASSERT_TRUE(manager.waitUntilManaging()) << "openbox did not start";
        AppHome home("xcb");
        ChildProcess app = AppHome::launch(onLibraryOf(home));
        const std::vector<std::string> windows = shownWindows("Velto");
        ASSERT_EQ(windows.size(), 1u);

        // The window is placed again once the window manager has framed it.
        const auto seen = [&](const Placement& placement) {
            const bool framed = placement.top > 0;
            return framed && (c.wholeFrame ? placement.frameWithin(c.width, c.height)
                                           : placement.ownAreaWithin(c.width, c.height));
        };
        Placement placement = placementOf(windows.front());
        const auto deadline = std::chrono::steady_clock::now() + kAppTimeout;
        while (!seen(placement) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            placement = placementOf(windows.front());
        }
        EXPECT_TRUE(seen(placement)) << placement.text();
        EXPECT_EQ(placement.width, c.windowWidth);
        // As tall as the screen lets it be: its frame as tall as the screen, or at its minimum.
        EXPECT_EQ(placement.height + (c.wholeFrame ? placement.top + placement.bottom : 0),
                  c.windowHeight);

        app.kill(SIGTERM);
        EXPECT_EQ(app.exitCodeWithin(kAppTimeout), 0);
    }
}

// The first class of a new library made with the keyboard alone: the sheet opens with the
// keyboard in its name field, and Return adds the class once.
TEST(RealDisplayTest, AClassMadeWithTheKeyboardAlone) {
    XServer server;
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    AppHome home("xcb");
    testing::ScopedEnvironment display("DISPLAY", server.display());

    ChildProcess app = AppHome::launch(onLibraryOf(home));
    std::vector<std::string> windows = shownWindows("Velto");
    ASSERT_EQ(windows.size(), 1u);
    ASSERT_TRUE(home.waitUntilServing());
    xdotool({"windowfocus", "--sync", windows.front()});
    xdotool({"key", "ctrl+shift+n"});
    ASSERT_EQ(shownWindows("Add a Class").size(), 1u);
    xdotool({"type", "--delay", "20", "Organic Chemistry"});
    xdotool({"key", "Return"});

    auto classes = [&] {
        ContextRepository repository(home.library());
        return repository.state().classes;
    };
    const auto deadline = std::chrono::steady_clock::now() + kAppTimeout;
    while (classes().empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Time for a second class, should Return have been taken twice.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const std::vector<ClassEnrollment> made = classes();
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made.front().title, "Organic Chemistry");

    app.kill(SIGTERM);
    EXPECT_EQ(app.exitCodeWithin(kAppTimeout), 0);
}

// The diagnostic renders are made offscreen everywhere else; this proves the harness renders
// every main page on a real display as well (light, default size).
TEST(RealDisplayTest, DiagnosticRendersOfEveryPage) {
    XServer server;
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    AppHome home("xcb");
    testing::ScopedEnvironment display("DISPLAY", server.display());

    const std::vector<testing::RenderedPage> pages =
        testing::renderDemoPages(home.library("runs"), home.library("pictures"), "light-xcb", {});
    EXPECT_EQ(pages.size(), 8u);
    for (const testing::RenderedPage& page : pages) testing::expectRendered(page, {1260, 820});
}

}  // namespace real_display_test
}  // namespace velto
