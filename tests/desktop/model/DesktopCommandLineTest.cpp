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
        // A value is the argument after its option, but not an option in its place: a folder
        // whose name starts with a dash is named with its folder before it.
        {{"--profile-root", "--demo"},
         {Request::Usage{"option '--profile-root' needs a value, not the option '--demo'"}}},
        {{"--profile-root", "--help"},
         {Request::Usage{"option '--profile-root' needs a value, not the option '--help'"}}},
        {{"--profile-root", "-library"},
         {Request::Usage{"option '--profile-root' needs a value, not the option '-library'"}}},
        {{"--profile-root", "/tmp/d", "--demo", "--render-preview", "--preview-dark"},
         {Request::Usage{
             "option '--render-preview' needs a value, not the option '--preview-dark'"}}},
        {{"--profile-root", "./-library"}, start},
        // An option with nothing after it is refused rather than started without its value.
        {{"--demo", "--profile-root"}, {Request::Usage{"option '--profile-root' needs a value"}}},
        {{"--profile-root"}, {Request::Usage{"option '--profile-root' needs a value"}}},
        {{"--profile-root", "/tmp/d", "--demo", "--ready-receipt"},
         {Request::Usage{"option '--ready-receipt' needs a value"}}},
        {{"--profile-root", "/tmp/library", "-display"},
         {Request::Usage{"option '-display' needs a value"}}},
        {{"-session"}, {Request::Usage{"option '-session' needs a value"}}},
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

// Qt's own options are QApplication's to read from the same arguments: the session manager's
// "-session ID", "-platform", "-display" and the rest, with one dash or two, their values
// whatever they look like.
TEST(DesktopCommandLineTest, QtsOwnOptionsPassWithTheirValues) {
    const Request start{Request::Start{}};
    const std::vector<std::vector<std::string>> passing = {
        {"-session", "10d3a2c4e5f6000171234567890000000012_1734445000_123456"},
        {"--profile-root", "/tmp/library", "-session", "abc", "velto://citation/x"},
        {"-display", ":1", "-platform", "xcb", "--demo"},
        {"--platform", "offscreen", "--display", ":0"},
        {"-platform", "offscreen:fontengine=freetype", "-platformpluginpath", "/opt/qt/plugins",
         "-platformtheme", "gtk3", "-plugin", "evdevtablet"},
        {"-style", "Fusion", "-style=Fusion", "--style=Windows", "-stylesheet", "/tmp/a.qss",
         "-stylesheet=/tmp/a.qss"},
        {"-widgetcount", "-reverse", "-qmljsdebugger=port:1234,block", "-qmljsdebugger",
         "port:1234", "-testability", "-qdevel", "-qdebug"},
        {"-qwindowgeometry", "800x600+10+10", "-qwindowicon", "/tmp/i.png", "-qwindowtitle",
         "Velto", "-geometry", "-100-100", "-title", "--demo", "-name", "velto", "-icon", "i.png"},
        {"-nograb", "-dograb", "-sync", "-visual", "TrueColor", "-ncols", "16", "-cmap", "-noxim"},
        {"-fn", "Sans", "-font", "Sans", "-bg", "white", "-background", "white", "-fg", "black",
         "-foreground", "black", "-btn", "gray", "-button", "gray"},
        {"-im", "ibus", "-inputstyle", "onthespot", "-dialogs=none", "-fontengine=freetype"},
    };
    for (const std::vector<std::string>& arguments : passing)
        EXPECT_EQ(DesktopCommandLine::parse(arguments), start)
            << ::testing::PrintToString(arguments);
    // Only Qt's names, spelled as Qt spells them.
    for (const char* other : {"-Platform", "-platform=xcb", "---platform", "-sessions", "-dialogs",
                              "--demo=yes", "-style:Fusion"})
        EXPECT_EQ(DesktopCommandLine::parse({other, "x"}),
                  Request{Request::Usage{"unknown option '" + std::string(other) + "'"}})
            << other;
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
