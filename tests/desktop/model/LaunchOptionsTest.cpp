// Which library folder a launch opens, whether it is remembered, when a launch counts as a
// diagnostic one, and when it has no display to show its window on.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Velto_Desktop/model/DisplayNeeded.h"
#include "Velto_Desktop/model/LaunchOptions.h"
#include "tests/support/DesktopTesting.h"
#include "tests/support/TempDirectory.h"

namespace velto {
namespace launch_options_test {

using testing::FakeUserDefaults;
using testing::testLaunch;

// One launch and what must come of it. The arguments and environment go to testLaunch, the user
// default is stored before the checks, and the last three fields hold the expected answers. The
// folder and the rule are compared together, so a row fails if the right folder is reached by the
// wrong rule.
struct RootCase {
    std::string name;
    std::vector<std::string> arguments;
    std::map<std::string, std::string> environment;
    // nullopt stores no preference, while an empty string stores an empty one. Both end at the
    // default folder when nothing else is given.
    std::optional<std::string> userDefault;
    std::string root;
    LibraryRootRule rule;
    // This follows from what the launch was given, not from the rule that won. A trailing
    // --profile-root or an empty VELTO_DESKTOP_ROOT supplies no folder, yet still makes it false,
    // even where the rule is userDefault or defaultFolder.
    bool persistentPreference;
};

// The rows that give several sources at once fix their order: a profile root wins over --demo, the
// variable wins over --demo and the user default, and --demo wins over the user default. A source
// that yields no folder passes the choice on to the next one.
TEST(LaunchOptionsTest, ChoosesTheLibraryRootAndWhetherItIsRemembered) {
    // testLaunch: current directory /home/student/work, temporary folder /home/student/tmp,
    // default library /home/student/.local/share/Velto Desktop.
    const std::string defaultRoot = "/home/student/.local/share/Velto Desktop";
    const std::string demoRoot = "/home/student/tmp/Velto-Desktop-Demo";
    // Relative folders are resolved against the launch's current directory and normalized,
    // whichever source named them. For example, "classes/../lib/" becomes /home/student/work/lib,
    // with the parent step and the trailing separator gone.
    const std::vector<RootCase> cases = {
        {"nothing given", {}, {}, std::nullopt, defaultRoot, LibraryRootRule::defaultFolder, true},
        {"profile root",
         {"--profile-root", "/srv/lib"},
         {},
         std::nullopt,
         "/srv/lib",
         LibraryRootRule::profileRootArgument,
         false},
        {"relative profile root",
         {"--profile-root", "classes/../lib/"},
         {},
         std::nullopt,
         "/home/student/work/lib",
         LibraryRootRule::profileRootArgument,
         false},
        {"first profile root wins",
         {"--profile-root", "/a", "--profile-root", "/b"},
         {},
         std::nullopt,
         "/a",
         LibraryRootRule::profileRootArgument,
         false},
        {"trailing profile root falls to the variable",
         {"--profile-root"},
         {{"VELTO_DESKTOP_ROOT", "/env/lib"}},
         std::nullopt,
         "/env/lib",
         LibraryRootRule::environmentVariable,
         false},
        {"trailing profile root falls to the user default",
         {"--profile-root"},
         {},
         "/remembered",
         "/remembered",
         LibraryRootRule::userDefault,
         false},
        {"trailing profile root falls to the default folder",
         {"--profile-root"},
         {},
         std::nullopt,
         defaultRoot,
         LibraryRootRule::defaultFolder,
         false},
        {"options match whole arguments only",
         {"--profile-root=/x", "--PROFILE-ROOT", "/y"},
         {},
         std::nullopt,
         defaultRoot,
         LibraryRootRule::defaultFolder,
         true},
        {"variable",
         {},
         {{"VELTO_DESKTOP_ROOT", "/env/lib"}},
         "/remembered",
         "/env/lib",
         LibraryRootRule::environmentVariable,
         false},
        {"relative variable",
         {},
         {{"VELTO_DESKTOP_ROOT", "env-lib"}},
         std::nullopt,
         "/home/student/work/env-lib",
         LibraryRootRule::environmentVariable,
         false},
        {"empty variable is no root but counts as given",
         {},
         {{"VELTO_DESKTOP_ROOT", ""}},
         std::nullopt,
         defaultRoot,
         LibraryRootRule::defaultFolder,
         false},
        {"empty variable then demo",
         {"--demo"},
         {{"VELTO_DESKTOP_ROOT", ""}},
         std::nullopt,
         demoRoot,
         LibraryRootRule::demo,
         false},
        {"variable before demo",
         {"--demo"},
         {{"VELTO_DESKTOP_ROOT", "/env/lib"}},
         std::nullopt,
         "/env/lib",
         LibraryRootRule::environmentVariable,
         false},
        {"demo", {"--demo"}, {}, std::nullopt, demoRoot, LibraryRootRule::demo, false},
        {"demo before the user default",
         {"--demo"},
         {},
         "/remembered",
         demoRoot,
         LibraryRootRule::demo,
         false},
        {"profile root before demo",
         {"--demo", "--profile-root", "/srv/lib"},
         {},
         std::nullopt,
         "/srv/lib",
         LibraryRootRule::profileRootArgument,
         false},
        {"user default",
         {},
         {},
         "/remembered/lib",
         "/remembered/lib",
         LibraryRootRule::userDefault,
         true},
        {"relative user default",
         {},
         {},
         "lib",
         "/home/student/work/lib",
         LibraryRootRule::userDefault,
         true},
        {"empty user default", {}, {}, "", defaultRoot, LibraryRootRule::defaultFolder, true},
    };
    for (const RootCase& c : cases) {
        SCOPED_TRACE(c.name);
        LaunchEnvironment launch = testLaunch(c.arguments, c.environment);
        // The preference has to be stored before chooseLibraryRoot reads it. The cast relies on
        // testLaunch supplying a FakeUserDefaults, so a change of that type there must be matched
        // here.
        if (c.userDefault) {
            static_cast<FakeUserDefaults&>(*launch.userDefaults)
                .setString(kLibraryRootDefaultsKey, *c.userDefault);
        }
        EXPECT_EQ(chooseLibraryRoot(launch), (LibraryRootChoice{c.root, c.rule}));
        EXPECT_EQ(usesPersistentProfilePreference(launch), c.persistentPreference);
    }
}

TEST(LaunchOptionsTest, OptionValuesAreTheArgumentAfterTheFirstOccurrence) {
    // The first element is the program's own path, as in argv. --render-preview appears twice to
    // show that the first value is taken, and --ready-receipt stands last so that no argument
    // follows it.
    LaunchOptions options({"/usr/bin/VeltoDesktop", "--render-preview", "a.png", "--render-preview",
                           "b.png", "--ready-receipt"});
    EXPECT_EQ(options.value(kRenderPreviewOption), "a.png");
    EXPECT_EQ(options.value(kReadyReceiptOption), std::nullopt);  // last argument
    EXPECT_EQ(options.value(kEventReceiptOption), std::nullopt);  // absent
    // The search covers every argument, including one that serves as another option's value.
    EXPECT_TRUE(options.contains("a.png"));
    // A prefix of an option that is present does not match.
    EXPECT_FALSE(options.contains("--render"));
}

// Folders made for one test, removed afterwards.
class DiagnosticsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the generated name over the X characters, so this must be a writable
        // array and not a pointer to a literal.
        char pattern[] = "/tmp/velto-diagnostics-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        insideTmp_ = pattern;
        // A folder under /tmp would qualify whatever temporary folder is passed, so the cases
        // about $TMPDIR need a place that no temporary folder contains.
        outside_ = std::make_unique<testing::TempDirectory>(
            testing::folderOutsideTemporaryFolders(), "velto-diagnostics");
        scratch_ = outside_->path();
        std::filesystem::create_directories(scratch_ / "tmpdir" / "lib");
        std::filesystem::create_directories(scratch_ / "elsewhere");
        std::filesystem::create_directories(scratch_ / "other");
    }
    void TearDown() override {
        std::filesystem::remove_all(insideTmp_);
        outside_.reset();
    }

