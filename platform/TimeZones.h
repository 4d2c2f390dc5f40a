#pragma once

#include <string_view>

namespace velto {

// True when the identifier names a zone of the time-zone database ("America/Los_Angeles",
// or an alias such as "US/Pacific" or "UTC"). Empty text, unknown names, ICU's placeholder
// "Etc/Unknown" and ad-hoc offsets such as "GMT+05:00" that the database does not list are
// refused. The one rule for every place that accepts a zone from data or from the user.
bool isKnownTimeZone(std::string_view identifier);

}  // namespace velto
