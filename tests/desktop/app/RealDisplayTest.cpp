// The app as a person uses it, on a real X server: its window appears, a second launch brings
// no second window, and Ctrl+Q typed into the window quits it with the library untouched.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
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
