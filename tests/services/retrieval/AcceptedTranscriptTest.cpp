/*
 * Exercises validateTranscript, which checks an accepted transcript revision against its recording
 * and the stored payload it refers to, and currentTranscript, which finds a recording's current
 * revision. The validation tests begin with a case whose three sides agree, change part of it,
 * store the payload in a repository inside a temporary directory and let the check read it back
 * through a callback. A broken rule has to give invalidCitation, while decoding and repository
 * errors have to come through with their own types. The last test needs no repository and works on
 * a ContextState built in memory.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/ContextRepository.h"
#include "core/ContextRepositoryError.h"
#include "platform/JsonReader.h"
#include "services/ContextServiceError.h"
#include "services/retrieval/AcceptedTranscript.h"
#include "tests/support/ModelFixtures.h"
#include "tests/support/TempDirectory.h"

namespace velto {
namespace accepted_transcript_test {

using fixtures::uuid;

// A recording, its accepted revision, and the payload the feed stored for it. Tests change
// one side and check what the comparison makes of it.
struct TranscriptCase {
    LectureRecording recording;
    TranscriptRevision revision;
    BoundTranscript bound;
};

// Copies the recording's and revision's own values into the payload side, so that a refusal in a
// test can only come from what that test changed.
TranscriptCase agreeingCase() {
    auto records = fixtures::recording(uuid(1), uuid(2), uuid(3));
    TranscriptCase result{records.recording, records.transcript, {}};
    result.bound = BoundTranscript{
        .schemaVersion = 1,
        .filename = result.recording.filename,
        .sizeBytes = result.recording.sizeBytes,
        .sha256 = result.recording.sha256,
        .acceptedJobID = result.revision.acceptedJobID,
        .cues = result.revision.cues,
    };
    return result;
}

// The payload as the feed import writes it: the checked keys plus some the check ignores.
std::string payloadBytes(const BoundTranscript& bound) {
    nlohmann::json json = nlohmann::json::parse(encodeJson(bound));
    json["audio_events"] = nlohmann::json::array(
        {{{"start", 0.5}, {"end", 1.0}, {"text", "applause"}, {"type", "audio_event"}}});
    json["generated_at"] = "2025-03-14T12:00:00Z";
    return json.dump();
}

class AcceptedTranscriptTest : public ::testing::Test {
  protected:
    // Stores the payload and points the revision at it; returns the check's failure kind, or
    // nothing when the transcript passes.
    std::optional<ContextServiceError::Kind> check(TranscriptCase c) {
        // Stored after the test's change, so the reference fits the changed bytes. The read then
        // succeeds and the outcome depends on the comparison.
        c.revision.content =
            repository.storePayload(payloadBytes(c.bound), std::string(kTranscriptMediaType));
        // Only service refusals are caught. A decoding or repository error leaves this function
        // and fails the test instead of passing for a refusal.
        try {
            validateTranscript(c.revision, c.recording, reader());
            return std::nullopt;
        } catch (const ContextServiceError& error) {
            return error.kind();
        }
    }

    // The callback holds a pointer to this fixture, so it must not be kept beyond the test.
    PayloadSource reader() {
        return
            [this](const PayloadReference& reference) { return repository.payloadData(reference); };
    }

    // Declared before the repository that lives in it: members are destroyed in reverse order, so
    // the repository goes first and the directory after it.
    testing::TempDirectory folder{"velto-transcript"};
    ContextRepository repository{folder / "Library"};
};

TEST_F(AcceptedTranscriptTest, agreeingPayloadWithExtraKeysPasses) {
    EXPECT_EQ(check(agreeingCase()), std::nullopt);
}

TEST_F(AcceptedTranscriptTest, everyDisagreementIsAnInvalidCitation) {
    using Change = std::function<void(TranscriptCase&)>;
    // The comparison is exact. One byte more in the size is enough, and an empty speaker string
    // counts as a speaker, unlike an absent one.
    const std::vector<std::pair<std::string, Change>> changes = {
        {"schema version 2", [](TranscriptCase& c) { c.bound.schemaVersion = 2; }},
        {"other file name", [](TranscriptCase& c) { c.bound.filename = "other.m4a"; }},
        {"other size", [](TranscriptCase& c) { c.bound.sizeBytes += 1; }},
        {"digest in upper case",
         [](TranscriptCase& c) {
             // Capitals leave the digest's value unchanged, so this row shows that the text is
             // compared as it stands. The cast matters because toupper is undefined for negative
             // char values.
             std::string upper = c.recording.sha256;
             for (char& ch : upper) ch = char(std::toupper(static_cast<unsigned char>(ch)));
             c.bound.sha256 = upper;
         }},
        {"other accepted job", [](TranscriptCase& c) { c.bound.acceptedJobID = "job-2"; }},
        {"one cue more",
         [](TranscriptCase& c) {
             c.bound.cues.push_back({.start = 9, .end = 9.25, .text = "Bye.", .speaker = {}});
         }},
        {"other cue text", [](TranscriptCase& c) { c.bound.cues[0].text = "Welcome."; }},
        {"speaker added", [](TranscriptCase& c) { c.bound.cues[0].speaker = ""; }},
        {"no cues",
         [](TranscriptCase& c) {
             // Both sides are emptied and so still agree; the refusal comes from the rule that a
             // transcript has at least one cue.
             c.bound.cues.clear();
             c.revision.cues.clear();
         }},
    };
    for (const auto& [name, change] : changes) {
        // A fresh case for each row keeps one change from leaking into the next.
        TranscriptCase c = agreeingCase();
        change(c);
        EXPECT_EQ(check(c), ContextServiceError::Kind::invalidCitation) << name;
    }
}

// Cue rules, applied to a transcript whose payload and revision agree.
TEST_F(AcceptedTranscriptTest, cueRulesAtTheirLimits) {
    auto cue = [](double start, double end, std::string text = "Hello") {
        return TranscriptCue{.start = start, .end = end, .text = Text(text), .speaker = {}};
    };
    struct Row {
        std::string name;
        std::vector<TranscriptCue> cues;
        double duration;
        bool passes;
    };
    // Starts may repeat but not fall, and each cue must end after it starts. A duration of 0 means
    // unknown and turns off the end check, which is why an end of 1e9 passes. With a duration of
    // 60, an end of 60.001 is within the tolerance and 60.01 is not. Text may hold 1,048,576
    // bytes, not one more, and may not be empty.
    const std::vector<Row> rows = {
        {"equal starts", {cue(1, 2), cue(1, 3)}, 0, true},
        {"decreasing start", {cue(2, 3), cue(1, 4)}, 0, false},
        {"start equals end", {cue(1, 1)}, 0, false},
        {"start before zero", {cue(-0.5, 1)}, 0, false},
        {"end within tolerance", {cue(0, 60.001)}, 60, true},
        {"end past tolerance", {cue(0, 60.01)}, 60, false},
        {"unknown duration", {cue(0, 1e9)}, 0, true},
        {"text of 64 KiB + 1", {cue(0, 1, std::string(65'537, 'a'))}, 0, true},
        {"longest text", {cue(0, 1, std::string(1'048'576, 'a'))}, 0, true},
        {"text too long", {cue(0, 1, std::string(1'048'577, 'a'))}, 0, false},
        {"empty text", {cue(0, 1, "")}, 0, false},
    };
    for (const Row& row : rows) {
        TranscriptCase c = agreeingCase();
        // The same cues go into the payload below, so a row cannot fail for disagreement, only for
        // a cue rule.
        c.revision.cues = row.cues;
        c.revision.duration = row.duration;
        c.bound.cues = row.cues;
        EXPECT_EQ(check(c), row.passes ? std::nullopt
                                       : std::optional(ContextServiceError::Kind::invalidCitation))
            << row.name;
    }
}

// The limit is 100,000 cues, inclusive. Cue i runs from i to i + 0.5, which satisfies the order
// rules, and the zero duration keeps late cues from failing the end check.
TEST_F(AcceptedTranscriptTest, cueCountLimit) {
    TranscriptCase c = agreeingCase();
    c.revision.duration = 0;
    c.revision.cues.clear();
    for (int i = 0; i < 100'000; ++i) c.revision.cues.push_back({double(i), i + 0.5, "x", {}});
    c.bound.cues = c.revision.cues;
    EXPECT_EQ(check(c), std::nullopt);

    // Continues the pattern from 100,000 to 100,000.5, so the count is the only rule this cue can
    // break.
    c.revision.cues.push_back({100'000, 100'000.5, "x", {}});
    c.bound.cues = c.revision.cues;
    EXPECT_EQ(check(c), ContextServiceError::Kind::invalidCitation);
}

TEST_F(AcceptedTranscriptTest, missingKeyFailsWithTheReadersError) {
    TranscriptCase c = agreeingCase();
    nlohmann::json json = nlohmann::json::parse(encodeJson(c.bound));
    // Stored by hand because check() would encode the payload again with the key in place.
    json.erase("accepted_job_id");
    c.revision.content = repository.storePayload(json.dump(), std::string(kTranscriptMediaType));
    EXPECT_THROW(validateTranscript(c.revision, c.recording, reader()), JsonDecodeError);
}

TEST_F(AcceptedTranscriptTest, oversizedPayloadIsRefusedBeforeDecoding) {
    TranscriptCase c = agreeingCase();
    // Not JSON at all: only the size check can refuse it as a citation.
    c.revision.content = repository.storePayload(
        std::string(kMaximumTranscriptPayloadBytes + 1, 'x'), std::string(kTranscriptMediaType));
    // Decoding these bytes would throw JsonDecodeError, which is not caught here, so the test also
    // fails if the size is checked too late.
    try {
        validateTranscript(c.revision, c.recording, reader());
        FAIL() << "an oversized payload passed";
    } catch (const ContextServiceError& error) {
        EXPECT_EQ(error.kind(), ContextServiceError::Kind::invalidCitation);
    }
}

// Callers can tell a damaged library from a transcript that does not match, because a failed read
// is not turned into a ContextServiceError.
TEST_F(AcceptedTranscriptTest, payloadReadFailuresPassUnchanged) {
    TranscriptCase c = agreeingCase();
    c.revision.content =
        repository.storePayload(payloadBytes(c.bound), std::string(kTranscriptMediaType));

    // The digest stays right and only the size is off by one, so the repository's own error is
    // what has to arrive.
    PayloadReference wrongSize = c.revision.content;
    wrongSize.byteCount += 1;
    TranscriptRevision damaged = c.revision;
    damaged.content = wrongSize;
    EXPECT_THROW(validateTranscript(damaged, c.recording, reader()), ContextRepositoryError);

    // Done after the size case, which should fail for its size and not for a missing file.
    std::filesystem::remove(folder / "Library" / "payloads" /
                            (c.revision.content.sha256.str() + ".blob"));
    // The exact type is left open, as long as it is not a service error. The inner catch swallows
    // one of those, so EXPECT_THROW then sees no exception and fails too.
    EXPECT_THROW(
        {
            try {
                validateTranscript(c.revision, c.recording, reader());
            } catch (const ContextServiceError&) {
                ADD_FAILURE() << "a missing payload became a service refusal";
            }
        },
        std::exception);
}

// Ids 10 and 20 are the recordings, 11 and 21 their revisions.
TEST(CurrentTranscript, followsThePointerOnlyToTheRecordingsOwnRevision) {
    auto first = fixtures::recording(uuid(1), uuid(10), uuid(11));
    auto second = fixtures::recording(uuid(1), uuid(20), uuid(21));
    ContextState state;
    state.recordings = {first.recording, second.recording};
    state.transcriptRevisions = {first.transcript, second.transcript};

    const TranscriptRevision* found = currentTranscript(state, uuid(10));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->id, uuid(11));

    EXPECT_EQ(currentTranscript(state, uuid(99)), nullptr) << "unknown recording";

    state.recordings[0].currentTranscriptRevisionID = std::nullopt;
    EXPECT_EQ(currentTranscript(state, uuid(10)), nullptr) << "no current transcript";

    // No stored revision has id 12, so the pointer leads nowhere and the result is null, not an
    // error.
    state.recordings[0].currentTranscriptRevisionID = uuid(12);
    EXPECT_EQ(currentTranscript(state, uuid(10)), nullptr) << "missing revision";

    // Revision 21 exists but belongs to recording 20. A lookup by revision id alone would return
    // another recording's transcript here.
    state.recordings[0].currentTranscriptRevisionID = uuid(21);
    EXPECT_EQ(currentTranscript(state, uuid(10)), nullptr) << "another recording's revision";
}

}  // namespace accepted_transcript_test
}  // namespace velto
