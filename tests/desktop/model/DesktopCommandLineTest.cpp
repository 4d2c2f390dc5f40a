// What the app's command line asks for, read from its text alone.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Velto_Desktop/model/DesktopCommandLine.h"

namespace velto {
namespace desktop_command_line_test {

using Request = DesktopCommandLine;

TEST(DesktopCommandLineTest, TakesTheAppsOptionsAndLinksAndRefusesAnythingElse) {
    struct Case {
        std::vector<std::string> arguments;
        DesktopCommandLine expected;
    };
    const Request start{Request::Start{}};
    const std::vector<Case> cases = {
        {{}, start},
        {{"--demo"}, start},
        {{"--profile-root", "/tmp/library", "--synthetic-fixture"}, start},
        {{"--profile-root", "/tmp/d", "--demo", "--render-preview", "/tmp/w.png", "--preview-dark",
          "--preview-compact", "--preview-overview", "--wait-for-citation",
          "--review-context-share", "--ready-receipt", "/tmp/r.json", "--event-receipt",
          "/tmp/e.json"},
         start},
        // A diagnostics option outside a diagnostic launch is the launch's to ignore.
        {{"--preview-dark"}, start},
        // The desktop's scheme handler passes links, whatever their case.
        {{"velto://citation/abc"}, start},
        {{"VELTO://citation/abc", "--demo"}, start},
        // A value is the argument after its option, whatever it looks like.
        {{"--profile-root", "--help"}, start},
        {{"--profile-root", "-library"}, start},
        // At the end, "--profile-root" has no folder, and the launch ignores it.
        {{"--demo", "--profile-root"}, start},
        {{"--help"}, {Request::Help{}}},
        {{"--demo", "--help", "--bogus"}, {Request::Help{}}},
        {{"--version"}, {Request::Version{}}},
        {{"--library", "/tmp/library"}, {Request::Usage{"unknown option '--library'"}}},
        {{"--bogus", "--help"}, {Request::Usage{"unknown option '--bogus'"}}},
        {{"--profile-root=/tmp/library"},
         {Request::Usage{"unknown option '--profile-root=/tmp/library'"}}},
        {{"--Demo"}, {Request::Usage{"unknown option '--Demo'"}}},
        {{"-"}, {Request::Usage{"unknown option '-'"}}},
        {{"/home/student/notes.pdf"},
         {Request::Usage{"unexpected argument '/home/student/notes.pdf'"}}},
        {{""}, {Request::Usage{"unexpected argument ''"}}},
        {{"https://example.edu"}, {Request::Usage{"unexpected argument 'https://example.edu'"}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DesktopCommandLine::parse(c.arguments), c.expected)
            << ::testing::PrintToString(c.arguments);
    }
}

TEST(DesktopCommandLineTest, TheUsageNamesEveryOptionTheAppTakes) {
    const std::string usage(kDesktopUsageText);
    for (const char* option :
         {"--profile-root FOLDER", "--demo", "--synthetic-fixture", "--render-preview PNG",
          "--preview-dark", "--preview-compact", "--preview-overview", "--wait-for-citation",
          "--review-context-share", "--ready-receipt JSON", "--event-receipt JSON", "--help",
          "--version", "velto:LINK"})
        EXPECT_NE(usage.find(option), std::string::npos) << option;
}

}  // namespace desktop_command_line_test
}  // namespace velto
