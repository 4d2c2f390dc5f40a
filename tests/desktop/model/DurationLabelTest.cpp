// The one label of a time in seconds: minutes never wrapped into hours, and "Unknown time" for
// a value no 64-bit count of seconds holds.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Velto_Desktop/model/DurationLabel.h"

namespace velto {
namespace duration_label_test {

TEST(DurationLabelTest, FormatsMinutesAndSecondsOrUnknownTime) {
    const double twoToThe63 = 9223372036854775808.0;
    const double largestBelow = std::nextafter(twoToThe63, 0.0);
    struct Case {
        double seconds;
        const char* label;
    };
    const Case cases[] = {
        {0, "00:00"},
        {59.9, "00:59"},
        {75, "01:15"},
        {3725, "62:05"},
        {6000, "100:00"},
        {7500, "125:00"},
        {-3, "00:00"},
        {-std::numeric_limits<double>::infinity(), "Unknown time"},
        {std::numeric_limits<double>::infinity(), "Unknown time"},
        {std::numeric_limits<double>::quiet_NaN(), "Unknown time"},
        {twoToThe63, "Unknown time"},
        // 2^63 - 1024 seconds: the largest whole count below the limit still has a label.
        {largestBelow, "153722867280912913:04"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(formatDuration(c.seconds).toStdString(), c.label) << c.seconds;
    }
}

}  // namespace duration_label_test
}  // namespace velto
