// A library on a file system whose times count whole seconds (a FAT or exFAT drive, ext4 made
// with 128-byte inodes, many network mounts): a copy written over the store in place in the same
// second as the repository's own last commit leaves the file's size and times as they were, and
// a twin of the same size and header counters leaves SQLite's page cache as it was. The next
// look reads the copy all the same, and the next change is built on it.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "core/ContextRepository.h"
#include "core/model/ContextState.h"
#include "platform/FileTimes.h"
#include "tests/support/OwnMounts.h"
#include "tests/support/RepositoryTesting.h"
#include "tests/support/WholeSecondTimesDrive.h"

namespace velto {
namespace whole_second_times_store_test {

using namespace velto::testing;

const Uuid kClassID = fixtures::uuid(1);

struct timespec modificationTimeOf(const std::filesystem::path& path) {
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0);
    return status.st_mtim;
}

// Waits for the start of the next second of the file times' clock, so that what follows has
// most of a second to run in it.
void waitForANewSecond() {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    std::this_thread::sleep_for(std::chrono::nanoseconds(1'000'000'000 - now.tv_nsec + 5'000'000));
}

// Where the drive's clock is this machine's, and where it runs 2.5 s behind (a network server's
// clock): times are judged on the drive's own clock, which the local one does not stand in for.
class WholeSecondTimesStoreTest : public ::testing::TestWithParam<std::int64_t> {
  protected:
    void TearDown() override { runLocalClockAheadForTesting(0); }
};

TEST_P(WholeSecondTimesStoreTest, ATwinWrittenInTheSecondOfTheLastCommitIsReadAndBuiltOn) {
    if (!insideOwnMounts()) return runInsideOwnMounts();
    TempDirectory temp;
    WholeSecondTimesDrive drive(temp / "drive");
    if (!drive.mounted()) GTEST_SKIP() << drive.whyNot();
    runLocalClockAheadForTesting(GetParam());
    const std::filesystem::path root = temp / "drive" / "library";
    const std::filesystem::path store = root / "Library.store";
    ContextRepository repository(root);
    repository.update([](ContextState& state) {
        state.classes.push_back(fixtures::enrollment(kClassID));
        state.classes.front().title = "Calculus LLLL";
    });

    // The commit and the twin in one second, as the test checks; a slow machine may need a
    // second try.
    bool inOneSecond = false;
    for (int attempt = 0; attempt < 5 && !inOneSecond; ++attempt) {
        waitForANewSecond();
        repository.update([&](ContextState& state) {
            state.classes.front().courseCode = Text("MATH " + std::to_string(attempt));
        });
        const struct timespec committed = modificationTimeOf(store);
        writeStoreNow(root, sameSizeTwin(readFile(store), "Calculus LLLL", "Calculus XXXX"),
                      StoreWrite::sameSizeRewrite);
        const struct timespec written = modificationTimeOf(store);
        inOneSecond = written.tv_sec == committed.tv_sec && written.tv_nsec == committed.tv_nsec;
        if (!inOneSecond) {
            writeStoreNow(root, sameSizeTwin(readFile(store), "Calculus XXXX", "Calculus LLLL"),
                          StoreWrite::sameSizeRewrite);
            repository.refresh();
        }
    }
    ASSERT_TRUE(inOneSecond) << "the commit and the twin never fell in one second";

    repository.refresh();
    EXPECT_EQ(repository.state().classes.front().title.str(), "Calculus XXXX")
        << "the refresh kept what the repository wrote";
    repository.update([](ContextState& state) { state.classes.front().credits = 5; });
    const ContextState found = ContextRepository(root).state();
    EXPECT_EQ(found.classes.front().title.str(), "Calculus XXXX") << "the twin was written over";
    EXPECT_EQ(found.classes.front().credits, 5);
    EXPECT_EQ(repository.state(), found);
}

INSTANTIATE_TEST_SUITE_P(DriveClock, WholeSecondTimesStoreTest,
                         ::testing::Values(std::int64_t(0), std::int64_t(2'500'000'000)),
                         [](const auto& info) {
                             return info.param == 0 ? std::string("SameAsThisMachines")
                                                    : std::string("TwoAndAHalfSecondsBehind");
                         });

}  // namespace whole_second_times_store_test
}  // namespace velto
