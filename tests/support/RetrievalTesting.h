/*
 * Builds a working ContextRepository for a test from fixture records: the add methods take a
 * fixture, override the fields the caller controls, and append the result to the repository's
 * state in an update. Where a record points at a payload, the payload is stored first and its
 * reference goes into the record before the update. Tests choose the Uuids themselves, so they can
 * link classes, materials, recordings and grants across calls. The methods that return a revision
 * hand back its payload references, which payloadFile turns into a path on disk.
 */
#pragma once

// A real library in a temporary folder, filled the way the importers fill it (payloads stored
// first, records added in updates), for the retrieval tests.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/ContextRepository.h"
#include "platform/Json.h"
#include "services/ContextServiceError.h"
#include "services/extraction/ExtractionDocument.h"
#include "services/extraction/TextExtraction.h"
#include "services/retrieval/AcceptedTranscript.h"
#include "tests/support/ErrorTesting.h"
#include "tests/support/ModelFixtures.h"
#include "tests/support/TempDirectory.h"

namespace velto::testing {

// Runs `operation` and returns the kind of the ContextServiceError it threw; fails the test
// when it throws nothing or something else.
template <class Operation>
std::optional<ContextServiceError::Kind> serviceErrorOf(Operation&& operation) {
    return errorKindOf<ContextServiceError>(std::forward<Operation>(operation));
}

// The stored form of a transcript as the feed import writes it, with keys the check ignores.
inline std::string transcriptPayload(const LectureRecording& recording,
                                     const TranscriptRevision& revision) {
    // File facts come from the recording, job ID and cues from the revision, so both must hold
    // their final values before this is called.
    BoundTranscript bound{
        .schemaVersion = 1,
        .filename = recording.filename,
        .sizeBytes = recording.sizeBytes,
        .sha256 = recording.sha256,
        .acceptedJobID = revision.acceptedJobID,
        .cues = revision.cues,
    };
    // The encoded text is parsed back into generic JSON so that a further key can be added beside
    // the encoder's own.
    nlohmann::json json = nlohmann::json::parse(encodeJson(bound));
    json["audio_events"] = nlohmann::json::array();
    return json.dump();
}

class RetrievalLibrary {
  public:
    RetrievalLibrary() : folder_("velto-retrieval"), repository_(folder_ / "Library") {}

    ContextRepository& repository() { return repository_; }
    const ContextState& state() const { return repository_.state(); }

    void addClass(Uuid id, std::string_view courseCode = "CS 101",
                  std::string_view title = "Introduction to Computer Science") {
        ClassEnrollment enrollment = fixtures::enrollment(id, std::nullopt, courseCode);
        enrollment.title = Text(title);
        // Nothing here looks for an existing class, so adding the same ID twice pushes two
        // entries.
        repository_.update([&](ContextState& state) { state.classes.push_back(enrollment); });
    }

    // A material whose current (first) revision holds `document` as its extraction.
    MaterialRevision addMaterial(Uuid classID, Uuid materialID, Uuid revisionID,
                                 std::string_view title, const ExtractionDocument& document,
                                 Instant createdAt = fixtures::kSampleInstant,
                                 std::string_view extractionState = "ready") {
        auto records = fixtures::material(classID, materialID, revisionID, title);
        // The original's bytes depend on the title alone: "Notes" stores "original of Notes", and
        // two materials with the same title store identical originals.
        records.revision.original =
            repository_.storePayload("original of " + std::string(title), "text/plain");
        // The extraction is stored whatever `extractionState` says, so a material in a state other
        // than "ready" still carries its text payload.
        records.revision.text = repository_.storePayload(encodeExtractionDocument(document),
                                                         std::string(kExtractionMediaType));
        records.revision.extractionState = Text(extractionState);
        records.material.createdAt = createdAt;
        records.material.kind = "document";
        records.material.origin = Text(std::string(title) + ".txt");
        // The material and its revision go in through one update, so neither is committed by a
        // separate step without the other.
        repository_.update([&](ContextState& state) {
            state.materials.push_back(records.material);
            state.materialRevisions.push_back(records.revision);
        });
        return records.revision;
    }

    MaterialRevision addTextMaterial(Uuid classID, Uuid materialID, Uuid revisionID,
                                     std::string_view title, std::string text,
                                     Instant createdAt = fixtures::kSampleInstant) {
        return addMaterial(classID, materialID, revisionID, title, textDocument(std::move(text)),
                           createdAt);
    }

