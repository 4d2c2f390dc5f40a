// The program's command line as a user's shell runs it: --help and --version answer and end,
// an argument the app does not take is refused with the usage, and neither starts anything:
// no library is made, no window shown, no instance channel or lock taken.

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "Velto_Desktop/model/DesktopCommandLine.h"
#include "Velto_Desktop/model/DisplayNeeded.h"
#include "tests/desktop/app/DesktopProcess.h"
#include "tests/support/ScopedEnvironment.h"

namespace velto {
namespace command_line_test {

using testing::AppHome;
using testing::ChildProcess;
using testing::kAppTimeout;

struct Answer {
    std::optional<int> exitCode;
    std::string output;
    std::string errors;
};

// Runs the program with `arguments` in `home`, its standard error kept apart from its output in
// a file beside the home's folders. A program that has not ended within the time limit is
// killed: it started the app.
Answer run(const AppHome& home, const std::vector<std::string>& arguments) {
    const std::filesystem::path errors = home.library("standard-error");
    std::vector<std::string> shell{"-c", "exec \"$0\" \"$@\" 2>\"$VELTO_TEST_ERRORS\"",
                                   testing::builtPath(VELTO_DESKTOP_BINARY).string()};
    shell.insert(shell.end(), arguments.begin(), arguments.end());
    testing::ScopedEnvironment errorsFile("VELTO_TEST_ERRORS", errors.string());
    ChildProcess program = ChildProcess::start("/bin/sh", shell);
    Answer answer;
    answer.exitCode = program.exitCodeWithin(kAppTimeout);
    if (!answer.exitCode) {
        program.kill(SIGKILL);
        program.wait();
    }
    for (const std::string& line : program.readAllLines()) answer.output += line + "\n";
    std::ifstream file(errors);
    answer.errors.assign(std::istreambuf_iterator<char>(file), {});
    return answer;
}

// Every file and folder the run left in the home's own folders (which it starts with empty).
std::vector<std::filesystem::path> madeIn(const AppHome& home) {
    std::vector<std::filesystem::path> made;
    for (const std::filesystem::path& folder :
         {home.library().parent_path() / "home", home.library().parent_path() / "config",
          home.library().parent_path() / "data", home.runtimeFolder(), home.temporaryFolder()})
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
            made.push_back(entry.path());
    return made;
}

TEST(CommandLineTest, HelpAndVersionAnswerOnStandardOutputAndStartNothing) {
    struct Case {
        std::vector<std::string> arguments;
        std::string output;
    };
    const std::vector<Case> cases = {
        {{"--help"}, std::string(kDesktopUsageText)},
        {{"--demo", "--help"}, std::string(kDesktopUsageText)},
        {{"--version"}, std::string(kDesktopVersionText)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        AppHome home;
        const Answer answer = run(home, c.arguments);
        EXPECT_EQ(answer.exitCode, 0);
        EXPECT_EQ(answer.output, c.output);
        EXPECT_EQ(answer.errors, "");
        EXPECT_EQ(madeIn(home), std::vector<std::filesystem::path>{});
        EXPECT_FALSE(std::filesystem::exists(home.library()));
    }
}

TEST(CommandLineTest, AnArgumentTheAppDoesNotTakeIsRefusedWithTheUsage) {
    struct Case {
        std::vector<std::string> arguments;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {{"--library", "/tmp/somewhere"}, "unknown option '--library'"},
        {{"--profile-root", "LIBRARY", "--dark"}, "unknown option '--dark'"},
        {{"-h"}, "unknown option '-h'"},
        {{"--demo=yes"}, "unknown option '--demo=yes'"},
        {{"notes.txt"}, "unexpected argument 'notes.txt'"},
        // An option cut short does not start on the library it would otherwise fall back on.
        {{"--profile-root"}, "option '--profile-root' needs a value"},
        {{"--demo", "--profile-root"}, "option '--profile-root' needs a value"},
        {{"--profile-root", "LIBRARY", "-display"}, "option '-display' needs a value"},
        {{"--profile-root", "LIBRARY", "--demo", "--render-preview"},
         "option '--render-preview' needs a value"},
        // An option where the folder goes makes no library named after it.
        {{"--profile-root", "--demo"},
         "option '--profile-root' needs a value, not the option '--demo'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        AppHome home;
        std::vector<std::string> arguments = c.arguments;
        for (std::string& argument : arguments)
            if (argument == "LIBRARY") argument = home.library().string();
        const Answer answer = run(home, arguments);
        EXPECT_EQ(answer.exitCode, 64);
        EXPECT_EQ(answer.output, "");
        EXPECT_EQ(answer.errors,
                  "VeltoDesktop: " + c.reason + "\n" + std::string(kDesktopUsageText));
        EXPECT_EQ(madeIn(home), std::vector<std::filesystem::path>{});
        EXPECT_FALSE(std::filesystem::exists(home.library()));
    }
}

// Without a display the launch says so in a sentence and ends with status 1 before it has made
// anything: no library, no lock, no socket.
TEST(CommandLineTest, WithoutADisplayTheLaunchSaysSoAndMakesNothing) {
    for (const char* platform : {"xcb", ""}) {
        SCOPED_TRACE(platform);
        AppHome home(platform);
        testing::ScopedEnvironment noDisplay("DISPLAY", std::nullopt);
        testing::ScopedEnvironment noWayland("WAYLAND_DISPLAY", std::nullopt);
        const Answer answer =
            run(home, {std::string(kProfileRootOption), home.library().string(), "--demo"});
        EXPECT_EQ(answer.exitCode, kNoDisplayExit);
        EXPECT_EQ(answer.output, "");
        EXPECT_EQ(answer.errors, "VeltoDesktop: " + std::string(kNoDisplaySentence) + "\n");
        EXPECT_EQ(madeIn(home), std::vector<std::filesystem::path>{});
        EXPECT_FALSE(std::filesystem::exists(home.library()));
    }
}

// Qt's own options go to Qt, as the desktop passes them: the session manager restores the app
// with "-session ID". "-platform" reaching Qt is what lets the app start at all here, where the
// environment names a platform that does not exist.
TEST(CommandLineTest, QtsOwnOptionsReachQt) {
    AppHome home("no-such-platform");
    ChildProcess app = AppHome::launch(
        {std::string(kProfileRootOption), home.library().string(), "-platform", "offscreen",
         "-session", "10d3a2c4e5f6000171234567890000000012_1734445000_123456", "-display", ":0",
         "--style=Fusion", "-qwindowtitle", "Velto", "-name", "velto", "-reverse"});
    const bool serving = home.waitUntilServing();
    if (!serving) {
        // (What it wrote on standard error is in the test's output.)
        app.kill(SIGKILL);
        FAIL() << "the app did not start; its exit code: " << app.exitCode();
    }
    EXPECT_TRUE(std::filesystem::exists(home.library()));
    app.kill(SIGTERM);
    EXPECT_EQ(app.exitCodeWithin(kAppTimeout), 0);
}

}  // namespace command_line_test
}  // namespace velto
