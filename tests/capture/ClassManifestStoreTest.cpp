/*
 * Checks how a JSON class list on disk becomes a manifest and which kind of error each broken rule
 * gives. ListFields holds the members as raw JSON text, listJSON() joins them, and the fixture
 * writes the result to one file in a temporary folder and loads it through a store built for that
 * call. The time is passed in and the lists carry a fixed time stamp, so no result depends on the
 * real clock. The later tests turn to the file itself: absent, linked, a FIFO, oversized or a
 * directory.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <limits>
#include <optional>
#include <string>

#include "capture/ClassManifestError.h"
#include "capture/ClassManifestStore.h"
#include "platform/Files.h"
#include "platform/Iso8601.h"
#include "tests/support/ErrorTesting.h"
#include "tests/support/TempDirectory.h"

namespace velto {
namespace class_manifest_store_test {

using Kind = ClassManifestError::Kind;
using testing::errorKindOf;

// Seconds in a day, 24 * 60 * 60, the unit of the store's maximum age.
constexpr double kOneDay = 86'400;
constexpr const char* kGeneratedAt = "2026-09-28T12:00:00Z";
// Dereferenced without a check while the globals are set up, so the text above must stay a time
// stamp that parses.
const Instant kGenerated = *parseInternetDateTime(kGeneratedAt);
// One minute old: later than the stamp and well within a day, so lists loaded at this time are
// fresh unless a test changes the limits.
const Instant kMinuteLater{kGenerated.secondsSinceReferenceDate + 60};

// The members of a class list as JSON text; an empty text leaves the member out.
struct ListFields {
    // The quotes belong to the values: 1 is a JSON number and "1" in quotes a JSON text. Likewise
    // a pair of quotes gives an empty JSON text, while an empty C++ string drops the member
    // altogether.
    std::string version = "1";
    std::string source = R"("google_drive")";
    std::string generatedAt = std::string("\"") + kGeneratedAt + "\"";
    std::string rootFolderID = R"("0AbcRoot_1-x")";
    std::string classes =
        R"([{"name":"Data Structures","course_code":"CS 101","drive_folder_id":"1AbC-_x"}])";
};

// Joins the members without checking or escaping them, so a test can place a wrong type or broken
// value exactly where it wants it.
std::string listJSON(const ListFields& fields) {
    std::string json = "{";
    auto add = [&](const char* key, const std::string& value) {
        if (value.empty()) return;
        // The opening brace alone makes the size 1, so a comma is added only once a member has
        // been written. With the version left out the text begins {"source": and not {,"source":.
        if (json.size() > 1) json += ",";
        json += std::string("\"") + key + "\":" + value;
    };
    add("version", fields.version);
    add("source", fields.source);
    add("generated_at", fields.generatedAt);
    add("root_folder_id", fields.rootFolderID);
    add("classes", fields.classes);
    return json + "}";
}

std::string classesJSON(const std::string& oneClass) {
    return "[" + oneClass + "]";
}

class ClassManifestStoreTest : public ::testing::Test {
  protected:
    testing::TempDirectory temp;
    // Declared after temp because members are initialized in that order and the path is built from
    // it.
    std::filesystem::path url = temp / "classes.json";

    void write(const std::string& bytes) {
        // Truncating replaces the list of an earlier call. The stream is a temporary that closes
        // at the end of the statement, so a load that follows sees the whole content.
        std::ofstream(url, std::ios::binary | std::ios::trunc) << bytes;
    }
    // The file as it is now, read by a store that accepts a day's age.
    LectureClassManifest loadWritten() const {
        return ClassManifestStore{.manifestURL = url, .maximumAge = kOneDay}.load(kMinuteLater);
    }
    LectureClassManifest load(const ListFields& fields, Instant now = kMinuteLater,
                              double maximumAge = kOneDay) {
        // Overwrites the file before loading, so tests about an absent file or another kind of
        // file must use a store directly.
        write(listJSON(fields));
        return ClassManifestStore{.manifestURL = url, .maximumAge = maximumAge}.load(now);
    }
    std::optional<Kind> failureOf(const ListFields& fields) {
        return errorKindOf<ClassManifestError>([&] { load(fields); });
    }
};

TEST_F(ClassManifestStoreTest, AValidListGivesItsClassesInFileOrder) {
    // The two classes use different spellings of the code's key, course_code and courseCode; both
    // are accepted.
    LectureClassManifest manifest = load({.classes = R"([
        {"name":"Data Structures","course_code":"CS 101","drive_folder_id":"1AbC-_x"},
        {"name":"Linear Algebra","courseCode":"MATH 54"}])"});
    EXPECT_EQ(manifest.version, 1);
    EXPECT_EQ(manifest.source, Text("google_drive"));
    EXPECT_EQ(manifest.generatedAt, kGenerated);
    EXPECT_EQ(manifest.rootFolderID, Text("0AbcRoot_1-x"));
    ASSERT_EQ(manifest.classes.size(), 2u);
    EXPECT_EQ(manifest.classes[0], (LectureClass{.name = "Data Structures",
                                                 .courseCode = "CS 101",
                                                 .driveFolderID = Text("1AbC-_x")}));
    // The Drive folder is optional: a class without one loads and leaves the field at its default.
    EXPECT_EQ(manifest.classes[1],
              (LectureClass{.name = "Linear Algebra", .courseCode = "MATH 54"}));
}

TEST_F(ClassManifestStoreTest, EveryRuleHasItsSentence) {
    struct Case {
        const char* rule;
        ListFields fields;
        Kind expected;
    };
    // A row names only the members it changes and the others keep their valid defaults, so the
    // changed member decides the result. An absent member or a wrong JSON type is
    // invalidManifestShape, while a value of the right type that breaks a rule has a kind of its
    // own: version 2 is unsupportedVersion, version "1" as text is a wrong shape. Rows that break
    // two rules fix which one is reported.
    const Case cases[] = {
        {"version 2", {.version = "2"}, Kind::unsupportedVersion},
        {"version as text", {.version = R"("1")"}, Kind::invalidManifestShape},
        {"no version", {.version = ""}, Kind::invalidManifestShape},
        {"source in other letter case", {.source = R"("Google_Drive")"}, Kind::invalidMetadata},
        {"other source", {.source = R"("dropbox")"}, Kind::invalidMetadata},
        {"no source", {.source = ""}, Kind::invalidManifestShape},
        {"empty root", {.rootFolderID = R"("")"}, Kind::invalidMetadata},
        {"root with a control character", {.rootFolderID = R"("ab\u0007")"}, Kind::invalidMetadata},
        {"root as a number", {.rootFolderID = "5"}, Kind::invalidManifestShape},
        {"date without time", {.generatedAt = R"("2026-09-28")"}, Kind::invalidManifestShape},
        {"time without zone",
         {.generatedAt = R"("2026-09-28T12:00:00")"},
         Kind::invalidManifestShape},
        {"no classes", {.classes = ""}, Kind::invalidManifestShape},
        {"classes not a list", {.classes = R"({"name":"A"})"}, Kind::invalidManifestShape},
        {"a class that is not an object", {.classes = "[5]"}, Kind::invalidManifestShape},
        {"empty name",
         {.classes = classesJSON(R"({"name":"","course_code":"CS 1"})")},
         Kind::invalidClassName},
        {"blank name",
         {.classes = classesJSON(R"({"name":" \n ","course_code":"CS 1"})")},
         Kind::invalidClassName},
        {"name with a slash",
         {.classes = classesJSON(R"({"name":"A/B","course_code":"CS 1"})")},
         Kind::invalidClassName},
        {"name with a backslash",
         {.classes = classesJSON(R"({"name":"A\\B","course_code":"CS 1"})")},
         Kind::invalidClassName},
        {"name with a line break",
         {.classes = classesJSON(R"({"name":"A\nB","course_code":"CS 1"})")},
         Kind::invalidClassName},
        {"name with a line separator",
         {.classes = classesJSON(R"({"name":"A\u2028B","course_code":"CS 1"})")},
         Kind::invalidClassName},
        {"name with a format character",
         {.classes = classesJSON(R"({"name":"A\u200bB","course_code":"CS 1"})")},
         Kind::invalidClassName},
        // The tab is not trimmed: it stays in the name as a control character.
        {"name beginning with a tab",
         {.classes = classesJSON(R"({"name":"\tAlgebra","course_code":"CS 1"})")},
         Kind::invalidClassName},
        {"null name",
         {.classes = classesJSON(R"({"name":null,"course_code":"CS 1"})")},
         Kind::invalidManifestShape},
        {"no name",
         {.classes = classesJSON(R"({"course_code":"CS 1"})")},
         Kind::invalidManifestShape},
        {"code with a colon",
         {.classes = classesJSON(R"({"name":"A","course_code":"CS:1"})")},
         Kind::invalidCourseCode},
        {"name as code with a colon",
         {.classes = classesJSON(R"({"name":"Intro: AI"})")},
         Kind::invalidCourseCode},
        {"empty code",
         {.classes = classesJSON(R"({"name":"A","courseCode":""})")},
         Kind::invalidCourseCode},
        {"code of blanks",
         {.classes = classesJSON(R"({"name":"A","course_code":"   "})")},
         Kind::invalidCourseCode},
        {"code as a number",
         {.classes = classesJSON(R"({"name":"A","course_code":101})")},
         Kind::invalidManifestShape},
        {"empty Drive folder",
         {.classes = classesJSON(R"({"name":"A","course_code":"A","drive_folder_id":""})")},
         Kind::invalidMetadata},
        {"Drive folder with spaces around it",
         {.classes = classesJSON(R"({"name":"A","course_code":"A","drive_folder_id":" 1Ab"})")},
         Kind::invalidMetadata},
        {"Drive folder with a dot",
         {.classes = classesJSON(R"({"name":"A","course_code":"A","drive_folder_id":"a.b"})")},
         Kind::invalidMetadata},
        {"codes differing in letter case",
         {.classes =
              R"([{"name":"A","course_code":"CS 101"},{"name":"B","course_code":"cs 101"}])"},
         Kind::duplicateCourseCode},
        {"codes differing in accents",
         {.classes =
              R"([{"name":"A","course_code":"Café 1"},{"name":"B","course_code":"CAFE 1"}])"},
         Kind::duplicateCourseCode},
        // Classes are validated while they are decoded, before the rules of the list.
        {"version 2 with an empty class name",
         {.version = "2", .classes = classesJSON(R"({"name":"","course_code":"CS 1"})")},
         Kind::invalidClassName},
        {"a bad class before a bad source",
         {.source = R"("dropbox")", .classes = classesJSON(R"({"name":"A/B"})")},
         Kind::invalidClassName},
        // ... but after the members that come before "classes".
        {"a bad time stamp before a bad class",
         {.generatedAt = R"("yesterday")", .classes = classesJSON(R"({"name":"A/B"})")},
         Kind::invalidManifestShape},
    };
    for (const Case& testCase : cases) {
        // An EXPECT, so one failing row does not hide the rest; the rule's name tells which row it
        // was.
        EXPECT_EQ(failureOf(testCase.fields), testCase.expected) << testCase.rule;
    }
}

TEST_F(ClassManifestStoreTest, TheSentencesAreTheListsOwn) {
    // The sentences are written out in full, so a change of wording in the error class has to be
    // made here as well.
    const std::pair<Kind, const char*> sentences[] = {
        {Kind::unsupportedVersion, "The class list uses an unsupported version."},
        {Kind::invalidClassName, "The class list contains an invalid folder name."},
        {Kind::invalidCourseCode, "The class list contains an invalid course code."},
        {Kind::duplicateCourseCode, "The class list contains duplicate course codes."},
        {Kind::invalidMetadata, "The class list is missing valid Drive metadata."},
        {Kind::staleManifest, "The synced Google Drive class list is stale."},
        {Kind::invalidManifestShape, "The class list has an invalid format."},
    };
    for (const auto& [kind, sentence] : sentences) {
        // Compares the characters; EXPECT_EQ on two C strings would compare their addresses.
        EXPECT_STREQ(ClassManifestError(kind).what(), sentence);
    }
}

TEST_F(ClassManifestStoreTest, CourseCodesComeFromCourseCodeThenCourseUnderscoreCodeThenTheName) {
    // A null courseCode counts as absent, so "CS 170" is taken from course_code. When both keys
    // have a value, courseCode wins and "IGNORED 1" is dropped. The name is used only when there
    // is no code at all: an empty code is an error, as the table of rules shows.
    LectureClassManifest manifest = load({.classes = R"([
        {"name":"Algorithms","courseCode":null,"course_code":"CS 170"},
        {"name":"Databases","courseCode":"CS 186","course_code":"IGNORED 1"},
        {"name":"  Linear Algebra \n","drive_folder_id":null},
        {"name":"Ethics","course_code":"  PHIL 2 "}])"});
    ASSERT_EQ(manifest.classes.size(), 4u);
    EXPECT_EQ(manifest.classes[0].courseCode, Text("CS 170"));
    EXPECT_EQ(manifest.classes[1].courseCode, Text("CS 186"));
    // Names and codes are kept trimmed; the name stands in for a missing code.
    EXPECT_EQ(manifest.classes[2].name, Text("Linear Algebra"));
    EXPECT_EQ(manifest.classes[2].courseCode, Text("Linear Algebra"));
    // A null Drive folder is the same as none, while an empty text is refused.
    EXPECT_EQ(manifest.classes[2].driveFolderID, std::nullopt);
    EXPECT_EQ(manifest.classes[3].courseCode, Text("PHIL 2"));
}

TEST_F(ClassManifestStoreTest, AnEmptyListIsUsableAndUnknownMembersAreIgnored) {
    // "root" is refused only where the Drive root is asked for.
    LectureClassManifest manifest = load({.rootFolderID = R"("root")", .classes = "[]"});
    EXPECT_TRUE(manifest.classes.empty());
    // Besides the unknown member this text has a time stamp with a fraction of a second, which
    // must parse too. It lies a quarter of a second after the usual stamp and is still fresh a
    // minute later.
    write(R"({"extra":{"deep":[1,2]},"version":1,"source":"google_drive",
              "generated_at":"2026-09-28T12:00:00.250Z","root_folder_id":"r","classes":[]})");
    EXPECT_NO_THROW(loadWritten());
}

TEST_F(ClassManifestStoreTest, MalformedOrTooDeeplyNestedJsonIsAnInvalidFormat) {
    // In order: an object that is cut off, a list where an object is expected, an empty file,
    // bytes that are not UTF-8, and a number inside 200 nested lists. The last is well-formed
    // JSON, and it too must end as this kind of error.
    for (std::string bytes :
         {std::string("{"), std::string("[]"), std::string(""), std::string("\xff\xfe{}"),
          std::string(200, '[') + "1" + std::string(200, ']')}) {
        write(bytes);
        EXPECT_EQ(errorKindOf<ClassManifestError>([&] { loadWritten(); }),
                  Kind::invalidManifestShape)
            << bytes.substr(0, 20);
    }
}

TEST_F(ClassManifestStoreTest, FreshnessIsBoundedOnBothSides) {
    struct Case {
        double maximumAge;
        double secondsAfterGeneration;
        bool fresh;
    };
    constexpr double kInfinite = std::numeric_limits<double>::infinity();
    // The limit itself is still fresh: an age of 86,400 seconds passes and 86,401 does not. An age
    // of -1 means a list stamped in the future, which is refused. An infinite maximum lifts only
    // the upper bound, so a year passes and -1 still fails.
    const Case cases[] = {
        {kOneDay, kOneDay, true}, {kOneDay, kOneDay + 1, false},    {kOneDay, 0, true},
        {kOneDay, -1, false},     {kInfinite, 365 * kOneDay, true}, {kInfinite, -1, false},
    };
    for (const Case& testCase : cases) {
        // The stamp in the file stays fixed and the time of loading moves, so each row sets the
        // age exactly.
        Instant now{kGenerated.secondsSinceReferenceDate + testCase.secondsAfterGeneration};
        if (testCase.fresh) {
            EXPECT_NO_THROW(load({}, now, testCase.maximumAge));
        } else {
            EXPECT_EQ(errorKindOf<ClassManifestError>([&] { load({}, now, testCase.maximumAge); }),
                      Kind::staleManifest)
                << testCase.secondsAfterGeneration;
        }
    }
}

TEST_F(ClassManifestStoreTest, AMissingFileIsThePlatformsMissingFileError) {
    // Used directly because the fixture's load() would first create the file.
    ClassManifestStore store{.manifestURL = url, .maximumAge = kOneDay};
    EXPECT_THROW(store.load(kMinuteLater), FileNotFoundError);
    // A link whose target does not exist counts as an absent file, not as a malformed list.
    std::filesystem::create_symlink(temp / "nowhere.json", url);
    EXPECT_THROW(store.load(kMinuteLater), FileNotFoundError);
    // A relative path fails as a file system error and is not reported as a bad class list.
    ClassManifestStore relative{.manifestURL = "Lectures/classes.json", .maximumAge = kOneDay};
    EXPECT_THROW(relative.load(kMinuteLater), FileSystemError);
}

TEST_F(ClassManifestStoreTest, ALinkToTheListIsFollowed) {
    std::filesystem::path real = temp / "real.json";
    std::ofstream(real) << listJSON({});
    std::filesystem::create_symlink(real, url);
    // Loads through the link, since the fixture's path names the link and not the real file.
    EXPECT_EQ(loadWritten().classes.size(), 1u);
}

// Neither hangs the caller nor fills its memory: a FIFO (no writer will ever come) and a file
// larger than any class list fail at once as an invalid format.
TEST_F(ClassManifestStoreTest, AFifoOrAnOversizedFileIsAnInvalidFormat) {
    ClassManifestStore store{.manifestURL = url, .maximumAge = kOneDay};
    // Only the file's owner may read or write it (0600). An ordinary open for reading would block
    // here until a writer appeared.
    ASSERT_EQ(::mkfifo(url.c_str(), 0600), 0);
    EXPECT_EQ(errorKindOf<ClassManifestError>([&] { store.load(kMinuteLater); }),
              Kind::invalidManifestShape);

    // The FIFO has to go first: write() uses the same path, and opening a FIFO for writing would
    // wait for a reader.
    std::filesystem::remove(url);
    // 9 MiB of spaces after a valid list. JSON allows white space after the value, so the size
    // alone is what makes this file fail.
    std::string padding(9 * 1024 * 1024, ' ');
    write(listJSON({}) + padding);
    EXPECT_EQ(errorKindOf<ClassManifestError>([&] { store.load(kMinuteLater); }),
              Kind::invalidManifestShape);
    // A directory is there but cannot be read as a file. It is reported as an invalid format, not
    // as a missing file.
    std::filesystem::create_directory(temp / "folder.json");
    store.manifestURL = temp / "folder.json";
    EXPECT_EQ(errorKindOf<ClassManifestError>([&] { store.load(kMinuteLater); }),
              Kind::invalidManifestShape);
}

}  // namespace class_manifest_store_test
}  // namespace velto
