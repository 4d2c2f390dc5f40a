/*
 * Collects the payload references and citations a document holds, and checks citations against the
 * records they name. Payload references are merged by digest and sorted, while citations are
 * walked in one fixed order shared by the copying and the pointer versions. The resolver indexes
 * the records once, then takes each citation through its class and digest, the chain of records
 * for its source kind, the match of the digest and the form of the locator. Its results point into
 * the document, not into the resolver, so the document must stay alive and unchanged.
 */
#include "core/DocumentReferences.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <unordered_map>
#include <utility>

#include "core/ContextRepositoryError.h"
#include "core/StateValidation.h"
#include "core/model/ContextState.h"

namespace velto {

namespace {

// Kinds are compared by canonical equivalence, not byte by byte, so every test of a source kind
// here has to go through this function to agree with the others.
bool isKind(const Text& kind, std::string_view expected) {
    return canonicallyEquivalent(kind, expected);
}

// The one place that decides which citations count and in which order. The visitor receives a
// reference to the element inside the state, never to a copy, which lets citationsIn() keep its
// address. A new record type that holds citations has to be added here to be seen by both public
// functions.
template <class Visit>
void forEachCitation(const ContextState& state, Visit&& visit) {
    auto visitAll = [&](const std::vector<SourceCitation>& list) {
        for (const SourceCitation& citation : list) visit(citation);
    };
    // An absent list is treated like an empty one.
    auto visitPresent = [&](const std::optional<std::vector<SourceCitation>>& list) {
        if (list) visitAll(*list);
    };
    for (const CourseworkItem& item : state.coursework) {
        if (item.sourceCitation) visit(*item.sourceCitation);
        visitPresent(item.relatedCitations);
    }
    visitAll(state.pinnedCitations);
    for (const ActivityEntry& entry : state.activities) {
        visitAll(entry.citations);
        visitPresent(entry.inputContextManifest);
    }
    for (const ActivityRevision& revision : state.activityRevisions) {
        visitAll(revision.citations);
        visitPresent(revision.inputContextManifest);
    }
    for (const AgentProposal& proposal : state.proposals) {
        visitAll(proposal.citations);
        visitAll(proposal.contextManifest);
    }
    for (const LectureRecording& recording : state.recordings) {
        if (!recording.associationHistory) continue;
        for (const RecordingAssociationRevision& revision : *recording.associationHistory) {
            visitAll(revision.retainedCitations);
        }
    }
}

// The general form of a locator, whatever it cites.
void checkLocatorForm(const SourceCitation& citation) {
    const auto& locator = citation.locator.value;
    if (const auto* page = std::get_if<SourceLocator::Page>(&locator)) {
        if (page->number < 1) refuseInvalidState("citation page is invalid");
    } else if (const auto* range = std::get_if<SourceLocator::TextRange>(&locator)) {
        // The order of the tests matters: once the start is known not to be negative, the
        // subtraction cannot overflow, and the last test then proves that start + length fits.
        // With a start of max - 5, a length of 5 passes and a length of 6 is refused.
        if (range->startUTF8 < 0 || range->lengthUTF8 < 1 ||
            range->lengthUTF8 > std::numeric_limits<std::int64_t>::max() - range->startUTF8) {
            refuseInvalidState("citation text range is invalid");
        }
    } else if (const auto* section = std::get_if<SourceLocator::Section>(&locator)) {
        if (section->name.empty()) refuseInvalidState("citation section is empty");
    } else if (const auto* cues = std::get_if<SourceLocator::Cues>(&locator)) {
        // Cues belong to transcripts alone. The end is inclusive, so start 3 and end 3 is one cue;
        // whether the transcript has that many cues is checked in resolveTranscript().
        if (!isKind(citation.sourceKind, kTranscriptSourceKind) || cues->start < 0 ||
            cues->end < cues->start) {
            refuseInvalidState("citation cue range is invalid");
        }
    }
}

}  // namespace

// The returned views are the texts handed out by `keys`, and the pointers lead into `state`, so
// nothing is copied. The order of the loops below decides which of two references with one digest
// wins.
std::vector<std::pair<std::string_view, const PayloadReference*>> payloadsIn(
    const ContextState& state, CanonicalKeys& keys) {
    // Position in `merged` by digest: a later reference with the same digest takes the place
    // of the earlier one (its media type wins), but may never change the byte count.
    std::unordered_map<std::string_view, std::size_t> positionByDigest;
    std::vector<std::pair<std::string_view, const PayloadReference*>> merged;
    auto add = [&](const PayloadReference& reference) {
        const std::string_view digest = keys.key(reference.sha256);
        // The size of `merged` is the slot the new entry is about to take. For digests A, B, A the
        // map holds A at 0 and B at 1; the third call finds slot 0 and replaces its pointer,
        // leaving two entries.
        auto [it, inserted] = positionByDigest.try_emplace(digest, merged.size());
        if (inserted) {
            merged.emplace_back(digest, &reference);
            return;
        }
        // A reference to the pointer in the slot, so that the assignment below changes the entry
        // itself. Since each newcomer is compared with the held one first, all references merged
        // under a digest share one byte count.
        const PayloadReference*& held = merged[it->second].second;
        if (held->byteCount != reference.byteCount) throw ContextRepositoryError::invalidPayload();
        held = &reference;
    };
    // An upper bound, as a material revision adds one or two references and the others one each.
    // With 3 material, 2 activity and 1 transcript revisions and 4 pinned payloads it is 6 + 2 + 1
    // + 4 = 13; duplicates only leave room unused.
    const std::size_t expected = state.materialRevisions.size() * 2 +
                                 state.activityRevisions.size() + state.transcriptRevisions.size() +
                                 state.pinnedPayloads.size();
    positionByDigest.reserve(expected);
    merged.reserve(expected);
    for (const MaterialRevision& revision : state.materialRevisions) {
        add(revision.original);
        if (revision.text) add(*revision.text);
    }
    for (const ActivityRevision& revision : state.activityRevisions) add(revision.content);
    for (const TranscriptRevision& revision : state.transcriptRevisions) add(revision.content);
    for (const PayloadReference& reference : state.pinnedPayloads) add(reference);

    // Digests are unique by now, so an unstable sort still gives one definite order. Sorting moves
    // the slots, which makes the positions in positionByDigest useless from here on.
    std::sort(merged.begin(), merged.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    return merged;
}

// The references are copied while the local `keys` still exists, so the result depends on neither
// `keys` nor the state.
std::vector<PayloadReference> allPayloads(const ContextState& state) {
    CanonicalKeys keys;
    std::vector<PayloadReference> references;
    for (const auto& [digest, reference] : payloadsIn(state, keys)) {
        references.push_back(*reference);
    }
    return references;
}

std::vector<const SourceCitation*> citationsIn(const ContextState& state) {
    std::vector<const SourceCitation*> citations;
    forEachCitation(state, [&](const SourceCitation& citation) { citations.push_back(&citation); });
    return citations;
}

std::vector<SourceCitation> allCitations(const ContextState& state) {
    std::vector<SourceCitation> citations;
    forEachCitation(state, [&](const SourceCitation& citation) { citations.push_back(citation); });
    return citations;
}

std::vector<PayloadReference> references(const SourceCitation& citation,
                                         const ContextState& state) {
    // Indexing the whole document for a single citation costs time linear in its size; keep one
    // CitationResolver to check many. The temporary resolver is gone after this statement, but the
    // pointers in `found` lead into `state` and remain valid.
    CitationReferences found = CitationResolver(state).resolve(citation);
    std::vector<PayloadReference> result;
    for (const PayloadReference* reference : found) result.push_back(*reference);
    return result;
}

// The lambdas name their return type as a reference because a plain lambda would return a copy of
// the identifier. The body relies on recordings_, which is complete before it starts.
CitationResolver::CitationResolver(const ContextState& state)
    : state_(state),
      materials_(state.materials, [](const SourceMaterial& m) -> const Uuid& { return m.id; }),
      materialRevisions_(state.materialRevisions,
                         [](const MaterialRevision& r) -> const Uuid& { return r.id; }),
      activityRevisions_(state.activityRevisions,
                         [](const ActivityRevision& r) -> const Uuid& { return r.id; }),
      recordings_(state.recordings, [](const LectureRecording& r) -> const Uuid& { return r.id; }),
      transcriptRevisions_(state.transcriptRevisions,
                           [](const TranscriptRevision& r) -> const Uuid& { return r.id; }) {
    classIDs_.reserve(state.classes.size());
    for (const ClassEnrollment& enrollment : state.classes) classIDs_.insert(enrollment.id);
    // Only the first recording with an id is ever looked at, and only revisions that left
    // the cited class can keep a citation attached.
    for (std::size_t i = 0; i < state.recordings.size(); ++i) {
        const LectureRecording& recording = state.recordings[i];
        // If two recordings at positions 2 and 5 share an id, first() gives 2 for both, so the
        // history of the one at 5 is skipped. This matches recordingFor(), which looks up the same
        // first position.
        if (!recording.associationHistory || recordings_.first(recording.id) != i) continue;
        for (const RecordingAssociationRevision& revision : *recording.associationHistory) {
            if (!revision.fromClassID) continue;
            for (const SourceCitation& kept : revision.retainedCitations) {
                // A retained citation counts only if it cites the class the recording left: on a
                // move from class A to B, one for A is stored and one for another class is not.
                // The set keeps the address of the citation inside the state.
                if (kept.classID == *revision.fromClassID) retained_.insert({i, &kept});
            }
        }
    }
}

// Finds the recording in two ways: it is in the cited class now, or it left that class and its
// history retained this citation. Another source kind, an unknown recording or a citation nobody
// retained gives null, which resolveTranscript() turns into a refusal.
const LectureRecording* CitationResolver::recordingFor(const SourceCitation& citation) const {
    if (!isKind(citation.sourceKind, kTranscriptSourceKind)) return nullptr;
    const std::size_t position = recordings_.first(citation.sourceID);
    if (position == IdIndex::npos) return nullptr;
    const LectureRecording& recording = state_.recordings[position];
    if (recording.classID && *recording.classID == citation.classID) return &recording;
    if (!recording.associationHistory) return nullptr;
    // The key holds the address of the caller's citation, but hash and equality look through the
    // pointer, so an equal citation stored elsewhere is found as well. The position keeps
    // recordings apart that retained equal citations.
    return retained_.count({position, &citation}) ? &recording : nullptr;
}

CitationReferences CitationResolver::resolve(const SourceCitation& citation) const {
    // Tested first for all kinds, so the helpers below can take the class as existing and the
    // digest as well formed.
    if (!classIDs_.count(citation.classID) || !validDigest(citation.payloadSHA256)) {
        refuseInvalidState("citation has an invalid class or digest");
    }
    CitationReferences found;
    if (isKind(citation.sourceKind, kMaterialSourceKind)) {
        found = resolveMaterial(citation);
    } else if (isKind(citation.sourceKind, kActivitySourceKind)) {
        found = resolveActivity(citation);
    } else if (isKind(citation.sourceKind, kTranscriptSourceKind)) {
        found = resolveTranscript(citation);
    } else {
        refuseInvalidState("citation source kind is unsupported");
    }
    // The digest has to be that of one payload of the cited revision. A material revision may
    // offer two, its original and its extracted text, and either will do.
    const bool digestMatches =
        std::any_of(found.begin(), found.end(), [&](const PayloadReference* reference) {
            return reference->sha256 == citation.payloadSHA256;
        });
    if (!digestMatches) refuseInvalidState("citation payload does not match its revision");
    // Comes last, so a reason given by a helper wins: a page locator on an activity is refused
    // there as a wrong locator, whatever its number. For material this is the only locator check,
    // and it looks at the form alone, not at the content.
    checkLocatorForm(citation);
    return found;
}

// Follows the chain from class to material to revision. Each predicate ties a record to the one
// before it, so a revision that exists but belongs to another material is refused as missing.
CitationReferences CitationResolver::resolveMaterial(const SourceCitation& citation) const {
    const SourceMaterial* material =
        materials_.find(state_.materials, citation.sourceID,
                        [&](const SourceMaterial& m) { return m.classID == citation.classID; });
    if (!material) refuseInvalidState("citation source revision is missing");
    const MaterialRevision* revision = materialRevisions_.find(
        state_.materialRevisions, citation.revisionID,
        [&](const MaterialRevision& r) { return r.materialID == material->id; });
    if (!revision) refuseInvalidState("citation source revision is missing");
    CitationReferences found;
    // The original goes first and the text, if present, second. That is at most two entries, the
    // fixed size of the array in CitationReferences.
    found.references[found.count++] = &revision->original;
    if (revision->text) found.references[found.count++] = &*revision->text;
    return found;
}

CitationReferences CitationResolver::resolveActivity(const SourceCitation& citation) const {
    // An activity revision carries both its activity and its class, so one lookup checks the whole
    // chain.
    const ActivityRevision* revision = activityRevisions_.find(
        state_.activityRevisions, citation.revisionID, [&](const ActivityRevision& r) {
            return r.activityID == citation.sourceID && r.classID == citation.classID;
        });
    if (!revision) refuseInvalidState("activity citation revision is missing");
    const auto& locator = citation.locator.value;
    if (const auto* range = std::get_if<SourceLocator::TextRange>(&locator)) {
        // The range is measured against the body held in the document, so no payload file has to
        // be read. Besides a text range, only a citation of the whole is accepted.
        if (!validUTF8Range(range->startUTF8, range->lengthUTF8, revision->body)) {
            refuseInvalidState("activity citation text range is invalid");
        }
    } else if (!std::holds_alternative<SourceLocator::Whole>(locator)) {
        refuseInvalidState("activity citation locator is invalid");
    }
    CitationReferences found;
    found.references[found.count++] = &revision->content;
    return found;
}

CitationReferences CitationResolver::resolveTranscript(const SourceCitation& citation) const {
    // The class is checked inside recordingFor(), which also accepts a citation retained from a
    // class the recording has since left.
    const LectureRecording* recording = recordingFor(citation);
    if (!recording) refuseInvalidState("transcript citation revision is missing");
    const TranscriptRevision* revision = transcriptRevisions_.find(
        state_.transcriptRevisions, citation.revisionID,
        [&](const TranscriptRevision& r) { return r.recordingID == recording->id; });
    if (!revision) refuseInvalidState("transcript citation revision is missing");
    const auto& locator = citation.locator.value;
    if (const auto* cues = std::get_if<SourceLocator::Cues>(&locator)) {
        const auto cueCount = static_cast<std::int64_t>(revision->cues.size());
        // The end is inclusive and must be below the count: with 5 cues, 0 to 4 passes and 0 to 5
        // is refused. A transcript without cues refuses every range.
        if (cues->start < 0 || cues->end < cues->start || cues->end >= cueCount) {
            refuseInvalidState("citation cue range is invalid");
        }
    } else if (!std::holds_alternative<SourceLocator::Whole>(locator)) {
        refuseInvalidState("transcript citation locator is invalid");
    }
    CitationReferences found;
    found.references[found.count++] = &revision->content;
    return found;
}

}  // namespace velto
