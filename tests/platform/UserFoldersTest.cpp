/*
 * Checks how the home and data folders follow from HOME and XDG_DATA_HOME, each set for one scope
 * through ScopedEnvironment.
 */
#include <gtest/gtest.h>

#include "platform/UserFolders.h"
#include "tests/support/ScopedEnvironment.h"

namespace velto {
namespace user_folders_test {

using testing::ScopedEnvironment;

TEST(UserFolders, TheHomeFolderIsHOMEElseTheUserDatabases) {
    {
        ScopedEnvironment home("HOME", "/home/a");
        EXPECT_EQ(homeFolder(), "/home/a");
    }
    ScopedEnvironment home("HOME", std::nullopt);
    // The fallback depends on the account running the test, so only its being absolute can be
    // checked.
    EXPECT_TRUE(homeFolder().is_absolute());
}

TEST(UserFolders, TheDataFolderIsAnAbsoluteXDGDataHomeElseLocalShare) {
    ScopedEnvironment home("HOME", "/home/a");
    {
        ScopedEnvironment dataHome("XDG_DATA_HOME", "/data/a");
        EXPECT_EQ(userDataFolder(), "/data/a");
    }
    // Unset, empty and relative values all count as absent, and the folder then comes from HOME.
    for (std::optional<std::string> ignored :
         {std::optional<std::string>(), std::optional<std::string>(""),
          std::optional<std::string>("relative/data")}) {
        ScopedEnvironment dataHome("XDG_DATA_HOME", ignored);
        EXPECT_EQ(userDataFolder(), "/home/a/.local/share") << ignored.value_or("(unset)");
    }
}

}  // namespace user_folders_test
}  // namespace velto
