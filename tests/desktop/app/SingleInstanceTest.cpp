// One running app per library: later launches hand their request to it and end, however deep
// the runtime folder lies and whichever runtime folder they have; two launches at the same moment
// leave one listener; a socket left by a killed app does not stop the next; a launch that cannot
// make the check does not start.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "Velto_Desktop/shell/StartRefusal.h"
#include "tests/desktop/app/DiagnosticRuns.h"
#include "tests/support/XServer.h"

namespace velto {
namespace single_instance_test {

using testing::AppHome;
using testing::ChildProcess;
using testing::kAppTimeout;
using testing::XServer;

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

// The lines a launch wrote on its standard streams until `wanted`, or until it ended or fell
// silent; the launch may still run after it.
std::vector<std::string> linesUntil(ChildProcess& launch, const std::string& wanted) {
    std::vector<std::string> lines;
    while (launch.hasOutputWithin(int(std::chrono::milliseconds(kAppTimeout).count()))) {
        std::optional<std::string> line = launch.readLine();
        if (!line) break;
        lines.push_back(*line);
        if (*line == wanted) break;
    }
    return lines;
}

// An address that leads to another library's app (the address of library B copied over A's
// while A's app holds the claim, as a sync client or a copied folder leaves it) does not hand a
// launch on A to B: B neither comes forward nor opens the launch's link, and the launch says
// why it does not start.
TEST(SingleInstanceTest, ALaunchIsNotHandedToTheAppOfAnotherLibrary) {
    AppHome home;
    testing::fillLibrary(home.library());
    const std::filesystem::path libraryB = home.library("Library B");
    const std::string linkIntoB = testing::citedLibrary(libraryB);
    const std::filesystem::path receiptOfB = home.library("receipts") / "event.json";
    ChildProcess appOnA = AppHome::launch(onLibrary(home));
    ChildProcess appOnB =
        AppHome::launch({std::string(kProfileRootOption), libraryB.string(), "--synthetic-fixture",
                         "--event-receipt", receiptOfB.string()});
    ASSERT_TRUE(home.waitUntilServing(2));
    std::filesystem::copy_file(libraryB / LibraryClaim::kAddressFileName,
                               home.library() / LibraryClaim::kAddressFileName,
                               std::filesystem::copy_options::overwrite_existing);

    ChildProcess launch = ChildProcess::start(
        velto::testing::builtPath(VELTO_DESKTOP_BINARY).string(),
        {std::string(kProfileRootOption), home.library().string(), linkIntoB}, true);
    const std::string refusal =
        std::string(kCannotCheckSingleInstanceSentence) +
        " The Velto Desktop that answered for this library has another library open.";
    const std::vector<std::string> said = linesUntil(launch, refusal);
    EXPECT_NE(std::find(said.begin(), said.end(), refusal), said.end())
        << ::testing::PrintToString(said);
    // Its alert waits to be closed; a termination signal ends it at once.
    EXPECT_TRUE(keepsRunning(launch)) << "the launch ended instead of saying why it did not start";
    launch.kill(SIGTERM);

    EXPECT_TRUE(home.waitUntilServing(2)) << "both apps go on";
    EXPECT_FALSE(std::filesystem::exists(receiptOfB)) << "B did not open the link";
    for (ChildProcess* app : {&appOnA, &appOnB}) {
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

// Watches the home's runtime folder from its construction on: socketMade() waits until a
// socket was made there, also one removed again since (an app may claim its library and give
// the claim up within a few milliseconds).
class SocketWatch {
  public:
    explicit SocketWatch(const AppHome& home) : fd_(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {
        ::inotify_add_watch(fd_, home.runtimeFolder().c_str(), IN_CREATE);
    }
    SocketWatch(const SocketWatch&) = delete;
    SocketWatch& operator=(const SocketWatch&) = delete;
    ~SocketWatch() { ::close(fd_); }

    bool socketMade() {
        const auto deadline = std::chrono::steady_clock::now() + kAppTimeout;
        while (std::chrono::steady_clock::now() < deadline) {
            alignas(inotify_event) char buffer[4096];
            ssize_t count = ::read(fd_, buffer, sizeof buffer);
            for (ssize_t at = 0; at < count;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->len > 0 && std::string_view(event->name).ends_with(".socket"))
                    return true;
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

  private:
    int fd_;
};

// A launch on a linked library folder is refused its library; the window that says so is not
// the library's app, so a later launch on the real folder opens it instead of ending.
TEST(SingleInstanceTest, AnAppWhoseLibraryCouldNotOpenDoesNotKeepLaterLaunches) {
    AppHome home;
    testing::fillLibrary(home.library());
    const std::filesystem::path link = home.library("Linked");
    std::filesystem::create_directory_symlink(home.library(), link);

    SocketWatch watch(home);
    ChildProcess refused = AppHome::launch({std::string(kProfileRootOption), link.string()});
    ASSERT_TRUE(watch.socketMade()) << "the first launch claims the folder";
    ChildProcess real = AppHome::launch(onLibrary(home));
    ASSERT_TRUE(home.waitUntilServing());
    EXPECT_TRUE(keepsRunning(real)) << "the launch on the real folder opened it";
    EXPECT_EQ(home.sockets().size(), 1u);

    // Launches after it find the working app.
    ChildProcess later = AppHome::launch(onLibrary(home));
    EXPECT_EQ(later.exitCodeWithin(kAppTimeout), 0);
    EXPECT_TRUE(keepsRunning(real));

    for (ChildProcess* app : {&real, &refused}) {
        app->kill(SIGTERM);
        EXPECT_TRUE(app->exitCodeWithin(kAppTimeout).has_value());
    }
}

// A plain launch opens the default library folder; a launch that names that folder is a launch
// on the same library, and hands over.
TEST(SingleInstanceTest, APlainLaunchAndOneNamingTheDefaultFolderAreOneApp) {
    AppHome home;
    const std::filesystem::path defaultLibrary =
        home.library().parent_path() / "data" / "Velto Desktop";
    ChildProcess plain = AppHome::launch({});
    ASSERT_TRUE(home.waitUntilServing());
    ASSERT_TRUE(std::filesystem::is_directory(defaultLibrary));

    ChildProcess named =
        AppHome::launch({std::string(kProfileRootOption), defaultLibrary.string()});
    EXPECT_EQ(named.exitCodeWithin(kAppTimeout), 0);
    EXPECT_TRUE(keepsRunning(plain));
    EXPECT_EQ(home.sockets().size(), 1u);

    plain.kill(SIGTERM);
    EXPECT_EQ(plain.exitCodeWithin(kAppTimeout), 0);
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

// A runtime folder deep in the file system: the socket's path there is too long for a socket
// address, and a second launch must still find the first app and hand over to it.
TEST(SingleInstanceTest, ASecondLaunchWithADeepRuntimeFolderHandsOverToTheFirst) {
    XServer server;
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    AppHome home("xcb", 100);
    ASSERT_EQ(home.runtimeFolder().native().size(), 100u);
    testing::ScopedEnvironment display("DISPLAY", server.display());
    testing::fillLibrary(home.library());

    ChildProcess first = AppHome::launch(onLibrary(home));
    const std::vector<std::string> windows = testing::shownWindows("Velto");
    ASSERT_EQ(windows.size(), 1u);
    ASSERT_TRUE(home.waitUntilServing()) << "the first app listens in the deep folder";

    ChildProcess second = AppHome::launch(onLibrary(home));
    EXPECT_EQ(second.exitCodeWithin(kAppTimeout), 0);
    EXPECT_TRUE(keepsRunning(first));
    EXPECT_EQ(testing::shownWindows("Velto"), windows) << "no second window";
    EXPECT_EQ(home.sockets().size(), 1u);

    first.kill(SIGTERM);
    EXPECT_EQ(first.exitCodeWithin(kAppTimeout), 0);
    EXPECT_TRUE(home.sockets().empty());
}

// A launch from another environment than the app's (a terminal over ssh, cron, another login)
// has no runtime folder or another one: it finds the library's app all the same.
TEST(SingleInstanceTest, LaunchesWithAnotherRuntimeFolderOrNoneHandOverToTheFirst) {
    XServer server;
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    AppHome home("xcb");
    testing::ScopedEnvironment display("DISPLAY", server.display());
    testing::fillLibrary(home.library());
    const std::filesystem::path otherRuntime = home.temporaryFolder() / "other-login";
    std::filesystem::create_directory(otherRuntime);
    std::filesystem::permissions(otherRuntime, std::filesystem::perms::owner_all);

    ChildProcess first = AppHome::launch(onLibrary(home));
    const std::vector<std::string> windows = testing::shownWindows("Velto");
    ASSERT_EQ(windows.size(), 1u);
    ASSERT_TRUE(home.waitUntilServing());

    for (const std::optional<std::string>& runtime :
         {std::optional<std::string>(), std::optional(otherRuntime.string())}) {
        SCOPED_TRACE(runtime.value_or("no runtime folder"));
        testing::ScopedEnvironment variable("XDG_RUNTIME_DIR", runtime);
        ChildProcess later = AppHome::launch(onLibrary(home));
        EXPECT_EQ(later.exitCodeWithin(kAppTimeout), 0) << "the later launch handed over";
    }
    EXPECT_TRUE(keepsRunning(first));
    EXPECT_EQ(testing::shownWindows("Velto"), windows) << "no second window";
    EXPECT_EQ(home.sockets().size(), 1u);

    first.kill(SIGTERM);
    EXPECT_EQ(first.exitCodeWithin(kAppTimeout), 0);
}

// Without a private place for its socket the app cannot tell whether it already runs on the
// library: it says so and does not start, rather than open the library a second time.
TEST(SingleInstanceTest, AnAppThatCannotSetUpItsChannelSaysWhyAndDoesNotStart) {
    XServer server;
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    AppHome home("xcb");
    testing::ScopedEnvironment display("DISPLAY", server.display());
    testing::ScopedEnvironment noRuntimeFolder("XDG_RUNTIME_DIR", std::nullopt);
    // The socket's folder in the temporary folder, open to every user's writes.
    const std::filesystem::path open =
        home.temporaryFolder() / ("velto-" + std::to_string(::geteuid()));
    std::filesystem::create_directory(open);
    std::filesystem::permissions(open, std::filesystem::perms::all);

    ChildProcess app = ChildProcess::start(velto::testing::builtPath(VELTO_DESKTOP_BINARY).string(),
                                           onLibrary(home), true);
    const std::vector<std::string> alerts = testing::shownWindows("Velto Desktop");
    ASSERT_EQ(alerts.size(), 1u);
    testing::xdotool({"windowfocus", "--sync", alerts.front()});
    testing::xdotool({"key", "Return"});
    EXPECT_EQ(app.exitCodeWithin(kAppTimeout), 1);
    // Standard error also holds what Qt says of the missing runtime folder.
    const std::vector<std::string> said = app.readAllLines();
    const std::string why =
        "Velto Desktop did not start, because it cannot make sure that it is "
        "the only Velto Desktop open on this library. Your files have been "
        "preserved. \"" +
        open.string() + "\" is not a private folder of this user.";
    EXPECT_NE(std::find(said.begin(), said.end(), why), said.end())
        << ::testing::PrintToString(said);
    EXPECT_FALSE(std::filesystem::exists(home.library())) << "the library was never opened";
}

}  // namespace single_instance_test
}  // namespace velto