    // A history entry at version 1; the repository records its revision and body payload.
    ActivityRevision addHistory(Uuid classID, Uuid entryID, Uuid revisionID, std::string_view body,
                                Instant eventAt = fixtures::kSampleInstant,
                                std::optional<Text> agentIdentity = std::nullopt,
                                std::optional<Uuid> supersedesID = std::nullopt) {
        ActivityEntry entry = fixtures::activity(classID, entryID, revisionID, body).entry;
        entry.eventAt = eventAt;
        // The fixture's content is cleared so that the entry goes in without a payload reference
        // of its own.
        entry.content = std::nullopt;
        entry.agentIdentity = std::move(agentIdentity);
        entry.supersedesID = supersedesID;
        repository_.update([&](ContextState& state) { state.activities.push_back(entry); });
        // The revision returned is a copy of the one found in the updated state, not the
        // fixture's, so it shows what was really recorded.
        for (const ActivityRevision& revision : state().activityRevisions)
            if (revision.id == revisionID) return revision;
        throw std::logic_error("the repository recorded no revision");
    }

    // A recording of the class with an accepted transcript of these cues.
    TranscriptRevision addRecording(std::optional<Uuid> classID, Uuid recordingID,
                                    Uuid transcriptID, std::vector<TranscriptCue> cues,
                                    std::optional<Instant> capturedAt = fixtures::kSampleInstant) {
        auto records = fixtures::recording(classID, recordingID, transcriptID);
        records.recording.capturedAt = capturedAt;
        // The cues must be in place before the payload is built, because transcriptPayload copies
        // them from this record.
        records.transcript.cues = std::move(cues);
        // The duration is 0 whatever the cues span: a cue ending at 12.5 does not change it.
        records.transcript.duration = 0;
        records.transcript.content =
            repository_.storePayload(transcriptPayload(records.recording, records.transcript),
                                     std::string(kTranscriptMediaType));
        repository_.update([&](ContextState& state) {
            state.recordings.push_back(records.recording);
            state.transcriptRevisions.push_back(records.transcript);
        });
        return records.transcript;
    }

    // A connection holding `capabilities` and its grant.
    void addGrant(Uuid grantID, Uuid connectionID, std::vector<Uuid> classIDs,
                  std::optional<std::vector<Uuid>> materialIDs = std::nullopt,
                  std::optional<Instant> eventFrom = std::nullopt,
                  std::optional<Instant> eventUntil = std::nullopt,
                  std::vector<Text> capabilities = {Text(kCapabilityReadContext)}) {
        AgentConnection connection = fixtures::connection(connectionID);
        connection.capabilities = std::move(capabilities);
        AgentGrant grant = fixtures::grant(grantID, connectionID, std::move(classIDs));
        // No value and an empty list are passed on as different things, so a caller must choose
        // between them deliberately.
        grant.allowedMaterialIDs = std::move(materialIDs);
        grant.eventFrom = eventFrom;
        grant.eventUntil = eventUntil;
        repository_.update([&](ContextState& state) {
            // A connection is added once per ID, while the grant is added on every call. If a
            // second call names the same connection with other capabilities, the grant is appended
            // but the connection keeps the capabilities from the first call.
            bool known = false;
            for (const AgentConnection& existing : state.connections)
                known |= existing.id == connectionID;
            if (!known) state.connections.push_back(connection);
            state.grants.push_back(grant);
        });
    }

    // The grant stays in the list and only gains a revocation time, the fixed sample instant. An
    // unknown ID changes nothing.
    void revokeGrant(Uuid grantID) {
        repository_.update([&](ContextState& state) {
            for (AgentGrant& grant : state.grants)
                if (grant.id == grantID) grant.revokedAt = fixtures::kSampleInstant;
        });
    }

    // The path is built from the payload's hash without checking that the file exists, so it must
    // stay in step with the repository's folder layout.
    std::filesystem::path payloadFile(const PayloadReference& reference) const {
        return folder_ / "Library" / "payloads" / (reference.sha256.str() + ".blob");
    }

  private:
    // Members are built in this order and destroyed in reverse, so the folder exists before the
    // repository opens inside it and outlives it.
    TempDirectory folder_;
    ContextRepository repository_;
};

inline TranscriptCue cue(double start, double end, std::string text,
                         std::optional<std::string> speaker = std::nullopt) {
    // The times are taken as given, with no check that `start` comes before `end`. A missing
    // speaker stays absent instead of becoming an empty Text.
    return TranscriptCue{
        .start = start,
        .end = end,
        .text = Text(std::move(text)),
        .speaker = speaker ? std::optional<Text>(Text(*speaker)) : std::nullopt,
    };
}

}  // namespace velto::testing
