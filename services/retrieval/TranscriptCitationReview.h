#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/model/ContextState.h"
#include "platform/Error.h"
#include "platform/Text.h"
#include "platform/Uuid.h"
#include "services/retrieval/PassageResolution.h"
#include "services/retrieval/RetrievalService.h"

namespace velto {

// Re-pointing a history entry's transcript citation at the lecture's current transcript.
//
// Transcript revisions are immutable, so a citation of an older accepted transcript stays
// exact; it just no longer points at the transcript the student now sees. A review shows the
// cited passage beside the current transcript, choose() turns a cue of it into a replacement
// citation, and apply() puts that citation in place inside the one update that saves the
// corrected entry as a new revision. Nothing is held between the steps: apply() checks
// everything again on the library as stored, so a change made meanwhile (by another window
// or the agent bridge) fails the save with `changed` instead of being overwritten.

// The failures of reviewing and applying a transcript citation correction.
class TranscriptCorrectionError : public Error {
  public:
    enum class Kind { changed, duplicate };

    explicit TranscriptCorrectionError(Kind kind);

    static TranscriptCorrectionError changed() { return TranscriptCorrectionError(Kind::changed); }
    static TranscriptCorrectionError duplicate() {
        return TranscriptCorrectionError(Kind::duplicate);
    }

    static std::string_view sentence(Kind kind);

    Kind kind() const { return kind_; }
    std::string_view errorDescription() const { return sentence(kind_); }

    friend bool operator==(const TranscriptCorrectionError& a, const TranscriptCorrectionError& b) {
        return a.kind_ == b.kind_;
    }

  private:
    Kind kind_;
};

struct TranscriptCitationReplacement;

// One reviewed transcript citation of an entry, with the transcript that could replace it.
struct TranscriptCitationReview {
    std::int64_t citationIndex = 0;  // position of the citation in the entry's citations
    ResolvedPassage original;        // the citation resolved as cited
    Text recordingName;              // the recording's file name
    TranscriptRevision current;      // the recording's current accepted transcript
    Uuid entryID;
    Uuid entryRevisionID;  // the entry's revision when the review was made
    // The newest class change of the recording when the review was made; absent without one.
    std::optional<Uuid> associationRevisionID;

    // A review is identified by the citation it reviews.
    std::int64_t id() const { return citationIndex; }

    // The citation of one cue of `current`, labelled "<recording> [mm:ss–mm:ss]". A cue index
    // outside the transcript is ContextServiceError::invalidCitation. Choosing the same cue
    // twice gives equal citations.
    TranscriptCitationReplacement choose(std::int64_t cueIndex) const;

    bool operator==(const TranscriptCitationReview&) const = default;
};

// A cue chosen in a review: the citation that is to take the reviewed one's place.
struct TranscriptCitationReplacement {
    TranscriptCitationReview review;
    SourceCitation citation;

    // Puts `citation` at the review's index of `entry`'s citations, after checking on `state`
    // (the library as the saving update sees it) that the entry, its stored revision, the
    // reviewed citation, the recording's class and class history, and its accepted transcript
    // are all as they were at review time (else `changed`), and that the entry does not cite
    // this cue of this transcript already (else `duplicate`). Changes nothing else of the
    // entry. Meant to run inside the ContextRepository::update that stores the entry, once
    // per kept replacement in ascending citation index; a failure abandons the whole save.
    void apply(ActivityEntry& entry, const ContextState& state) const;

    bool operator==(const TranscriptCitationReplacement&) const = default;
};

// Reviews the citation at `index` of `entry` (the editor's copy): refreshes the library, then
// requires the stored entry at the same revision, a transcript citation of the entry's class,
// its recording in that class and not retired, with a current accepted transcript that is not
// the cited one and whose job the recording accepted; every miss is `changed`. The cited
// passage is resolved with the application's full view (at most 65,536 bytes) and the current
// transcript checked against the recording; their failures, and the refresh's, pass through.
TranscriptCitationReview reviewTranscriptCitation(RetrievalService& retrieval,
                                                  const ActivityEntry& entry, std::int64_t index);

}  // namespace velto
