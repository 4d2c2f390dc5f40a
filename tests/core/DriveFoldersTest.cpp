/*
 * Pins down how a class enrollment turns into the request for its drive folder, and how a folder
 * identifier is reserved for a name under a parent. The naming tests build enrollments, hand
 * tables of them to one checking helper, and compare the resulting names with expected ones whose
 * digest suffixes are mostly computed apart from the folding code. The reservation tests pass an
 * optional list through lookup and reservation, where the order of calls matters because reserving
 * may create or extend the list. The last test fixes the JSON form of both types.
 */
#include <gtest/gtest.h>

#include "core/model/Classes.h"
#include "core/model/DriveFolders.h"
#include "platform/Sha256.h"
#include "tests/support/JsonTesting.h"

namespace velto {
namespace drive_folders_test {

const Uuid kClassID = *Uuid::parse("6F1C2D3E-4A5B-4C6D-8E7F-901234567890");

// The class identifier is the same for all these enrollments, so differences between names come
// from the code, the title or a recording destination that a test sets afterwards.
ClassEnrollment classWith(std::string_view courseCode, std::string_view title = "Some Class") {
    return ClassEnrollment::make(kClassID, std::nullopt, std::nullopt, Text(courseCode),
                                 Text(title), "", "", std::nullopt, false, std::nullopt,
                                 std::nullopt, std::nullopt);
}

// The suffix computed from a key already folded by hand, independently of the folding code.
std::string suffixOf(std::string_view foldedKey) {
    // Ten hexadecimal digits are kept, so a name cut to 160 bytes ends up at most 160 + 1 + 10 =
    // 171 bytes long with its hyphen and suffix.
    return Sha256::hexDigest(foldedKey).substr(0, 10);
}

// Repeats a whole piece, which may be several bytes; the fill constructor of std::string can
// repeat just a single char. A count of zero gives an empty string.
std::string repeated(std::string_view piece, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) out += piece;
    return out;
}

// One row of a naming table. The preferred existing name is expected where characters were
// replaced or the text was cut; a suffix alone does not call for one, as the rows for the test
// name show.
struct NamingCase {
    std::string label;
    ClassEnrollment enrollment;
    std::string name;
    std::optional<std::string> preferredExistingName;
};

// A failed ASSERT here returns from this helper alone, so the loop in the calling test still goes
// on to its next row.
void expectNaming(const NamingCase& c) {
    SCOPED_TRACE(c.label);
    ClassDriveFolder folder = ClassDriveFolder::forClass(c.enrollment);
    // Byte comparisons: the name must be spelled exactly so (composed, untrimmed where kept).
    EXPECT_EQ(folder.name.str(), c.name);
    // Must stop the row on a mismatch: the name is dereferenced below on the strength of the
    // expected value having one.
    ASSERT_EQ(folder.preferredExistingName.has_value(), c.preferredExistingName.has_value());
    if (c.preferredExistingName) {
        EXPECT_EQ(folder.preferredExistingName->str(), *c.preferredExistingName);
    }
    // A request made from an enrollment does not know its folder yet.
    EXPECT_EQ(folder.folderID, std::nullopt);
}

// A code made of allowed characters is used as it stands once trimmed. The test name gets a suffix
// although its characters are allowed, and it is recognised after folding, so capitals and accents
// do not avoid it.
TEST(DriveFoldersTest, NamesFollowTheClassCode) {
    ClassEnrollment blankDestination = classWith("MATH 2A");
    // The destination's code decides even when it is blank: the result is neither "MATH 2A" nor
    // the title, but the fallback "Class" with a suffix.
    blankDestination.recordingDestination =
        RecordingDestination{.driveFolderID = "lectures-1", .exactCourseCode = "  "};
    const std::string twoHundredAs(200, 'A');

    // The colon case stands twice, once with a literal digest and once through suffixOf, so an
    // error shared by the helper and the code under test would still show.
    const NamingCase cases[] = {
        {"plain code", classWith("MATH 2A"), "MATH 2A", std::nullopt},
        {"trimmed code", classWith("  math 2a\n"), "math 2a", std::nullopt},
        {"colon", classWith("CS 101: Intro"), "CS 101- Intro-ec3536060d", "CS 101: Intro"},
        {"colon, independent digest", classWith("CS 101: Intro"),
         "CS 101- Intro-" + suffixOf("cs 101: intro"), "CS 101: Intro"},
        {"empty code and title", classWith("", ""), "Class-e3b0c44298", std::nullopt},
        {"blank destination code", blankDestination, "Class-e3b0c44298", std::nullopt},
        {"test name", classWith("Velto Test"), "Velto Test-" + suffixOf("velto test"),
         std::nullopt},
        {"test name in capitals", classWith("VELTO TEST"), "VELTO TEST-" + suffixOf("velto test"),
         std::nullopt},
        {"test name with accents", classWith("V\u00E9lto T\u00EAst"),
         "V\u00E9lto T\u00EAst-" + suffixOf("velto test"), std::nullopt},
        {"more than the test name", classWith("Velto Test 2"), "Velto Test 2", std::nullopt},
        {"200 letters", classWith(twoHundredAs),
         std::string(160, 'A') + "-" + suffixOf(std::string(200, 'a')), twoHundredAs},
    };
    for (const NamingCase& c : cases) expectNaming(c);
}

// A destination's code goes before the class's own code, and the title steps in when that code is
// blank. The suffix is computed from the trimmed source before characters are replaced: ":Intro:"
// is shown as "Intro" but hashed with both colons.
TEST(DriveFoldersTest, SourceIsDestinationCodeElseShortLabel) {
    ClassEnrollment withDestination = classWith("MATH 2A", "Calculus");
    withDestination.recordingDestination =
        RecordingDestination{.driveFolderID = "lectures-1", .exactCourseCode = " Math-2A_S25\t"};
    ClassEnrollment noCode = classWith(" \n", "Intro: Part 1");

    const NamingCase cases[] = {
        {"destination code, trimmed", withDestination, "Math-2A_S25", std::nullopt},
        {"title when code is blank", noCode, "Intro- Part 1-" + suffixOf("intro: part 1"),
         "Intro: Part 1"},
        {"letters, marks and digits of any script",
         classWith("\u6570\u5B66 \u0663\u0661 \u0915\u093F"),
         "\u6570\u5B66 \u0663\u0661 \u0915\u093F", std::nullopt},
        {"only disallowed characters", classWith("???"), "Class-" + suffixOf("???"), "???"},
        {"disallowed at the ends", classWith(":Intro:"), "Intro-" + suffixOf(":intro:"), ":Intro:"},
        {"tab inside", classWith("CS\t101"), "CS-101-" + suffixOf("cs\t101"), "CS\t101"},
        {"emoji dropped", classWith("Art \U0001F44D\U0001F3FD 1"),
         "Art - 1-" + suffixOf("art \U0001F44D\U0001F3FD 1"), "Art \U0001F44D\U0001F3FD 1"},
        {"en dash", classWith("Chem 1A \u2013 Lab"),
         "Chem 1A - Lab-" + suffixOf("chem 1a \u2013 lab"), "Chem 1A \u2013 Lab"},
        {"decomposed accent is composed", classWith("Cafe\u0301 101"), "Caf\u00E9 101",
         std::nullopt},
    };
    for (const NamingCase& c : cases) expectNaming(c);
}

// The limit is 180 bytes of the composed name, not of the input: 90 times "e" plus a combining
// accent is 270 bytes, but composes to 90 times 2 = 180 and is kept whole. One byte more, 181,
// brings the cut to 160 bytes and the suffix.
TEST(DriveFoldersTest, LengthLimitsCountComposedBytes) {
    const std::string clean180 = repeated("\u00E9", 90);        // 2 bytes each
    const std::string decomposed180 = repeated("e\u0301", 90);  // 270 bytes before composing
    const std::string clean181 = std::string(181, 'b');
    const NamingCase cases[] = {
        {"exactly 180 bytes", classWith(clean180), clean180, std::nullopt},
        {"180 bytes once composed", classWith(decomposed180), clean180, std::nullopt},
        {"181 bytes", classWith(clean181), std::string(160, 'b') + "-" + suffixOf(clean181),
         clean181},
    };
    for (const NamingCase& c : cases) expectNaming(c);
}

// The three inputs are 191, 192 and 190 bytes long, all above 180, so the cut at 160 applies to
// each. A character that would cross byte 160 is left out entirely, which makes the kept part
// shorter than 160.
TEST(DriveFoldersTest, CutKeepsWholeCharactersOnly) {
    const std::string a159(159, 'A'), a155(155, 'A'), tail(30, 'B');
    const std::string accented = a159 + "\u00E9" + tail;       // é would end at byte 161
    // Cutting between code points would not be enough here: the digit and the variation selector
    // end at byte 159 and would fit, leaving a broken keycap without its enclosing mark.
    const std::string keycap = a155 + "1\uFE0F\u20E3" + tail;  // a 7-byte character at 156..162
    const std::string afterSpace = a159 + " " + tail;          // the cut ends just after the space
    // The suffix covers the full folded source, including the tail that the cut removes, so long
    // names with the same beginning can still be told apart.
    const std::string foldedA159(159, 'a'), foldedA155(155, 'a'), foldedTail(30, 'b');
    const NamingCase cases[] = {
        {"accented letter", classWith(accented),
         a159 + "-" + suffixOf(foldedA159 + "e" + foldedTail), accented},
        // Digit, variation selector and enclosing mark: every part is allowed, so the keycap
        // survives the split and must be cut whole. (Its folded key is the folding rule's.)
        {"keycap sequence", classWith(keycap), a155 + "-" + suffixOf(foldCaseAndDiacritics(keycap)),
         keycap},
        {"space kept before the suffix", classWith(afterSpace),
         a159 + " -" + suffixOf(foldedA159 + " " + foldedTail), afterSpace},
    };
    for (const NamingCase& c : cases) expectNaming(c);
}

// The visible names keep their own spelling; just the last ten bytes, the digest, are compared.
// Both sources fold to "cs 101: intro".
TEST(DriveFoldersTest, SuffixIgnoresCaseAndDiacritics) {
    ClassDriveFolder plain = ClassDriveFolder::forClass(classWith("CS 101: Intro"));
    ClassDriveFolder other = ClassDriveFolder::forClass(classWith("cs 101: \u00CDntro"));
    EXPECT_EQ(plain.name.str().substr(plain.name.size() - 10),
              other.name.str().substr(other.name.size() - 10));
}

// Name and preferred name depend on the enrollment alone, while the request identifier is a fresh
// version 4 UUID. Two requests for one class are therefore unequal, and comparing them whole does
// not tell whether they mean the same folder.
TEST(DriveFoldersTest, EachRequestHasItsOwnID) {
    ClassEnrollment enrollment = classWith("CS 101: Intro");
    ClassDriveFolder first = ClassDriveFolder::forClass(enrollment);
    ClassDriveFolder second = ClassDriveFolder::forClass(enrollment);
    EXPECT_NE(first.requestID, second.requestID);
    EXPECT_EQ(first.requestID.version(), 4);
    EXPECT_EQ(first.name, second.name);
    EXPECT_EQ(first.preferredExistingName, second.preferredExistingName);
    EXPECT_NE(first, second);
}

// Parent identifiers are compared exactly, names after folding. The lookup does not trim: "Math 2A
// " with its trailing space finds nothing, so callers must pass the name in its final form.
TEST(DriveFoldersTest, ReservationLookupIgnoresCaseAndDiacriticsOfNamesOnly) {
    std::optional<std::vector<DriveFolderReservation>> reservations;
    EXPECT_EQ(reserveDriveFolder(reservations, "Math 2A", "parent-A", "folder-1"), "folder-1");

    EXPECT_EQ(reservedDriveFolder(reservations, "Math 2A", "parent-A"), "folder-1");
    EXPECT_EQ(reservedDriveFolder(reservations, "MATH 2A", "parent-A"), "folder-1");
    EXPECT_EQ(reservedDriveFolder(reservations, "M\u00E1th 2A", "parent-A"), "folder-1");
    EXPECT_EQ(reservedDriveFolder(reservations, "Math 2A", "PARENT-A"), std::nullopt);
    EXPECT_EQ(reservedDriveFolder(reservations, "Math 2A ", "parent-A"), std::nullopt);
    EXPECT_EQ(reservedDriveFolder(reservations, "Math 2A", "parent-B"), std::nullopt);
}

// A lookup leaves a missing list missing; the first reservation creates it.
TEST(DriveFoldersTest, ReservingOnlyAppends) {
    std::optional<std::vector<DriveFolderReservation>> reservations;
    EXPECT_EQ(reservedDriveFolder(reservations, "Math 2A", "parent-A"), std::nullopt);
    EXPECT_FALSE(reservations.has_value());

    EXPECT_EQ(reserveDriveFolder(reservations, "Math 2A", "parent-A", "folder-1"), "folder-1");
    ASSERT_TRUE(reservations.has_value());
    ASSERT_EQ(reservations->size(), 1u);

    // A second proposal for the same folder gets the first identifier and changes nothing.
    EXPECT_EQ(reserveDriveFolder(reservations, "MATH 2A", "parent-A", "folder-2"), "folder-1");
    ASSERT_EQ(reservations->size(), 1u);
    // The first spelling stays in the list, although the later request wrote the name in capitals.
    EXPECT_EQ((*reservations)[0].name.str(), "Math 2A");

    // The same name under another parent is another folder; proposals are stored unchanged,
    // even when they repeat another reservation's identifier.
    EXPECT_EQ(reserveDriveFolder(reservations, "Math 2A", "parent-B", "folder-1"), "folder-1");
    ASSERT_EQ(reservations->size(), 2u);
    EXPECT_EQ((*reservations)[1],
              (DriveFolderReservation{
                  .parentID = "parent-B", .name = "Math 2A", .folderID = "folder-1"}));

    // An empty list is kept as it is and first searched like any other.
    std::optional<std::vector<DriveFolderReservation>> empty{std::in_place};
    EXPECT_EQ(reservedDriveFolder(empty, "Math 2A", "parent-A"), std::nullopt);
    EXPECT_EQ(reserveDriveFolder(empty, "Math 2A", "parent-A", "folder-3"), "folder-3");
    EXPECT_EQ(empty->size(), 1u);
}

// The list is written out directly because reserving could not produce it: "CAFE" would match
// "Café" and get "first" back without being appended.
TEST(DriveFoldersTest, FirstMatchingReservationWins) {
    // Reservations made before a name was folded the same way may both match; the earlier holds.
    std::optional<std::vector<DriveFolderReservation>> reservations{{
        {.parentID = "p", .name = "Caf\u00E9", .folderID = "first"},
        {.parentID = "p", .name = "CAFE", .folderID = "second"},
    }};
    EXPECT_EQ(reservedDriveFolder(reservations, "cafe", "p"), "first");
    EXPECT_EQ(reserveDriveFolder(reservations, "cafe", "p", "third"), "first");
    EXPECT_EQ(reservations->size(), 2u);
}

// Absent optional members are left out when encoding, keys come in alphabetical order, a slash is
// escaped and UUIDs are in capitals.
TEST(DriveFoldersTest, JsonRoundTrips) {
    const Uuid requestID = *Uuid::parse("AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE");
    expectCanonicalRoundTrip(
        ClassDriveFolder{.requestID = requestID,
                         .name = "MATH 2A",
                         .preferredExistingName = std::nullopt,
                         .folderID = std::nullopt},
        R"({"name":"MATH 2A","requestID":"AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE"})");
    expectCanonicalRoundTrip(
        ClassDriveFolder{.requestID = requestID,
                         .name = "CS 101- Intro-ec3536060d",
                         .preferredExistingName = "CS 101: Intro",
                         .folderID = "1a/2b"},
        R"({"folderID":"1a\/2b","name":"CS 101- Intro-ec3536060d",)"
        R"("preferredExistingName":"CS 101: Intro","requestID":"AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE"})");
    // Decoding is more lenient than encoding: an explicit null means the same as an absent
    // optional member, and a UUID in small letters is accepted. This text would not be written
    // back unchanged, so just its decoding is checked.
    EXPECT_EQ(
        decodeJson<ClassDriveFolder>(R"({"folderID":null,"name":"x","preferredExistingName":null,)"
                                     R"("requestID":"aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee"})"),
        (ClassDriveFolder{.requestID = requestID,
                          .name = "x",
                          .preferredExistingName = std::nullopt,
                          .folderID = std::nullopt}));
    // The request identifier and the name are both required; each of these two texts lacks one of
    // them.
    EXPECT_THROW(decodeJson<ClassDriveFolder>(R"({"name":"x"})"), JsonDecodeError);
    EXPECT_THROW(
        decodeJson<ClassDriveFolder>(R"({"requestID":"AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE"})"),
        JsonDecodeError);

    expectCanonicalRoundTrip(
        DriveFolderReservation{.parentID = "root", .name = "Math 2A", .folderID = "f1"},
        R"({"folderID":"f1","name":"Math 2A","parentID":"root"})");
    // All three members of a reservation are required, and null does not count as a value for the
    // parent.
    for (const char* json :
         {R"({"name":"n","parentID":"p"})", R"({"folderID":"f","parentID":"p"})",
          R"({"folderID":"f","name":"n"})", R"({"folderID":"f","name":"n","parentID":null})"}) {
        SCOPED_TRACE(json);
        EXPECT_THROW(decodeJson<DriveFolderReservation>(json), JsonDecodeError);
    }
}

}  // namespace drive_folders_test
}  // namespace velto
