#include "services/retrieval/TranscriptCitationReview.h"

#include <cstddef>
#include <string>

#include "core/model/Lookups.h"
#include "services/ContextServiceError.h"
#include "services/retrieval/CitationLink.h"

namespace velto {
namespace {

bool withinCitations(const ActivityEntry& entry, std::int64_t index) {
    return index >= 0 && std::size_t(index) < entry.citations.size();
}

const SourceCitation& citationAt(const ActivityEntry& entry, std::int64_t index) {
    return entry.citations[std::size_t(index)];
}

[[noreturn]] void changed() {
    throw TranscriptCorrectionError::changed();
}

// The id of the recording's newest class change; none when it never changed class.
std::optional<Uuid> newestAssociation(const LectureRecording& recording) {
    if (!recording.associationHistory || recording.associationHistory->empty()) return std::nullopt;
    return recording.associationHistory->back().id;
}

// The recording a transcript citation of the class names, when it is still in that class and
// not retired.
const LectureRecording* recordingInClass(const ContextState& state, const Uuid& recordingID,
                                         const Uuid& classID) {
    const LectureRecording* recording = findByID(state.recordings, recordingID);
    if (!recording || recording->retired || recording->classID != classID) return nullptr;
    return recording;
}

}  // namespace

TranscriptCorrectionError::TranscriptCorrectionError(Kind kind)
    : Error(std::string(sentence(kind))), kind_(kind) {}

std::string_view TranscriptCorrectionError::sentence(Kind kind) {
    switch (kind) {
        case Kind::changed:
            return "The entry, lecture class, or accepted transcript changed. Reopen the "
                   "correction and review the current cue.";
        case Kind::duplicate:
            return "This entry already cites the selected cue. Choose another cue or undo this "
                   "replacement.";
    }
    return "";
}

TranscriptCitationReview reviewTranscriptCitation(RetrievalService& retrieval,
                                                  const ActivityEntry& entry, std::int64_t index) {
    ContextRepository& repository = retrieval.repository();
    repository.refresh();
    const ContextState& state = repository.state();

    if (!withinCitations(entry, index)) changed();
    const ActivityEntry* stored = findByID(state.activities, entry.id);
    if (!stored || stored->revisionID != entry.revisionID) changed();
    const SourceCitation& cited = citationAt(entry, index);
    if (cited.sourceKind.str() != kTranscriptSourceKind || cited.classID != entry.classID)
        changed();
    const LectureRecording* recording = recordingInClass(state, cited.sourceID, entry.classID);
    if (!recording) changed();
    const std::optional<TranscriptRevision> current = retrieval.currentTranscript(recording->id);
    // A citation of the current transcript has nothing to review.
    if (!current || current->id == cited.revisionID) changed();
    if (recording->acceptedJobID != current->acceptedJobID) changed();

    ResolvedPassage original = retrieval.resolve(cited, std::nullopt, kPinResolveBytes);
    retrieval.validateTranscript(*current, *recording);

    return TranscriptCitationReview{
        .citationIndex = index,
        .original = std::move(original),
        .recordingName = recording->filename,
        .current = *current,
        .entryID = entry.id,
        .entryRevisionID = entry.revisionID,
        .associationRevisionID = newestAssociation(*recording),
    };
}

TranscriptCitationReplacement TranscriptCitationReview::choose(std::int64_t cueIndex) const {
    if (cueIndex < 0 || std::size_t(cueIndex) >= current.cues.size())
        throw ContextServiceError::invalidCitation();
    const TranscriptCue& cue = current.cues[std::size_t(cueIndex)];
    const std::string label =
        recordingName.str() + " [" + timestamp(cue.start) + "\u2013" + timestamp(cue.end) + "]";
    const SourceCitation& reviewed = original.citation;
    // makeCitation derives the identity from the passage alone and cuts the label to 4,096
    // bytes, so the same cue always gives the same citation.
    return TranscriptCitationReplacement{
        .review = *this,
        .citation =
            makeCitation(reviewed.classID, kTranscriptSourceKind, reviewed.sourceID, current.id,
                         current.content.sha256, SourceLocator::cues(cueIndex, cueIndex), label),
    };
}

void TranscriptCitationReplacement::apply(ActivityEntry& entry, const ContextState& state) const {
    const std::int64_t index = review.citationIndex;
    const SourceCitation& reviewed = review.original.citation;

    // The entry being saved is the reviewed one, and the library still holds the revision the
    // review was made on, with the reviewed citation at its place.
    if (entry.id != review.entryID || entry.classID != reviewed.classID) changed();
    const ActivityEntry* stored = findByID(state.activities, entry.id);
    if (!stored || stored->classID != entry.classID ||
        stored->revisionID != review.entryRevisionID || !withinCitations(*stored, index) ||
        citationAt(*stored, index) != reviewed)
        changed();
    if (!withinCitations(entry, index) || citationAt(entry, index) != reviewed) changed();

    // The recording is still in the class, by the same class history (a move and a move back
    // count as a change), and the chosen transcript is still the accepted one.
    const LectureRecording* recording = recordingInClass(state, citation.sourceID, entry.classID);
    if (!recording || newestAssociation(*recording) != review.associationRevisionID) changed();
    if (recording->currentTranscriptRevisionID != citation.revisionID) changed();
    if (!recording->acceptedJobID || *recording->acceptedJobID != review.current.acceptedJobID)
        changed();
    const TranscriptRevision* transcript = findByID(state.transcriptRevisions, citation.revisionID);
    if (!transcript || transcript->recordingID != recording->id ||
        transcript->content.sha256 != citation.payloadSHA256)
        changed();

    for (const SourceCitation& existing : entry.citations) {
        if (existing.sourceKind.str() == kTranscriptSourceKind &&
            existing.sourceID == citation.sourceID && existing.revisionID == citation.revisionID &&
            existing.locator == citation.locator)
            throw TranscriptCorrectionError::duplicate();
    }
    entry.citations[std::size_t(index)] = citation;
}

}  // namespace velto
