#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Instant.h"

namespace velto {

// The instant `days` calendar days after `instant` (before it, for a negative count) in the
// user's current calendar and time zone: the same wall-clock time on that day, so a step
// across a daylight-saving change is 23 or 25 hours long. None when the calendar cannot
// compute it.
std::optional<Instant> addingCalendarDays(Instant instant, int days);

// A year, month and day of the proleptic Gregorian calendar (the Gregorian rules carried back
// before 1582, so every date of a library document names one day).
struct CalendarDay {
    std::int64_t year = 0;
    std::int64_t month = 0;
    std::int64_t day = 0;
    bool operator==(const CalendarDay&) const = default;
};

// The first instant of the day in the system's current time zone, read anew on every call: its
// midnight, or the first minute after it where a daylight-saving change skipped midnight. None
// when the calendar cannot place the day.
std::optional<Instant> startOfCalendarDay(CalendarDay day);

// The day the instant falls on in the system's current time zone. None when the calendar cannot
// place the instant (not finite, or beyond its range).
std::optional<CalendarDay> calendarDayOf(Instant instant);

// A reading of a zone's clocks: a proleptic Gregorian day, hour (0-23), minute and the
// seconds within the minute (with their fraction).
struct WallClockTime {
    std::int64_t year = 0;
    std::int64_t month = 0;
    std::int64_t day = 0;
    std::int64_t hour = 0;
    std::int64_t minute = 0;
    double second = 0;
    bool operator==(const WallClockTime&) const = default;
};

// What the clocks of the named zone read at the instant (the system's current zone when the
// database does not know the name). None when the calendar cannot place the instant.
std::optional<WallClockTime> wallClockTimeOf(Instant instant, std::string_view zoneIdentifier);

// The instant at which the clocks of the named zone (the system's current zone when the
// database does not know the name) first read `time` or later. A reading the zone skipped
// (a daylight-saving gap) gives the first instant after the gap; a reading the zone passed
// twice (when clocks are set back) gives the earlier instant. None when the calendar cannot
// place the reading.
std::optional<Instant> instantOfWallClockTime(const WallClockTime& time,
                                              std::string_view zoneIdentifier);

// The instant as the locale's medium date and short time ("Mar 5, 2026, 2:30 PM" in en_US),
// shown in the named zone, or in the system's current zone when the database does not know
// the name. An empty locale identifier means the user's locale.
std::string formatMediumDateShortTime(Instant instant, std::string_view zoneIdentifier,
                                      std::string_view localeIdentifier = {});

// The date styles of the app's labels, in the locale's own order and words (en_US shown):
// numeric "3/5/2026", abbreviated "Mar 5, 2026", medium the locale's medium style (the same
// in en_US); omitted leaves the date out.
enum class DateLabelStyle { omitted, numeric, abbreviated, medium };
// The time of day: shortened "2:30 PM" (hours and minutes), or omitted.
enum class TimeLabelStyle { omitted, shortened };

// The instant as a date label of those styles, shown in the named zone (the system's current
// zone when the name is empty or the database does not know it) and the locale (the user's
// when empty). Both styles omitted give the empty text.
std::string formatDateLabel(Instant instant, DateLabelStyle date, TimeLabelStyle time,
                            std::string_view zoneIdentifier = {},
                            std::string_view localeIdentifier = {});

}  // namespace velto
