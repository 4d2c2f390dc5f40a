// The agent bridge path the desktop program shows names a real program in the build tree: the
// two programs are built into one folder.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "Velto_Desktop/agents/model/BridgeExecutable.h"
#include "tests/support/BuildTree.h"

namespace velto {
namespace bridge_beside_desktop_test {

TEST(BridgeBesideDesktopTest, TheBuiltDesktopNamesAnExistingBridgeExecutable) {
    const std::filesystem::path desktop = testing::builtPath(VELTO_DESKTOP_BINARY);
    const std::filesystem::path bridge = bridgeExecutablePath(std::nullopt, desktop.string());
    EXPECT_EQ(bridge.parent_path(), desktop.parent_path());
    EXPECT_TRUE(std::filesystem::is_regular_file(bridge)) << bridge;
    EXPECT_EQ(::access(bridge.c_str(), X_OK), 0) << bridge;
}

}  // namespace bridge_beside_desktop_test
}  // namespace velto