    // Asks about a launch with the given flags. The root is passed both as the value of
    // --profile-root and as the chosen library, and temporaryFolder plays the part of $TMPDIR.
    static bool allows(const std::vector<std::string>& flags, const std::filesystem::path& root,
                       const std::filesystem::path& temporaryFolder) {
        std::vector<std::string> arguments{"/usr/bin/VeltoDesktop", "--profile-root",
                                           root.string()};
        // The flags go after the root, so that none of them is read as the value of
        // --profile-root.
        arguments.insert(arguments.end(), flags.begin(), flags.end());
        return allowsSyntheticDiagnostics(LaunchOptions(arguments), root, temporaryFolder);
    }

    std::filesystem::path insideTmp_;
    std::unique_ptr<testing::TempDirectory> outside_;  // outside every temporary folder
    // The path of outside_, kept for building names; outside_ owns the folder.
    std::filesystem::path scratch_;
};

TEST_F(DiagnosticsTest, NeedsTheOptionsAndALibraryStrictlyInsideATemporaryFolder) {
    const std::filesystem::path tmpdir = scratch_ / "tmpdir";
    // If the scratch folder lay under /tmp, the refusals expected below would fail for a reason
    // unrelated to tmpdir, so the test stops here instead.
    ASSERT_FALSE(scratch_.native().starts_with("/tmp/")) << scratch_;

    EXPECT_FALSE(allows({"--demo"}, "/tmp", tmpdir)) << "/tmp itself";
    EXPECT_FALSE(allows({"--demo"}, "/tmp/", tmpdir)) << "/tmp itself, with a separator";
    EXPECT_TRUE(allows({"--demo"}, insideTmp_, tmpdir)) << "a folder inside /tmp";
    // The library folder need not exist yet: its place is judged even though the last component
    // cannot be resolved on disk.
    EXPECT_TRUE(allows({"--demo"}, insideTmp_ / "not-yet-made", tmpdir));
    EXPECT_TRUE(allows({"--synthetic-fixture"}, insideTmp_, tmpdir));
    EXPECT_FALSE(allows({}, insideTmp_, tmpdir)) << "--profile-root without --demo";

    EXPECT_TRUE(allows({"--demo"}, tmpdir / "lib", tmpdir)) << "inside $TMPDIR";
    EXPECT_FALSE(allows({"--demo"}, tmpdir, tmpdir)) << "$TMPDIR itself";
    EXPECT_FALSE(allows({"--demo"}, scratch_ / "other", tmpdir)) << "outside every one";

    // A link elsewhere into $TMPDIR qualifies, a link from $TMPDIR to elsewhere does not.
    std::filesystem::create_directory_symlink(tmpdir / "lib", scratch_ / "elsewhere" / "link");
    std::filesystem::create_directory_symlink(scratch_ / "other", tmpdir / "out");
    // The link's target decides, not the place where the link stands.
    EXPECT_TRUE(allows({"--demo"}, scratch_ / "elsewhere" / "link", tmpdir));
    EXPECT_FALSE(allows({"--demo"}, tmpdir / "out", tmpdir));
    // $TMPDIR itself named through a link is resolved too.
    std::filesystem::create_directory_symlink(tmpdir, scratch_ / "tmplink");
    // As text, scratch_/tmpdir/lib does not begin with scratch_/tmplink; the two match once the
    // link is resolved.
    EXPECT_TRUE(allows({"--demo"}, tmpdir / "lib", scratch_ / "tmplink"));
}

