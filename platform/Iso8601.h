#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/Instant.h"

namespace velto {

// Internet date-times (the ISO 8601 profile of RFC 3339): "2025-09-30T17:05:00Z" or
// "2025-09-30T17:05:00.250-07:00". Pure proleptic-Gregorian arithmetic on the text alone:
// the machine's time zone and calendar settings never enter.
//
// Accepted form: four-digit year, two-digit month, day, hour, minute and second, an upper-case
// "T" between date and time, and a time-zone designator that is "Z" or a sign with two-digit
// hours and minutes ("+05:30"). Every field must lie in its calendar range (month 1-12, the
// month's real day count with leap years, hour 0-23, minute and second 0-59, offset up to
// 23:59); anything else is refused rather than rolled over.

enum class FractionalSeconds {
    required,   // "ss.f..." with one or more digits after the point
    forbidden,  // "ss" alone
};

// The instant the text names, or none when it is not an internet date-time of that kind.
std::optional<Instant> parseInternetDateTime(std::string_view text, FractionalSeconds fraction);

// Either kind: with fractional seconds first, then without.
std::optional<Instant> parseInternetDateTime(std::string_view text);

// The UTC form with "Z"; with `fractionDigits` > 0 (at most 9) that many digits of the
// second's fraction, rounded to the nearest. Years outside 0000-9999 cannot be written and
// throw std::out_of_range.
std::string formatInternetDateTime(Instant instant, int fractionDigits = 0);

// The UTC form that parseInternetDateTime() reads back as exactly `instant`: without a
// fraction for a whole second, else with the fewest fraction digits that do (an instant finer
// than that is written to the nearest nanosecond). Throws as above.
std::string formatInternetDateTimeExactly(Instant instant);

}  // namespace velto
