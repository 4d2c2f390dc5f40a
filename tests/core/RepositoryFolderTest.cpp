/*
 * Checks the file-system rules beneath a library, using real files in a temporary folder: bounded
 * reads, private folders, and the transaction lock. LibraryFolder's functions refuse links,
 * relative paths and items of the wrong type with repository errors, while a path that is merely
 * absent gives FileNotFoundError. LibraryLock builds on the same transaction.lock file that
 * openLock opens, which lets a test hold one and probe with the other.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/LibraryFolder.h"
#include "tests/support/RepositoryTesting.h"

namespace velto {
namespace repository_folder_test {

using namespace velto::testing;
using Kind = ContextRepositoryError::Kind;

class RepositoryFolderTest : public ::testing::Test {
  protected:
    // GoogleTest builds a new fixture object for each test, so no test sees files left by another.
    TempDirectory temp;
};

TEST_F(RepositoryFolderTest, TheBoundedReadSpeaksInTheRepositorysErrors) {
    writeFile(temp / "file", std::string(100, 'x'));
    // The limit is inclusive: 100 bytes pass with a limit of 100 and are refused with 99.
    EXPECT_EQ(LibraryFolder::readRegularFile(temp / "file", 100).size(), 100u);
    expectRepositoryError([&] { LibraryFolder::readRegularFile(temp / "file", 99); },
                          Kind::unsafePath);

    // The target was read above with this same limit of 100, so only the link can cause the
    // refusal.
    std::filesystem::create_symlink(temp / "file", temp / "link");
    expectRepositoryError([&] { LibraryFolder::readRegularFile(temp / "link", 100); },
                          Kind::unsafePath);
    expectRepositoryError([&] { LibraryFolder::readRegularFile(temp.path(), 100); },
                          Kind::unsafePath);
    // This path is refused for being relative; were it looked up first, an absent file would give
    // FileNotFoundError instead.
    expectRepositoryError([&] { LibraryFolder::readRegularFile("relative/file", 100); },
                          Kind::unsafePath);
    // Missing is the platform's answer, not a refusal.
    EXPECT_THROW(LibraryFolder::readRegularFile(temp / "absent", 100), FileNotFoundError);
}

TEST_F(RepositoryFolderTest, EnsureDirectoryCreatesPrivateFoldersAndRefusesLinks) {
    // One call makes both levels, and the parent must be as private as the folder asked for.
    LibraryFolder::ensureDirectory(temp / "a" / "b");
    EXPECT_EQ(modeOf(temp / "a"), 0700u);
    EXPECT_EQ(modeOf(temp / "a" / "b"), 0700u);

    std::filesystem::create_directory_symlink(temp / "a", temp / "link");
    expectRepositoryError([&] { LibraryFolder::ensureDirectory(temp / "link"); }, Kind::unsafePath);
    std::filesystem::create_symlink(temp / "nowhere", temp / "dangling");
    EXPECT_ANY_THROW(LibraryFolder::ensureDirectory(temp / "dangling"));
    // Creating the folder through the dangling link would have made its target appear here.
    EXPECT_FALSE(std::filesystem::exists(temp / "nowhere"));
    expectRepositoryError([&] { LibraryFolder::ensureDirectory("relative"); }, Kind::unsafePath);

    EXPECT_THROW(
        LibraryFolder::requireDirectory(temp / "absent", LibraryFolder::ItemKind::directory),
        FileNotFoundError);
    expectRepositoryError(
        [&] { LibraryFolder::requireDirectory(temp / "a", LibraryFolder::ItemKind::regularFile); },
        Kind::unsafePath);
}

TEST_F(RepositoryFolderTest, TheLockFileIsPrivateAndRefusedWhenItIsNotAPlainFile) {
    FileLock lock = LibraryFolder::openLock(temp / "transaction.lock");
    EXPECT_EQ(modeOf(temp / "transaction.lock"), 0600u);

    std::filesystem::create_directory(temp / "folder.lock");
    expectRepositoryError([&] { LibraryFolder::openLock(temp / "folder.lock"); },
                          Kind::lockUnavailable);
    // An ASSERT, because without the pipe openLock would simply create a plain lock file at this
    // path and the next check would mislead.
    ASSERT_EQ(::mkfifo((temp / "fifo.lock").c_str(), 0600), 0);
    expectRepositoryError([&] { LibraryFolder::openLock(temp / "fifo.lock"); }, Kind::unsafePath);
    // The lock file is created on demand, but its parent folder is not.
    expectRepositoryError([&] { LibraryFolder::openLock(temp / "missing" / "transaction.lock"); },
                          Kind::lockUnavailable);
}

TEST_F(RepositoryFolderTest, AnExclusiveHoldExcludesEveryOtherHolderInThisProcessToo) {
    // Without this file the folder would not count as a library and acquire would throw
    // FileNotFoundError.
    writeFile(temp / "schema-version.json", "1");
    LibraryLock held = LibraryLock::acquire(temp.path(), LibraryLock::Mode::exclusive);
    // A second, separate opening of the file that `held` has locked.
    FileLock other = LibraryFolder::openLock(temp / "transaction.lock");
    EXPECT_FALSE(other.tryLock(FileLock::Mode::shared));
    { LibraryLock released = std::move(held); }
    // Moving the lock into the inner scope handed over the hold, and the end of that scope
    // released it.
    EXPECT_TRUE(other.tryLock(FileLock::Mode::shared));
    other.unlock();

    LibraryLock shared = LibraryLock::acquire(temp.path(), LibraryLock::Mode::shared);
    EXPECT_TRUE(other.tryLock(FileLock::Mode::shared));
    other.unlock();
    // One shared holder is enough to keep an exclusive one out.
    EXPECT_FALSE(other.tryLock(FileLock::Mode::exclusive));
}

// A folder that answers at the library's path is not proof that it is the library's: with
// neither the store nor the version file in it (the empty mount point of a drive that is away),
// the lock is refused as the library's store being away, and no lock file is left there to be
// hidden under the drive once it is back. Only the opening that makes a new library takes it.
TEST_F(RepositoryFolderTest, TheLockIsTakenOnlyInAFolderThatHoldsALibrary) {
    for (const auto mode : {LibraryLock::Mode::shared, LibraryLock::Mode::exclusive}) {
        try {
            LibraryLock held = LibraryLock::acquire(temp.path(), mode);
            ADD_FAILURE() << "the lock was taken";
        } catch (const FileNotFoundError& error) {
            EXPECT_EQ(error.path(), temp / "Library.store");
        }
        EXPECT_THROW(LibraryLock::tryAcquire(temp.path(), mode), FileNotFoundError);
        // Checked after both calls in each mode, so neither the waiting nor the trying form may
        // leave a lock file behind.
        EXPECT_TRUE(std::filesystem::is_empty(temp.path()));
    }
    {
        LibraryLock making = LibraryLock::acquire(temp.path(), LibraryLock::Mode::exclusive,
                                                  LibraryLock::Making::newLibrary);
    }
    // The lock file outlives the hold that created it.
    EXPECT_TRUE(std::filesystem::is_regular_file(temp / "transaction.lock"));

    for (const char* evidence : {"Library.store", "schema-version.json"}) {
        SCOPED_TRACE(evidence);
        // A new folder each time, so that the first evidence file cannot vouch for the second.
        TempDirectory library;
        // Empty content suffices: for the lock, the presence of either file counts, not what it
        // holds.
        writeFile(library / evidence, "");
        { LibraryLock held = LibraryLock::acquire(library.path(), LibraryLock::Mode::shared); }
        EXPECT_TRUE(std::filesystem::is_regular_file(library / "transaction.lock"));
    }
}

}  // namespace repository_folder_test
}  // namespace velto
