/*
 * Checks when openPrivateFolder makes a folder, reuses one or refuses it. One folder is taken
 * through several modes in turn, so the steps depend on their order.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/TemporaryFolder.h"
#include "tests/support/TempDirectory.h"

namespace velto {
namespace temporary_folder_test {

using testing::modeOf;
using testing::TempDirectory;

// Turns the expected exception into its reason, for comparison. If the folder is accepted, the
// failure is recorded here and cannotOpen returned, a reason no caller below expects.
UnsafeFileError::Reason refusal(const std::filesystem::path& parent, const std::string& name) {
    try {
        openPrivateFolder(parent, name);
    } catch (const UnsafeFileError& error) {
        return error.reason();
    }
    ADD_FAILURE() << "the folder was accepted";
    return UnsafeFileError::Reason::cannotOpen;
}

TEST(TemporaryFolderTest, APrivateFolderIsCreatedOrReusedOnlyWhenItIsThisUsersOwn) {
    TempDirectory parent;
    Folder created = openPrivateFolder(parent.path(), "private");
    EXPECT_EQ(modeOf(parent / "private"), 0700u);
    EXPECT_EQ(created.path(), parent / "private");

    // This user's folder from an earlier run, readable by others: reused as it is.
    ::chmod((parent / "private").c_str(), 0755);
    EXPECT_NO_THROW(openPrivateFolder(parent.path(), "private"));
    EXPECT_EQ(modeOf(parent / "private"), 0755u);

    ::chmod((parent / "private").c_str(), 0775);
    // Group write (0775) and write by others (0757) are each enough for a refusal, while the read
    // access of 0755 was not.
    EXPECT_EQ(refusal(parent.path(), "private"), UnsafeFileError::Reason::notPrivate);
    ::chmod((parent / "private").c_str(), 0757);
    EXPECT_EQ(refusal(parent.path(), "private"), UnsafeFileError::Reason::notPrivate);

    std::filesystem::create_directory_symlink(parent / "private", parent / "link");
    // The link's target has mode 0757 by now, yet the reason given is the link, not the mode.
    EXPECT_EQ(refusal(parent.path(), "link"), UnsafeFileError::Reason::symbolicLink);
    { std::ofstream(parent / "file") << "x"; }
    EXPECT_EQ(refusal(parent.path(), "file"), UnsafeFileError::Reason::wrongKind);

    // Only root can give a folder away. With mode 0700, the foreign owner is the one thing left to
    // refuse.
    if (::geteuid() == 0) {
        std::filesystem::create_directory(parent / "theirs");
        ::chmod((parent / "theirs").c_str(), 0700);
        ASSERT_EQ(::chown((parent / "theirs").c_str(), 65534, 65534), 0);
        EXPECT_EQ(refusal(parent.path(), "theirs"), UnsafeFileError::Reason::notPrivate);
    }
}

}  // namespace temporary_folder_test
}  // namespace velto
