/*
 * Checks a lock kept on a file inside an open folder, in shared and exclusive modes. Each test
 * opens the same name more than once, or puts something unsuitable there, and looks at what the
 * other handle may still acquire. The tryLock calls report a conflict as false, so a single thread
 * can test both sides without blocking.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/FileLock.h"
#include "tests/support/TempDirectory.h"

namespace velto {
namespace file_lock_test {

using testing::TempDirectory;
using Mode = FileLock::Mode;

class FileLockTest : public ::testing::Test {
  protected:
    TempDirectory temp;
    // Needs temp to exist already, so it must stay declared after it.
    Folder folder = Folder::open(temp.path());
};

TEST_F(FileLockTest, CreatesAnEmptyPrivateLockFile) {
    // Under mask 022 a file created with 0666 would end up 0644, so 0600 shows that the lock asks
    // for the private mode itself. The mask belongs to the whole process and is put back straight
    // away.
    mode_t mask = ::umask(022);
    FileLock lock = FileLock::open(folder, "lock");
    ::umask(mask);
    EXPECT_EQ(testing::modeOf(temp / "lock"), 0600u);
    EXPECT_EQ(std::filesystem::file_size(temp / "lock"), 0u);
}

// flock belongs to the open file description, so two opens in one process exclude each other
// exactly as two processes do.
TEST_F(FileLockTest, ExclusiveExcludesEveryOtherHolderAndSharedExcludesOnlyExclusive) {
    FileLock first = FileLock::open(folder, "lock");
    FileLock second = FileLock::open(folder, "lock");

    first.lock(Mode::exclusive);
    EXPECT_FALSE(second.tryLock(Mode::shared));
    EXPECT_FALSE(second.tryLock(Mode::exclusive));
    first.unlock();

    first.lock(Mode::shared);
    EXPECT_TRUE(second.tryLock(Mode::shared));
    // Dropping its own shared lock leaves first as the only holder, so the refusal that follows is
    // due to first alone.
    second.unlock();
    EXPECT_FALSE(second.tryLock(Mode::exclusive));
    first.unlock();
    EXPECT_TRUE(second.tryLock(Mode::exclusive));
}

// A lock file this process may not write to (its mode here) is opened for reading only, and
// locks just the same; a missing one is not created.
TEST_F(FileLockTest, AnExistingFileOpenedForReadingLocksAsWellAndNothingIsCreated) {
    EXPECT_THROW(FileLock::openExisting(folder, "lock"), FileNotFoundError);
    EXPECT_FALSE(std::filesystem::exists(temp / "lock"));
    FileLock writer = FileLock::open(folder, "lock");
    // The mode is checked when a file is opened, so writer, opened before this, keeps working
    // while reader meets a file it may only read.
    std::filesystem::permissions(temp / "lock", std::filesystem::perms::owner_read);
    FileLock reader = FileLock::openExisting(folder, "lock");

    reader.lock(Mode::exclusive);
    EXPECT_FALSE(writer.tryLock(Mode::shared));
    reader.unlock();
    writer.lock(Mode::shared);
    EXPECT_TRUE(reader.tryLock(Mode::shared));
    reader.unlock();
    EXPECT_FALSE(reader.tryLock(Mode::exclusive));

    // The link leads to a lock file that exists, so the refusal is about the link and not about a
    // missing file.
    std::filesystem::create_symlink(temp / "lock", temp / "link");
    EXPECT_THROW(FileLock::openExisting(folder, "link"), FileSystemError);
}

TEST_F(FileLockTest, ClosingReleasesTheLock) {
    FileLock other = FileLock::open(folder, "lock");
    {
        // The inner scope ends without an unlock call; destroying held is what must free the lock
        // for other.
        FileLock held = FileLock::open(folder, "lock");
        held.lock(Mode::exclusive);
        EXPECT_FALSE(other.tryLock(Mode::exclusive));
    }
    EXPECT_TRUE(other.tryLock(Mode::exclusive));
}

TEST_F(FileLockTest, RefusesALinkAFolderOrAFifoAtTheLockPath) {
    std::filesystem::create_symlink(temp / "target", temp / "link");
    std::filesystem::create_directory(temp / "folder");
    ASSERT_EQ(::mkfifo((temp / "fifo").c_str(), 0600), 0);

    EXPECT_THROW(FileLock::open(folder, "link"), FileSystemError);
    // Creating a file through a dangling link would make its target, so the refusal must also
    // leave nothing there.
    EXPECT_FALSE(std::filesystem::exists(temp / "target"));
    EXPECT_THROW(FileLock::open(folder, "folder"), FileSystemError);
    EXPECT_THROW(FileLock::open(folder, "fifo"), UnsafeFileError);
}

}  // namespace file_lock_test
}  // namespace velto
