// When a file's times are sure to show its next write: the step its file system cuts them to,
// judged from the times themselves, and the wait from now until the clock has passed them by it.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <thread>

#include "platform/FileTimes.h"
#include "tests/support/FileTesting.h"
#include "tests/support/TempDirectory.h"

namespace velto {
namespace file_times_test {

constexpr std::int64_t kSecond = 1'000'000'000;

FileIdentity withTimes(std::int64_t modification, std::int64_t change) {
    return {.modificationNanoseconds = modification, .changeNanoseconds = change};
}

TEST(FileTimesTest, TheStepIsTheCoarsestOneBothTimesFit) {
    struct Case {
        const char* fileSystem;
        FileIdentity file;
        std::int64_t step;
    };
    const Case cases[] = {
        {"nanoseconds",
         withTimes(1'700'000'000 * kSecond + 123'456'789, 1'700'000'000 * kSecond + 5), 1},
        {"microseconds",
         withTimes(1'700'000'000 * kSecond + 123'456'000, 1'700'000'000 * kSecond + 7'000), 1'000},
        {"exFAT's hundredths",
         withTimes(1'700'000'000 * kSecond + 120'000'000, 1'700'000'001 * kSecond + 30'000'000),
         10'000'000},
        // FAT's two seconds, and any file system of whole seconds, which cannot be told apart.
        {"whole seconds", withTimes(1'700'000'000 * kSecond, 1'700'000'001 * kSecond), 2 * kSecond},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fileSystem);
        EXPECT_EQ(timeStepOf(c.file), c.step);
    }
}

TEST(FileTimesTest, TimesSettleAStepAfterTheLaterOfThem) {
    const std::int64_t written = 1'700'000'000 * kSecond;
    // Whole seconds: a write in the same second or the next leaves the times as they were.
    const FileIdentity coarse = withTimes(written - 5 * kSecond, written);
    EXPECT_EQ(nanosecondsUntilTimesSettle(coarse, written), 2 * kSecond);
    EXPECT_EQ(nanosecondsUntilTimesSettle(coarse, written + kSecond + 1), kSecond - 1);
    EXPECT_EQ(nanosecondsUntilTimesSettle(coarse, written + 2 * kSecond), 0);
    // Fine times: once the clock has moved past them at all. A modification time set ahead of
    // the clock keeps them unsettled until the clock passes it.
    const FileIdentity fine = withTimes(written + 17, written + 3);
    EXPECT_EQ(nanosecondsUntilTimesSettle(fine, written + 17), 1);
    EXPECT_EQ(nanosecondsUntilTimesSettle(fine, written + 18), 0);
}

// The clock is the one the file system stamps with: a file just written settles within a few of
// its ticks.
TEST(FileTimesTest, AFileJustWrittenSettlesWithinAFewTicks) {
    testing::TempDirectory temp;
    const std::filesystem::path path = temp / "file";
    testing::writeFile(path, "bytes");
    struct stat status {};
    ASSERT_EQ(::lstat(path.c_str(), &status), 0);
    const FileIdentity written = FileIdentity::of(status);
    const std::int64_t wait = nanosecondsUntilTimesSettle(written, fileTimesClockNow());
    if (timeStepOf(written) >= kSecond) GTEST_SKIP() << "this file system keeps whole seconds";
    EXPECT_LT(wait, kSecond / 10);
    std::this_thread::sleep_for(std::chrono::nanoseconds(wait) + std::chrono::milliseconds(20));
    EXPECT_EQ(nanosecondsUntilTimesSettle(written, fileTimesClockNow()), 0);
}

}  // namespace file_times_test
}  // namespace velto
