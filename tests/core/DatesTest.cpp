/*
 * Checks the JSON form and the equality of calendar dates and deadlines, where a deadline is
 * either a date or an instant with a time zone. Exact texts cover both directions, and malformed
 * choices must fail with a fixed message.
 */
#include <gtest/gtest.h>

#include "core/model/Dates.h"
#include "tests/support/JsonTesting.h"

namespace velto {
namespace dates_test {

TEST(DatesTest, WorkedExamplesRoundTripByteForByte) {
    expectCanonicalRoundTrip(LocalDate{2025, 3, 14}, R"({"day":14,"month":3,"year":2025})");
    expectCanonicalRoundTrip(AcademicDeadline::dateOnly({2025, 3, 14}),
                             R"({"dateOnly":{"_0":{"day":14,"month":3,"year":2025}}})");
    expectCanonicalRoundTrip(
        AcademicDeadline::timed(Instant{763714740}, "America/Los_Angeles"),
        R"({"timed":{"instant":763714740,"timeZoneID":"America\/Los_Angeles"}})");
    // A quarter is exact in binary, so the fraction is written in full.
    expectCanonicalRoundTrip(
        AcademicDeadline::timed(Instant{763714740.25}, "America/Los_Angeles"),
        R"({"timed":{"instant":763714740.25,"timeZoneID":"America\/Los_Angeles"}})");
}

// Two known cases, none at all and an unknown one give the same message: an unknown key does not
// count as a case.
TEST(DatesTest, ChoiceNeedsExactlyOneCase) {
    for (
        const char* json : {
            R"({"dateOnly":{"_0":{"day":14,"month":3,"year":2025}},"timed":{"instant":0,"timeZoneID":"UTC"}})",
            R"({})",
            R"({"someday":{}})",
        }) {
        SCOPED_TRACE(json);
        try {
            decodeJson<AcademicDeadline>(json);
            FAIL() << "decoded";
        } catch (const JsonDecodeError& error) {
            EXPECT_EQ(error.description(), "Invalid number of keys found, expected one.");
        }
    }
}

TEST(DatesTest, CaseMembersAreReadLikeRecords) {
    // The extra key "note" is ignored because only known case names are counted.
    EXPECT_EQ(decodeJson<AcademicDeadline>(
                  R"({"dateOnly":{"_0":{"day":14,"month":3,"year":2025}},"note":"x"})"),
              AcademicDeadline::dateOnly({2025, 3, 14}));
    EXPECT_EQ(decodeJson<AcademicDeadline>(R"({"timed":{"instant":-1.5,"timeZoneID":"UTC"}})"),
              AcademicDeadline::timed(Instant{-1.5}, "UTC"));
    EXPECT_THROW(decodeJson<AcademicDeadline>(R"({"timed":{"instant":763714740}})"),
                 JsonDecodeError);
    EXPECT_THROW(decodeJson<AcademicDeadline>(R"({"dateOnly":{}})"), JsonDecodeError);
    // Impossible dates read and write unchanged; validation refuses them later.
    expectCanonicalRoundTrip(LocalDate{2025, 2, 30}, R"({"day":30,"month":2,"year":2025})");
    expectCanonicalRoundTrip(LocalDate{0, 0, 1}, R"({"day":1,"month":0,"year":0})");
}

TEST(DatesTest, DeadlineEquality) {
    auto dateOnly = AcademicDeadline::dateOnly({2025, 3, 14});
    auto timed = AcademicDeadline::timed(Instant{763714740}, "America/Los_Angeles");
    EXPECT_NE(dateOnly, timed);
    // Both names stand for the same zone rules, yet zones are compared by their text.
    EXPECT_NE(timed, AcademicDeadline::timed(Instant{763714740}, "US/Pacific"));
    // Equal dates must hash alike to work as keys in unordered containers.
    EXPECT_EQ(std::hash<LocalDate>()({2025, 3, 14}), std::hash<LocalDate>()({2025, 3, 14}));
}

}  // namespace dates_test
}  // namespace velto
