#pragma once

#include <string>
#include <string_view>

#include "platform/Instant.h"

namespace velto {

// True when the identifier names a zone of the time-zone database ("America/Los_Angeles",
// or an alias such as "US/Pacific" or "UTC"). Empty text, unknown names, ICU's placeholder
// "Etc/Unknown" and ad-hoc offsets such as "GMT+05:00" that the database does not list are
// refused. The one rule for every place that accepts a zone from data or from the user.
bool isKnownTimeZone(std::string_view identifier);

// The identifier of the system's current time zone, as ICU finds the host's zone ($TZ, else
// /etc/localtime), read anew on every call. ICU hands back whatever $TZ says, even a name the
// database does not know ("Nonsense/Zone"), so such a name gives "UTC".
std::string currentTimeZoneIdentifier();

// The instant as the wall-clock minute of the zone, "yyyy-MM-dd_HHmm" (Gregorian calendar,
// 24-hour clock, ASCII digits): "2026-09-28_1405". A zone the database does not know counts
// as UTC.
std::string formatMinuteStamp(Instant instant, std::string_view zoneIdentifier);

}  // namespace velto
