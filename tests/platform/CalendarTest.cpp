#include <gtest/gtest.h>

#include <cmath>

#include "platform/Calendar.h"

namespace velto {
namespace calendar_test {

TEST(CalendarTest, AddsCalendarDaysKeepingTheTimeOfDay) {
    const Instant noon = Instant::fromUnixSeconds(1'772'452'800);  // 2026-03-02 12:00 UTC
    std::optional<Instant> weekBefore = addingCalendarDays(noon, -7);
    ASSERT_TRUE(weekBefore);
    // Seven days of 24 hours, give or take one daylight-saving hour in the user's zone.
    double hours = (noon.secondsSinceReferenceDate - weekBefore->secondsSinceReferenceDate) / 3600;
    EXPECT_LE(std::abs(hours - 168), 1.0);
    EXPECT_EQ(addingCalendarDays(*weekBefore, 7), noon);
    EXPECT_EQ(addingCalendarDays(noon, 0), noon);
}

}  // namespace calendar_test
}  // namespace velto
