#pragma once

#include <optional>

#include "platform/Instant.h"

namespace velto {

// The instant `days` calendar days after `instant` (before it, for a negative count) in the
// user's current calendar and time zone: the same wall-clock time on that day, so a step
// across a daylight-saving change is 23 or 25 hours long. None when the calendar cannot
// compute it.
std::optional<Instant> addingCalendarDays(Instant instant, int days);

}  // namespace velto
