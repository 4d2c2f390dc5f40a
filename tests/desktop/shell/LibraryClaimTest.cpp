// The running app's claim on its library folder: which folders hold one, and which published
// addresses a later launch follows.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Velto_Desktop/shell/LibraryClaim.h"
#include "tests/support/FileTesting.h"
#include "tests/support/TempDirectory.h"

namespace velto {
namespace library_claim_test {

// The address is read as a path to connect to: a relative one would be taken from the working
// folder of whichever launch reads it, and lead each launch somewhere else.
TEST(LibraryClaimTest, OnlyOneAbsoluteSocketPathIsAnAddress) {
    testing::TempDirectory folder("lc");
    const std::filesystem::path library = folder.path() / "Library";
    std::optional<LibraryClaim> claim = LibraryClaim::open(library);
    ASSERT_TRUE(claim.has_value());
    const std::filesystem::path socket = folder.path() / "run" / "velto-app.socket";
    claim->publish(socket);
    EXPECT_EQ(claim->publishedSocket(), socket);

    struct Case {
        std::string name;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"a relative path", "run/velto-app.socket\n"},
        {"a bare name", "velto-app.socket\n"},
        {"no line end", socket.string()},
        {"two lines", socket.string() + "\n" + socket.string() + "\n"},
        {"nothing", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::writeFile(library / LibraryClaim::kAddressFileName, c.text);
        EXPECT_EQ(claim->publishedSocket(), std::nullopt);
    }
}

// A folder someone else made (the library's name taken in a shared folder, say) is not written
// into: it holds no claim, and no lock file appears in it.
TEST(LibraryClaimTest, AFolderOfAnotherUserHoldsNoClaim) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can give a folder to another user";
    testing::TempDirectory folder("lc");
    const std::filesystem::path library = folder.path() / "Library";
    std::filesystem::create_directory(library);
    ASSERT_TRUE(LibraryClaim::open(library).has_value()) << "the user's own folder holds one";
    std::filesystem::remove(library / LibraryClaim::kLockFileName);

    constexpr uid_t kAnotherUser = 65534;
    ASSERT_EQ(::chown(library.c_str(), kAnotherUser, kAnotherUser), 0);
    EXPECT_FALSE(LibraryClaim::open(library).has_value());
    EXPECT_FALSE(std::filesystem::exists(library / LibraryClaim::kLockFileName))
        << "nothing is written into another user's folder";
}

}  // namespace library_claim_test
}  // namespace velto
