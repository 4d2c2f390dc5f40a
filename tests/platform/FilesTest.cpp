/*
 * Checks the file primitives that work relative to an open folder: bounded reading in chunks,
 * folder handles that refuse links, atomic replacement, exclusive creation, renaming without
 * overwriting, and creating nested folders. Reads are tested for what they return and for noticing
 * a file that changes underneath them. Those tests change the file from inside the chunk callback,
 * which runs between two reads, so no second thread or retry is needed. Tests of writing also look
 * at the folder afterwards, for modes, untouched files and leftovers.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "platform/Files.h"
#include "tests/support/FileTesting.h"
#include "tests/support/TempDirectory.h"

namespace velto {
namespace files_test {

using testing::modeOf;
using testing::readFile;
using testing::TempDirectory;

// Replaces any earlier content. The temporary stream closes at the end of the statement, so the
// bytes are in the file when this returns.
void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

void setModificationTime(const std::filesystem::path& path, time_t seconds) {
    struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    // A failed ASSERT returns from this helper only; the calling test is marked failed but runs
    // on.
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

class FilesTest : public ::testing::Test {
  protected:
    TempDirectory temp;
    // Opens the path of temp, which must therefore be declared first.
    Folder folder = Folder::open(temp.path());

    FileContents read(const std::string& name, std::uint64_t maximum) {
        return readRegularFile(folder, name, ReadOptions{.maximumBytes = maximum});
    }
};

TEST_F(FilesTest, ReadsAFileOfExactlyTheMaximumAndRefusesOneByteLargerBeforeReading) {
    // Three full chunks and 17 bytes more, so the read has to join several chunks and a partial
    // last one.
    std::string bytes(3 * kReadChunkBytes + 17, 'x');
    writeFile(temp / "exact", bytes);
    EXPECT_EQ(read("exact", bytes.size()).bytes, bytes);

    // Set by the callback, so it proves that the size was refused before any bytes were handed
    // out.
    bool consumed = false;
    try {
        readRegularFileChunks(folder, "exact", ReadOptions{.maximumBytes = bytes.size() - 1},
                              [&](std::string_view) { consumed = true; });
        FAIL() << "an oversized file was read";
    } catch (const UnsafeFileError& error) {
        EXPECT_EQ(error.reason(), UnsafeFileError::Reason::tooLarge);
    }
    EXPECT_FALSE(consumed);
}

TEST_F(FilesTest, ReadsInChunksOfAtMostOneMebibyte) {
    // One byte past two full chunks forces a further short chunk, and the high limit plays no
    // part.
    writeFile(temp / "big", std::string(2 * kReadChunkBytes + 1, 'y'));
    std::size_t largest = 0, total = 0;
    readRegularFileChunks(folder, "big", ReadOptions{.maximumBytes = 1 << 30},
                          [&](std::string_view chunk) {
                              largest = std::max(largest, chunk.size());
                              total += chunk.size();
                          });
    EXPECT_EQ(largest, kReadChunkBytes);
    EXPECT_EQ(total, 2 * kReadChunkBytes + 1);
}

TEST_F(FilesTest, ReadsAnEmptyFileAsNoBytes) {
    writeFile(temp / "empty", "");
    // A maximum of 0 is valid and admits a file of exactly 0 bytes.
    EXPECT_EQ(read("empty", 0).bytes, "");
}

TEST_F(FilesTest, AMissingFileIsTheNotFoundError) {
    EXPECT_THROW(read("absent", 10), FileNotFoundError);
}

TEST_F(FilesTest, RefusesLinksAndItemsThatAreNotRegularFiles) {
    writeFile(temp / "target", "content");
    // The target is a readable regular file, so only the link itself can be the cause of the
    // refusal.
    std::filesystem::create_symlink(temp / "target", temp / "link");
    std::filesystem::create_directory(temp / "folder");
    ASSERT_EQ(::mkfifo((temp / "fifo").c_str(), 0600), 0);

    struct Case {
        std::string name;
        UnsafeFileError::Reason reason;
    };
    for (const Case& c : {Case{"link", UnsafeFileError::Reason::symbolicLink},
                          Case{"folder", UnsafeFileError::Reason::wrongKind},
                          // Opened without blocking (no writer ever comes), then refused.
                          Case{"fifo", UnsafeFileError::Reason::wrongKind}}) {
        try {
            read(c.name, 100);
            // Records the failure without leaving the test, so the remaining cases still run.
            ADD_FAILURE() << c.name << " was read";
        } catch (const UnsafeFileError& error) {
            EXPECT_EQ(error.reason(), c.reason) << c.name;
        }
    }
}

TEST_F(FilesTest, AFileAppendedToWhileReadIsRefused) {
    // Two chunks long, so the append made during the first callback comes while there is still
    // more to read.
    writeFile(temp / "growing", std::string(2 * kReadChunkBytes, 'a'));
    bool appended = false;
    EXPECT_THROW(readRegularFileChunks(folder, "growing", ReadOptions{.maximumBytes = 1 << 30},
                                       [&](std::string_view) {
                                           // Appends once only; otherwise each new chunk would
                                           // make the file grow again and the read would keep
                                           // chasing its end.
                                           if (appended) return;
                                           std::ofstream(temp / "growing", std::ios::app) << "more";
                                           appended = true;
                                       }),
                 FileChangedError);
}

TEST_F(FilesTest, AFileThatGrowsPastTheMaximumWhileReadIsRefused) {
    // The file fits when opened, being one chunk long with 2 bytes to spare. The 4 appended bytes
    // take it past the limit, and this must be reported as a change, not as the tooLarge refusal
    // of a file that was too big from the start.
    writeFile(temp / "growing", std::string(kReadChunkBytes, 'a'));
    bool appended = false;
    EXPECT_THROW(
        readRegularFileChunks(folder, "growing", ReadOptions{.maximumBytes = kReadChunkBytes + 2},
                              [&](std::string_view) {
                                  if (appended) return;
                                  std::ofstream(temp / "growing", std::ios::app) << "more";
                                  appended = true;
                              }),
        FileChangedError);
}

TEST_F(FilesTest, AFileRewrittenWithTheSameLengthWhileReadIsRefused) {
    writeFile(temp / "rewritten", std::string(2 * kReadChunkBytes, 'a'));
    // An old time set beforehand makes sure the write below moves it. Without this, both writes
    // could fall within one clock tick and leave equal times.
    setModificationTime(temp / "rewritten", 1'000'000'000);
    bool rewritten = false;
    EXPECT_THROW(readRegularFileChunks(folder, "rewritten", ReadOptions{.maximumBytes = 1 << 30},
                                       [&](std::string_view) {
                                           if (rewritten) return;
                                           int fd = ::open((temp / "rewritten").c_str(), O_WRONLY);
                                           // Overwrites a byte in a chunk already delivered and
                                           // keeps the length, so neither the size nor the bytes
                                           // still to come give the change away; only the file's
                                           // times do.
                                           ASSERT_EQ(::pwrite(fd, "b", 1, 0), 1);
                                           ::close(fd);
                                           rewritten = true;
                                       }),
                 FileChangedError);
}

TEST_F(FilesTest, AStopRequestEndsTheReadWithCancellation) {
    writeFile(temp / "file", std::string(3 * kReadChunkBytes, 'a'));
    std::stop_source stop;
    // Of the three chunks only the first may arrive: the stop is requested inside its callback and
    // must be noticed before the next one is delivered.
    int chunks = 0;
    EXPECT_THROW(
        readRegularFileChunks(folder, "file",
                              ReadOptions{.maximumBytes = 1 << 30, .stopToken = stop.get_token()},
                              [&](std::string_view) {
                                  ++chunks;
                                  stop.request_stop();
                              }),
        CancellationError);
    EXPECT_EQ(chunks, 1);
}

TEST_F(FilesTest, TheIdentityAfterReadingNamesTheFileAndItsTimes) {
    writeFile(temp / "file", "abc");
    FileIdentity identity = read("file", 10).identity;
    struct stat status {};
    ASSERT_EQ(::lstat((temp / "file").c_str(), &status), 0);
    // Compares with a fresh lstat of the path, so the identity has to describe the file as it
    // stands after the read.
    EXPECT_EQ(identity, FileIdentity::of(status));
    EXPECT_EQ(identity.size, 3);
}

TEST_F(FilesTest, FolderHandlesRefuseLinksAndFiles) {
    std::filesystem::create_directory(temp / "real");
    std::filesystem::create_directory_symlink(temp / "real", temp / "link");
    writeFile(temp / "file", "");
    EXPECT_NO_THROW(Folder::open(temp / "real"));
    EXPECT_NO_THROW(Folder::open(temp / "real/"));
    EXPECT_THROW(Folder::open(temp / "link"), UnsafeFileError);
    // A trailing slash normally makes the system follow a link to its folder. The link must be
    // refused in this spelling too, while the same slash after a real folder is accepted above.
    EXPECT_THROW(Folder::open(temp.path().string() + "/link/"), UnsafeFileError);
    EXPECT_THROW(Folder::open(temp / "file"), UnsafeFileError);
    EXPECT_THROW(Folder::open(temp / "absent"), FileNotFoundError);
    EXPECT_THROW(folder.openFolder("link"), UnsafeFileError);
    // The one opening here that accepts a link, for callers that want its target.
    EXPECT_NO_THROW(Folder::openFollowingLinks(temp / "link"));
}

TEST_F(FilesTest, AtomicWriteReplacesTheFileWithTheGivenModeAndLeavesNoTemporaryFile) {
    writeFile(temp / "file", "old");
    writeFileAtomically(folder, "file", "new content", 0600);
    EXPECT_EQ(readFile(temp / "file"), "new content");
    EXPECT_EQ(modeOf(temp / "file"), 0600u);
    // The single entry is the file itself, so the temporary one is gone.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(temp.path()), {}), 1);
}

TEST_F(FilesTest, AtomicWriteWithoutAModeKeepsTheDefaultPermissions) {
    // With mask 022 the default 0666 becomes 0644, which makes the expected mode independent of
    // the environment the test runs in.
    mode_t mask = ::umask(022);
    writeFileAtomically(folder, "file", "1", std::nullopt);
    ::umask(mask);
    EXPECT_EQ(modeOf(temp / "file"), 0644u);
}

TEST_F(FilesTest, AFailedAtomicWriteLeavesNoTemporaryFile) {
    // A file cannot be renamed over a folder, so the write has to fail and clean up after itself.
    // The count afterwards is 1 for the folder alone, since the iterator does not descend into it.
    std::filesystem::create_directory(temp / "occupied");
    writeFile(temp / "occupied" / "inside", "");
    EXPECT_THROW(writeFileAtomically(folder, "occupied", "bytes", 0600), FileSystemError);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(temp.path()), {}), 1);
}

TEST_F(FilesTest, ExclusiveCreateRefusesAnythingAlreadyThere) {
    createFileExclusively(folder, "file", "first", 0600);
    EXPECT_EQ(modeOf(temp / "file"), 0600u);
    EXPECT_THROW(createFileExclusively(folder, "file", "second", 0600), FileExistsError);
    // The link dangles, yet its name is taken, so creation must fail and must not make the file it
    // points to.
    std::filesystem::create_symlink(temp / "elsewhere", temp / "link");
    EXPECT_THROW(createFileExclusively(folder, "link", "third", 0600), FileExistsError);
    EXPECT_EQ(readFile(temp / "file"), "first");
    EXPECT_FALSE(std::filesystem::exists(temp / "elsewhere"));
}

TEST_F(FilesTest, RenameWithoutReplacingRefusesAnExistingDestination) {
    writeFile(temp / "a", "a");
    writeFile(temp / "b", "b");
    EXPECT_THROW(renameWithoutReplacing(folder, "a", folder, "b"), FileExistsError);
    EXPECT_EQ(readFile(temp / "b"), "b");
    // Works only if the refused rename left the source in place.
    renameWithoutReplacing(folder, "a", folder, "c");
    EXPECT_EQ(readFile(temp / "c"), "a");
}

TEST_F(FilesTest, CreateDirectoriesGivesNewFoldersExactlyTheModeAndLeavesExistingOnes) {
    std::filesystem::create_directory(temp / "existing");
    std::filesystem::permissions(temp / "existing", std::filesystem::perms(0755));
    mode_t mask = ::umask(077);
    // Both missing levels are made by one call and each must get 0700, while the folder that was
    // already there keeps its 0755.
    createDirectories(temp / "existing" / "new" / "deeper", 0700);
    ::umask(mask);
    EXPECT_EQ(modeOf(temp / "existing"), 0755u);
    EXPECT_EQ(modeOf(temp / "existing" / "new"), 0700u);
    EXPECT_EQ(modeOf(temp / "existing" / "new" / "deeper"), 0700u);
}

}  // namespace files_test
}  // namespace velto
