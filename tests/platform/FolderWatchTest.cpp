// The change notices of one folder: every kind of change to an entry is named, reads are not,
// and a watch that can no longer be trusted says so.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/FolderWatch.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDirectory.h"

namespace velto {
namespace folder_watch_test {

void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

bool names(const FolderWatch::Changes& changes, const std::string& name) {
    return std::find(changes.names.begin(), changes.names.end(), name) != changes.names.end();
}

class FolderWatchTest : public ::testing::Test {
  protected:
    void SetUp() override {
        writeFile(temp / "present", "bytes");
        watch = FolderWatch::start(folder);
        ASSERT_TRUE(watch) << "no watch on " << temp.path();
    }

    testing::TempDirectory temp{"velto-folder-watch"};
    Folder folder = Folder::open(temp.path());
    std::optional<FolderWatch> watch;
};

TEST_F(FolderWatchTest, EveryKindOfChangeNamesItsEntry) {
    const std::filesystem::path present = temp / "present";
    struct Case {
        const char* what;
        std::string name;
        std::function<void()> change;
    };
    const std::vector<Case> cases = {
        {"a write in place", "present",
         [&] {
             const int fd = ::open(present.c_str(), O_WRONLY);
             ASSERT_EQ(::pwrite(fd, "B", 1, 0), 1);
             ::close(fd);
         }},
        {"times set back", "present",
         [&] {
             struct timespec times[2] = {{0, UTIME_OMIT}, {1'000'000, 0}};
             ASSERT_EQ(::utimensat(AT_FDCWD, present.c_str(), times, 0), 0);
         }},
        {"a mode change", "present", [&] { ASSERT_EQ(::chmod(present.c_str(), 0600), 0); }},
        {"a new file", "created", [&] { writeFile(temp / "created", "new"); }},
        {"a removal", "created", [&] { std::filesystem::remove(temp / "created"); }},
        {"a file renamed in over another", "present",
         [&] {
             writeFile(temp.path().parent_path() / (temp.path().filename().string() + ".in"),
                       "other");
             std::filesystem::rename(
                 temp.path().parent_path() / (temp.path().filename().string() + ".in"), present);
         }},
        {"a file renamed out", "present",
         [&] {
             std::filesystem::rename(
                 present, temp.path().parent_path() / (temp.path().filename().string() + ".out"));
             std::filesystem::remove(temp.path().parent_path() /
                                     (temp.path().filename().string() + ".out"));
         }},
    };
    for (const Case& c : cases) {
        c.change();
        const FolderWatch::Changes changes = watch->drain();
        EXPECT_TRUE(changes.complete) << c.what;
        EXPECT_TRUE(names(changes, c.name)) << c.what;
    }
    EXPECT_TRUE(watch->drain().names.empty());
}

TEST_F(FolderWatchTest, ReadingGivesNoNotice) {
    std::ifstream input(temp / "present", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(input)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes, "bytes");
    struct stat status {};
    ASSERT_EQ(::stat((temp / "present").c_str(), &status), 0);
    const FolderWatch::Changes changes = watch->drain();
    EXPECT_TRUE(changes.complete);
    EXPECT_TRUE(changes.names.empty());
}

TEST_F(FolderWatchTest, TheWatchCoversOnlyItsOwnFolder) {
    struct stat own {};
    ASSERT_EQ(::fstat(folder.fd(), &own), 0);
    EXPECT_TRUE(watch->covers(own));

    // Another folder moved in at the same path is not the watched one.
    std::filesystem::create_directory(temp / "other");
    struct stat other {};
    ASSERT_EQ(::stat((temp / "other").c_str(), &other), 0);
    EXPECT_FALSE(watch->covers(other));
}

TEST_F(FolderWatchTest, RemovingTheFolderEndsTheWatch) {
    std::filesystem::create_directory(temp / "watched");
    std::optional<FolderWatch> innerWatch = FolderWatch::start(folder.openFolder("watched"));
    ASSERT_TRUE(innerWatch);
    std::filesystem::remove(temp / "watched");
    const FolderWatch::Changes changes = innerWatch->drain();
    EXPECT_FALSE(changes.complete);
    EXPECT_FALSE(innerWatch->active());
    EXPECT_FALSE(innerWatch->drain().complete);
}

// A child made by fork() shares the queue: were it to read, its parent would never learn of
// the change. In the child the watch is ended and reads nothing.
TEST_F(FolderWatchTest, AForkedChildLeavesTheNoticesToItsParent) {
    writeFile(temp / "present", "changed");
    testing::ChildProcess child = testing::ChildProcess::fork([&](int) {
        const FolderWatch::Changes changes = watch->drain();
        return !watch->active() && !changes.complete && changes.names.empty() ? 0 : 1;
    });
    EXPECT_EQ(child.exitCode(), 0);
    EXPECT_TRUE(watch->active());
    EXPECT_TRUE(names(watch->drain(), "present"));
}

TEST_F(FolderWatchTest, LostNoticesMakeTheChangesIncomplete) {
    std::ifstream limitFile("/proc/sys/fs/inotify/max_queued_events");
    std::size_t limit = 0;
    limitFile >> limit;
    if (limit == 0 || limit > 100'000) GTEST_SKIP() << "queue limit " << limit;
    // Each attribute change is one notice (two files take turns, since the kernel folds a
    // notice into an identical one before it); a few more than the queue holds overflow it.
    writeFile(temp / "second", "bytes");
    const std::filesystem::path files[] = {temp / "present", temp / "second"};
    for (std::size_t i = 0; i < limit + 8; ++i) {
        ASSERT_EQ(::chmod(files[i % 2].c_str(), 0600), 0);
    }
    const FolderWatch::Changes changes = watch->drain();
    EXPECT_FALSE(changes.complete);
    // The watch goes on after an overflow.
    EXPECT_TRUE(watch->active());
    writeFile(temp / "later", "x");
    const FolderWatch::Changes later = watch->drain();
    EXPECT_TRUE(later.complete);
    EXPECT_TRUE(names(later, "later"));
}

TEST(FolderWatch, AFileSystemThatChangesWithoutNoticesIsNotWatched) {
    // /proc changes all the time and reports none of it.
    EXPECT_FALSE(FolderWatch::start(Folder::open("/proc")));
}

}  // namespace folder_watch_test
}  // namespace velto
