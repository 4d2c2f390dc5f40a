/*
 * Converts between stored year-month-day values and instants through the platform calendar, and
 * formats a deadline as one line; both conversions replace an empty calendar result with a fixed
 * value, so callers see no failure.
 */
#include "Velto_Desktop/model/CalendarBridges.h"

#include <cstdio>
#include <optional>

#include "Velto_Desktop/model/DisplayText.h"
#include "platform/Calendar.h"

namespace velto {

namespace {

// 0001-01-01 00:00:00 UTC, where a picker goes when a day has no place on the calendar.
constexpr Instant kDistantPast{-63113904000.0};

}  // namespace

Instant date(const LocalDate& day) {
    std::optional<Instant> start = startOfCalendarDay({day.year, day.month, day.day});
    return start ? *start : kDistantPast;
}

LocalDate localDate(Instant instant) {
    std::optional<CalendarDay> day = calendarDayOf(instant);
    // This fallback is itself a valid day, so a caller cannot tell it from a real 2000-01-01.
    if (!day) return {2000, 1, 1};
    return {day->year, day->month, day->day};
}

QString label(const AcademicDeadline& deadline) {
    if (const auto* timed = std::get_if<AcademicDeadline::Timed>(&deadline.value)) {
        return qt(formatMediumDateShortTime(timed->instant, timed->timeZoneID)) +
               QStringLiteral(" · ") + qt(timed->timeZoneID);
    }
    const LocalDate& day = std::get<AcademicDeadline::DateOnly>(deadline.value).date;
    // Three 64-bit numbers of at most 20 characters, two hyphens, the 13-byte UTF-8 suffix and the
    // terminator need 76 bytes, so nothing is cut.
    char text[96];
    std::snprintf(text, sizeof text, "%04lld-%02lld-%02lld · date only",
                  static_cast<long long>(day.year), static_cast<long long>(day.month),
                  static_cast<long long>(day.day));
    return QString::fromUtf8(text);
}

}  // namespace velto
