// Readings of a named zone's clocks and the instants they stand for, including the readings a
// daylight-saving change skips or repeats.

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "platform/Calendar.h"
#include "tests/support/ScopedEnvironment.h"

namespace velto {
namespace wall_clock_time_test {

Instant unix(double seconds) {
    return Instant::fromUnixSeconds(seconds);
}

TEST(WallClockTimeTest, ReadingsOfANamedZoneBecomeTheFirstInstantShowingThem) {
    struct Case {
        const char* what;
        const char* zone;
        WallClockTime reading;
        double unixSeconds;
    };
    const Case cases[] = {
        {"a plain evening", "Asia/Tokyo", {2026, 3, 14, 23, 59, 0}, 1773500340},
        {"the same reading elsewhere", "UTC", {2026, 3, 14, 23, 59, 0}, 1773532740},
        // New York skipped 02:00-02:59 on 8 March 2026: 02:30 becomes 03:00 EDT.
        {"a skipped reading", "America/New_York", {2026, 3, 8, 2, 30, 0}, 1772953200},
        // 01:30 happened twice on 1 November 2026, first in EDT (05:30 UTC), then in EST.
        {"a repeated reading", "America/New_York", {2026, 11, 1, 1, 30, 0}, 1793511000},
        {"seconds are carried", "UTC", {2026, 3, 14, 23, 59, 59.25}, 1773532799.25},
    };
    // The system's zone plays no part once the zone is known.
    for (const char* system : {"America/Los_Angeles", "Asia/Kolkata"}) {
        testing::ScopedEnvironment zone("TZ", std::string(system));
        for (const Case& c : cases) {
            std::optional<Instant> instant = instantOfWallClockTime(c.reading, c.zone);
            ASSERT_TRUE(instant) << c.what;
            EXPECT_EQ(instant->unixSeconds(), c.unixSeconds) << c.what << " under " << system;
        }
    }
}

TEST(WallClockTimeTest, InstantsReadBackAsTheZonesClocksShowThem) {
    testing::ScopedEnvironment zone("TZ", std::string("America/Los_Angeles"));
    EXPECT_EQ(wallClockTimeOf(unix(1773500340), "Asia/Tokyo"),
              (WallClockTime{2026, 3, 14, 23, 59, 0}));
    EXPECT_EQ(wallClockTimeOf(unix(1772953200), "America/New_York"),
              (WallClockTime{2026, 3, 8, 3, 0, 0}));
    // Both passes through the repeated hour read 01:30; the reading stands for the first.
    EXPECT_EQ(wallClockTimeOf(unix(1793511000), "America/New_York"),
              (WallClockTime{2026, 11, 1, 1, 30, 0}));
    EXPECT_EQ(wallClockTimeOf(unix(1793514600), "America/New_York"),
              (WallClockTime{2026, 11, 1, 1, 30, 0}));
    EXPECT_EQ(wallClockTimeOf(unix(-62135596800.5), "UTC"),
              (WallClockTime{0, 12, 31, 23, 59, 59.5}))
        << "the second before year 1, on the proleptic calendar";

    // Every minute of a day with a change, and a few instants with seconds, come back.
    for (double seconds = 1772924400; seconds < 1773010800; seconds += 60 * 7 + 0.5) {
        std::optional<WallClockTime> reading = wallClockTimeOf(unix(seconds), "America/New_York");
        ASSERT_TRUE(reading);
        EXPECT_EQ(instantOfWallClockTime(*reading, "America/New_York")->unixSeconds(), seconds);
    }
}

TEST(WallClockTimeTest, AnUnknownZoneReadsTheSystemClockAndUnplaceableValuesGiveNothing) {
    testing::ScopedEnvironment zone("TZ", std::string("Asia/Tokyo"));
    for (const char* unknown : {"Mars/Base", "America/New_York ", ""}) {
        EXPECT_EQ(instantOfWallClockTime({2026, 3, 14, 23, 59, 0}, unknown)->unixSeconds(),
                  1773500340)
            << unknown;
        EXPECT_EQ(wallClockTimeOf(unix(1773500340), unknown)->hour, 23) << unknown;
    }
    EXPECT_FALSE(wallClockTimeOf(Instant{std::numeric_limits<double>::infinity()}, "UTC"));
    EXPECT_FALSE(instantOfWallClockTime({5'000'000'000, 1, 1, 0, 0, 0}, "UTC"));
    EXPECT_FALSE(instantOfWallClockTime(
        {2026, 1, 1, 0, 0, std::numeric_limits<double>::quiet_NaN()}, "UTC"));
}

}  // namespace wall_clock_time_test
}  // namespace velto
