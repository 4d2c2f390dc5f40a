#pragma once

#include <QString>
#include <string_view>

#include "platform/Calendar.h"
#include "platform/Instant.h"

namespace velto {

// How the pages show an instant: in the user's locale and the system's current zone unless a
// caller names others (tests do, to stay independent of the machine). The default is the
// app's one label of a moment, abbreviated date and shortened time ("Mar 5, 2026, 2:30 PM" in
// en_US), as history rows, revisions, grant cards and notices show it; the home page's recent
// materials show the abbreviated date alone ("Mar 5, 2026"), deadlines medium + shortened in
// the deadline's own zone.
QString dateLabel(Instant instant, DateLabelStyle date = DateLabelStyle::abbreviated,
                  TimeLabelStyle time = TimeLabelStyle::shortened,
                  std::string_view zoneIdentifier = {}, std::string_view localeIdentifier = {});

// An instant in Qt's locale's short date and time, in the current zone ("3/5/26 2:30 PM" in
// en_US).
QString shortDateTimeLabel(Instant instant);

}  // namespace velto
