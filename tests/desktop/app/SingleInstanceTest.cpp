// One running app per library: later launches hand their request to it and end; two launches
// at the same moment leave one listener; a socket left by a killed app does not stop the next.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "tests/desktop/app/DesktopProcess.h"

namespace velto {
namespace single_instance_test {

using testing::AppHome;
using testing::ChildProcess;
using testing::kAppTimeout;

std::vector<std::string> onLibrary(const AppHome& home) {
    return {std::string(kProfileRootOption), home.library().string()};
}

// Still running: it did not end by itself within a moment.
bool keepsRunning(ChildProcess& app) {
    return !app.exitCodeWithin(std::chrono::milliseconds(200)).has_value();
}

TEST(SingleInstanceTest, ASecondLaunchOnTheSameLibraryHandsOverAndEnds) {
    AppHome home;
    testing::fillLibrary(home.library());
    ChildProcess first = AppHome::launch(onLibrary(home));
    ASSERT_TRUE(home.waitUntilServing());

    ChildProcess second = AppHome::launch(onLibrary(home));
    EXPECT_EQ(second.exitCodeWithin(kAppTimeout), 0);
    EXPECT_TRUE(keepsRunning(first));
    EXPECT_EQ(home.sockets().size(), 1u);

    // Another library is another app.
    ChildProcess other =
        AppHome::launch({std::string(kProfileRootOption), home.library("Other Library").string()});
    EXPECT_TRUE(keepsRunning(other));
    // Told to quit only once it listens: a signal before the app has started ends it outright.
    ASSERT_TRUE(home.waitUntilServing(2));

    for (ChildProcess* app : {&first, &other}) {
        app->kill(SIGTERM);
        EXPECT_EQ(app->exitCodeWithin(kAppTimeout), 0);
    }
}

TEST(SingleInstanceTest, TwoLaunchesAtTheSameMomentLeaveOneListener) {
    AppHome home;
    testing::fillLibrary(home.library());
    std::vector<ChildProcess> launches;
    launches.push_back(AppHome::launch(onLibrary(home)));
    launches.push_back(AppHome::launch(onLibrary(home)));
    ASSERT_TRUE(home.waitUntilServing());

    // One of them hands over and ends; the other stays as the library's app.
    std::optional<std::size_t> ended;
    std::optional<int> endedCode;
    auto deadline = std::chrono::steady_clock::now() + kAppTimeout;
    while (!ended && std::chrono::steady_clock::now() < deadline) {
        for (std::size_t i = 0; i < launches.size() && !ended; ++i) {
            if ((endedCode = launches[i].exitCodeWithin(std::chrono::milliseconds(10)))) ended = i;
        }
    }
    ASSERT_TRUE(ended.has_value()) << "neither launch handed over";
    EXPECT_EQ(endedCode, 0);
    ChildProcess& running = launches[1 - *ended];
    EXPECT_TRUE(keepsRunning(running));
    EXPECT_EQ(home.sockets().size(), 1u);

    running.kill(SIGTERM);
    EXPECT_EQ(running.exitCodeWithin(kAppTimeout), 0);
}

TEST(SingleInstanceTest, ASocketLeftByAKilledAppDoesNotStopTheNextStart) {
    AppHome home;
    testing::fillLibrary(home.library());
    ChildProcess killed = AppHome::launch(onLibrary(home));
    ASSERT_TRUE(home.waitUntilServing());
    killed.kill(SIGKILL);
    ASSERT_EQ(killed.exitCodeWithin(kAppTimeout), -SIGKILL);
    ASSERT_EQ(home.sockets().size(), 1u) << "the killed app's socket is left behind";

    ChildProcess next = AppHome::launch(onLibrary(home));
    ASSERT_TRUE(home.waitUntilServing());
    EXPECT_TRUE(keepsRunning(next));
    next.kill(SIGTERM);
    EXPECT_EQ(next.exitCodeWithin(kAppTimeout), 0);
    EXPECT_TRUE(home.sockets().empty()) << "an app that quits takes its socket along";
}

}  // namespace single_instance_test
}  // namespace velto
