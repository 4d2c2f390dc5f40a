/*
 * Checks the conversion between internet date-time text and an Instant, a count of seconds from
 * the reference date held as a double. Reading is tested first, with known instants, the choice
 * between the forms with and without a fraction, and texts to refuse. Writing follows, with a
 * fixed number of fraction digits and then with as many as the value needs. The writing tests also
 * parse text again, so they rely on the reader being right.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "platform/Iso8601.h"

namespace velto {
namespace iso8601_test {

// 2001-01-01T00:00:00Z is the reference date: instant 0.
TEST(Iso8601Test, ReadsInternetDateTimesWithAndWithoutFractions) {
    struct Case {
        const char* text;
        double seconds;
    };
    // An offset is subtracted from the local time: 10:05 at -07:00 and 22:35 at +05:30 are both
    // 17:05 UTC, hence the same 780944700. With the clock left at 17:05, the offset -07:00 adds
    // 25200 seconds and gives 780969900.
    const Case cases[] = {
        {"2001-01-01T00:00:00Z", 0},
        {"2000-12-31T23:59:59Z", -1},
        {"1970-01-01T00:00:00Z", -978307200},
        {"2025-09-30T17:05:00Z", 780944700},
        {"2025-09-30T10:05:00-07:00", 780944700},
        {"2025-09-30T22:35:00+05:30", 780944700},
        {"2025-09-30T17:05:00.250Z", 780944700.25},
        {"2025-09-30T17:05:00.250-07:00", 780969900.25},
        {"2025-09-30T17:05:00.5Z", 780944700.5},
        {"2024-02-29T00:00:00Z", 730857600},  // leap day
        {"2000-02-29T12:00:00Z", -26481600},  // divisible by 400: a leap year
        {"0001-01-01T00:00:00Z", -63113904000},
    };
    for (const Case& c : cases) {
        auto instant = parseInternetDateTime(c.text);
        // ASSERT ends the test on a refused text, because the next line reads through the
        // optional.
        ASSERT_TRUE(instant) << c.text;
        EXPECT_DOUBLE_EQ(instant->secondsSinceReferenceDate, c.seconds) << c.text;
    }
}

// Called without a second argument, as in the test above, the parser takes both forms. Each of the
// two modes here refuses what the other one accepts.
TEST(Iso8601Test, TheTwoFormsAreDistinctWhenAsked) {
    EXPECT_FALSE(parseInternetDateTime("2025-09-30T17:05:00Z", FractionalSeconds::required));
    EXPECT_TRUE(parseInternetDateTime("2025-09-30T17:05:00Z", FractionalSeconds::forbidden));
    EXPECT_TRUE(parseInternetDateTime("2025-09-30T17:05:00.1Z", FractionalSeconds::required));
    EXPECT_FALSE(parseInternetDateTime("2025-09-30T17:05:00.1Z", FractionalSeconds::forbidden));
}

TEST(Iso8601Test, RefusesEverythingElse) {
    const char* refused[] = {
        "",
        "2025-09-30",
        "2025-09-30T17:05Z",          // no seconds
        "2025-09-30T17:05:00",        // no zone
        "2025-09-30 17:05:00Z",       // blank instead of T
        "2025-09-30t17:05:00z",       // lower-case designators
        "2025-09-30T17:05:00+0700",   // offset without colon
        "2025-09-30T17:05:00+07",     // offset without minutes
        "2025-09-30T17:05:00.Z",      // point without digits
        "2025-13-01T00:00:00Z",       // month 13
        "2025-00-01T00:00:00Z",       // month 0
        "2025-02-29T00:00:00Z",       // not a leap year
        "1900-02-29T00:00:00Z",       // divisible by 100 only
        "2025-04-31T00:00:00Z",       // April has 30 days
        "2025-09-30T24:00:00Z",       // hour 24
        "2025-09-30T23:60:00Z",       // minute 60
        "2025-09-30T23:59:60Z",       // leap second
        "2025-09-30T17:05:00+24:00",  // offset beyond a day
        "2025-09-30T17:05:00Z ",      // trailing blank
        "+2025-09-30T17:05:00Z",      // expanded year
        "２０２５-09-30T17:05:00Z",   // non-ASCII digits
    };
    for (const char* text : refused) EXPECT_FALSE(parseInternetDateTime(text)) << text;
}

// Without a digit count the fraction is dropped, so .25 does not show in the first text.
TEST(Iso8601Test, WritesUtcAndReadsItBack) {
    const Instant instant{780944700.25};
    EXPECT_EQ(formatInternetDateTime(instant), "2025-09-30T17:05:00Z");
    EXPECT_EQ(formatInternetDateTime(instant, 3), "2025-09-30T17:05:00.250Z");
    // Rounding the fraction up carries into the next second.
    EXPECT_EQ(formatInternetDateTime(Instant{-0.0004}, 3), "2001-01-01T00:00:00.000Z");
    // The whole seconds round down, not toward zero: -1.5 is -2 plus 0.5, hence second 58 and the
    // fraction .5.
    EXPECT_EQ(formatInternetDateTime(Instant{-1.5}, 1), "2000-12-31T23:59:58.5Z");
    // Three digits hold each of these values exactly, .125 included; a finer fraction would not
    // come back the same.
    for (double seconds : {0.0, -63113904000.0, 730857600.0, 780944700.125, 1e10}) {
        const std::string text = formatInternetDateTime(Instant{seconds}, 3);
        EXPECT_DOUBLE_EQ(parseInternetDateTime(text)->secondsSinceReferenceDate, seconds) << text;
    }
    EXPECT_THROW(formatInternetDateTime(Instant{-7e10}), std::out_of_range);  // before year 0
}

TEST(Iso8601Test, WritesExactlyAsFewFractionDigitsAsReadBackTheSameInstant) {
    // Near 780944700 neighbouring doubles lie about 0.00000012 apart, so one digit is enough to
    // find 781234729.3 again, while .123456 needs all six.
    const std::pair<double, const char*> cases[] = {
        {780944700.0, "2025-09-30T17:05:00Z"},
        {780944700.25, "2025-09-30T17:05:00.25Z"},
        {781234729.3, "2025-10-04T01:38:49.3Z"},
        {781234740.6, "2025-10-04T01:39:00.6Z"},
        {780944700.123456, "2025-09-30T17:05:00.123456Z"},
        {-1.5, "2000-12-31T23:59:58.5Z"},
        {1e-10, "2001-01-01T00:00:00.000000000Z"},  // finer than a nanosecond: the nearest
    };
    for (const auto& [seconds, text] : cases) {
        EXPECT_EQ(formatInternetDateTimeExactly(Instant{seconds}), text);
        // The text of 1e-10 stops at nine digits, all zero, and reads back as 0, so this row
        // cannot make the round trip.
        if (seconds != 1e-10) {
            EXPECT_EQ(parseInternetDateTime(text), Instant{seconds}) << text;
        }
    }
}

}  // namespace iso8601_test
}  // namespace velto
