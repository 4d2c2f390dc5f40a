/*
 * Checks where agent bundles are exported: a "Velto Agent Exports" folder beside the library,
 * created private when absent and refused when something unsuitable stands at its path. The
 * fixture supplies a library in a temporary place, and exports() works out the expected path
 * independently of the code under test. The last test follows the whole path, from preparing the
 * folder through naming a destination for one bundle to building that bundle there.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "platform/Files.h"
#include "services/bundles/ContextBundleAgentExports.h"
#include "tests/services/bundles/ContextBundleTesting.h"

namespace velto {
namespace context_bundle_agent_exports_test {

namespace fs = std::filesystem;
using fixtures::uuid;
using testing::BundleFixture;

// Turns the refusal into a value that can be compared: the reason when UnsafeFileError is thrown,
// nullopt when the folder was accepted. Any other exception passes through and fails the test.
std::optional<UnsafeFileError::Reason> refusalOf(const fs::path& libraryRoot) {
    try {
        prepareAgentExportsFolder(libraryRoot);
    } catch (const UnsafeFileError& error) {
        return error.reason();
    }
    return std::nullopt;
}

class AgentExportsTest : public ::testing::Test {
  protected:
    BundleFixture fixture;
    fs::path root() { return fixture.root(); }
    fs::path exports() { return root().parent_path() / "Velto Agent Exports"; }
};

TEST_F(AgentExportsTest, theFolderBesideTheLibraryIsCreatedPrivate) {
    EXPECT_EQ(agentExportsFolder(root()), exports());
    // With a trailing slash, parent_path() of "x/library/" is "x/library", so taking the parent
    // without trimming would put the exports inside the library.
    EXPECT_EQ(agentExportsFolder(root().string() + "/"), exports());
    EXPECT_EQ(prepareAgentExportsFolder(root()), exports());
    EXPECT_EQ(testing::modeOf(exports()), 0700u);

    // An existing folder of the user is used as it is.
    fs::permissions(exports(), fs::perms(0750));
    EXPECT_EQ(prepareAgentExportsFolder(root()), exports());
    EXPECT_EQ(testing::modeOf(exports()), 0750u);
}

TEST_F(AgentExportsTest, aLinkAFileOrAFolderOfAnotherUserIsRefused) {
    const fs::path elsewhere = root().parent_path() / "elsewhere";
    fs::create_directories(elsewhere);
    // The target is an ordinary folder, so it is the link itself that is refused, not what it
    // leads to.
    fs::create_symlink(elsewhere, exports());
    EXPECT_EQ(refusalOf(root()), UnsafeFileError::Reason::symbolicLink);
    fs::remove(exports());
    fs::create_symlink(root().parent_path() / "missing", exports());
    // A check that follows links sees nothing at a dangling link and would take the path for free.
    EXPECT_EQ(refusalOf(root()), UnsafeFileError::Reason::symbolicLink) << "dangling";
    // Nothing may be created through the link either.
    EXPECT_FALSE(fs::exists(root().parent_path() / "missing"));
    fs::remove(exports());

    testing::writeWholeFile(exports(), "not a folder");
    EXPECT_EQ(refusalOf(root()), UnsafeFileError::Reason::wrongKind);
    fs::remove(exports());

    // The skip comes last, so the link and file checks above have already run for an ordinary
    // user.
    if (::geteuid() != 0) GTEST_SKIP() << "giving a folder away needs root";
    fs::create_directory(exports());
    ASSERT_EQ(::chown(exports().c_str(), 4242, 4242), 0);
    EXPECT_EQ(refusalOf(root()), UnsafeFileError::Reason::wrongKind);
}

TEST_F(AgentExportsTest, aBundleGoesIntoItsOwnUuidFolder) {
    fixture.library.addClass(uuid(1));
    fixture.library.addTextMaterial(uuid(1), uuid(10), uuid(11), "Notes", "Alpha.");
    const Uuid grantID = uuid(90);
    fixture.library.addGrant(grantID, uuid(91), {uuid(1)});
    // The destination is only named here. The build creates it, and a destination that already
    // exists would be refused.
    const Uuid bundleID = Uuid::random();
    const fs::path destination =
        agentBundleDestination(prepareAgentExportsFolder(root()), bundleID);
    EXPECT_EQ(destination, exports() / bundleID.string());
    const ContextBundleManifest manifest =
        buildContextBundle(fixture.retrieval, {uuid(1)}, destination, grantID,
                           kDefaultAgentBundleBytes, std::nullopt, std::nullopt, std::nullopt);
    EXPECT_EQ(manifest.sources.size(), 1u);
    // The exact listing also shows that no staging folder stayed behind.
    EXPECT_EQ(testing::namesIn(exports()), std::set<std::string>{bundleID.string()});
    EXPECT_EQ(testing::modeOf(destination), 0700u);
}

}  // namespace context_bundle_agent_exports_test
}  // namespace velto
