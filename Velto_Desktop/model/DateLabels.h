#pragma once

#include <QString>
#include <string_view>

#include "platform/Calendar.h"
#include "platform/Instant.h"

namespace velto {

// How the pages show an instant: in the user's locale and the system's current zone unless a
// caller names others (tests do, to stay independent of the machine). The default is the
// app's plain date label, numeric date and shortened time ("3/5/2026, 2:30 PM" in en_US);
// history rows use abbreviated + shortened ("Mar 5, 2026, 2:30 PM"), the home page's recent
// materials abbreviated alone ("Mar 5, 2026"), deadlines medium + shortened in the deadline's
// own zone.
QString dateLabel(Instant instant, DateLabelStyle date = DateLabelStyle::numeric,
                  TimeLabelStyle time = TimeLabelStyle::shortened,
                  std::string_view zoneIdentifier = {}, std::string_view localeIdentifier = {});

// An instant in Qt's locale's short date and time, in the current zone ("3/5/26 2:30 PM" in
// en_US).
QString shortDateTimeLabel(Instant instant);

}  // namespace velto
