/*
 * Checks how activity entries, their revisions and coursework items are written to JSON and read
 * back. Builder functions return a fresh valid value, and a matching string constant holds the
 * exact text expected for it. A test either changes both in step and passes them to
 * expectCanonicalRoundTrip, or damages only the text and passes it to expectEachEditFails, which
 * checks the kind and path of the error. The expected texts list members in sorted order and leave
 * out absent optionals, so a new member that gets written must be added at its sorted place.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/model/History.h"
#include "tests/support/JsonTesting.h"

namespace velto {
namespace history_test {

const std::string kBodyDigest = "a591a6d40bf420404a011733cfb7b190d62c65bf0bcda32b57b277d9ad9f146e";
const std::string kMaterialDigest =
    "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";

// Dereferences the parse result without a check, so the text must be a well-formed UUID literal.
Uuid uuid(const char* text) {
    return *Uuid::parse(text);
}

// The identifiers all differ, so a value written under the wrong member shows up in the text
// comparison.
const Uuid kEntryID = uuid("6F9619FF-8B86-4011-B42D-00C04FC964FF");
const Uuid kClassID = uuid("0A1B2C3D-4E5F-4061-8283-94A5B6C7D8E9");
const Uuid kRevisionID = uuid("AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE");
const Uuid kEarlierEntryID = uuid("B0B0B0B0-1111-4222-8333-444444444444");
const Uuid kItemID = uuid("C0C0C0C0-1111-4222-8333-444444444444");

// Only the citation's own id and its page vary; the class, source, revision and digest are fixed.
// Two citations in one test can therefore be told apart by those two values alone.
SourceCitation materialCitation(const char* id, std::int64_t page) {
    return SourceCitation{
        .id = uuid(id),
        .classID = kClassID,
        .sourceKind = Text(kMaterialSourceKind),
        .sourceID = uuid("11111111-2222-4333-8444-555555555555"),
        .revisionID = uuid("22222222-3333-4444-8555-666666666666"),
        .payloadSHA256 = kMaterialDigest,
        .locator = SourceLocator::page(page),
        .label = "Syllabus",
    };
}

// Must mirror materialCitation member for member, in sorted order. A page locator is an object
// named after its case, with the number under "_0": page 3 becomes {"page":{"_0":3}}.
std::string materialCitationJson(const char* id, std::int64_t page) {
    return R"({"classID":"0A1B2C3D-4E5F-4061-8283-94A5B6C7D8E9","id":")" + std::string(id) +
           R"(","label":"Syllabus","locator":{"page":{"_0":)" + std::to_string(page) +
           R"(}},"payloadSHA256":"9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08",)"
           R"("revisionID":"22222222-3333-4444-8555-666666666666",)"
           R"("sourceID":"11111111-2222-4333-8444-555555555555","sourceKind":"material"})";
}

const char* const kCitation1 = "5D2C3A10-0E4B-4F7A-9C1D-2B3E4F5A6B7C";
const char* const kCitation2 = "6E3D4B21-1F5C-4A8B-8D2E-3C4F5A6B7C8D";

// The byte count of 11 is the length of "Hello world", the body text that the entry and revision
// builders use.
PayloadReference bodyPayload() {
    return PayloadReference{
        .sha256 = kBodyDigest, .byteCount = 11, .mediaType = Text(kHistoryBodyMediaType)};
}

// The backslash before the slash is part of the expected output: inside a raw string it stands for
// itself, so the writer has to produce text\/plain and not text/plain.
const std::string kBodyPayloadJson =
    R"({"byteCount":11,"mediaType":"text\/plain; charset=utf-8",)"
    R"("sha256":"a591a6d40bf420404a011733cfb7b190d62c65bf0bcda32b57b277d9ad9f146e"})";

// An entry as a writer hands it to the repository: no content, no citations, not from an agent.
ActivityEntry handWrittenEntry() {
    // The two instants are 60.5 apart, so swapping eventAt and recordedAt would change the text.
    // One is whole and one has a fraction, which covers both ways a number is printed.
    return ActivityEntry{
        .id = kEntryID,
        .classID = kClassID,
        .kind = "note",
        .title = "Sets",
        .body = "Hello world",
        .eventAt = Instant{763714740},
        .recordedAt = Instant{763714800.5},
        .version = 1,
        .revisionID = kRevisionID,
        .content = std::nullopt,
        .citations = {},
        .agentIdentity = std::nullopt,
        .inputContextManifest = std::nullopt,
        .supersedesID = std::nullopt,
    };
}

// The empty citations list is present as [], while content, agentIdentity, inputContextManifest
// and supersedesID have no member at all. Tests that add a field insert or spell out its member at
// the sorted position.
const std::string kHandWrittenEntryJson =
    R"({"body":"Hello world","citations":[],"classID":"0A1B2C3D-4E5F-4061-8283-94A5B6C7D8E9",)"
    R"("eventAt":763714740,"id":"6F9619FF-8B86-4011-B42D-00C04FC964FF","kind":"note",)"
    R"("recordedAt":763714800.5,"revisionID":"AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE",)"
    R"("title":"Sets","version":1})";

// Shares its id, activityID, version, title and body with handWrittenEntry, so it reads as version
// 1 of that same entry. Unlike the entry it needs a content payload.
ActivityRevision firstRevision() {
    return ActivityRevision{
        .id = kRevisionID,
        .activityID = kEntryID,
        .classID = kClassID,
        .version = 1,
        .title = "Sets",
        .body = "Hello world",
        .content = bodyPayload(),
        .citations = {},
        .recordedAt = Instant{763714800.5},
        .agentIdentity = std::nullopt,
        .inputContextManifest = std::nullopt,
    };
}

// Has to stay below kBodyPayloadJson: strings at namespace scope are initialised from top to
// bottom within a file, and this one copies the other while being built.
const std::string kFirstRevisionJson =
    R"({"activityID":"6F9619FF-8B86-4011-B42D-00C04FC964FF","body":"Hello world","citations":[],)"
    R"("classID":"0A1B2C3D-4E5F-4061-8283-94A5B6C7D8E9","content":)" +
    kBodyPayloadJson +
    R"(,"id":"AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE","recordedAt":763714800.5,"title":"Sets",)"
    R"("version":1})";

// The optional fields are all absent here, so a test can set one and know that the resulting
// difference comes from that field.
CourseworkItem handEnteredItem() {
    return CourseworkItem{
        .id = kItemID,
        .classID = kClassID,
        .title = "Problem set 1",
        .kind = "assignment",
        .due = std::nullopt,
        .status = Text(kCourseworkStatusNotStarted),
        .submissionURL = std::nullopt,
        .version = 1,
        .sourceCitation = std::nullopt,
        .relatedCitations = std::nullopt,
    };
}

const std::string kHandEnteredItemJson =
    R"({"classID":"0A1B2C3D-4E5F-4061-8283-94A5B6C7D8E9","id":"C0C0C0C0-1111-4222-8333-444444444444",)"
    R"("kind":"assignment","status":"not_started","title":"Problem set 1","version":1})";

// Parses the text, lets the callback change the tree and dumps it again. The dump comes from
// nlohmann::json, which writes a plain slash where the expected constants have \/, so use the
// result as input for the reader and not as expected output.
template <class Edit>
std::string edited(const std::string& json, Edit&& edit) {
    nlohmann::json value = nlohmann::json::parse(json);
    edit(value);
    return value.dump();
}

// One way to damage a valid document, with the error it must cause. The edit is a plain function
// pointer, so a lambda given here cannot capture anything. The path joins member names with dots
// and puts list positions in brackets, as in "citations[0].locator".
struct Failure {
    const char* what;
    void (*edit)(nlohmann::json&);
    JsonDecodeError::Kind kind;
    const char* path;
};

// T appears in no parameter, so callers must name it. Each edit starts again from the intact text,
// which keeps one failure from hiding another.
template <class T>
void expectEachEditFails(const std::string& json, std::initializer_list<Failure> failures) {
    for (const Failure& failure : failures) {
        const std::string broken = edited(json, failure.edit);
        // Puts the case name and the damaged text into any failure message below, since all cases
        // share the same source lines.
        SCOPED_TRACE(std::string(failure.what) + ": " + broken);
        try {
            decodeJson<T>(broken);
            // ADD_FAILURE records the problem and lets the loop go on to the remaining cases; FAIL
            // would return from the helper at this point. An exception of a type other than
            // JsonDecodeError is not caught and ends the test.
            ADD_FAILURE() << "decoded";
        } catch (const JsonDecodeError& error) {
            EXPECT_EQ(error.kind(), failure.kind) << error.what();
            EXPECT_EQ(error.path(), failure.path) << error.what();
        }
    }
}

using Kind = JsonDecodeError::Kind;

// Pins the difference between an empty required list, which is written, and an absent optional,
// which is not.
TEST(HistoryTest, HandWrittenEntryWritesEmptyCitationsAndNoContent) {
    expectCanonicalRoundTrip(handWrittenEntry(), kHandWrittenEntryJson);
}

TEST(HistoryTest, AgentEntryWithEveryFieldRoundTripsByteForByte) {
    ActivityEntry entry = handWrittenEntry();
    entry.kind = std::string(kAgentEntryKindPrefix) + "study_log";
    // The largest unsigned 64-bit value. A detour through a double would round it to
    // 18446744073709551616, and a signed 64-bit integer could not hold it, so the exact digits
    // below rule out both.
    entry.version = 18446744073709551615ULL;
    entry.content = bodyPayload();
    entry.citations = {materialCitation(kCitation1, 3)};
    entry.agentIdentity = "Claude via stdio";
    // Uses another id and page than the citations list, so mixing up the two lists changes the
    // text.
    entry.inputContextManifest = std::vector{materialCitation(kCitation2, 4)};
    entry.supersedesID = kEarlierEntryID;

    // The manifest and supersedesID are told apart by their own members, not by position.
    expectCanonicalRoundTrip(
        entry, R"({"agentIdentity":"Claude via stdio","body":"Hello world","citations":[)" +
                   materialCitationJson(kCitation1, 3) +
                   R"(],"classID":"0A1B2C3D-4E5F-4061-8283-94A5B6C7D8E9","content":)" +
                   kBodyPayloadJson +
                   R"(,"eventAt":763714740,"id":"6F9619FF-8B86-4011-B42D-00C04FC964FF",)"
                   R"("inputContextManifest":[)" +
                   materialCitationJson(kCitation2, 4) +
                   R"(],"kind":"agent_study_log","recordedAt":763714800.5,)"
                   R"("revisionID":"AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE",)"
                   R"("supersedesID":"B0B0B0B0-1111-4222-8333-444444444444","title":"Sets",)"
                   R"("version":18446744073709551615})");
}

TEST(HistoryTest, EmptyInputContextManifestIsWrittenAndDiffersFromNone) {
    ActivityEntry withEmptyManifest = handWrittenEntry();
    withEmptyManifest.inputContextManifest = std::vector<SourceCitation>{};
    EXPECT_NE(withEmptyManifest, handWrittenEntry());
    std::string json = kHandWrittenEntryJson;
    // Sorted order puts inputContextManifest between id and kind, so the member goes in just
    // before "kind". The quotes in the search string make it match that whole word only.
    json.insert(json.find(R"("kind")"), R"("inputContextManifest":[],)");
    expectCanonicalRoundTrip(withEmptyManifest, json);
}

// A null optional and a missing one must decode to the same value. Encoding that value again gives
// the original text, which shows that neither the nulls nor the unknown member are kept.
TEST(HistoryTest, NullOptionalsReadAsAbsent) {
    const std::string json = edited(kHandWrittenEntryJson, [](nlohmann::json& v) {
        for (const char* key : {"content", "agentIdentity", "inputContextManifest", "supersedesID"})
            v[key] = nullptr;
        v["unknownMember"] = 1;
    });
    ActivityEntry decoded = decodeJson<ActivityEntry>(json);
    EXPECT_EQ(decoded, handWrittenEntry());
    EXPECT_EQ(encodeJson(decoded, kDocumentJson), kHandWrittenEntryJson);
}

// The cases separate three kinds of error. An erased or null required member is missingMember, a
// value of another JSON type is typeMismatch, and a value of the right type that cannot be held,
// such as -1 or 1.5 for a version or a UUID cut to eight digits, is invalidValue.
TEST(HistoryTest, EntryWithoutARequiredMemberOrWithAWrongValueDoesNotRead) {
    expectEachEditFails<ActivityEntry>(
        kHandWrittenEntryJson,
        {
            {"no citations", [](nlohmann::json& v) { v.erase("citations"); }, Kind::missingMember,
             "citations"},
            {"null citations", [](nlohmann::json& v) { v["citations"] = nullptr; },
             Kind::missingMember, "citations"},
            {"no revisionID", [](nlohmann::json& v) { v.erase("revisionID"); }, Kind::missingMember,
             "revisionID"},
            {"no eventAt", [](nlohmann::json& v) { v.erase("eventAt"); }, Kind::missingMember,
             "eventAt"},
            {"negative version", [](nlohmann::json& v) { v["version"] = -1; }, Kind::invalidValue,
             "version"},
            {"fractional version", [](nlohmann::json& v) { v["version"] = 1.5; },
             Kind::invalidValue, "version"},
            {"body as number", [](nlohmann::json& v) { v["body"] = 7; }, Kind::typeMismatch,
             "body"},
            {"bad superseded entry", [](nlohmann::json& v) { v["supersedesID"] = "B0B0B0B0"; },
             Kind::invalidValue, "supersedesID"},
            {"content without media type",
             [](nlohmann::json& v) {
                 // nlohmann::json turns a braced list of pairs that each begin with a string into
                 // an object, so this is an object with two members and no mediaType.
                 v["content"] = {{"byteCount", 11}, {"sha256", "a591"}};
             },
             Kind::missingMember, "content.mediaType"},
            {"citation naming two locator cases",
             [](nlohmann::json& v) {
                 v["citations"] = nlohmann::json::array(
                     {nlohmann::json::parse(materialCitationJson(kCitation1, 3))});
                 // The locator now names both page and whole. The error path stops at the locator,
                 // since neither case is wrong by itself.
                 v["citations"][0]["locator"]["whole"] = nlohmann::json::object();
             },
             Kind::typeMismatch, "citations[0].locator"},
        });
}

TEST(HistoryTest, CitationOrderMatters) {
    ActivityEntry forward = handWrittenEntry();
    forward.citations = {materialCitation(kCitation1, 3), materialCitation(kCitation2, 4)};
    ActivityEntry backward = forward;
    // Both entries hold the same two citations, so only a comparison that respects position can
    // tell them apart. Reading the swapped entry back also shows that the order survives encoding.
    std::swap(backward.citations[0], backward.citations[1]);
    EXPECT_NE(forward, backward);
    EXPECT_EQ(decodeJson<ActivityEntry>(encodeJson(backward)), backward);
}

// U+00E9 and the letter e followed by U+0301 are canonically equivalent, so the titles are equal
// although their bytes differ. Case still counts: the last title differs from the first only in
// its small c.
TEST(HistoryTest, EntryTextsCompareAsUnicodeText) {
    ActivityEntry precomposed = handWrittenEntry(), decomposed = handWrittenEntry();
    precomposed.title = "Caf\u00e9 notes";
    decomposed.title = "Cafe\u0301 notes";
    EXPECT_EQ(precomposed, decomposed);
    decomposed.title = "caf\u00e9 notes";
    EXPECT_NE(precomposed, decomposed);
}

// The entry's content may be absent, but a revision without it, or with null, must fail to read as
// a missing member.
TEST(HistoryTest, RevisionAlwaysCarriesItsContent) {
    expectCanonicalRoundTrip(firstRevision(), kFirstRevisionJson);

    ActivityRevision fromAgent = firstRevision();
    fromAgent.citations = {materialCitation(kCitation1, 3)};
    fromAgent.agentIdentity = "Claude via stdio";
    // An empty manifest, not an absent one, so the equality check also fails if reading turns []
    // into none.
    fromAgent.inputContextManifest = std::vector<SourceCitation>{};
    EXPECT_EQ(decodeJson<ActivityRevision>(encodeJson(fromAgent, kDocumentJson)), fromAgent);

    expectEachEditFails<ActivityRevision>(
        kFirstRevisionJson,
        {
            {"no content", [](nlohmann::json& v) { v.erase("content"); }, Kind::missingMember,
             "content"},
            {"null content", [](nlohmann::json& v) { v["content"] = nullptr; }, Kind::missingMember,
             "content"},
            {"no activityID", [](nlohmann::json& v) { v.erase("activityID"); }, Kind::missingMember,
             "activityID"},
            {"no citations", [](nlohmann::json& v) { v.erase("citations"); }, Kind::missingMember,
             "citations"},
            {"negative byte count", [](nlohmann::json& v) { v["content"]["byteCount"] = -11; },
             Kind::invalidValue, "content.byteCount"},
        });
}

TEST(HistoryTest, HandEnteredItemWritesNoDeadlineOrCitations) {
    expectCanonicalRoundTrip(handEnteredItem(), kHandEnteredItemJson);
}

// A date-only deadline is written as day, month and year with no instant or zone, while a timed
// one keeps its instant together with the zone name. Neither is converted into the other.
TEST(HistoryTest, DeadlinesKeepTheirForm) {
    CourseworkItem dateOnly = handEnteredItem();
    dateOnly.due = AcademicDeadline::dateOnly({2025, 3, 14});
    std::string dateOnlyJson = kHandEnteredItemJson;
    // Sorted order places due between classID and id, so the new member is inserted right before
    // "id". The trailing comma in the inserted text keeps the document valid.
    dateOnlyJson.insert(dateOnlyJson.find(R"("id")"),
                        R"("due":{"dateOnly":{"_0":{"day":14,"month":3,"year":2025}}},)");
    expectCanonicalRoundTrip(dateOnly, dateOnlyJson);

    CourseworkItem timed = handEnteredItem();
    timed.due = AcademicDeadline::timed(Instant{763714740}, "America/Los_Angeles");
    EXPECT_NE(timed, dateOnly);
    std::string timedJson = kHandEnteredItemJson;
    timedJson.insert(
        timedJson.find(R"("id")"),
        R"("due":{"timed":{"instant":763714740,"timeZoneID":"America\/Los_Angeles"}},)");
    expectCanonicalRoundTrip(timed, timedJson);
}

// Fills every optional except due, which DeadlinesKeepTheirForm covers. The two citations differ
// in id and page, so the single source citation and the related list cannot be exchanged
// unnoticed.
TEST(HistoryTest, ReviewedItemWithEvidenceRoundTripsByteForByte) {
    CourseworkItem item = handEnteredItem();
    item.submissionURL = "https://canvas.example.edu/courses/1/assignments/2";
    item.version = 3;
    item.sourceCitation = materialCitation(kCitation1, 1);
    item.relatedCitations = std::vector{materialCitation(kCitation2, 4)};
    expectCanonicalRoundTrip(
        item,
        R"({"classID":"0A1B2C3D-4E5F-4061-8283-94A5B6C7D8E9","id":"C0C0C0C0-1111-4222-8333-444444444444",)"
        R"("kind":"assignment","relatedCitations":[)" +
            materialCitationJson(kCitation2, 4) + R"(],"sourceCitation":)" +
            materialCitationJson(kCitation1, 1) +
            R"(,"status":"not_started",)"
            R"("submissionURL":"https:\/\/canvas.example.edu\/courses\/1\/assignments\/2",)"
            R"("title":"Problem set 1","version":3})");

    // Linked evidence that was emptied stays an empty list, unlike evidence never linked.
    CourseworkItem emptied = handEnteredItem();
    emptied.relatedCitations = std::vector<SourceCitation>{};
    EXPECT_NE(emptied, handEnteredItem());
    EXPECT_EQ(decodeJson<CourseworkItem>(encodeJson(emptied)), emptied);
}

TEST(HistoryTest, ItemWithoutARequiredMemberOrWithAWrongValueDoesNotRead) {
    expectEachEditFails<CourseworkItem>(
        kHandEnteredItemJson,
        {
            {"no status", [](nlohmann::json& v) { v.erase("status"); }, Kind::missingMember,
             "status"},
            {"no version", [](nlohmann::json& v) { v.erase("version"); }, Kind::missingMember,
             "version"},
            {"negative version", [](nlohmann::json& v) { v["version"] = -1; }, Kind::invalidValue,
             "version"},
            {"deadline naming no case",
             [](nlohmann::json& v) {
                 v["due"] = {{"someday", 1}};
             },
             Kind::typeMismatch, "due"},
            {"date-only deadline without its date",
             [](nlohmann::json& v) {
                 // Names a known case but gives it an empty object, so the reader gets past the
                 // case name and reports the member inside it. An unknown case name, as in the
                 // entry above, is reported at due itself.
                 v["due"] = {{"dateOnly", nlohmann::json::object()}};
             },
             Kind::missingMember, "due.dateOnly._0"},
            {"related citations not a list",
             [](nlohmann::json& v) { v["relatedCitations"] = nlohmann::json::object(); },
             Kind::typeMismatch, "relatedCitations"},
            {"source citation without label",
             [](nlohmann::json& v) {
                 v["sourceCitation"] = nlohmann::json::parse(materialCitationJson(kCitation1, 1));
                 v["sourceCitation"].erase("label");
             },
             Kind::missingMember, "sourceCitation.label"},
        });
}

}  // namespace history_test
}  // namespace velto
