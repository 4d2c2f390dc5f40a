#pragma once

#include <array>
#include <cstddef>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/RecordIndex.h"
#include "core/model/Citations.h"

namespace velto {

class ContextState;
struct LectureRecording;

// Every payload reference the document holds, one per digest, in ascending digest order: the
// originals and extracted texts of material revisions, the contents of history and transcript
// revisions, then the pinned payloads. Of two references with one digest the later one wins;
// one digest with two byte counts throws ContextRepositoryError::invalidPayload.
std::vector<PayloadReference> allPayloads(const ContextState& state);

// The same references without copying them, each with its digest's canonical text, in
// ascending order of that text: valid while `state` and `keys` are.
std::vector<std::pair<std::string_view, const PayloadReference*>> payloadsIn(
    const ContextState& state, CanonicalKeys& keys);

// Every citation the document holds, duplicates kept: coursework sources and evidence, the
// pinned citations, history entries and their revisions (citations, then input context),
// proposals (citations, then context manifest), and the citations retained by recordings'
// association revisions. Each list in document order.
std::vector<SourceCitation> allCitations(const ContextState& state);

// The same citations, in the same order, without copying them: valid while `state` is.
std::vector<const SourceCitation*> citationsIn(const ContextState& state);

// Checks one citation against the records of the state and returns the payload references it
// needs, in order. Throws ContextRepositoryError::invalidState with the rule it breaks.
std::vector<PayloadReference> references(const SourceCitation& citation, const ContextState& state);

// The payload references one citation needs, pointing into the document.
struct CitationReferences {
    std::array<const PayloadReference*, 2> references{};
    std::size_t count = 0;

    const PayloadReference* const* begin() const { return references.data(); }
    const PayloadReference* const* end() const { return references.data() + count; }
};

// references() for many citations of one document: the lookups by identifier that every
// citation needs are indexed once, so checking all citations of a document stays linear in
// its size. Holds pointers into `state`, which must outlive it and stay unchanged.
class CitationResolver {
  public:
    explicit CitationResolver(const ContextState& state);

    // The rules of references(); throws its reasons.
    CitationReferences resolve(const SourceCitation& citation) const;

    // The recording behind a transcript citation, exactly as
    // ContextState::recordingForCitation finds it, or null.
    const LectureRecording* recordingFor(const SourceCitation& citation) const;

    // The indexes it keeps, for other checks of the same document.
    const ContextState& state() const { return state_; }
    const std::unordered_set<Uuid>& classIDs() const { return classIDs_; }
    const IdIndex& materialIndex() const { return materials_; }
    const IdIndex& materialRevisionIndex() const { return materialRevisions_; }
    const IdIndex& activityRevisionIndex() const { return activityRevisions_; }
    const IdIndex& transcriptRevisionIndex() const { return transcriptRevisions_; }

  private:
    CitationReferences resolveMaterial(const SourceCitation& citation) const;
    CitationReferences resolveActivity(const SourceCitation& citation) const;
    CitationReferences resolveTranscript(const SourceCitation& citation) const;

    // A citation retained by an association revision of the recording at a position, where
    // the revision left the citation's class.
    struct Retained {
        std::size_t recording;
        const SourceCitation* citation;
    };
    struct RetainedHash {
        std::size_t operator()(const Retained& r) const noexcept {
            return hashFields(r.recording, CitationHash()(*r.citation));
        }
    };
    struct RetainedEqual {
        bool operator()(const Retained& a, const Retained& b) const {
            return a.recording == b.recording && *a.citation == *b.citation;
        }
    };

    const ContextState& state_;
    std::unordered_set<Uuid> classIDs_;
    IdIndex materials_;
    IdIndex materialRevisions_;
    IdIndex activityRevisions_;
    IdIndex recordings_;
    IdIndex transcriptRevisions_;
    std::unordered_set<Retained, RetainedHash, RetainedEqual> retained_;
};

}  // namespace velto
