#pragma once

// Class history records for the desktop tests: text materials whose citations resolve, and
// history entries stored through the repository (which records their revisions and bodies).

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/ContextRepository.h"
#include "core/model/ContextState.h"
#include "services/extraction/ExtractionDocument.h"
#include "services/extraction/TextExtraction.h"
#include "services/feed/FeedImporter.h"
#include "services/retrieval/CitationLink.h"
#include "tests/support/FeedFixture.h"
#include "tests/support/ModelFixtures.h"
#include "tests/support/RepositoryTesting.h"

namespace velto::testing {

// A material of the class whose extraction holds `text`, with its payloads stored; returns its
// first revision.
inline MaterialRevision addTextMaterial(ContextRepository& repository, Uuid classID,
                                        Uuid materialID, Uuid revisionID, const std::string& title,
                                        const std::string& text) {
    auto records = fixtures::material(classID, materialID, revisionID, title);
    records.material.kind = "document";
    records.revision.original = repository.storePayload("original of " + title, "text/plain");
    records.revision.text = repository.storePayload(encodeExtractionDocument(textDocument(text)),
                                                    std::string(kExtractionMediaType));
    repository.update([&](ContextState& state) {
        state.materials.push_back(records.material);
        state.materialRevisions.push_back(records.revision);
    });
    return records.revision;
}

// The citation of a whole material revision, as the reader's "Copy Citation Link" gives it.
inline SourceCitation wholeCitation(Uuid classID, const MaterialRevision& revision,
                                    const std::string& label) {
    return makeCitation(classID, kMaterialSourceKind, revision.materialID, revision.id,
                        revision.text->sha256, SourceLocator::whole(), label);
}

// Stores the entry (its content left to the repository) and returns it as stored.
inline ActivityEntry storeEntry(ContextRepository& repository, ActivityEntry entry) {
    entry.content = std::nullopt;
    repository.update([&](ContextState& state) { state.activities.push_back(entry); });
    for (const ActivityEntry& stored : repository.state().activities)
        if (stored.id == entry.id) return stored;
    throw std::logic_error("the entry was not stored");
}

// An entry text with the invisible characters an agent could hide in it (an override that
// turns "gnp.exe" round, a zero-width space, an escape, a delete, a Hangul filler), and the
// same text as the views show an agent's text, with each of them as a mark.
struct HiddenCharacterSample {
    std::string title = "Invoice \u202Egnp.exe\u202C";
    std::string body = "Pay acc\u200Bount 42\x1B[0m now\x7F.\u3164";
    std::string markedTitle = "Invoice \u27E8U+202E\u27E9gnp.exe\u27E8U+202C\u27E9";
    std::string markedBody =
        "Pay acc\u27E8U+200B\u27E9ount 42\u27E8U+001B\u27E9[0m now\u27E8U+007F\u27E9."
        "\u27E8U+3164\u27E9";
};

// Whose entries show their text as outside text, marked: an accepted agent note (with the
// identity given), an agent answer the student saved and a bookmarked lecture cue are; the
// student's own note is not.
struct AgentEntryCase {
    const char* what;
    const char* kind;
    std::optional<Text> agentIdentity;
    bool marked;
};

inline std::vector<AgentEntryCase> agentEntryCases(const Text& identity) {
    return {
        {"an accepted agent note", "agent_note", identity, true},
        {"an agent answer the student saved", "agent_artifact", std::nullopt, true},
        {"a lecture cue the student bookmarked", "bookmark", std::nullopt, true},
        {"the student's own note", "note", std::nullopt, false},
    };
}

// Stores the entry of one case, titled and written as given, with the ids `firstID` and the
// next, and returns it as stored.
inline ActivityEntry storeAgentEntryCase(ContextRepository& repository, Uuid classID,
                                         std::uint64_t firstID, const AgentEntryCase& entryCase,
                                         const std::string& title, const std::string& body) {
    ActivityEntry entry =
        fixtures::activity(classID, fixtures::uuid(firstID), fixtures::uuid(firstID + 1), body)
            .entry;
    entry.kind = entryCase.kind;
    entry.agentIdentity = entryCase.agentIdentity;
    entry.title = Text(title);
    return storeEntry(repository, entry);
}

// The stored entry with this id, read afresh.
inline ActivityEntry storedEntry(ContextRepository& repository, const Uuid& id) {
    repository.refresh();
    for (const ActivityEntry& stored : repository.state().activities)
        if (stored.id == id) return stored;
    throw std::logic_error("no such entry");
}

// The stored revisions of one entry, in stored order.
inline std::vector<ActivityRevision> storedRevisions(ContextRepository& repository,
                                                     const Uuid& entryID) {
    repository.refresh();
    std::vector<ActivityRevision> revisions;
    for (const ActivityRevision& revision : repository.state().activityRevisions)
        if (revision.activityID == entryID) revisions.push_back(revision);
    return revisions;
}

// A class whose lecture came through the lecture feed, and an entry citing, in this order, cue
// 3 of the lecture's first accepted transcript, a material passage, an earlier entry and cue 1
// of that transcript. newerTranscript() imports a later generation whose accepted transcript
// of the lecture becomes the current one.
class LectureHistory {
  public:
    static constexpr std::int64_t kCue3 = 0;
    static constexpr std::int64_t kMaterial = 1;
    static constexpr std::int64_t kActivity = 2;
    static constexpr std::int64_t kCue1 = 3;
    static inline const std::string kLecture = "CS101_2025-09-30_0905.m4a";

