/*
 * Pins down how enrollments, terms, courses and recording destinations are built, labelled,
 * compared and turned into JSON. Two small helpers supply fixed ids and a minimal enrollment, and
 * most tests change one aspect of such a value. Round trips hand expectCanonicalRoundTrip a value
 * together with the exact text that belongs to it, so key order, escaping and omitted members are
 * all part of what is tested. Other tests feed incomplete or mistyped JSON to decodeJson and
 * expect JsonDecodeError. The tests share constants only, so they do not depend on running order.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/model/Classes.h"
#include "tests/support/JsonTesting.h"

namespace velto {
namespace classes_test {

// The parse result is dereferenced without a check, so the text has to be a well-formed UUID.
Uuid uuid(std::string_view text) {
    return *Uuid::parse(text);
}

// Letters are upper case because the expected JSON below spells these ids the way the encoder
// writes them.
const Uuid kClassID = uuid("6F1C2D3E-4A5B-4C6D-8E7F-901234567890");
const Uuid kTermID = uuid("11111111-2222-4333-8444-555555555555");
const Uuid kCourseID = uuid("AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE");

// Leaves every optional value absent, section and instructor empty and the archived flag false.
// Encoding the result therefore yields just the six required members.
ClassEnrollment classWith(std::string_view courseCode, std::string_view title) {
    return ClassEnrollment::make(kClassID, std::nullopt, std::nullopt, Text(courseCode),
                                 Text(title), "", "", std::nullopt, false, std::nullopt,
                                 std::nullopt, std::nullopt);
}

// The short label is the code with surrounding white space removed, line separators and no-break
// spaces included, or the title when nothing remains. The display label joins short label and
// title with a middle dot, unless the two match without regard to case; then the title stands
// alone. So "calculus" with "Calculus" displays as "Calculus", while "Café" and "CAFE" differ by
// an accent and are both shown.
TEST(ClassesTest, LabelsFollowCodeAndTitle) {
    struct Case {
        const char* courseCode;
        const char* title;
        const char* shortLabel;
        const char* displayLabel;
    };
    // The title is used as stored: a blank code with "  Calculus" keeps the two leading spaces,
    // and an empty title still leaves the separator after "MATH 2A".
    const Case cases[] = {
        {"MATH 2A", "Calculus", "MATH 2A", "MATH 2A \u00B7 Calculus"},
        {"  MATH 2A\n", "Calculus", "MATH 2A", "MATH 2A \u00B7 Calculus"},
        {"\u2028\u00A0MATH 2A\t\u2029", "Calculus", "MATH 2A", "MATH 2A \u00B7 Calculus"},
        {"", "Calculus", "Calculus", "Calculus"},
        {"calculus", "Calculus", "calculus", "Calculus"},
        {"Math 2a", "MATH 2A", "Math 2a", "MATH 2A"},
        {"Caf\u00E9", "CAFE", "Caf\u00E9", "Caf\u00E9 \u00B7 CAFE"},
        {"MATH 2A", "", "MATH 2A", "MATH 2A \u00B7 "},
        {"   ", "  Calculus", "  Calculus", "  Calculus"},
        // A label that only begins the title still shows both.
        {"MATH 2A", "MATH 2A Lecture", "MATH 2A", "MATH 2A \u00B7 MATH 2A Lecture"},
        // Spacing counts when comparing with the title.
        {"MATH  2A", "MATH 2A", "MATH  2A", "MATH  2A \u00B7 MATH 2A"},
        // A decomposed accent is the same text as the precomposed one.
        {"cafe\u0301", "CAF\u00C9", "cafe\u0301", "CAF\u00C9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.courseCode);
        ClassEnrollment enrollment = classWith(c.courseCode, c.title);
        // Byte comparisons: the labels keep the stored spelling exactly.
        EXPECT_EQ(enrollment.shortLabel().str(), c.shortLabel);
        EXPECT_EQ(enrollment.displayLabel().str(), c.displayLabel);
    }
}

TEST(ClassesTest, MakeTakesTwelveValuesAndNoDriveFolder) {
    RecordingDestination destination{.driveFolderID = "folder-1", .exactCourseCode = " MATH 2A"};
    // Neighbouring arguments of the same kind get different values, so swapping two of them inside
    // make would be noticed.
    ClassEnrollment enrollment =
        ClassEnrollment::make(kClassID, kTermID, kCourseID, " MATH 2A ", "Calculus", "B", "Dr. Ada",
                              4.5, true, destination, "MWF 9:00", "Room 12");
    // Designated initializers follow the declaration order of the struct, which is not the
    // argument order of make: session details and location stand before the archived flag here but
    // come last in the call.
    ClassEnrollment expected{
        .id = kClassID,
        .termID = kTermID,
        .courseID = kCourseID,
        .courseCode = " MATH 2A ",
        .title = "Calculus",
        .section = "B",
        .instructor = "Dr. Ada",
        .credits = 4.5,
        .sessionDetails = "MWF 9:00",
        .location = "Room 12",
        .archived = true,
        .recordingDestination = destination,
        .driveFolder = std::nullopt,
    };
    EXPECT_EQ(enrollment, expected);
    // Text equality also accepts canonically equivalent spellings, so the stored bytes are
    // compared separately.
    EXPECT_EQ(enrollment.courseCode.str(), " MATH 2A ");  // nothing trimmed
    // An absent folder leaves no key at all, not a null.
    EXPECT_EQ(encodeJson(enrollment).find(R"("driveFolder")"), std::string::npos);
}

TEST(ClassesTest, ClassJsonRoundTrips) {
    ClassEnrollment full = ClassEnrollment::make(
        kClassID, kTermID, kCourseID, "MATH 2A", "Calculus", "B", "Dr. Ada", 4.5, true,
        RecordingDestination{.driveFolderID = "abc/def", .exactCourseCode = "MATH 2A "}, "MWF 9:00",
        "Room 12");
    // The folder is no argument of make, so it is assigned afterwards. Its absent
    // preferredExistingName must not appear in the expected JSON.
    full.driveFolder = ClassDriveFolder{.requestID = kCourseID,
                                        .name = "MATH 2A",
                                        .preferredExistingName = std::nullopt,
                                        .folderID = "drive-9"};
    // Keys stand in ascending byte order at each level, so "courseCode" precedes "courseID"
    // because 'C' sorts before 'I'. A slash inside a text is written with a backslash before it.
    expectCanonicalRoundTrip(
        full,
        R"({"archived":true,"courseCode":"MATH 2A","courseID":"AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE",)"
        R"("credits":4.5,"driveFolder":{"folderID":"drive-9","name":"MATH 2A",)"
        R"("requestID":"AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE"},)"
        R"("id":"6F1C2D3E-4A5B-4C6D-8E7F-901234567890","instructor":"Dr. Ada","location":"Room 12",)"
        R"("recordingDestination":{"driveFolderID":"abc\/def","exactCourseCode":"MATH 2A "},)"
        R"("section":"B","sessionDetails":"MWF 9:00",)"
        R"("termID":"11111111-2222-4333-8444-555555555555","title":"Calculus"})");

    // Empty texts are still written; absent optionals are not.
    expectCanonicalRoundTrip(classWith("", ""),
                             R"({"archived":false,"courseCode":"",)"
                             R"("id":"6F1C2D3E-4A5B-4C6D-8E7F-901234567890","instructor":"",)"
                             R"("section":"","title":""})");
}

TEST(ClassesTest, CreditsReadAsGiven) {
    // The closing brace is left off so that each use can append a credits member or just end the
    // object.
    const std::string base =
        R"({"archived":false,"courseCode":"","id":"6F1C2D3E-4A5B-4C6D-8E7F-901234567890",)"
        R"("instructor":"","section":"","title":"")";
    ClassEnrollment withoutCredits = classWith("", "");

    ClassEnrollment nullCredits = decodeJson<ClassEnrollment>(base + R"(,"credits":null})");
    EXPECT_EQ(nullCredits.credits, std::nullopt);
    EXPECT_EQ(nullCredits, withoutCredits);
    EXPECT_EQ(encodeJson(nullCredits, kDocumentJson), base + "}");

    // A whole number is written as 4, without a fraction. The key sorts between "courseCode" and
    // "id", so the expected text cannot be built by appending to base.
    ClassEnrollment four = withoutCredits;
    four.credits = 4;
    expectCanonicalRoundTrip(four, R"({"archived":false,"courseCode":"","credits":4,)"
                                   R"("id":"6F1C2D3E-4A5B-4C6D-8E7F-901234567890",)"
                                   R"("instructor":"","section":"","title":""})");
    ClassEnrollment fourAndAHalf = withoutCredits;
    fourAndAHalf.credits = 4.5;
    EXPECT_EQ(decodeJson<ClassEnrollment>(encodeJson(fourAndAHalf)).credits, 4.5);

    // A number in quotes is refused, not converted.
    EXPECT_THROW(decodeJson<ClassEnrollment>(base + R"(,"credits":"4"})"), JsonDecodeError);
}

TEST(ClassesTest, RequiredClassMembersHaveNoFallback) {
    const nlohmann::json complete = nlohmann::json::parse(encodeJson(classWith("MATH 2A", "Calc")));
    for (const char* member : {"id", "courseCode", "title", "section", "instructor", "archived"}) {
        SCOPED_TRACE(member);
        for (bool asNull : {false, true}) {
            // Each pass starts from a fresh copy, so exactly one member is wrong at a time. Erased
            // and null must give the same error kind.
            nlohmann::json broken = complete;
            if (asNull)
                broken[member] = nullptr;
            else
                broken.erase(member);
            try {
                decodeJson<ClassEnrollment>(broken.dump());
                // ADD_FAILURE records the problem and lets the loop go on to the remaining
                // members, where FAIL would leave the test.
                ADD_FAILURE() << "decoded";
            } catch (const JsonDecodeError& error) {
                EXPECT_EQ(error.kind(), JsonDecodeError::Kind::missingMember);
            }
        }
    }
    EXPECT_THROW(decodeJson<ClassEnrollment>("[]"), JsonDecodeError);
}

TEST(ClassesTest, ClassesDifferingOnlyInDriveFolderAreUnequal) {
    ClassEnrollment plain = classWith("MATH 2A", "Calculus");
    ClassEnrollment pending = plain;
    pending.driveFolder = ClassDriveFolder::forClass(plain);
    EXPECT_NE(plain, pending);

    // Equality treats composed and decomposed accents as the same text but, unlike the comparison
    // behind the display label, it does respect case.
    ClassEnrollment decomposed = classWith("MATH 2A", "Cafe\u0301");
    EXPECT_EQ(decomposed, classWith("MATH 2A", "Caf\u00E9"));
    EXPECT_NE(decomposed, classWith("MATH 2A", "CAF\u00C9"));
}

TEST(ClassesTest, TermJsonKeepsWhateverItHolds) {
    AcademicTerm term{
        .id = kTermID,
        .name = "Fall 2025",
        .startDate = LocalDate{2025, 12, 12},
        .endDate = LocalDate{2025, 9, 24},  // before the start: validation's concern
        .timeZoneID = "Mars/Olympus_Mons",
        .archived = false,
    };
    expectCanonicalRoundTrip(
        term,
        R"({"archived":false,"endDate":{"day":24,"month":9,"year":2025},)"
        R"("id":"11111111-2222-4333-8444-555555555555","name":"Fall 2025",)"
        R"("startDate":{"day":12,"month":12,"year":2025},"timeZoneID":"Mars\/Olympus_Mons"})");

    // Both dates are absent and must vanish from the JSON, while the empty name stays.
    AcademicTerm undated{.id = kTermID,
                         .name = "",
                         .startDate = std::nullopt,
                         .endDate = std::nullopt,
                         .timeZoneID = AcademicTerm::defaultTimeZoneID,
                         .archived = true};
    expectCanonicalRoundTrip(undated,
                             R"({"archived":true,"id":"11111111-2222-4333-8444-555555555555",)"
                             R"("name":"","timeZoneID":"America\/Los_Angeles"})");
    EXPECT_EQ(AcademicTerm::defaultTimeZoneID.str(), "America/Los_Angeles");
    EXPECT_EQ(undated.timeZoneID, AcademicTerm::defaultTimeZoneID);
}

// The default zone is a constant for callers to use, not a fallback for the decoder: a term with a
// missing or null zone is refused, and so is one without the archived flag.
TEST(ClassesTest, TermWithoutZoneOrArchiveFlagFailsToRead) {
    EXPECT_THROW(
        decodeJson<AcademicTerm>(
            R"({"archived":false,"id":"11111111-2222-4333-8444-555555555555","name":"F"})"),
        JsonDecodeError);
    EXPECT_THROW(decodeJson<AcademicTerm>(R"({"archived":false,"id":"11111111-2222-4333-8444-)"
                                          R"(555555555555","name":"F","timeZoneID":null})"),
                 JsonDecodeError);
    EXPECT_THROW(decodeJson<AcademicTerm>(R"({"id":"11111111-2222-4333-8444-555555555555",)"
                                          R"("name":"F","timeZoneID":"UTC"})"),
                 JsonDecodeError);
}

TEST(ClassesTest, CourseAndDestinationRoundTrip) {
    expectCanonicalRoundTrip(
        AcademicCourse{.id = kCourseID, .code = "MATH 2A", .title = "Calculus"},
        R"({"code":"MATH 2A","id":"AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE","title":"Calculus"})");
    // Empty and blank texts count as present. Only a missing member is an error, as the last two
    // checks show.
    expectCanonicalRoundTrip(RecordingDestination{.driveFolderID = "", .exactCourseCode = " "},
                             R"({"driveFolderID":"","exactCourseCode":" "})");
    EXPECT_THROW(decodeJson<AcademicCourse>(
                     R"({"code":"MATH 2A","id":"AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE"})"),
                 JsonDecodeError);
    EXPECT_THROW(decodeJson<RecordingDestination>(R"({"driveFolderID":"x"})"), JsonDecodeError);
}

}  // namespace classes_test
}  // namespace velto
