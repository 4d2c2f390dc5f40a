// The bridges between the library's calendar days and picker instants, read in the system's
// current zone (set through TZ), and the one-line label of a deadline.

#include <gtest/gtest.h>

#include <string>

#include "Velto_Desktop/model/CalendarBridges.h"
#include "platform/Calendar.h"
#include "tests/support/ScopedEnvironment.h"

namespace velto {
namespace calendar_bridges_test {

// Gives the instant of a wall-clock time in UTC. The day start is read while TZ is UTC, and the
// inner block ends before the return so that the caller's own zone is in force again. UTC has no
// clock changes, so hours and minutes can be added as plain seconds: 19:30 is 70,200 seconds after
// the day start.
Instant utc(int year, int month, int day, int hour, int minute) {
    std::optional<Instant> start;
    {
        testing::ScopedEnvironment zone("TZ", std::string("UTC"));
        start = startOfCalendarDay({year, month, day});
    }
    return {start->secondsSinceReferenceDate + hour * 3600.0 + minute * 60.0};
}

TEST(CalendarBridgesTest, EveryDayRoundTripsInEveryZoneFromItsFirstInstant) {
    // Sao Paulo skipped the midnight of 2018-11-04: that day began at 01:00 local time.
    const char* zones[] = {"America/Los_Angeles", "Asia/Tokyo", "America/Sao_Paulo", "UTC"};
    // The days cover both ends of the four-digit years, a leap day, the skipped midnight and
    // 1582-10-10, which falls in the gap of the historical switch to the Gregorian calendar and
    // still has to round-trip.
    const LocalDate days[] = {{1, 1, 1},    {987, 6, 15},  {1582, 10, 10}, {2018, 11, 4},
                              {2026, 3, 5}, {2024, 2, 29}, {9999, 12, 31}};
    for (const char* zoneName : zones) {
        testing::ScopedEnvironment zone("TZ", std::string(zoneName));
        for (const LocalDate& day : days) {
            const Instant start = date(day);
            EXPECT_EQ(localDate(start), day) << zoneName << " " << day.year;
            // For 1 January of year 1 the expected side asks for day 0, so date() must carry an
            // out-of-range day into the previous month and year.
            EXPECT_EQ(localDate({start.secondsSinceReferenceDate - 1}),
                      localDate(date({day.year, day.month, day.day - 1})))
                << "the second before belongs to the day before: " << zoneName << " " << day.year;
        }
    }
    testing::ScopedEnvironment zone("TZ", std::string("America/Sao_Paulo"));
    EXPECT_EQ(date({2018, 11, 4}).secondsSinceReferenceDate,
              utc(2018, 11, 4, 3, 0).secondsSinceReferenceDate)
        << "01:00 at UTC-2, the first instant the day had";
}

TEST(CalendarBridgesTest, JustAfterLocalMidnightIsTheNewDayWhileUtcIsStillOnTheOldOne) {
    testing::ScopedEnvironment zone("TZ", std::string("Asia/Tokyo"));
    // 2026-03-04 15:01 UTC is 2026-03-05 00:01 in Tokyo.
    EXPECT_EQ(localDate(utc(2026, 3, 4, 15, 1)), (LocalDate{2026, 3, 5}));
    // One minute before midnight in Tokyo (23:59) is still the old day, which pins the change of
    // day between the two instants.
    EXPECT_EQ(localDate(utc(2026, 3, 4, 14, 59)), (LocalDate{2026, 3, 4}));
}

TEST(CalendarBridgesTest, DaysTheCalendarCannotPlaceFallBack) {
    testing::ScopedEnvironment zone("TZ", std::string("UTC"));
    // The two directions fall back differently: a year that cannot be placed becomes the start of
    // year 1, while an instant that is not a number becomes 2000-01-01.
    EXPECT_EQ(localDate(date({5'000'000'000, 1, 1})), (LocalDate{1, 1, 1}))
        << "the start of year 1";
    EXPECT_EQ(localDate({std::numeric_limits<double>::quiet_NaN()}), (LocalDate{2000, 1, 1}));
}

TEST(CalendarBridgesTest, DateOnlyDeadlinesShowTheDayWithFourDigitYears) {
    EXPECT_EQ(label(AcademicDeadline::dateOnly({2026, 3, 5})).toStdString(),
              "2026-03-05 · date only");
    EXPECT_EQ(label(AcademicDeadline::dateOnly({987, 1, 9})).toStdString(),
              "0987-01-09 · date only");
}

TEST(CalendarBridgesTest, TimedDeadlinesShowTheWallClockOfTheirOwnZone) {
    // 19:30 UTC is 14:30 in New York on 5 March 2026 (standard time).
    const AcademicDeadline deadline =
        AcademicDeadline::timed(utc(2026, 3, 5, 19, 30), "America/New_York");
    // The same deadline is labelled under two system zones. A label read in the system zone would
    // differ, since 19:30 UTC is 04:30 the next day in Tokyo and 11:30 in Los Angeles.
    std::string inTokyo, inLosAngeles;
    {
        testing::ScopedEnvironment zone("TZ", std::string("Asia/Tokyo"));
        inTokyo = label(deadline).toStdString();
    }
    {
        testing::ScopedEnvironment zone("TZ", std::string("America/Los_Angeles"));
        inLosAngeles = label(deadline).toStdString();
    }
    EXPECT_EQ(inTokyo, inLosAngeles);
    // The locale may choose a 12-hour or a 24-hour clock, so both forms pass. The space before
    // 2:30 keeps 12:30 from matching.
    EXPECT_TRUE(inTokyo.find(" 2:30") != std::string::npos ||
                inTokyo.find("14:30") != std::string::npos)
        << inTokyo;
    EXPECT_TRUE(inTokyo.ends_with(" · America/New_York")) << inTokyo;
}

TEST(CalendarBridgesTest, AnUnknownZoneIsShownInTheSystemZoneAndStillNamed) {
    testing::ScopedEnvironment zone("TZ", std::string("Asia/Tokyo"));
    const Instant instant = utc(2026, 3, 5, 19, 30);
    // The expected text comes from the same formatter with the system zone named outright, so the
    // check does not depend on the locale's date format.
    EXPECT_EQ(label(AcademicDeadline::timed(instant, "Mars/Base")).toStdString(),
              formatMediumDateShortTime(instant, "Asia/Tokyo") + " · Mars/Base");
}

}  // namespace calendar_bridges_test
}  // namespace velto
