/*
 * Exercises the whole library document: encoding a ContextState, decoding it back, equality, Drive
 * folder reservations and the lookup of a recording from a citation. Many decoding tests take a
 * valid document, alter one place through edited() and check the error's kind and path or the
 * decoded state. Since the encoder and nlohmann's dump both sort keys, such an edited document can
 * also be compared byte for byte with encoder output. The citation tests use a fixture whose
 * recording has moved between two classes.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "core/model/ContextState.h"
#include "tests/support/JsonTesting.h"
#include "tests/support/ModelFixtures.h"

namespace velto {
namespace context_state_test {

using namespace velto::fixtures;

// Sixteen empty lists plus revision and schemaVersion, with keys in the sorted order the encoder
// uses. Optional members such as feedGeneration are absent, not null.
const std::string kEmptyDocument =
    R"({"activities":[],"activityRevisions":[],"classes":[],"connections":[],"courses":[],)"
    R"("coursework":[],"feedGenerations":[],"grants":[],"materialRevisions":[],"materials":[],)"
    R"("pinnedCitations":[],"pinnedPayloads":[],"proposals":[],"recordings":[],"revision":0,)"
    R"("schemaVersion":1,"terms":[],"transcriptRevisions":[]})";

// The document with one member replaced (or removed, for a discarded value). A string value
// "@raw@" is replaced by `raw` verbatim, for numbers no JSON library would keep exactly.
std::string edited(const std::string& document, const std::string& pointer,
                   const nlohmann::json& value, const std::string& raw = "") {
    // Parsing and dumping again sorts the keys but writes slashes unescaped, unlike the encoder,
    // so byte comparisons with encoder output hold for texts without slashes.
    nlohmann::json json = nlohmann::json::parse(document);
    nlohmann::json::json_pointer at(pointer);
    // Removal needs the enclosing object and the last key. For "/classes/0/title" the parent is
    // "/classes/0" and the key "title"; for a top-level member the parent is the whole document.
    if (value.is_discarded()) {
        json[at.parent_pointer()].erase(at.back());
    } else {
        // Assigning through a pointer also creates a member that was not there, which is how tests
        // add "/futureField".
        json[at] = value;
    }
    std::string text = json.dump();
    // The 7 is the length of the mark with its two quotes, so the raw text ends up unquoted, as a
    // number or array. Only the first mark is replaced.
    if (auto mark = text.find("\"@raw@\""); mark != std::string::npos) text.replace(mark, 7, raw);
    return text;
}

// A discarded value is distinct from JSON null, so callers can ask for removal with this and for
// an explicit null with nullptr.
const nlohmann::json kRemove = nlohmann::json(nlohmann::json::value_t::discarded);

TEST(ContextStateTest, EmptyLibraryIsTheEighteenMemberDocument) {
    ContextState empty;
    EXPECT_EQ(empty.schemaVersion, ContextState::currentSchemaVersion);
    EXPECT_EQ(ContextState::currentSchemaVersion, 1);
    EXPECT_EQ(encodeLibraryDocument(empty), kEmptyDocument);
    EXPECT_TRUE(decodeLibraryDocument(kEmptyDocument) == empty);
    // The overload for a simdjson padded string has to agree with the one for ordinary strings.
    EXPECT_TRUE(decodeLibraryDocument(simdjson::padded_string(kEmptyDocument)) == empty);
}

TEST(ContextStateTest, EveryListIsRequired) {
    // The parsed object needs a name: items() refers to it, and a temporary would be gone while
    // the loop runs.
    nlohmann::json keys = nlohmann::json::parse(kEmptyDocument);
    for (const auto& [key, value] : keys.items()) {
        SCOPED_TRACE(key);
        try {
            // The numbers revision and schemaVersion are removed in turn as well, so they are just
            // as required as the lists.
            decodeLibraryDocument(edited(kEmptyDocument, "/" + key, kRemove));
            ADD_FAILURE() << "decoded";
        } catch (const JsonDecodeError& error) {
            EXPECT_EQ(error.kind(), JsonDecodeError::Kind::missingMember);
            EXPECT_EQ(error.path(), key);
        }
    }
}

TEST(ContextStateTest, FirstFailingMemberInDeclarationOrderIsReported) {
    // "activities" sorts first but is declared after "terms".
    std::string document =
        edited(edited(kEmptyDocument, "/activities", kRemove), "/terms", kRemove);
    // Both members are missing but the error carries one path. Changing the order in which members
    // are declared would change which one is reported.
    try {
        decodeLibraryDocument(document);
        FAIL() << "decoded";
    } catch (const JsonDecodeError& error) {
        EXPECT_EQ(error.path(), "terms");
    }
}

TEST(ContextStateTest, OptionalMembersReadAsNoneAndExtraKeysAreDropped) {
    std::string document =
        edited(edited(kEmptyDocument, "/feedGeneration", nullptr), "/futureField", {{"a", 1}});
    ContextState state = decodeLibraryDocument(document);
    EXPECT_EQ(state.feedGeneration, std::nullopt);
    EXPECT_EQ(state.driveFolderReservations(), std::nullopt);
    EXPECT_TRUE(state == ContextState());
    // The unknown key is lost on reading, so writing the state back gives the plain empty document
    // again.
    EXPECT_EQ(encodeLibraryDocument(state), kEmptyDocument);
}

// Decoding keeps the version it finds and does not compare it with currentSchemaVersion, which is
// 1.
TEST(ContextStateTest, OtherSchemaVersionsStillRead) {
    ContextState state = decodeLibraryDocument(edited(kEmptyDocument, "/schemaVersion", 2));
    EXPECT_EQ(state.schemaVersion, 2);
}

// The value is 2^64-1, the largest a 64-bit unsigned counter holds. A detour through a double
// would round it to 2^64, so the text has to come back digit for digit.
TEST(ContextStateTest, RevisionCoversTheWholeUnsignedRange) {
    const std::string largest =
        edited(kEmptyDocument, "/revision", "@raw@", "18446744073709551615");
    ContextState state = decodeLibraryDocument(largest);
    EXPECT_EQ(state.revision, 18446744073709551615ULL);
    EXPECT_EQ(encodeLibraryDocument(state), largest);
}

// Reservations are an optional list: no key reads as none, while [] reads as a present, empty
// list. The two states are unequal and each is written back in its own form.
TEST(ContextStateTest, AbsentAndEmptyReservationsDifferAndKeepTheirForm) {
    const std::string withEmpty =
        edited(kEmptyDocument, "/driveFolderReservations", nlohmann::json::array());
    ASSERT_NE(withEmpty.find(R"("driveFolderReservations":[])"), std::string::npos);
    ContextState empty = decodeLibraryDocument(withEmpty);
    ASSERT_TRUE(empty.driveFolderReservations().has_value());
    EXPECT_TRUE(empty.driveFolderReservations()->empty());
    EXPECT_FALSE(empty == ContextState());
    EXPECT_EQ(encodeLibraryDocument(empty), withEmpty);
    EXPECT_EQ(encodeLibraryDocument(ContextState()), kEmptyDocument);
}

// A reservation is looked up by name and parent together, and the first one wins: asking again
// with "folder-b" returns "folder-a" and leaves the stored entry alone.
TEST(ContextStateTest, ReservationsAreKeptThroughTheDocument) {
    ContextState state;
    EXPECT_EQ(state.reservedDriveFolder("CS 101", "parent/1"), std::nullopt);
    EXPECT_EQ(state.reserveDriveFolder("CS 101", "parent/1", "folder-a"), "folder-a");
    EXPECT_EQ(state.reserveDriveFolder("CS 101", "parent/1", "folder-b"), "folder-a");
    EXPECT_EQ(state.reservedDriveFolder("CS 101", "parent/1"), "folder-a");

    std::string document = encodeLibraryDocument(state);
    // The search text runs on into "feedGenerations" to fix the member's sorted position, and it
    // expects the slash in the parent id to be escaped.
    EXPECT_NE(document.find(R"("driveFolderReservations":[{"folderID":"folder-a",)"
                            R"("name":"CS 101","parentID":"parent\/1"}],"feedGenerations")"),
              std::string::npos)
        << document;
    ContextState decoded = decodeLibraryDocument(document);
    EXPECT_TRUE(decoded == state);
    EXPECT_EQ(decoded.reservedDriveFolder("CS 101", "parent/1"), "folder-a");
}

TEST(ContextStateTest, FullLibraryRoundTrips) {
    ContextState state = smallLibrary();
    state.revision = 7;
    // The reservation, payload and citation added here make sure these parts take part in the
    // round trip. The last two are copied from elements the library already holds.
    state.reserveDriveFolder("CS 101", "root", "folder-1");
    state.pinnedPayloads.push_back(state.materialRevisions[0].original);
    state.pinnedCitations.push_back(state.activities[0].citations[0]);
    std::string document = encodeLibraryDocument(state);
    ContextState decoded = decodeLibraryDocument(document);
    EXPECT_TRUE(decoded == state);
    // Equality treats differently composed texts as the same, so comparing the bytes as well
    // catches a change of spelling that the check above would let through.
    EXPECT_EQ(encodeLibraryDocument(decoded), document);
    // A size hint, right or wrong, changes nothing in the output.
    EXPECT_EQ(encodeLibraryDocument(decoded, document.size()), document);
    EXPECT_EQ(encodeLibraryDocument(decoded, 10), document);
}

// ---- recordingForCitation ----

class RecordingForCitationTest : public ::testing::Test {
  protected:
    // Members are initialized in declaration order: lecture needs classB, and citationInA needs
    // classA and the transcript of lecture. Keep them in this sequence.
    const Uuid classA = uuid(1), classB = uuid(2);
    RecordingWithTranscript lecture = recording(classB, uuid(10), uuid(11));
    SourceCitation citationInA = transcriptCitation(uuid(20), classA, lecture.transcript);
    ContextState state;

    // The recording was moved from class A to class B, and the move kept `citationInA`.
    void SetUp() override {
        // The retained citation is the one exact value a lookup for the former class can match.
        lecture.recording.associationHistory = std::vector<RecordingAssociationRevision>{{
            .id = uuid(30),
            .fromClassID = classA,
            .toClassID = classB,
            .changedAt = kSampleInstant,
            .retainedCitations = {citationInA},
        }};
        // The state receives a copy, so tests that alter the recording afterwards must change
        // state.recordings[0], not lecture.
        state.recordings.push_back(lecture.recording);
    }
};

// The citation has a new id and appears in no retained list; it matches because its class is the
// recording's present class.
TEST_F(RecordingForCitationTest, CurrentClassFindsTheRecordingDirectly) {
    SourceCitation inB = transcriptCitation(uuid(21), classB, lecture.transcript);
    const LectureRecording* found = state.recordingForCitation(inB);
    ASSERT_NE(found, nullptr);
    // The result points at the element inside the state, not at a copy, so it must not be used
    // after the list changes.
    EXPECT_EQ(found, &state.recordings[0]);
}

// The recording now belongs to class B, so a citation for class A can succeed only through the
// association history.
TEST_F(RecordingForCitationTest, RetainedCitationOfTheFormerClassFindsIt) {
    EXPECT_EQ(state.recordingForCitation(citationInA), &state.recordings[0]);
}

TEST_F(RecordingForCitationTest, AnyChangedFieldOfARetainedCitationFindsNothing) {
    // Applies one change to a copy of the retained citation and looks that up. Label, id, locator,
    // hash and class are tried in turn, showing that a retained citation has to match as a whole.
    auto changed = [&](auto change) {
        SourceCitation citation = citationInA;
        change(citation);
        return state.recordingForCitation(citation);
    };
    EXPECT_EQ(changed([](SourceCitation& c) { c.label = "Lecture, 0:01"; }), nullptr);
    EXPECT_EQ(changed([](SourceCitation& c) { c.id = uuid(99); }), nullptr);
    EXPECT_EQ(changed([](SourceCitation& c) { c.locator = SourceLocator::whole(); }), nullptr);
    EXPECT_EQ(changed([](SourceCitation& c) { c.payloadSHA256 = std::string(64, '0'); }), nullptr);
    // Class 3 is neither the former nor the present class, so the direct match fails too.
    EXPECT_EQ(changed([&](SourceCitation& c) { c.classID = uuid(3); }), nullptr);
}

TEST_F(RecordingForCitationTest, OnlyTranscriptCitationsCount) {
    for (std::string_view kind : {kMaterialSourceKind, kActivitySourceKind}) {
        SourceCitation citation = transcriptCitation(uuid(21), classB, lecture.transcript);
        // Everything else fits class B, so the source kind alone makes the lookup fail.
        citation.sourceKind = Text(kind);
        EXPECT_EQ(state.recordingForCitation(citation), nullptr) << kind;
    }
}

TEST_F(RecordingForCitationTest, OnlyTheFirstRecordingWithTheIdIsExamined) {
    // A later duplicate that would match directly is never looked at.
    LectureRecording duplicate = lecture.recording;
    // With class 3 and no history, the duplicate can match only a citation made for class 3.
    duplicate.classID = uuid(3);
    duplicate.associationHistory.reset();
    // Inserting at the front shifts the original to index 1, and index 0 is now the duplicate with
    // the same id.
    state.recordings.insert(state.recordings.begin(), duplicate);
    // The original at index 1 still retains this citation, yet the search stops at the first
    // matching id and gives up there.
    EXPECT_EQ(state.recordingForCitation(citationInA), nullptr);
    EXPECT_EQ(state.recordingForCitation(transcriptCitation(uuid(21), uuid(3), lecture.transcript)),
              &state.recordings[0]);
}

// With neither a present class nor a history there is nothing to match, whether the citation names
// the former class, the later one or an unrelated one.
TEST_F(RecordingForCitationTest, RecordingWithoutClassOrHistoryFindsNothing) {
    state.recordings[0].classID.reset();
    state.recordings[0].associationHistory.reset();
    EXPECT_EQ(state.recordingForCitation(citationInA), nullptr);
    EXPECT_EQ(state.recordingForCitation(transcriptCitation(uuid(21), classB, lecture.transcript)),
              nullptr);
    EXPECT_EQ(state.recordingForCitation(transcriptCitation(uuid(22), uuid(5), lecture.transcript)),
              nullptr);
}

TEST_F(RecordingForCitationTest, UnknownRecordingFindsNothing) {
    SourceCitation citation = citationInA;
    // The source id selects the recording, so an otherwise exact retained citation is of no use
    // once it differs.
    citation.sourceID = uuid(77);
    EXPECT_EQ(state.recordingForCitation(citation), nullptr);
}

// ---- decoding failures anywhere in the document ----

TEST(ContextStateDecodingTest, MalformedMembersFailTheWholeDocument) {
    const std::string library = encodeLibraryDocument(smallLibrary());
    // A choice is encoded as an object with one key naming the case; an unnamed value inside it
    // goes under "_0".
    const nlohmann::json dateOnly = {
        {"dateOnly", {{"_0", {{"day", 1}, {"month", 2}, {"year", 3}}}}}};
    const nlohmann::json timed = {{"timed", {{"instant", 0}, {"timeZoneID", "UTC"}}}};
    // update() merges the top-level keys, giving one object that names both cases.
    nlohmann::json bothDeadlines = dateOnly;
    bothDeadlines.update(timed);

    // The pointer uses JSON Pointer form, such as "/classes/0/title", while failingPath uses the
    // decoder's form, "classes[0].title". The raw text matters only when value is "@raw@", and
    // failingPath is empty when the parser itself rejects the text.
    struct Case {
        const char* what;
        std::string pointer;
        nlohmann::json value;
        std::string raw;
        std::string failingPath;
        JsonDecodeError::Kind kind;
    };
    using Kind = JsonDecodeError::Kind;
    // A value of the wrong JSON type gives typeMismatch, one of the right type that the member
    // cannot hold gives invalidValue, and a required member that is absent or null gives
    // missingMember. 2^64 written as a real passes the parser and fails at the member, so it has a
    // path, unlike the same number in plain digits. The value {1} becomes the array [1], hence the
    // failing index 0.
    const Case cases[] = {
        {"choice with no case", "/coursework/0/due", nlohmann::json::object(), "",
         "coursework[0].due", Kind::typeMismatch},
        {"choice with two cases", "/coursework/0/due", bothDeadlines, "", "coursework[0].due",
         Kind::typeMismatch},
        {"locator with two cases",
         "/activities/0/citations/0/locator",
         {{"page", {{"_0", 1}}}, {"whole", nlohmann::json::object()}},
         "",
         "activities[0].citations[0].locator",
         Kind::typeMismatch},
        {"negative counter", "/revision", -1, "", "revision", Kind::invalidValue},
        {"fractional counter", "/materialRevisions/0/sequence", 1.5, "",
         "materialRevisions[0].sequence", Kind::invalidValue},
        // Integer digits past 2^64-1 are refused by the parser itself, before any member is read.
        {"counter past 2^64-1", "/recordings/0/sizeBytes", "@raw@", "18446744073709551616", "",
         Kind::syntax},
        {"revision past 2^64-1", "/revision", "@raw@", "18446744073709551616", "", Kind::syntax},
        {"revision 2^64 as a real", "/revision", "@raw@", "1.8446744073709552e19", "revision",
         Kind::invalidValue},
        {"negative byte count", "/transcriptRevisions/0/content/byteCount", -1, "",
         "transcriptRevisions[0].content.byteCount", Kind::invalidValue},
        {"fractional schema version", "/schemaVersion", 1.5, "", "schemaVersion",
         Kind::invalidValue},
        {"schema version as text", "/schemaVersion", "1", "", "schemaVersion", Kind::typeMismatch},
        {"missing required member", "/classes/0/title", kRemove, "", "classes[0].title",
         Kind::missingMember},
        {"missing nested member", "/recordings/0/status/processing", kRemove, "",
         "recordings[0].status.processing", Kind::missingMember},
        {"required member null", "/grants/0/createdAt", nullptr, "", "grants[0].createdAt",
         Kind::missingMember},
        {"UUID without hyphens", "/classes/0/id", "00000000000040008000000000000003", "",
         "classes[0].id", Kind::invalidValue},
        {"list where text is due", "/connections/0/capabilities", "read_context", "",
         "connections[0].capabilities", Kind::typeMismatch},
        {"optional of the wrong kind", "/feedGeneration", "2025", "", "feedGeneration",
         Kind::typeMismatch},
        {"element of the wrong kind",
         "/pinnedPayloads",
         {1},
         "",
         "pinnedPayloads[0]",
         Kind::typeMismatch},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            decodeLibraryDocument(edited(library, c.pointer, c.value, c.raw));
            ADD_FAILURE() << "decoded";
        } catch (const JsonDecodeError& error) {
            EXPECT_EQ(error.path(), c.failingPath);
            EXPECT_EQ(error.kind(), c.kind) << error.what();
            // The three rows about choices must also carry the fixed message for a wrong number of
            // cases.
            if (c.pointer == "/coursework/0/due" || c.failingPath.ends_with("locator")) {
                EXPECT_EQ(error.description(), "Invalid number of keys found, expected one.");
            }
        }
    }
}

TEST(ContextStateDecodingTest, NullOptionalReadsLikeAMissingOne) {
    const std::string library = encodeLibraryDocument(smallLibrary());
    for (const char* pointer : {"/recordings/0/classID", "/classes/0/credits",
                                "/materialRevisions/0/text", "/feedGeneration"}) {
        SCOPED_TRACE(pointer);
        ContextState withNull = decodeLibraryDocument(edited(library, pointer, nullptr));
        ContextState without = decodeLibraryDocument(edited(library, pointer, kRemove));
        EXPECT_TRUE(withNull == without);
        // Guards against an empty test: if the sample library lacked the member to begin with,
        // null and removal would agree without proving anything.
        EXPECT_FALSE(withNull == smallLibrary());
        EXPECT_EQ(encodeLibraryDocument(withNull), encodeLibraryDocument(without));
    }
}

TEST(ContextStateDecodingTest, LowerCaseIdentifiersReadAndWriteBackUpperCase) {
    const ContextState original = smallLibrary();
    const std::string library = encodeLibraryDocument(original);
    // The final digit a is hexadecimal for 10, so the decoded id has to equal uuid(10). One id is
    // a plain member and the other sits in a list, to cover both places.
    std::string lower = edited(library, "/classes/0/id", "00000000-0000-4000-8000-00000000000a");
    lower = edited(lower, "/grants/0/allowedClassIDs/0", "00000000-0000-4000-8000-00000000000a");
    ContextState decoded = decodeLibraryDocument(lower);
    EXPECT_EQ(decoded.classes[0].id, uuid(10));
    EXPECT_EQ(decoded.grants[0].allowedClassIDs[0], uuid(10));
    std::string written = encodeLibraryDocument(decoded);
    EXPECT_NE(written.find(R"("id":"00000000-0000-4000-8000-00000000000A")"), std::string::npos);
    EXPECT_EQ(written.find("00000000000a"), std::string::npos);
}

TEST(ContextStateDecodingTest, SyntaxAndDepthAreRefused) {
    // Dropping the last character removes the closing brace and leaves an unfinished object. The
    // next check is valid JSON but not an object.
    EXPECT_THROW(decodeLibraryDocument(kEmptyDocument.substr(0, kEmptyDocument.size() - 1)),
                 JsonDecodeError);
    EXPECT_THROW(decodeLibraryDocument("[]"), JsonDecodeError);
    // The 200 nested arrays sit under a key the decoder would otherwise drop, so the depth limit
    // holds for unknown members too.
    std::string deep = edited(kEmptyDocument, "/futureField", "@raw@",
                              std::string(200, '[') + std::string(200, ']'));
    try {
        decodeLibraryDocument(deep);
        FAIL() << "decoded";
    } catch (const JsonDecodeError& error) {
        EXPECT_EQ(error.kind(), JsonDecodeError::Kind::tooDeep);
    }
}

// ---- equality ----

TEST(ContextStateTest, EqualityComparesTextCanonicallyAndNumbersExactly) {
    const ContextState base = smallLibrary();
    // Each call changes a fresh copy of base, so every comparison below differs in just the named
    // respect.
    auto with = [&](auto change) {
        ContextState state = base;
        change(state);
        return state;
    };
    const std::string precomposed = "Caf\u00e9", decomposed = "Cafe\u0301";
    auto titled = [&](const std::string& title) {
        return with([&](ContextState& s) { s.classes[0].title = title; });
    };
    EXPECT_TRUE(titled(precomposed) == titled(decomposed));
    // Unlike the accent's composition, letter case and a trailing space make texts unequal.
    EXPECT_FALSE(titled(precomposed) == titled("caf\u00e9"));
    EXPECT_FALSE(titled("Cafe") == titled("Cafe "));

    auto credits = [&](double value) {
        return with([&](ContextState& s) { s.classes[0].credits = value; });
    };
    EXPECT_TRUE(credits(0.1) == credits(0.1));
    // The second number is the next double above 0.1, so the comparison allows no tolerance.
    EXPECT_FALSE(credits(0.1) == credits(0.10000000000000002));

    EXPECT_FALSE(base == with([](ContextState& s) { s.revision += 1; }));
    EXPECT_FALSE(base == with([](ContextState& s) { s.schemaVersion = 2; }));
    EXPECT_FALSE(base == with([](ContextState& s) { s.feedGeneration.reset(); }));
    EXPECT_FALSE(base == with([](ContextState& s) {
                     s.pinnedPayloads.push_back(s.materialRevisions[0].original);
                 }));
    EXPECT_FALSE(base == with([](ContextState& s) { s.reserveDriveFolder("a", "b", "c"); }));
}

TEST(ContextStateTest, ListOrderMatters) {
    ContextState a;
    a.courses = {course(uuid(1), "A"), course(uuid(2), "B")};
    ContextState b = a;
    // Both states hold the same two courses; only their positions differ.
    std::swap(b.courses[0], b.courses[1]);
    EXPECT_FALSE(a == b);
}

}  // namespace context_state_test
}  // namespace velto
