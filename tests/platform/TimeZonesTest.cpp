#include <gtest/gtest.h>

#include <string>

#include "platform/TimeZones.h"

namespace velto {
namespace {

TEST(TimeZones, ZonesOfTheDatabaseAndTheirAliasesAreKnown) {
    for (const char* zone : {"America/Los_Angeles", "Europe/Berlin", "Asia/Kolkata", "UTC",
                             "Etc/GMT+5", "US/Pacific", "GMT"}) {
        EXPECT_TRUE(isKnownTimeZone(zone)) << zone;
    }
}

TEST(TimeZones, AnythingElseIsUnknown) {
    for (const char* zone : {"", "Etc/Unknown", "Mars/Olympus_Mons", "america/los_angeles",
                             "GMT+05:00", "America/Los_Angeles ", "PST8PDT/extra"}) {
        EXPECT_FALSE(isKnownTimeZone(zone)) << '"' << zone << '"';
    }
    EXPECT_FALSE(isKnownTimeZone(std::string("UTC\0x", 5)));
    EXPECT_FALSE(isKnownTimeZone(std::string(100'000, 'A')));
}

}  // namespace
}  // namespace velto
