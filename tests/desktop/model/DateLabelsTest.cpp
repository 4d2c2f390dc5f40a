// Date labels in a named locale and zone: the styles the pages use, the zone deciding the
// wall-clock day and time, and the system's zone standing in for an empty or unknown name.

#include <gtest/gtest.h>

#include <QString>
#include <string>
#include <vector>

#include "Velto_Desktop/model/DateLabels.h"
#include "tests/support/ScopedEnvironment.h"

namespace velto {
namespace date_labels_test {

// 2026-03-05 22:30 UTC: 14:30 in Los Angeles, already 07:30 the next morning in Tokyo.
const Instant kMoment = Instant::fromUnixSeconds(1772749800);

TEST(DateLabelsTest, StylesInTwoLocalesAndZones) {
    struct Case {
        DateLabelStyle date;
        TimeLabelStyle time;
        const char* zone;
        const char* locale;
        QString label;
    };
    const QString narrowSpace(QChar(0x202F));
    const std::vector<Case> cases = {
        {DateLabelStyle::numeric, TimeLabelStyle::shortened, "America/Los_Angeles", "en_US",
         QStringLiteral("3/5/2026, 2:30") + narrowSpace + QStringLiteral("PM")},
        {DateLabelStyle::abbreviated, TimeLabelStyle::shortened, "America/Los_Angeles", "en_US",
         QStringLiteral("Mar 5, 2026, 2:30") + narrowSpace + QStringLiteral("PM")},
        {DateLabelStyle::abbreviated, TimeLabelStyle::omitted, "America/Los_Angeles", "en_US",
         QStringLiteral("Mar 5, 2026")},
        {DateLabelStyle::medium, TimeLabelStyle::shortened, "America/Los_Angeles", "en_US",
         QStringLiteral("Mar 5, 2026, 2:30") + narrowSpace + QStringLiteral("PM")},
        {DateLabelStyle::omitted, TimeLabelStyle::shortened, "America/Los_Angeles", "en_US",
         QStringLiteral("2:30") + narrowSpace + QStringLiteral("PM")},
        {DateLabelStyle::numeric, TimeLabelStyle::omitted, "Asia/Tokyo", "en_US",
         QStringLiteral("3/6/2026")},
        {DateLabelStyle::numeric, TimeLabelStyle::shortened, "Asia/Tokyo", "de_DE",
         QStringLiteral("6.3.2026, 07:30")},
        {DateLabelStyle::abbreviated, TimeLabelStyle::shortened, "Asia/Tokyo", "de_DE",
         QStringLiteral("6. M\u00E4rz 2026, 07:30")},
        {DateLabelStyle::medium, TimeLabelStyle::omitted, "America/Los_Angeles", "de_DE",
         QStringLiteral("05.03.2026")},
        {DateLabelStyle::omitted, TimeLabelStyle::omitted, "Asia/Tokyo", "de_DE", QString()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dateLabel(kMoment, c.date, c.time, c.zone, c.locale), c.label)
            << static_cast<int>(c.date) << static_cast<int>(c.time) << " " << c.zone << " "
            << c.locale;
    }
}

TEST(DateLabelsTest, AnEmptyOrUnknownZoneIsTheSystemZone) {
    for (const char* system : {"Asia/Tokyo", "America/Los_Angeles"}) {
        testing::ScopedEnvironment zone("TZ", std::string(system));
        const QString inSystemZone =
            dateLabel(kMoment, DateLabelStyle::numeric, TimeLabelStyle::shortened, system, "en_US");
        EXPECT_EQ(
            dateLabel(kMoment, DateLabelStyle::numeric, TimeLabelStyle::shortened, {}, "en_US"),
            inSystemZone)
            << system;
        EXPECT_EQ(dateLabel(kMoment, DateLabelStyle::numeric, TimeLabelStyle::shortened,
                            "Mars/Base", "en_US"),
                  inSystemZone)
            << system;
    }
}

}  // namespace date_labels_test
}  // namespace velto