// Outside a diagnostic launch the result is nullopt, even with both options given. Inside one a
// scheme is always forced: light by default, and dark when --preview-dark accompanies
// --render-preview.
TEST(LaunchOptionsTest, PreviewColorSchemeIsForcedOnlyInDiagnosticLaunches) {
    auto scheme = [](std::vector<std::string> arguments, bool diagnostics) {
        arguments.insert(arguments.begin(), "/usr/bin/VeltoDesktop");
        return previewColorScheme(LaunchOptions(arguments), diagnostics);
    };
    EXPECT_EQ(scheme({"--render-preview", "a.png", "--preview-dark"}, false), std::nullopt);
    EXPECT_EQ(scheme({}, true), PreviewColorScheme::light);
    // Without --render-preview, --preview-dark has no effect.
    EXPECT_EQ(scheme({"--preview-dark"}, true), PreviewColorScheme::light);
    EXPECT_EQ(scheme({"--render-preview", "a.png", "--preview-dark"}, true),
              PreviewColorScheme::dark);
}

// An empty display variable counts as unset, and either DISPLAY, WAYLAND_DISPLAY or a display
// argument is enough. A platform may carry parameters after a colon, as in "xcb:nograb". In a list
// separated by semicolons, one entry that needs no display suffices: "xcb;offscreen" lacks
// nothing, while "wayland;xcb" does.
TEST(LaunchOptionsTest, ALaunchLacksADisplayOnlyWhenQtWouldDrawOnOneAndNoneIsNamed) {
    const struct {
        std::vector<std::string> arguments;
        std::map<std::string, std::string> environment;
        bool lacks;
    } cases[] = {
        {{}, {}, true},
        {{}, {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}}, true},
        {{}, {{"QT_QPA_PLATFORM", "xcb"}}, true},
        {{}, {{"QT_QPA_PLATFORM", "wayland;xcb"}}, true},
        {{"-platform", "xcb:nograb"}, {}, true},
        {{}, {{"DISPLAY", ":0"}}, false},
        {{"-display", ":1"}, {}, false},
        {{"--display", ":1"}, {}, false},
        {{}, {{"WAYLAND_DISPLAY", "wayland-0"}}, false},
        // Platforms that need no display, named by argument or environment.
        {{}, {{"QT_QPA_PLATFORM", "offscreen"}}, false},
        {{"-platform", "vnc"}, {{"QT_QPA_PLATFORM", "xcb"}}, false},
        {{"--platform", "offscreen"}, {}, false},
        {{}, {{"QT_QPA_PLATFORM", "xcb;offscreen"}}, false},
        // The argument names the platform over the environment.
        {{"-platform", "xcb"}, {{"QT_QPA_PLATFORM", "offscreen"}}, true},
    };
    for (const auto& each : cases) {
        // The rows have no names, so a failure is identified by its printed arguments and
        // environment.
        SCOPED_TRACE(::testing::PrintToString(each.arguments) + " " +
                     ::testing::PrintToString(each.environment));
        EXPECT_EQ(lacksDisplay(testLaunch(each.arguments, each.environment)), each.lacks);
    }
}

}  // namespace launch_options_test
}  // namespace velto
