/*
 * Checks reading one file by name through an open folder descriptor, with a byte limit and a chunk
 * size, and the outcome reported for each way it can fail. The fixture makes a temporary folder
 * and opens it; tests put files there and read them back through the fixture. Two tests change the
 * file from a second thread in the middle of a read. As that timing cannot be forced, they repeat
 * until the outcome shows that the change landed in time, and fail after 20 attempts.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "platform/DirectoryReader.h"
#include "platform/Files.h"
#include "tests/support/RepositoryTesting.h"
#include "tests/support/TempDirectory.h"

namespace velto {
namespace directory_reader_test {

using Outcome = DirectoryFileRead::Outcome;
using testing::TempDirectory;
using testing::writeFile;

class DirectoryReaderTest : public ::testing::Test {
  protected:
    DirectoryFileRead read(const std::string& name, std::int64_t maximum,
                           std::size_t chunk = kDirectoryReadChunkBytes) {
        return readFileInDirectory(folder_.fd(), name, maximum, chunk);
    }

    // Reads `name` in small chunks while `disturb` runs once, right after the reader's first
    // read of the file (seen through inotify). The disturbance can still land after the
    // reader finished, so the caller retries until it lands inside the read.
    Outcome readWhileDisturbing(const std::string& name, std::int64_t maximum,
                                const std::function<void()>& disturb) {
        const std::filesystem::path path = directory_ / name;
        // The watch must exist before the read starts, or the first access would go unseen. The
        // thread then blocks until an access event arrives, so the file must be readable and hold
        // at least one byte; otherwise the join below would wait forever.
        FileDescriptor notify(::inotify_init1(IN_CLOEXEC));
        EXPECT_TRUE(notify);
        EXPECT_GE(::inotify_add_watch(notify.get(), path.c_str(), IN_ACCESS), 0);
        std::thread disturber([&] {
            alignas(inotify_event) char event[sizeof(inotify_event) + 256];
            if (::read(notify.get(), event, sizeof event) > 0) disturb();
        });
        // Chunks of 512 bytes stretch the read over many calls, 4096 of them for 2 MiB, which
        // leaves time for the disturbance to land.
        const Outcome outcome = read(name, maximum, 512).outcome;
        disturber.join();
        return outcome;
    }

    TempDirectory directory_;
    // Declared after directory_, because members are initialized in order and this one opens that
    // path.
    Folder folder_ = Folder::open(directory_.path());
};

TEST_F(DirectoryReaderTest, ReadsARegularFileWithinItsBoundInAnyChunkSize) {
    std::string bytes(50'000, 'x');
    // A 4096-byte chunk is not a multiple of the 26-letter pattern, so a repeated or misplaced
    // chunk would show in the comparison.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = char('a' + i % 26);
    writeFile(directory_ / "file", bytes);
    for (std::size_t chunk : {std::size_t(1), std::size_t(4096), kDirectoryReadChunkBytes}) {
        DirectoryFileRead result = read("file", std::int64_t(bytes.size()), chunk);
        EXPECT_EQ(result.outcome, Outcome::read);
        EXPECT_EQ(result.bytes, bytes);
    }
    // The limit is inclusive: 50,000 passes above, while 49,999 is refused.
    EXPECT_EQ(read("file", std::int64_t(bytes.size()) - 1).outcome, Outcome::notBoundedRegular);
}

TEST_F(DirectoryReaderTest, RefusesWhatIsNotAPlainEntryOfTheFolder) {
    writeFile(directory_ / "file", "bytes");
    std::filesystem::create_directory(directory_ / "sub");
    writeFile(directory_ / "sub" / "inner", "bytes");
    for (const char* name : {"", ".", "..", "sub/inner", "missing"}) {
        EXPECT_EQ(read(name, 100).outcome, Outcome::cannotOpen) << name;
    }
    // A folder can be opened by name, so it is turned down for its kind and not as cannotOpen.
    EXPECT_EQ(read("sub", 100).outcome, Outcome::notBoundedRegular);
}

// A file in /proc is regular and reports size 0, yet yields bytes: the byte count disagrees
// with the size seen when it was opened.
TEST_F(DirectoryReaderTest, AFileThatYieldsOtherThanItsSizeCountsAsChanged) {
    // /proc/self is itself a symbolic link, hence the opening that follows links.
    Folder proc = Folder::openFollowingLinks("/proc/self");
    EXPECT_EQ(readFileInDirectory(proc.fd(), "stat", 1 << 20).outcome, Outcome::changed);
}

TEST_F(DirectoryReaderTest, AModificationTimeMovedDuringTheReadCountsAsChanged) {
    const std::string bytes(2 << 20, 'z');
    writeFile(directory_ / "file", bytes);
    const std::filesystem::path path = directory_ / "file";
    bool sawChange = false;
    // The bytes stay the same, so one file serves all attempts; adding the attempt number gives
    // each retry a new time to set.
    for (int attempt = 0; attempt < 20 && !sawChange; ++attempt) {
        const Outcome outcome = readWhileDisturbing("file", 4 << 20, [&] {
            // Same bytes, new modification time.
            struct timespec times[2] = {{0, UTIME_OMIT}, {1'000'000'000 + attempt, 0}};
            ::utimensat(AT_FDCWD, path.c_str(), times, 0);
        });
        // A plain read means the change came too late, which calls for another attempt and is no
        // failure.
        ASSERT_TRUE(outcome == Outcome::read || outcome == Outcome::changed);
        sawChange = outcome == Outcome::changed;
    }
    EXPECT_TRUE(sawChange);
}

TEST_F(DirectoryReaderTest, AFileGrowingPastItsBoundWhileReadIsRefused) {
    const std::string bytes(2 << 20, 'g');
    const std::filesystem::path path = directory_ / "file";
    bool sawGrowth = false;
    for (int attempt = 0; attempt < 20 && !sawGrowth; ++attempt) {
        // Written anew each time, because the previous attempt left its appended bytes behind.
        writeFile(path, bytes);
        // The file starts 10 bytes under the limit and grows by 1 MiB, so a reader that meets the
        // new bytes must pass the limit.
        const Outcome outcome = readWhileDisturbing("file", std::int64_t(bytes.size()) + 10, [&] {
            std::ofstream(path, std::ios::binary | std::ios::app) << std::string(1 << 20, 'h');
        });
        ASSERT_TRUE(outcome == Outcome::read || outcome == Outcome::exceedsLimit ||
                    outcome == Outcome::changed);
        sawGrowth = outcome == Outcome::exceedsLimit;
    }
    EXPECT_TRUE(sawGrowth);
}

}  // namespace directory_reader_test
}  // namespace velto
