#pragma once

#include <QString>

#include "core/model/Dates.h"
#include "platform/Instant.h"

namespace velto {

// The conversions between the library's calendar days and the instants a date picker shows.
// Both always read the system's current calendar and time zone, never a term's or a
// deadline's zone: a date picked in an editor is the calendar day the student saw on screen.

// The start of the day in the current zone (the first instant after midnight where a
// daylight-saving change skipped it). A day the calendar cannot place gives the start of year 1.
Instant date(const LocalDate& day);

// The calendar day of the instant in the current zone; an instant the calendar cannot place
// gives 2000-01-01.
LocalDate localDate(Instant instant);

// The one-line text of a deadline: a timed one as the locale's medium date and short time in
// the deadline's own zone (the current zone when the name is unknown), then " · " and the
// zone's name; a date-only one as "2026-03-05 · date only".
QString label(const AcademicDeadline& deadline);

}  // namespace velto
