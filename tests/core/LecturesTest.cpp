/*
 * Checks the JSON form of lecture recordings, their class moves, transcripts and feed generations.
 * As a rule, a builder or a local value is paired with a literal text, and
 * expectCanonicalRoundTrip gets both; failure cases damage a text that reads correctly and go
 * through expectDecodeFails, which checks the error kind and path. Tests change their own copy
 * from a builder, so they share no mutable state. Equality is covered as well: times compare
 * exactly, speakers compare as Unicode text, and an empty history differs from an absent one.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "core/model/Lectures.h"
#include "tests/support/JsonTesting.h"

namespace velto {
namespace lectures_test {

// Recording and transcript use different digests, so a digest taken from the wrong one changes the
// expected text.
const std::string kAudioDigest = "2c26b46b68ffc68ff99b453c1d30413413422d706483bfa0f98a5e886266e7ae";
const std::string kTranscriptDigest =
    "fcde2b2edba56bf408601fb721fe9b5c338d10ee429ea04fae5511b68fbf8fb9";

// The result is dereferenced unchecked, so pass only well-formed UUID text; malformed identifiers
// for failure cases are put into the JSON instead.
Uuid uuid(const char* text) {
    return *Uuid::parse(text);
}

const Uuid kRecordingID = uuid("6F9619FF-8B86-4011-B42D-00C04FC964FF");
// Two classes are needed because an association change has a side it comes from and a side it goes
// to.
const Uuid kClassA = uuid("0A1B2C3D-4E5F-4061-8283-94A5B6C7D8E9");
const Uuid kClassB = uuid("1B2C3D4E-5F60-4172-9394-A5B6C7D8E9FA");
const Uuid kRevisionID = uuid("AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE");

// Only finalizedLocally has a known answer. The other six facts are still written, as "unknown";
// observedAt is a real optional and is left out of the text.
LectureStatusFacts unknownFactsCapturedHere() {
    return LectureStatusFacts{
        .finalizedLocally = Text(kFinalizedLocallyYes),
        .serverReceived = Text(kLectureFactUnknown),
        .processing = Text(kLectureFactUnknown),
        .quality = Text(kLectureFactUnknown),
        .transcriptAvailable = Text(kLectureFactUnknown),
        .drivePublication = Text(kLectureFactUnknown),
        .externalIngestion = Text(kLectureFactUnknown),
        .observedAt = std::nullopt,
    };
}

const std::string kUnknownFactsJson =
    R"({"drivePublication":"unknown","externalIngestion":"unknown","finalizedLocally":"yes",)"
    R"("processing":"unknown","quality":"unknown","serverReceived":"unknown",)"
    R"("transcriptAvailable":"unknown"})";

// A recording with every optional field absent.
LectureRecording bareRecording() {
    return LectureRecording{
        .id = kRecordingID,
        .classID = std::nullopt,
        .filename = "lecture.m4a",
        .sizeBytes = 1234,
        .sha256 = kAudioDigest,
        .capturedAt = std::nullopt,
        .timeZoneID = std::nullopt,
        .legacyLocalTimestamp = std::nullopt,
        .acceptedJobID = std::nullopt,
        .currentTranscriptRevisionID = std::nullopt,
        .status = unknownFactsCapturedHere(),
        .localAudioPath = std::nullopt,
        .retired = false,
        .associationHistory = std::nullopt,
    };
}

// Has to follow kUnknownFactsJson, whose text it copies during initialisation. The status member
// sorts last in a bare recording, which is why a single closing brace completes the document.
const std::string kBareRecordingJson =
    R"({"filename":"lecture.m4a","id":"6F9619FF-8B86-4011-B42D-00C04FC964FF","retired":false,)"
    R"("sha256":"2c26b46b68ffc68ff99b453c1d30413413422d706483bfa0f98a5e886266e7ae",)"
    R"("sizeBytes":1234,"status":)" +
    kUnknownFactsJson + "}";

// For a transcript source, sourceID is the recording and revisionID is the transcript revision,
// the same identifiers that sampleTranscript uses. The digest matches that transcript's content
// too.
SourceCitation transcriptCitation() {
    return SourceCitation{
        .id = uuid("5D2C3A10-0E4B-4F7A-9C1D-2B3E4F5A6B7C"),
        .classID = kClassA,
        .sourceKind = Text(kTranscriptSourceKind),
        .sourceID = kRecordingID,
        .revisionID = kRevisionID,
        .payloadSHA256 = kTranscriptDigest,
        .locator = SourceLocator::cues(4, 7),
        .label = "Lecture 3, 12:40",
    };
}

// A cue range is written with both ends named, and sorted order puts end first: cues(4, 7) becomes
// {"end":7,"start":4}.
const std::string kTranscriptCitationJson =
    R"({"classID":"0A1B2C3D-4E5F-4061-8283-94A5B6C7D8E9","id":"5D2C3A10-0E4B-4F7A-9C1D-2B3E4F5A6B7C",)"
    R"("label":"Lecture 3, 12:40","locator":{"cues":{"end":7,"start":4}},)"
    R"("payloadSHA256":"fcde2b2edba56bf408601fb721fe9b5c338d10ee429ea04fae5511b68fbf8fb9",)"
    R"("revisionID":"AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE",)"
    R"("sourceID":"6F9619FF-8B86-4011-B42D-00C04FC964FF","sourceKind":"transcript"})";

// The pieces follow each other without a gap: cues cover 0 to 2.5 and 2.5 to 4.75, and the audio
// event runs from 4.75 to 6, which is the duration. The first cue has a speaker and the second has
// none, so both forms are written.
TranscriptRevision sampleTranscript() {
    return TranscriptRevision{
        .id = kRevisionID,
        .recordingID = kRecordingID,
        .acceptedJobID = "job-42",
        .content = PayloadReference{.sha256 = kTranscriptDigest,
                                    .byteCount = 2048,
                                    .mediaType = Text(kTranscriptMediaType)},
        .cues = {TranscriptCue{.start = 0, .end = 2.5, .text = "Good morning.", .speaker = "A"},
                 TranscriptCue{
                     .start = 2.5, .end = 4.75, .text = "Today: sets.", .speaker = std::nullopt}},
        .audioEvents = {TranscriptAudioEvent{
            .start = 4.75, .end = 6, .text = "applause", .type = Text(kTranscriptAudioEventType)}},
        .createdAt = Instant{763714740.25},
        .duration = 6,
    };
}

// Whole times are printed without a decimal point, so 0 and 6 appear as such next to 2.5 and 4.75.
// The second cue has no speaker member at all.
const std::string kSampleTranscriptJson =
    R"({"acceptedJobID":"job-42","audioEvents":[{"end":6,"start":4.75,"text":"applause","type":"audio_event"}],)"
    R"("content":{"byteCount":2048,"mediaType":"application\/vnd.velto.transcript+json",)"
    R"("sha256":"fcde2b2edba56bf408601fb721fe9b5c338d10ee429ea04fae5511b68fbf8fb9"},)"
    R"("createdAt":763714740.25,"cues":[{"end":2.5,"speaker":"A","start":0,"text":"Good morning."},)"
    R"({"end":4.75,"start":2.5,"text":"Today: sets."}],"duration":6,)"
    R"("id":"AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE","recordingID":"6F9619FF-8B86-4011-B42D-00C04FC964FF"})";

// Parses `json`, lets `edit` change it and writes it back (member order is irrelevant to
// readers), so failure cases differ from a known-good document in exactly one place.
template <class Edit>
std::string edited(const std::string& json, Edit&& edit) {
    nlohmann::json value = nlohmann::json::parse(json);
    edit(value);
    return value.dump();
}

// T cannot be deduced and must be named by the caller. Besides the error kind, the path is
// compared, so a document that fails for some other reason does not pass.
template <class T>
void expectDecodeFails(const std::string& json, JsonDecodeError::Kind kind,
                       const std::string& path) {
    SCOPED_TRACE(json);
    try {
        decodeJson<T>(json);
        // FAIL returns from this helper only, so later checks in the calling test still run. It
        // also requires the helper to return void.
        FAIL() << "decoded";
    } catch (const JsonDecodeError& error) {
        EXPECT_EQ(error.kind(), kind) << error.what();
        EXPECT_EQ(error.path(), path) << error.what();
    }
}

// None of the absent optionals, nor status.observedAt, may leave a member behind, not even a null
// one.
TEST(LecturesTest, BareRecordingWritesOnlyItsRequiredMembers) {
    expectCanonicalRoundTrip(bareRecording(), kBareRecordingJson);
}

// Sets every optional field at once, so the literal below fixes the sorted place of each member,
// including those in the nested status, history and citation objects.
TEST(LecturesTest, FullRecordingRoundTripsByteForByte) {
    LectureRecording recording = bareRecording();
    recording.classID = kClassB;
    // The largest unsigned 64-bit value; its last digits would be lost if the size passed through
    // a double.
    recording.sizeBytes = 18446744073709551615ULL;
    recording.capturedAt = Instant{763714740.5};
    recording.timeZoneID = "America/Los_Angeles";
    recording.legacyLocalTimestamp = "2024-03-05_0930";
    recording.acceptedJobID = "job-42";
    recording.currentTranscriptRevisionID = kRevisionID;
    recording.status.serverReceived = Text(kServerReceived);
    // Plain text instead of a named constant, and it has to come back unchanged.
    recording.status.processing = "done";
    recording.status.transcriptAvailable = Text(kTranscriptAvailable);
    // A negative instant must keep its sign and must not be taken for an absent one.
    recording.status.observedAt = Instant{-86400};
    recording.localAudioPath = "/home/student/Lectures/lecture.m4a";
    recording.retired = true;
    // The second change has an earlier time than the first, 700000001.125 against 700000100, yet
    // stays second in the text. The list keeps its given order and is not sorted by time. The last
    // move ends in kClassB, the recording's current class.
    recording.associationHistory = std::vector<RecordingAssociationRevision>{
        {.id = uuid("C0C0C0C0-1111-4222-8333-444444444444"),
         .fromClassID = std::nullopt,
         .toClassID = kClassA,
         .changedAt = Instant{700000100},
         .retainedCitations = {}},
        {.id = uuid("D0D0D0D0-1111-4222-8333-444444444444"),
         .fromClassID = kClassA,
         .toClassID = kClassB,
         .changedAt = Instant{700000001.125},
         .retainedCitations = {transcriptCitation()}},
    };

    expectCanonicalRoundTrip(
        recording,
        R"({"acceptedJobID":"job-42","associationHistory":[)"
        R"({"changedAt":700000100,"id":"C0C0C0C0-1111-4222-8333-444444444444","retainedCitations":[],)"
        R"("toClassID":"0A1B2C3D-4E5F-4061-8283-94A5B6C7D8E9"},)"
        R"({"changedAt":700000001.125,"fromClassID":"0A1B2C3D-4E5F-4061-8283-94A5B6C7D8E9",)"
        R"("id":"D0D0D0D0-1111-4222-8333-444444444444","retainedCitations":[)" +
            kTranscriptCitationJson +
            R"(],"toClassID":"1B2C3D4E-5F60-4172-9394-A5B6C7D8E9FA"}],)"
            R"("capturedAt":763714740.5,"classID":"1B2C3D4E-5F60-4172-9394-A5B6C7D8E9FA",)"
            R"("currentTranscriptRevisionID":"AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE",)"
            R"("filename":"lecture.m4a","id":"6F9619FF-8B86-4011-B42D-00C04FC964FF",)"
            R"("legacyLocalTimestamp":"2024-03-05_0930",)"
            R"("localAudioPath":"\/home\/student\/Lectures\/lecture.m4a","retired":true,)"
            R"("sha256":"2c26b46b68ffc68ff99b453c1d30413413422d706483bfa0f98a5e886266e7ae",)"
            R"("sizeBytes":18446744073709551615,"status":{"drivePublication":"unknown",)"
            R"("externalIngestion":"unknown","finalizedLocally":"yes","observedAt":-86400,)"
            R"("processing":"done","quality":"unknown","serverReceived":"received",)"
            R"("transcriptAvailable":"available"},"timeZoneID":"America\/Los_Angeles"})");
}

// Nulls at the top level and inside status must read as absent. Comparing the re-encoded text with
// the bare constant shows that nothing of the nulls or the unknown member survives.
TEST(LecturesTest, NullOptionalsReadAsAbsentAndUnknownMembersAreDropped) {
    const std::string json = edited(kBareRecordingJson, [](nlohmann::json& v) {
        for (const char* key :
             {"classID", "capturedAt", "timeZoneID", "legacyLocalTimestamp", "acceptedJobID",
              "currentTranscriptRevisionID", "localAudioPath", "associationHistory"})
            v[key] = nullptr;
        v["status"]["observedAt"] = nullptr;
        v["futureField"] = "ignored";
    });
    LectureRecording decoded = decodeJson<LectureRecording>(json);
    EXPECT_EQ(decoded, bareRecording());
    EXPECT_EQ(encodeJson(decoded, kDocumentJson), kBareRecordingJson);
}

// Reading accepts either case for the hexadecimal digits, and writing uses upper case, so the text
// returns to its original form.
TEST(LecturesTest, LowerCaseIdentifiersAreWrittenBackUpperCase) {
    const std::string json = edited(kBareRecordingJson, [](nlohmann::json& v) {
        v["id"] = "6f9619ff-8b86-4011-b42d-00c04fc964ff";
    });
    EXPECT_EQ(encodeJson(decodeJson<LectureRecording>(json), kDocumentJson), kBareRecordingJson);
}

// One damaged document and the error expected from it. The function pointer accepts only lambdas
// that capture nothing.
struct RecordingFailure {
    const char* what;
    void (*edit)(nlohmann::json&);
    JsonDecodeError::Kind kind;
    const char* path;
};

// Covers required members, wrong types and values that do not fit. For sizeBytes, -1 and 1.5 are
// numbers and give invalidValue, while the string "1234" gives typeMismatch even though its digits
// would make a valid size.
TEST(LecturesTest, RecordingWithoutARequiredMemberOrWithAWrongValueDoesNotRead) {
    using Kind = JsonDecodeError::Kind;
    for (const RecordingFailure& failure : std::initializer_list<RecordingFailure>{
             {"no retired", [](nlohmann::json& v) { v.erase("retired"); }, Kind::missingMember,
              "retired"},
             {"null retired", [](nlohmann::json& v) { v["retired"] = nullptr; },
              Kind::missingMember, "retired"},
             {"no status", [](nlohmann::json& v) { v.erase("status"); }, Kind::missingMember,
              "status"},
             {"status without a fact", [](nlohmann::json& v) { v["status"].erase("quality"); },
              Kind::missingMember, "status.quality"},
             {"negative size", [](nlohmann::json& v) { v["sizeBytes"] = -1; }, Kind::invalidValue,
              "sizeBytes"},
             {"fractional size", [](nlohmann::json& v) { v["sizeBytes"] = 1.5; },
              Kind::invalidValue, "sizeBytes"},
             {"size as text", [](nlohmann::json& v) { v["sizeBytes"] = "1234"; },
              Kind::typeMismatch, "sizeBytes"},
             {"retired as text", [](nlohmann::json& v) { v["retired"] = "false"; },
              Kind::typeMismatch, "retired"},
             {"class without hyphens",
              [](nlohmann::json& v) { v["classID"] = "0A1B2C3D4E5F4061828394A5B6C7D8E9"; },
              Kind::invalidValue, "classID"},
             {"history not a list", [](nlohmann::json& v) { v["associationHistory"] = "x"; },
              Kind::typeMismatch, "associationHistory"},
             {"history entry without retained citations",
              [](nlohmann::json& v) {
                  // Builds a list with one object that names neither class. Both sides of a move
                  // are optional, so the error reported is the missing retainedCitations, and its
                  // path carries the list index 0.
                  v["associationHistory"] = nlohmann::json::array(
                      {{{"id", "C0C0C0C0-1111-4222-8333-444444444444"}, {"changedAt", 0}}});
              },
              Kind::missingMember, "associationHistory[0].retainedCitations"},
         }) {
        // Names the case in the output; expectDecodeFails adds the damaged text in a trace of its
        // own.
        SCOPED_TRACE(failure.what);
        expectDecodeFails<LectureRecording>(edited(kBareRecordingJson, failure.edit), failure.kind,
                                            failure.path);
    }
}

// This move leaves a class for none, so toClassID is omitted. The opposite direction is the first
// history entry in FullRecordingRoundTripsByteForByte. A changedAt of 0 is an ordinary value and
// is still written.
TEST(LecturesTest, MovesToAndFromNoClassAreWrittenWithoutTheAbsentSide) {
    RecordingAssociationRevision lost{.id = uuid("C0C0C0C0-1111-4222-8333-444444444444"),
                                      .fromClassID = kClassA,
                                      .toClassID = std::nullopt,
                                      .changedAt = Instant{0},
                                      .retainedCitations = {}};
    expectCanonicalRoundTrip(
        lost, R"({"changedAt":0,"fromClassID":"0A1B2C3D-4E5F-4061-8283-94A5B6C7D8E9",)"
              R"("id":"C0C0C0C0-1111-4222-8333-444444444444","retainedCitations":[]})");
}

TEST(LecturesTest, AnEmptyAssociationHistoryDiffersFromNone) {
    LectureRecording withEmptyHistory = bareRecording();
    withEmptyHistory.associationHistory = std::vector<RecordingAssociationRevision>{};
    EXPECT_NE(withEmptyHistory, bareRecording());
    std::string json = kBareRecordingJson;
    // Position 1 is directly after the opening brace. That is the sorted place here, because
    // associationHistory comes before filename, the first member of the bare text.
    json.insert(1, R"("associationHistory":[],)");
    expectCanonicalRoundTrip(withEmptyHistory, json);
}

TEST(LecturesTest, TranscriptRevisionRoundTripsByteForByte) {
    expectCanonicalRoundTrip(sampleTranscript(), kSampleTranscriptJson);
}

// An empty audioEvents list is written as [], and the reader insists on the member, so leaving it
// out when empty would make the transcript unreadable.
TEST(LecturesTest, TranscriptWithoutAudioEventsStillWritesTheList) {
    TranscriptRevision transcript = sampleTranscript();
    transcript.audioEvents.clear();
    const std::string json = encodeJson(transcript, kDocumentJson);
    EXPECT_NE(json.find(R"("audioEvents":[],)"), std::string::npos) << json;
    EXPECT_EQ(decodeJson<TranscriptRevision>(json), transcript);

    using Kind = JsonDecodeError::Kind;
    expectDecodeFails<TranscriptRevision>(
        edited(json, [](nlohmann::json& v) { v.erase("audioEvents"); }), Kind::missingMember,
        "audioEvents");
    expectDecodeFails<TranscriptRevision>(
        edited(json, [](nlohmann::json& v) { v["content"].erase("byteCount"); }),
        Kind::missingMember, "content.byteCount");
    // Indices in a path start at 0, so cues[1] is the second cue. A number in quotes is not
    // converted.
    expectDecodeFails<TranscriptRevision>(
        edited(json, [](nlohmann::json& v) { v["cues"][1]["end"] = "4.75"; }), Kind::typeMismatch,
        "cues[1].end");
    expectDecodeFails<TranscriptRevision>(
        edited(json, [](nlohmann::json& v) { v.erase("duration"); }), Kind::missingMember,
        "duration");
}

// 0.1 and 0.10000000000000002 are neighbouring doubles, so any tolerance in the comparison would
// make them equal. The writer has to print enough digits to separate them, yet keep the short form
// 0.1 where that is enough.
TEST(LecturesTest, CuesCompareTimesExactlyAndTreatNullSpeakerAsAbsent) {
    TranscriptCue cue{.start = 0.1, .end = 1, .text = "x", .speaker = std::nullopt};
    TranscriptCue nudged = cue;
    nudged.start = 0.10000000000000002;
    EXPECT_NE(cue, nudged);
    expectCanonicalRoundTrip(cue, R"({"end":1,"start":0.1,"text":"x"})");
    expectCanonicalRoundTrip(nudged, R"({"end":1,"start":0.10000000000000002,"text":"x"})");
    EXPECT_EQ(decodeJson<TranscriptCue>(R"({"end":1,"speaker":null,"start":0.1,"text":"x"})"), cue);
    // Speakers compare as text: the same name in another normalisation is the same speaker.
    TranscriptCue precomposed = cue, decomposed = cue;
    precomposed.speaker = "Ren\u00e9e";
    decomposed.speaker = "Rene\u0301e";
    EXPECT_EQ(precomposed, decomposed);
}

// JSON has no number for infinity or NaN, so encoding throws instead of writing something the
// reader would refuse.
TEST(LecturesTest, NonFiniteTimesCannotBeWritten) {
    TranscriptRevision transcript = sampleTranscript();
    transcript.duration = std::numeric_limits<double>::infinity();
    EXPECT_THROW(encodeJson(transcript, kDocumentJson), JsonEncodeError);
    // Starts from a fresh transcript, so the infinite duration is gone and the NaN deep in the cue
    // list is the only cause of the second error.
    transcript = sampleTranscript();
    transcript.cues[1].end = std::numeric_limits<double>::quiet_NaN();
    EXPECT_THROW(encodeJson(transcript, kDocumentJson), JsonEncodeError);
}

// The type is required but not limited to kTranscriptAudioEventType when reading: "sound" passes
// through, while a missing type is an error.
TEST(LecturesTest, AudioEventsKeepTheirTypeAsWritten) {
    // Any other type reads and writes unchanged; validation refuses it later.
    expectCanonicalRoundTrip(
        TranscriptAudioEvent{.start = 1, .end = 2, .text = "music", .type = "sound"},
        R"({"end":2,"start":1,"text":"music","type":"sound"})");
    expectDecodeFails<TranscriptAudioEvent>(R"({"end":2,"start":1,"text":"music"})",
                                            JsonDecodeError::Kind::missingMember, "type");
}

// Sorted order puts importedAt before indexSHA256, unlike the declaration order used in the
// initialiser.
TEST(LecturesTest, FeedGenerationsRoundTripAndCompareEveryField) {
    FeedGeneration generation{
        .id = "gen-2025-03-14T06:59:00Z",
        .producer = "lecture-server",
        .environment = "production",
        .exportedAt = Instant{763714740},
        .importedAt = Instant{763714800.5},
        .indexSHA256 = kTranscriptDigest,
    };
    expectCanonicalRoundTrip(
        generation,
        R"({"environment":"production","exportedAt":763714740,"id":"gen-2025-03-14T06:59:00Z",)"
        R"("importedAt":763714800.5,)"
        R"("indexSHA256":"fcde2b2edba56bf408601fb721fe9b5c338d10ee429ea04fae5511b68fbf8fb9",)"
        R"("producer":"lecture-server"})");
    FeedGeneration reimported = generation;
    // Only the import time changes, by half a unit, and that alone must make the generations
    // unequal.
    reimported.importedAt = Instant{763714801};
    EXPECT_NE(generation, reimported);
    // An exportedAt of 0 and the one-letter texts are not what is reported; the error must name
    // the missing importedAt.
    expectDecodeFails<FeedGeneration>(
        R"({"environment":"production","exportedAt":0,"id":"g","indexSHA256":"x","producer":"p"})",
        JsonDecodeError::Kind::missingMember, "importedAt");
}

}  // namespace lectures_test
}  // namespace velto
