#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "platform/Files.h"
#include "platform/Uuid.h"
#include "services/bundles/AgentBundleRetention.h"
#include "tests/support/TempDirectory.h"

namespace velto {
namespace agent_bundle_retention_test {

namespace fs = std::filesystem;

// The leases of one process exclude each other like those of two processes (flock belongs to
// the open file), so sessions are played here by lease objects; a session that died is a lease
// file nobody holds. The bridge tests run the same across real processes.
class AgentBundleRetentionTest : public ::testing::Test {
  protected:
    void SetUp() override { fs::create_directories(exports()); }

    fs::path exports() const { return temporary.path() / "Velto Agent Exports"; }
    Folder folder() const { return Folder::open(exports()); }

    // A bundle folder modified at `age` seconds before now.
    Uuid bundle(int age) {
        const Uuid id = Uuid::random();
        fs::create_directory(exports() / id.string());
        const std::time_t when = std::time(nullptr) - age;
        const struct timespec times[2] = {{when, 0}, {when, 0}};
        EXPECT_EQ(::utimensat(AT_FDCWD, (exports() / id.string()).c_str(), times, 0), 0);
        return id;
    }

    // `count` bundles newer than any other.
    void newerBundles(std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) bundle(-1000 - int(i));
    }

    bool exists(const Uuid& id) const { return fs::exists(exports() / id.string()); }

    std::set<std::string> leases() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(exports())) {
            const std::string name = entry.path().filename().string();
            if (name.starts_with(".velto-agent-session-")) names.insert(name);
        }
        return names;
    }

    testing::TempDirectory temporary{"velto-agent-retention"};
};

TEST_F(AgentBundleRetentionTest, aClaimLastsAsLongAsItsLease) {
    const Uuid claimed = bundle(5000), released = bundle(5000), unclaimed = bundle(5000);
    newerBundles(kAgentBundlesKept);
    {
        AgentBundleLease lease;
        EXPECT_TRUE(leases().empty()) << "no file before the first claim";
        lease.claim(folder(), claimed);
        lease.claim(folder(), released);
        lease.release(released);
        lease.claim(folder(), Uuid::random());  // rewrites the file without the released one
        ASSERT_EQ(leases().size(), 1u);
        EXPECT_EQ(testing::modeOf(exports() / *leases().begin()), 0600u);

        removeOldAgentBundles(folder());
        EXPECT_TRUE(exists(claimed));
        EXPECT_FALSE(exists(released));
        EXPECT_FALSE(exists(unclaimed));
    }
    EXPECT_TRUE(leases().empty()) << "an ended session removes its lease";
    removeOldAgentBundles(folder());
    EXPECT_FALSE(exists(claimed));
}

// A process that died leaves its lease behind, unlocked: it protects nothing and is removed.
// Anything at a lease's name that is not a plain file, and anything at a bundle's name that is
// not a folder, is left alone.
TEST_F(AgentBundleRetentionTest, leasesOfEndedSessionsAndOddEntries) {
    const Uuid orphan = bundle(5000);
    const std::string staleLease = ".velto-agent-session-" + Uuid::random().string() + ".lease";
    std::ofstream(exports() / staleLease) << orphan.string() << "\n";
    const std::string folderLease = ".velto-agent-session-folder.lease";
    fs::create_directory(exports() / folderLease);
    testing::TempDirectory elsewhere("velto-agent-retention-elsewhere");
    fs::create_directory(elsewhere.path() / "kept");
    const Uuid link = Uuid::random();
    fs::create_directory_symlink(elsewhere.path(), exports() / link.string());
    const std::string file = Uuid::random().string();
    std::ofstream(exports() / file) << "not a bundle";
    newerBundles(kAgentBundlesKept);

    removeOldAgentBundles(folder());
    EXPECT_FALSE(exists(orphan));
    EXPECT_FALSE(fs::exists(exports() / staleLease));
    EXPECT_TRUE(fs::is_directory(exports() / folderLease));
    EXPECT_TRUE(fs::is_symlink(exports() / link.string()));
    EXPECT_TRUE(fs::exists(elsewhere.path() / "kept"));
    EXPECT_TRUE(fs::exists(exports() / file));
}

// The student may move the export folder away while a session runs: its next bundle is
// claimed by a new lease in the folder that is there now, and the old lease goes.
TEST_F(AgentBundleRetentionTest, aReplacedFolderGetsANewLease) {
    AgentBundleLease lease;
    lease.claim(folder(), bundle(5000));
    const fs::path moved = temporary.path() / "Moved Exports";
    fs::rename(exports(), moved);
    fs::create_directories(exports());

    const Uuid next = bundle(5000);
    lease.claim(folder(), next);
    newerBundles(kAgentBundlesKept);
    removeOldAgentBundles(folder());
    EXPECT_TRUE(exists(next));
    EXPECT_EQ(leases().size(), 1u);
    std::size_t movedLeases = 0;
    for (const auto& entry : fs::directory_iterator(moved))
        movedLeases += entry.path().filename().string().starts_with(".velto-agent-session-");
    EXPECT_EQ(movedLeases, 0u);
}

}  // namespace agent_bundle_retention_test
}  // namespace velto
