// The launch read from the real process: its arguments and environment, and the user defaults
// kept in the app's settings file (under the test program's private home).

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "Velto_Desktop/model/LaunchOptions.h"
#include "Velto_Desktop/model/UserDefaults.h"
#include "tests/support/ScopedEnvironment.h"

namespace velto {
namespace user_defaults_test {

TEST(UserDefaultsTest, SettingsKeepTextsAcrossInstancesInTheConfigFolder) {
    {
        // This instance ends with the block, so the reads further down go through a second object
        // and show that the texts outlived the first.
        SettingsUserDefaults defaults;
        EXPECT_EQ(defaults.string("VeltoDesktopTestKey"), std::nullopt);
        defaults.setString("VeltoDesktopTestKey", "/srv/Library Ü");
        // An empty text has to come back as an empty text, distinct from the nullopt that an
        // absent key gave above.
        defaults.setString("VeltoDesktopEmptyKey", "");
    }
    SettingsUserDefaults reopened;
    EXPECT_EQ(reopened.string("VeltoDesktopTestKey"), "/srv/Library Ü");
    EXPECT_EQ(reopened.string("VeltoDesktopEmptyKey"), "") << "present, though empty";
    // Both folder variables used in these tests must be set, because a path cannot be built from
    // the null pointer getenv returns for a missing one.
    EXPECT_TRUE(std::filesystem::is_regular_file(
        std::filesystem::path(::getenv("XDG_CONFIG_HOME")) / "Velto" / "Velto Desktop.conf"));
}

TEST(UserDefaultsTest, TheProcessLaunchReadsArgumentsEnvironmentAndDefaults) {
    SettingsUserDefaults().setString(kLibraryRootDefaultsKey, "/remembered");
    // The last option has no value after it, and the launch must still carry it unchanged.
    const char* argv[] = {"/usr/bin/VeltoDesktop", "--demo", "--profile-root"};
    // The override object lives only inside the lambda, so the checks below read what fromProcess
    // captured while it was in force.
    LaunchEnvironment launch = [&] {
        testing::ScopedEnvironment emptyRoot("VELTO_DESKTOP_ROOT", "");
        return LaunchEnvironment::fromProcess(3, argv);
    }();

    EXPECT_EQ(launch.arguments,
              (std::vector<std::string>{"/usr/bin/VeltoDesktop", "--demo", "--profile-root"}));
    EXPECT_EQ(launch.variable("VELTO_DESKTOP_ROOT"), "");
    EXPECT_EQ(launch.variable("VELTO_NOT_SET_ANYWHERE"), std::nullopt);
    // An empty root variable does not replace the default root, which still comes from the data
    // folder.
    EXPECT_EQ(launch.defaultLibraryRoot,
              std::filesystem::path(::getenv("XDG_DATA_HOME")) / "Velto Desktop");
    EXPECT_EQ(launch.currentDirectory, std::filesystem::current_path());
    ASSERT_NE(launch.userDefaults, nullptr);
    EXPECT_EQ(launch.userDefaults->string(kLibraryRootDefaultsKey), "/remembered");
    EXPECT_FALSE(usesPersistentProfilePreference(launch));
}

}  // namespace user_defaults_test
}  // namespace velto
