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

// The instant as the locale's medium date and short time ("Mar 5, 2026, 2:30 PM" in en_US),
// shown in the named zone, or in the system's current zone when the database does not know
// the name. An empty locale identifier means the user's locale.
std::string formatMediumDateShortTime(Instant instant, std::string_view zoneIdentifier,
                                      std::string_view localeIdentifier = {});

}  // namespace velto
