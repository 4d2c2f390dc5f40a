#pragma once

#include <QString>
#include <string_view>

#include "platform/Calendar.h"
#include "platform/Instant.h"

namespace velto {

// How the pages show an instant: in the user's locale and the system's current zone unless a
// caller names others (tests do, to stay independent of the machine). The default is the
// app's plain date label, numeric date and shortened time ("3/5/2026, 2:30 PM" in en_US);
// history rows use abbreviated + shortened ("Mar 5, 2026, 2:30 PM"), deadlines medium +
// shortened in the deadline's own zone.
QString dateLabel(Instant instant, DateLabelStyle date = DateLabelStyle::numeric,
                  TimeLabelStyle time = TimeLabelStyle::shortened,
                  std::string_view zoneIdentifier = {}, std::string_view localeIdentifier = {});

// The day of an instant as Qt's locale writes a long date, without the weekday and with the
// month abbreviated ("Mar 5, 2026" in en_US), in the current zone: the home page's dates.
QString abbreviatedDayLabel(Instant instant);

// An instant in Qt's locale's short date and time, in the current zone ("3/5/26 2:30 PM" in
// en_US).
QString shortDateTimeLabel(Instant instant);

}  // namespace velto
