#include "platform/Calendar.h"

#include <unicode/calendar.h>

#include <cmath>
#include <memory>

namespace velto {

std::optional<Instant> addingCalendarDays(Instant instant, int days) {
    UErrorCode status = U_ZERO_ERROR;
    // The default calendar of the default locale, in the default (host) time zone.
    std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(status));
    if (U_FAILURE(status) || !calendar) return std::nullopt;
    calendar->setTime(instant.unixSeconds() * 1000.0, status);
    calendar->add(UCAL_DATE, days, status);
    UDate moved = calendar->getTime(status);
    if (U_FAILURE(status) || !std::isfinite(moved)) return std::nullopt;
    return Instant::fromUnixSeconds(moved / 1000.0);
}

}  // namespace velto
