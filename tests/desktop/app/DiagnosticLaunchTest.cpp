// Diagnostic launches of the real program offscreen: the lifecycle lines, the ready receipt, the
// rendered window or sheet, and the launches that must render nothing.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/desktop/app/DiagnosticRuns.h"
#include "tests/support/TempDirectory.h"

namespace velto {
namespace diagnostic_launch_test {

using testing::AppHome;
using testing::ChildProcess;
using testing::kAppTimeout;

// Each test builds a command line, starts the desktop binary as a child process and judges it from
// outside, by its exit code, the "Velto " lines it prints and the files it leaves. Launches that
// render end by themselves and go through runToEnd; the launch that must not render keeps running,
// so its test reads the pipe line by line and ends the process with a signal. These lines are
// compared in order, and their count and last entry also serve as an index and as a marker to wait
// for, so a change here reaches every test that uses them.
const std::vector<std::string> kLaunchLines = {
    "Velto synthetic lifecycle: app-init",
    "Velto synthetic lifecycle: model-initialized",
    "Velto synthetic lifecycle: did-finish-launching",
    "Velto synthetic lifecycle: show-workspace",
};

// The result is compared with a whole report, so an extra, missing or reordered "Velto " line
// fails the check.
std::vector<std::string> withLaunchLines(std::vector<std::string> after) {
    std::vector<std::string> lines = kLaunchLines;
    lines.insert(lines.end(), after.begin(), after.end());
    return lines;
}

// Long enough for a render that was wrongly scheduled (1.5 s) to have happened.
void waitPastTheRender() {
    // Counted from the show-workspace line the caller has just read, this leaves a second beyond
    // the 1.5 s. A wait shorter than the render's delay would let the missing picture pass for the
    // wrong reason.
    std::this_thread::sleep_for(std::chrono::milliseconds(2'500));
}

TEST(DiagnosticLaunchTest, ADemoLaunchReportsRendersAndQuitsInEachLook) {
    struct Look {
        std::string name;
        std::vector<std::string> options;
        QSize size;
        bool dark;
    };
    const std::vector<Look> looks = {
        {"light", {}, {1260, 820}, false},
        {"dark compact", {"--preview-dark", "--preview-compact"}, {980, 660}, true},
    };
    for (const Look& look : looks) {
        SCOPED_TRACE(look.name);
        AppHome home;
        const std::filesystem::path picture = home.library("out") / "window.png";
        const std::filesystem::path receipt = home.library("receipts") / "ready.json";
        std::vector<std::string> arguments{
            "--profile-root", home.library().string(), "--demo",        "--render-preview",
            picture.string(), "--ready-receipt",       receipt.string()};
        arguments.insert(arguments.end(), look.options.begin(), look.options.end());

        testing::FinishedRun run = testing::runToEnd(arguments);

        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.report,
                  withLaunchLines({"Velto synthetic lifecycle: window-ready-receipt",
                                   "Velto synthetic native preview: " + picture.string()}));
        // A picture that is missing or unreadable comes back with the default facts (no size, not
        // opaque, uniform), so the size, opaque and uniform checks fail. The dark share alone
        // would not show it: its default of 0 fits the light look.
        const testing::PictureFacts facts = testing::inspectPicture(picture);
        EXPECT_EQ(facts.size, look.size);
        EXPECT_TRUE(facts.opaque);
        EXPECT_FALSE(facts.uniform);
        EXPECT_EQ(facts.darkShare > 0.5, look.dark) << facts.darkShare;

        const std::string ready = testing::readFile(receipt);
        std::string escapedRoot = home.library().string();
        // The receipt is searched as raw text, in which slashes are expected escaped: "/tmp/a"
        // becomes "\/tmp\/a". The insertion moves the slash one place on, so the search resumes
        // two further; a step of one would find the same slash for ever.
        for (std::size_t at = 0; (at = escapedRoot.find('/', at)) != std::string::npos; at += 2)
            escapedRoot.insert(at, "\\");
        for (const std::string& member :
             {std::string("\"libraryReady\" : true"), std::string("\"windowVisible\" : true"),
              std::string("\"schemaVersion\" : 1"), "\"profileRoot\" : \"" + escapedRoot + "\""}) {
            EXPECT_NE(ready.find(member), std::string::npos) << member << " in " << ready;
        }
        EXPECT_EQ(ready.find("bundleIdentifier"), std::string::npos);
    }
}

TEST(DiagnosticLaunchTest, LaunchesThatMustNotRenderWriteNothingAndStayOpen) {
    struct Case {
        std::string name;
        std::filesystem::path library;  // empty: the home's library in the temporary folder
        std::vector<std::string> options;
    };
    const testing::TempDirectory outsideTemporaryFolders(testing::folderOutsideTemporaryFolders(),
                                                         "velto-diagnostic-launch");
    // (A "--render-preview" without its picture's path is refused by the command line before
    // anything starts: CommandLineTest.)
    const std::vector<Case> cases = {
        {"library outside the temporary folders", outsideTemporaryFolders / "Library", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppHome home;
        // Only the profile root moves for a case with its own library. The picture and the receipt
        // are still asked for under the home's library.
        const std::filesystem::path library = c.library.empty() ? home.library() : c.library;
        const std::filesystem::path picture = home.library("out") / "window.png";
        const std::filesystem::path receipt = home.library("receipts") / "ready.json";
        std::vector<std::string> arguments{"--profile-root", library.string(), "--demo",
                                           "--ready-receipt", receipt.string()};
        if (c.options.empty()) arguments.insert(arguments.end(), {"--render-preview", picture});
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());

        ChildProcess app = testing::launchReporting(arguments);
        // Returns as soon as the last launch line is read, without waiting for an exit. If time
        // runs out first, the shorter list fails the comparison.
        EXPECT_EQ(testing::reportUntil(app, kLaunchLines.back()), kLaunchLines);
        waitPastTheRender();
        EXPECT_FALSE(app.exitCodeWithin(std::chrono::milliseconds(10)).has_value())
            << "the app stays open";
        EXPECT_FALSE(std::filesystem::exists(picture));
        // False for a case that names its own library, so there the receipt must be absent as well
        // as the picture.
        const bool diagnostic = c.library.empty();
        EXPECT_EQ(std::filesystem::exists(receipt), diagnostic);

        // The exit code must be 0, so the app has to end normally on SIGTERM.
        app.kill(SIGTERM);
        EXPECT_EQ(app.exitCodeWithin(kAppTimeout), 0);
    }
}

TEST(DiagnosticLaunchTest, TheSheetOnTheWindowIsWhatIsRendered) {
    struct Case {
        std::string name;
        std::vector<std::string> options;  // after --profile-root and the render
        bool citedLibrary;
    };
    const std::vector<Case> cases = {
        {"the reader of a link given at launch",
         {"--synthetic-fixture", "--wait-for-citation"},
         true},
        {"the context export review", {"--demo", "--review-context-share"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppHome home;
        const std::filesystem::path picture = home.library("out") / "sheet.png";
        std::vector<std::string> arguments{"--profile-root", home.library().string(),
                                           "--render-preview", picture.string()};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        // This call also creates the library on disk, so it has to come before the launch. The
        // link it returns goes last, after the case's options.
        if (c.citedLibrary) arguments.push_back(testing::citedLibrary(home.library()));

        testing::FinishedRun run = testing::runToEnd(arguments);

        EXPECT_EQ(run.exitCode, 0);
        // Stops the test here, since back() on an empty report is undefined.
        ASSERT_FALSE(run.report.empty());
        EXPECT_EQ(run.report.back(), "Velto synthetic native preview: " + picture.string());
        const testing::PictureFacts facts = testing::inspectPicture(picture);
        EXPECT_LT(facts.size.width(), 1260) << "the sheet, not the window behind it";
        // The lower bound also catches a missing picture, whose invalid width of -1 would pass the
        // check above.
        EXPECT_GT(facts.size.width(), 300);
        EXPECT_TRUE(facts.opaque);
        EXPECT_FALSE(facts.uniform);
    }
}

TEST(DiagnosticLaunchTest, AReceiptThatCannotBeWrittenIsReportedAndTheLaunchGoesOn) {
    AppHome home;
    const std::filesystem::path plainFile = home.library("plain");
    // A regular file stands where the receipt's folder should be, so nothing can be created
    // beneath it.
    testing::writeFile(plainFile, "not a folder");
    const std::filesystem::path picture = home.library("out") / "window.png";

    testing::FinishedRun run = testing::runToEnd(
        {"--profile-root", home.library().string(), "--demo", "--ready-receipt",
         (plainFile / "ready.json").string(), "--render-preview", picture.string()});

    EXPECT_EQ(run.exitCode, 0);
    // Four launch lines, the failure and the preview make six. The assertion also guards the index
    // used below.
    ASSERT_EQ(run.report.size(), kLaunchLines.size() + 2);
    EXPECT_TRUE(
        run.report[kLaunchLines.size()].starts_with("Velto synthetic ready receipt failed: "))
        << run.report[kLaunchLines.size()];
    EXPECT_EQ(run.report.back(), "Velto synthetic native preview: " + picture.string());
}

}  // namespace diagnostic_launch_test
}  // namespace velto