    LectureHistory(ContextRepository& repository, std::filesystem::path feedFolder, Uuid classID,
                   Uuid entryID)
        : repository_(repository), feedFolder_(std::move(feedFolder)), classID_(classID) {
        importGeneration(1, "entropy");
        repository.update([&](ContextState& state) { state.recordings.at(0).classID = classID; });
        const MaterialRevision notes = addTextMaterial(repository, classID, fixtures::uuid(830),
                                                       fixtures::uuid(831), "Notes", "Heat");
        ActivityEntry earlier = storeEntry(
            repository,
            fixtures::activity(classID, fixtures::uuid(840), fixtures::uuid(841), "Earlier note")
                .entry);
        ActivityEntry entry = fixtures::activity(classID, entryID, fixtures::uuid(821)).entry;
        entry.title = "Entropy and the second law";
        entry.body = "The lecture tied entropy to the number of microstates.";
        entry.citations = {
            cueCitation(3),
            wholeCitation(classID, notes, "Notes"),
            makeCitation(classID, kActivitySourceKind, earlier.id, earlier.revisionID,
                         earlier.content->sha256, SourceLocator::whole(), "Earlier note"),
            cueCitation(1),
        };
        entry_ = storeEntry(repository, entry);
    }

    const ActivityEntry& entry() const { return entry_; }

    // Generation `number` (from 2 on) with its own accepted job: a newer transcript.
    void newerTranscript(int number = 2) { importGeneration(number, "enthalpy"); }

    TranscriptRevision currentTranscript() {
        repository_.refresh();
        const LectureRecording& recording = repository_.state().recordings.at(0);
        for (const TranscriptRevision& revision : repository_.state().transcriptRevisions)
            if (revision.id == recording.currentTranscriptRevisionID) return revision;
        throw std::logic_error("no current transcript");
    }

    SourceCitation cueCitation(std::int64_t cue) {
        const TranscriptRevision transcript = currentTranscript();
        return makeCitation(classID_, kTranscriptSourceKind, transcript.recordingID, transcript.id,
                            transcript.content.sha256, SourceLocator::cues(cue, cue),
                            "Lecture cue " + std::to_string(cue));
    }

  private:
    void importGeneration(int number, const std::string& word) {
        const Instant exported{kFeedExportedAt.secondsSinceReferenceDate + 60.0 * number};
        FeedFixture feed("generation-" + std::to_string(number), exported);
        const std::vector<FeedCue> cues = feedCues(6, word + " " + std::to_string(number));
        FeedRecording& recording = feed.addTranscribedRecording(kLecture, cues);
        recording.acceptedJobID = Text("job-" + std::to_string(number));
        feed.attachPayload(recording, encodeJson(FeedFixture::payloadFor(recording, cues)));
        const std::filesystem::path folder = feedFolder_ / std::to_string(number);
        feed.write(folder);
        FeedImporter(repository_, [exported] {
            return Instant{exported.secondsSinceReferenceDate + 30};
        }).importGeneration(folder);
    }

    ContextRepository& repository_;
    std::filesystem::path feedFolder_;
    Uuid classID_;
    ActivityEntry entry_;
};

}  // namespace velto::testing
