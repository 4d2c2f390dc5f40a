/*
 * Checks which zone names count as known, which zone the host is said to be in, and how an instant
 * is written as a minute stamp. TZ is set through ScopedEnvironment in the tests that depend on
 * it.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/Iso8601.h"
#include "platform/TimeZones.h"
#include "tests/support/ScopedEnvironment.h"

namespace velto {
namespace time_zones_test {

TEST(TimeZones, ZonesOfTheDatabaseAndTheirAliasesAreKnown) {
    for (const char* zone : {"America/Los_Angeles", "Europe/Berlin", "Asia/Kolkata", "UTC",
                             "Etc/GMT+5", "US/Pacific", "GMT"}) {
        EXPECT_TRUE(isKnownTimeZone(zone)) << zone;
    }
}

TEST(TimeZones, AnythingElseIsUnknown) {
    // Several of these are near misses: wrong case, a trailing space, an offset in place of a
    // name.
    for (const char* zone : {"", "Etc/Unknown", "Mars/Olympus_Mons", "america/los_angeles",
                             "GMT+05:00", "America/Los_Angeles ", "PST8PDT/extra"}) {
        EXPECT_FALSE(isKnownTimeZone(zone)) << '"' << zone << '"';
    }
    // The length of 5 keeps the zero byte and the x; cut at the zero byte, this would be the known
    // name "UTC".
    EXPECT_FALSE(isKnownTimeZone(std::string("UTC\0x", 5)));
    EXPECT_FALSE(isKnownTimeZone(std::string(100'000, 'A')));
}

TEST(TimeZones, TheCurrentZoneIsTheHostsWhenTheDatabaseKnowsIt) {
    {
        testing::ScopedEnvironment zone("TZ", "America/Los_Angeles");
        EXPECT_EQ(currentTimeZoneIdentifier(), "America/Los_Angeles");
    }
    {
        testing::ScopedEnvironment zone("TZ", "Europe/Berlin");
        EXPECT_EQ(currentTimeZoneIdentifier(), "Europe/Berlin");
    }
    // ICU hands this name back unchanged; it names no zone.
    testing::ScopedEnvironment zone("TZ", "Nonsense/Zone");
    EXPECT_EQ(currentTimeZoneIdentifier(), "UTC");
}

TEST(TimeZones, MinuteStampsAreTheZonesWallClock) {
    Instant instant = *parseInternetDateTime("2026-09-28T21:05:59Z");
    // 21:05:59 UTC is 14:05 in Los Angeles, seven hours behind, and 02:35 the next day in Kolkata,
    // five and a half ahead. Seconds are dropped, not rounded.
    EXPECT_EQ(formatMinuteStamp(instant, "America/Los_Angeles"), "2026-09-28_1405");
    EXPECT_EQ(formatMinuteStamp(instant, "Asia/Kolkata"), "2026-09-29_0235");
    EXPECT_EQ(formatMinuteStamp(instant, "UTC"), "2026-09-28_2105");
    // An unknown zone falls back to UTC.
    EXPECT_EQ(formatMinuteStamp(instant, "Nonsense/Zone"), "2026-09-28_2105");
    // Winter time in California, and a leap day.
    EXPECT_EQ(
        formatMinuteStamp(*parseInternetDateTime("2028-02-29T08:00:00Z"), "America/Los_Angeles"),
        "2028-02-29_0000");
}

}  // namespace time_zones_test
}  // namespace velto
