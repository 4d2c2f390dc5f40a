/*
 * Checks a whole ContextState document against its structural rules and throws at the first one
 * broken. validate() builds a short-lived Validator, whose run() compares the schema version,
 * tests record ids and collection sizes, fills the id sets and indexes, and then goes through the
 * record types step by step. Later steps lean on earlier ones: lookups need the indexes, and the
 * walk along correction links needs links already known to resolve. Stored bytes are requested
 * through the caller's PayloadSource when requirePayloadBytes is set. The free functions at the
 * end test digests, byte ranges, dates and input contexts, and the validator calls three of them
 * itself.
 */
#include "core/StateValidation.h"

#include <cmath>
#include <cstddef>
#include <limits>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <variant>

#include "core/CitationChecks.h"
#include "core/ContextRepositoryError.h"
#include "core/DocumentReferences.h"
#include "core/RecordIndex.h"
#include "core/model/ContextState.h"
#include "platform/TimeZones.h"

namespace velto {

namespace {

// These limits are inclusive: the checks refuse on "greater than", so a collection of exactly
// 100,000 records still passes.
constexpr std::size_t kMaximumRecordsPerCollection = 100'000;
constexpr std::size_t kMaximumSessionDetailsBytes = 16'384;
constexpr std::size_t kMaximumLocationBytes = 4'096;
constexpr std::size_t kMaximumCourseworkTitleBytes = 2'048;
constexpr std::size_t kMaximumCourseworkEvidence = 65;
// Applied twice: to the length of one recording's history, and to the number of association ids
// seen across the whole document.
constexpr std::size_t kMaximumAssociationRevisions = 100'000;
constexpr std::size_t kMaximumRetainedCitations = 100'000;
constexpr std::size_t kMaximumInputContext = 128;
// 128 × 1024 × 1024 bytes, compared with the byte count a reference declares and not with bytes
// that were read.
constexpr std::uint64_t kMaximumPayloadBytes = 134'217'728;

// Imported coursework must carry both marks: this kind on the parent material and the provider
// below on the revision's imported source. One without the other is refused.
constexpr std::string_view kImportedCourseworkMaterialKind = "zantic-canvas";
constexpr std::string_view kImportedCourseworkProvider = "Zantic Canvas";

bool isText(const Text& text, std::string_view expected) {
    return canonicallyEquivalent(text, expected);
}

// Something is left after stripping white space and line breaks at both ends.
bool hasContentWhenTrimmed(std::string_view text) {
    // Any ASCII byte outside the ASCII white space is a visible character: no ICU needed.
    for (unsigned char c : text) {
        // Bytes 0x09 to 0x0D are tab, line feed, vertical tab, form feed and carriage return. A
        // byte of 0x80 or above belongs to a multi-byte character that may itself be white space,
        // so it decides nothing here and is left to the full trim below.
        if (c < 0x80 && c != ' ' && (c < 0x09 || c > 0x0D)) return true;
    }
    return !trimWhitespace(text).empty();
}

bool isFinite(double value) {
    return std::isfinite(value);
}
// The instant is stored as a floating-point number of seconds, so it can hold NaN or an infinity.
// NaN would make later comparisons, such as the order of a grant's two bounds, meaningless.
bool isFinite(const Instant& instant) {
    return std::isfinite(instant.secondsSinceReferenceDate);
}
bool isFiniteIfPresent(const std::optional<Instant>& instant) {
    return !instant || isFinite(*instant);
}

// Refuses a collection that is too long or holds the same id twice, with one reason for both. The
// size is tested first, so the set is not allocated for an oversized collection.
template <class Record>
void requireUniqueIdentifiers(const std::vector<Record>& records) {
    if (records.size() > kMaximumRecordsPerCollection) {
        refuseInvalidState("duplicate identifiers or record limit exceeded");
    }
    std::unordered_set<Uuid> seen;
    seen.reserve(records.size());
    for (const Record& record : records) {
        // insert reports false in second when the id is already there, which makes the second
        // record with an id the one that triggers the refusal.
        if (!seen.insert(record.id).second)
            refuseInvalidState("duplicate identifiers or record limit exceeded");
    }
}

// A set drops repeated ids silently. For the collections used here that loses nothing, because
// checkIdentifiersAndLimits has already refused duplicates.
template <class Record>
std::unordered_set<Uuid> identifiersOf(const std::vector<Record>& records) {
    std::unordered_set<Uuid> ids;
    ids.reserve(records.size());
    for (const Record& record : records) ids.insert(record.id);
    return ids;
}

// An absent link is acceptable and a present one must resolve. Callers that require a link have to
// test its presence separately.
bool isMemberOrAbsent(const std::optional<Uuid>& id, const std::unordered_set<Uuid>& ids) {
    return !id || ids.count(*id) != 0;
}

// One run of the validation: the document, its indexes and the answers already computed.
class Validator {
  public:
    Validator(const ContextState& state, bool requirePayloadBytes, const PayloadSource& payload)
        : state_(state), requirePayloadBytes_(requirePayloadBytes), payload_(payload) {}

    void run() {
        // The version comes before any rule about records, so a document of another schema is
        // reported as unsupported and not as invalid by rules that were not written for it.
        if (state_.schemaVersion != ContextState::currentSchemaVersion) {
            throw ContextRepositoryError::unsupportedSchema();
        }
        checkIdentifiersAndLimits();
        // Has to precede the relationship checks: they look ids up in these sets and indexes, and
        // classIDs() dereferences resolver_, which is an empty optional until this call.
        gatherIdentifiers();
        checkTerms();
        checkClasses();
        checkMaterials();
        checkMaterialRevisionParents();
        checkImportedCoursework();
        checkActivities();
        // Must run before the cycle check, which treats an entry that cannot be found as the end
        // of a chain and so would not report a missing target.
        checkCorrectionTargets();
        checkCorrectionCycles();
        checkActivityRevisions();
        checkCoursework();
        checkRecordings();
        checkTranscriptRevisions();
        checkGrants();
        checkProposals();
        checkCitations();
        checkPayloadReferences();
    }

  private:
    void checkIdentifiersAndLimits() {
        requireUniqueIdentifiers(state_.terms);
        requireUniqueIdentifiers(state_.courses);
        requireUniqueIdentifiers(state_.classes);
        requireUniqueIdentifiers(state_.materials);
        requireUniqueIdentifiers(state_.materialRevisions);
        requireUniqueIdentifiers(state_.activities);
        requireUniqueIdentifiers(state_.activityRevisions);
        requireUniqueIdentifiers(state_.coursework);
        requireUniqueIdentifiers(state_.recordings);
        requireUniqueIdentifiers(state_.transcriptRevisions);
        requireUniqueIdentifiers(state_.connections);
        requireUniqueIdentifiers(state_.grants);
        requireUniqueIdentifiers(state_.proposals);
    }

    // Builds the lookups once for the whole run. The indexes are used together with the vectors in
    // state_, so the document must not be changed or reordered while the validator is at work.
    void gatherIdentifiers() {
        termIDs_ = identifiersOf(state_.terms);
        courseIDs_ = identifiersOf(state_.courses);
        recordingIDs_ = identifiersOf(state_.recordings);
        resolver_.emplace(state_);  // holds the class set and the indexes by id
        activities_ = indexById(state_.activities);
    }

    const std::unordered_set<Uuid>& classIDs() const { return resolver_->classIDs(); }
    bool isClass(const Uuid& id) const { return classIDs().count(id) != 0; }

    // Remembers the answer for each zone name, since many terms and deadlines can share one.
    // try_emplace stores a provisional false, and a newly inserted entry gets the real answer
    // straight away; a second request for the same name returns the stored value without asking
    // the platform again.
    bool isKnownZone(const Text& identifier) {
        auto [it, inserted] = knownZones_.try_emplace(identifier.str(), false);
        if (inserted) it->second = isKnownTimeZone(identifier);
        return it->second;
    }

    void checkTerms() {
        for (const AcademicTerm& term : state_.terms) {
            if (!hasContentWhenTrimmed(term.name) || !isKnownZone(term.timeZoneID)) {
                refuseInvalidState("term metadata is invalid");
            }
            // Both dates are optional and are tested separately; their order relative to each
            // other is not compared here.
            if (term.startDate) validateDate(*term.startDate);
            if (term.endDate) validateDate(*term.endDate);
        }
    }

    void checkClasses() {
        for (const ClassEnrollment& enrollment : state_.classes) {
            // Term, course, credits, session details and location may be absent, and each is
            // tested only when present. The finite test on credits is what stops positive
            // infinity, which would pass the comparison with 0. Session details of exactly 16,384
            // bytes pass and 16,385 are refused.
            const bool valid =
                isMemberOrAbsent(enrollment.termID, termIDs_) &&
                isMemberOrAbsent(enrollment.courseID, courseIDs_) &&
                hasContentWhenTrimmed(enrollment.title) &&
                (!enrollment.credits ||
                 (isFinite(*enrollment.credits) && *enrollment.credits >= 0)) &&
                (!enrollment.sessionDetails ||
                 enrollment.sessionDetails->size() <= kMaximumSessionDetailsBytes) &&
                (!enrollment.location || enrollment.location->size() <= kMaximumLocationBytes);
            if (!valid) refuseInvalidState("class identity or metadata is invalid");
        }
    }

    void checkMaterials() {
        // A current revision must exist and also name this material as its parent. Finding the id
        // alone would let one material point at a revision that belongs to another.
        const IdIndex& revisions = resolver_->materialRevisionIndex();
        for (const SourceMaterial& material : state_.materials) {
            const bool valid =
                isClass(material.classID) && !material.title.empty() &&
                (!material.currentRevisionID ||
                 revisions.find(state_.materialRevisions, *material.currentRevisionID,
                                [&](const MaterialRevision& revision) {
                                    return revision.materialID == material.id;
                                }));
            if (!valid) refuseInvalidState("material relationship is invalid");
        }
    }

    void checkMaterialRevisionParents() {
        const IdIndex& materials = resolver_->materialIndex();
        for (const MaterialRevision& revision : state_.materialRevisions) {
            if (!materials.contains(revision.materialID)) {
                refuseInvalidState("material revision parent is missing");
            }
        }
    }

    // Looks only at revisions that carry a coursework context; an ordinary revision is skipped.
    // The parent material is known to exist by now, so a failed find here means that its kind is a
    // different one.
    void checkImportedCoursework() {
        const IdIndex& materials = resolver_->materialIndex();
        for (const MaterialRevision& revision : state_.materialRevisions) {
            if (!revision.courseworkContext) continue;
            const ImportedCourseworkContext& context = *revision.courseworkContext;
            const bool fromCanvas =
                materials.find(state_.materials, revision.materialID,
                               [](const SourceMaterial& material) {
                                   return isText(material.kind, kImportedCourseworkMaterialKind);
                               }) != nullptr;
            // The test of importedSource stands before the line that dereferences it, and && stops
            // there when it is absent. A due time may be missing, but one that is present must be
            // finite.
            const bool valid =
                fromCanvas && revision.importedSource &&
                isText(revision.importedSource->provider, kImportedCourseworkProvider) &&
                hasContentWhenTrimmed(context.title) &&
                context.title.size() <= kMaximumCourseworkTitleBytes &&
                (isText(context.kind, "assignment") || isText(context.kind, "quiz")) &&
                isFiniteIfPresent(context.dueAt);
            if (!valid) refuseInvalidState("imported coursework context is invalid");
        }
    }

    // With payload bytes: the stored body must be exactly the text's UTF-8.
    bool storedBodyMatches(const PayloadReference& content, const Text& body) {
        // Without payload bytes the comparison counts as passed and payload_ is not called. An
        // exception thrown by payload_ is not caught here and ends the whole validation.
        if (!requirePayloadBytes_) return true;
        return payload_(content) == body.str();
    }

    // An entry repeats the class, content reference and input context of the revision it names,
    // and the copies must agree. Code that changes an entry therefore has to update the entry and
    // its revision together, or the document is refused here.
    void checkActivities() {
        const IdIndex& revisions = resolver_->activityRevisionIndex();
        for (const ActivityEntry& entry : state_.activities) {
            bool valid = isClass(entry.classID) && entry.content.has_value();
            // valid is carried along with && so that *entry.content is not reached, here or in the
            // body comparison below, when the content is absent.
            valid = valid && revisions.find(state_.activityRevisions, entry.revisionID,
                                            [&](const ActivityRevision& revision) {
                                                return revision.activityID == entry.id &&
                                                       revision.classID == entry.classID &&
                                                       revision.content == *entry.content &&
                                                       revision.inputContextManifest ==
                                                           entry.inputContextManifest;
                                            });
            valid = valid && storedBodyMatches(*entry.content, entry.body);
            if (!valid) refuseInvalidState("activity revision or content is invalid");
            validateInputContext(entry.inputContextManifest, entry.classID);
        }
    }

    void checkCorrectionTargets() {
        for (const ActivityEntry& entry : state_.activities) {
            if (!entry.supersedesID) continue;
            const ActivityEntry* target =
                activities_.findFirst(state_.activities, *entry.supersedesID);
            // The null test comes before target->classID is read. Because each link must stay
            // within one class, a whole correction chain does too. An entry that names itself is
            // refused here, before the cycle check could meet it.
            if (*entry.supersedesID == entry.id || !target || target->classID != entry.classID) {
                refuseInvalidState(
                    "activity correction target is missing or belongs to another class");
            }
        }
    }

    // Every link now leads to an existing entry, so a walk from each entry either reaches an
    // entry without a target, reaches one already known to be settled, or loops.
    void checkCorrectionCycles() {
        std::unordered_set<Uuid> settled;
        settled.reserve(state_.activities.size());
        std::vector<Uuid> visitedOrder;
        std::unordered_set<Uuid> visited;
        for (const ActivityEntry& entry : state_.activities) {
            // Keeps the work proportional to the number of entries. With links A to B to C, the
            // walk from A settles all three, and the later turns for B and C end here.
            if (settled.count(entry.id)) continue;
            visited.clear();
            visitedOrder.clear();
            std::optional<Uuid> current = entry.id;
            while (current && !settled.count(*current)) {
                // A repeat within the same walk is a loop. With A to B and B to A, the walk visits
                // A, then B, and the second insert of A fails.
                if (!visited.insert(*current).second) {
                    refuseInvalidState("activity correction history contains a cycle");
                }
                visitedOrder.push_back(*current);
                const ActivityEntry* link = activities_.findFirst(state_.activities, *current);
                current = link ? link->supersedesID : std::nullopt;
            }
            // Entries become settled only after their walk has ended without a loop. Marking them
            // during the walk would stop the loop at a settled entry, and the cycle would go
            // unnoticed.
            settled.insert(visitedOrder.begin(), visitedOrder.end());
        }
    }

    // Covers superseded revisions as well as current ones, since it goes through the revisions and
    // not the entries. With payload bytes required, a current revision's content is therefore
    // requested again after checkActivities has already compared it.
    void checkActivityRevisions() {
        for (const ActivityRevision& revision : state_.activityRevisions) {
            const ActivityEntry* entry =
                activities_.findFirst(state_.activities, revision.activityID);
            const bool valid = entry && entry->classID == revision.classID &&
                               isClass(revision.classID) &&
                               storedBodyMatches(revision.content, revision.body);
            if (!valid) refuseInvalidState("activity history is invalid");
            validateInputContext(revision.inputContextManifest, revision.classID);
        }
    }

    void checkCoursework() {
        const IdIndex& revisions = resolver_->materialRevisionIndex();
        for (const CourseworkItem& item : state_.coursework) {
            if (!isClass(item.classID)) refuseInvalidState("coursework class is missing");
            checkCourseworkEvidence(item);
            // The source citation has a stricter rule than related ones: its revision must belong
            // to the cited material and carry a coursework context. Related citations are held
            // only to the class, kind and count rules of checkCourseworkEvidence.
            if (item.sourceCitation) {
                const SourceCitation& source = *item.sourceCitation;
                const bool imported =
                    revisions.find(state_.materialRevisions, source.revisionID,
                                   [&](const MaterialRevision& revision) {
                                       return revision.materialID == source.sourceID &&
                                              revision.courseworkContext.has_value();
                                   }) != nullptr;
                if (!imported)
                    refuseInvalidState("coursework source is not an imported assignment revision");
            }
            if (item.due) checkDeadline(*item.due);
        }
    }

    static void checkCourseworkEvidence(const CourseworkItem& item) {
        // The source citation and the related ones share a single limit. One source with 64
        // related citations makes 65 and passes; one source with 65 makes 66 and is refused,
        // before the loop below looks at any of them.
        const std::size_t count = (item.sourceCitation ? 1 : 0) +
                                  (item.relatedCitations ? item.relatedCitations->size() : 0);
        auto admissible = [&](const SourceCitation& citation) {
            return citation.classID == item.classID &&
                   isText(citation.sourceKind, kMaterialSourceKind);
        };
        bool valid = count <= kMaximumCourseworkEvidence;
        if (valid && item.sourceCitation) valid = admissible(*item.sourceCitation);
        if (valid && item.relatedCitations) {
            for (const SourceCitation& citation : *item.relatedCitations) {
                if (!admissible(citation)) {
                    valid = false;
                    break;
                }
            }
        }
        if (!valid)
            refuseInvalidState("coursework evidence belongs to another class or exceeds its limit");
    }

    // A deadline is either a plain calendar day, which has no zone to test, or an instant with a
    // zone. std::get throws std::bad_variant_access if the variant holds something else, so a
    // further form of deadline would need its own branch here.
    void checkDeadline(const AcademicDeadline& due) {
        if (const auto* date = std::get_if<AcademicDeadline::DateOnly>(&due.value)) {
            validateDate(date->date);
            return;
        }
        const auto& timed = std::get<AcademicDeadline::Timed>(due.value);
        if (!isFinite(timed.instant) || !isKnownZone(timed.timeZoneID)) {
            refuseInvalidState("deadline timezone or instant is invalid");
        }
    }

    void checkRecordings() {
        const IdIndex& transcripts = resolver_->transcriptRevisionIndex();
        std::unordered_set<Uuid> seenAssociationIDs;
        for (const LectureRecording& recording : state_.recordings) {
            // A recording may have no class, but a class that is given must exist. The filename
            // must be a bare name: find_first_of looks for either character, so one slash or one
            // backslash is enough to refuse it.
            const bool identityValid =
                isMemberOrAbsent(recording.classID, classIDs()) && !recording.filename.empty() &&
                recording.filename.find_first_of("/\\") == std::string::npos &&
                recording.sizeBytes > 0 && validDigest(recording.sha256);
            if (!identityValid) refuseInvalidState("recording source identity is invalid");

            // A recording that names a current transcript must also name the accepted job, and the
            // transcript must agree on both the recording and that job. The presence of
            // acceptedJobID is tested first because the predicate dereferences it.
            if (recording.currentTranscriptRevisionID) {
                const bool matches =
                    recording.acceptedJobID &&
                    transcripts.find(state_.transcriptRevisions,
                                     *recording.currentTranscriptRevisionID,
                                     [&](const TranscriptRevision& revision) {
                                         return revision.recordingID == recording.id &&
                                                revision.acceptedJobID == *recording.acceptedJobID;
                                     });
                if (!matches)
                    refuseInvalidState("current transcript revision does not match its recording");
            }

            if (!recording.associationHistory) continue;
            const auto& history = *recording.associationHistory;
            // A missing history is allowed, but an empty one is not, and that test must stay first
            // because back() on an empty vector is undefined. The last step has to end at the
            // class the recording has now, so a move must change both in the same edit.
            if (history.empty() || history.size() > kMaximumAssociationRevisions ||
                history.back().toClassID != recording.classID) {
                refuseInvalidState(
                    "recording association history is empty or differs from its current class");
            }
            for (std::size_t i = 0; i < history.size(); ++i) {
                if (!validAssociationRevision(recording, history, i, seenAssociationIDs)) {
                    refuseInvalidState("recording association chain or retained source is invalid");
                }
            }
        }
    }

    // Tests one step of a recording's history and returns false for the caller to refuse. It also
    // adds the step's id to seen, which the caller shares across recordings, so ids must be unique
    // in the whole document and steps have to be passed once each.
    bool validAssociationRevision(const LectureRecording& recording,
                                  const std::vector<RecordingAssociationRevision>& history,
                                  std::size_t position, std::unordered_set<Uuid>& seen) const {
        const RecordingAssociationRevision& revision = history[position];
        // The size is read after the insert and so includes this step: the 100,000th id in the
        // document passes and the next one fails.
        if (!seen.insert(revision.id).second || seen.size() > kMaximumAssociationRevisions) {
            return false;
        }
        if (revision.fromClassID == revision.toClassID) return false;
        if (!isMemberOrAbsent(revision.fromClassID, classIDs()) ||
            !isMemberOrAbsent(revision.toClassID, classIDs())) {
            return false;
        }
        if (!isFinite(revision.changedAt)) return false;
        // Steps must join up: after a move from A to B, the next must start at B. The first step
        // has no predecessor, so its starting class is checked only for existence.
        if (position > 0 && revision.fromClassID != history[position - 1].toClassID) return false;
        if (revision.retainedCitations.size() > kMaximumRetainedCitations) return false;
        for (const SourceCitation& citation : revision.retainedCitations) {
            // Citations kept by a step must point at this recording's transcript and belong to the
            // class being left, not the one being entered.
            const bool retainable = isText(citation.sourceKind, kTranscriptSourceKind) &&
                                    citation.sourceID == recording.id &&
                                    revision.fromClassID == citation.classID;
            if (!retainable) return false;
        }
        return true;
    }

    void checkTranscriptRevisions() {
        for (const TranscriptRevision& revision : state_.transcriptRevisions) {
            // NaN compares false with 0, so the sign test alone would let it through; the finite
            // test catches it.
            if (!recordingIDs_.count(revision.recordingID) || revision.acceptedJobID.empty() ||
                !isFinite(revision.duration) || revision.duration < 0) {
                refuseInvalidState("transcript identity is invalid");
            }
            // A duration of 0 means "not known" and leaves the ends unbounded.
            auto withinDuration = [&](double end) {
                return revision.duration == 0 || end <= revision.duration;
            };
            const TranscriptCue* previous = nullptr;
            for (const TranscriptCue& cue : revision.cues) {
                // Cues need a positive length and must be ordered by start, but they may overlap.
                // A cue from 0 to 5 followed by one from 3 to 4 passes; a further cue from 2 to 6
                // is refused because it starts before 3.
                const bool valid = isFinite(cue.start) && isFinite(cue.end) && cue.start >= 0 &&
                                   cue.start < cue.end &&
                                   (!previous || cue.start >= previous->start) &&
                                   withinDuration(cue.end) && hasContentWhenTrimmed(cue.text);
                if (!valid) refuseInvalidState("transcript speech endpoints are invalid");
                previous = &cue;
            }
            // An event may be a moment (applause, a bell: start equals end) and may have no
            // words; lecture feeds send both, and refusing them here would refuse the whole
            // generation they came in.
            for (const TranscriptAudioEvent& event : revision.audioEvents) {
                // Unlike cues, events are not compared with one another, so their order in the
                // list does not matter here.
                const bool valid = isText(event.type, kTranscriptAudioEventType) &&
                                   isFinite(event.start) && isFinite(event.end) &&
                                   event.start >= 0 && event.start <= event.end &&
                                   withinDuration(event.end);
                if (!valid) refuseInvalidState("transcript event endpoints are invalid");
            }
        }
    }

    void checkGrants() {
        const std::unordered_set<Uuid> connectionIDs = identifiersOf(state_.connections);
        const IdIndex& materials = resolver_->materialIndex();
        // Works in two passes so that the reasons stay distinct: the first refuses unknown
        // connections, classes or materials and a reversed time range, the second refuses a known
        // material whose class the grant does not allow. Absent time bounds are accepted, and
        // equal ones form a valid range.
        for (const AgentGrant& grant : state_.grants) {
            bool inScope = connectionIDs.count(grant.connectionID) != 0;
            for (const Uuid& classID : grant.allowedClassIDs) inScope = inScope && isClass(classID);
            if (grant.allowedMaterialIDs) {
                for (const Uuid& materialID : *grant.allowedMaterialIDs) {
                    inScope = inScope && materials.contains(materialID);
                }
            }
            inScope =
                inScope && isFiniteIfPresent(grant.eventFrom) &&
                isFiniteIfPresent(grant.eventUntil) &&
                (!grant.eventFrom || !grant.eventUntil || *grant.eventFrom <= *grant.eventUntil);
            if (!inScope) refuseInvalidState("agent grant scope is invalid");

            if (!grant.allowedMaterialIDs) continue;
            const std::unordered_set<Uuid> allowedClasses(grant.allowedClassIDs.begin(),
                                                          grant.allowedClassIDs.end());
            for (const Uuid& materialID : *grant.allowedMaterialIDs) {
                // first and next give positions in state_.materials that share this id, ending at
                // npos. Ids are unique by this point, so the loop body runs once for a material
                // that exists.
                for (std::size_t i = materials.first(materialID); i != IdIndex::npos;
                     i = materials.next(i)) {
                    if (!allowedClasses.count(state_.materials[i].classID)) {
                        refuseInvalidState("agent grant includes an unallowed class");
                    }
                }
            }
        }
    }

    void checkProposals() {
        for (const AgentProposal& proposal : state_.proposals) {
            if (!isClass(proposal.classID) || proposal.agentIdentity.empty() ||
                proposal.idempotencyKey.empty()) {
                refuseInvalidState("agent proposal identity is invalid");
            }
        }
    }

    void checkCitations() {
        // One checker is created up front and used for the whole loop, and only when bytes are
        // required. Each citation is resolved against the document before its bytes are checked.
        std::optional<CitationByteChecker> bytes;
        if (requirePayloadBytes_) bytes.emplace(*resolver_, payload_);
        for (const SourceCitation* citation : citationsIn(state_)) {
            resolver_->resolve(*citation);
            if (bytes) bytes->check(*citation);
        }
    }

    void checkPayloadReferences() {
        CanonicalKeys keys;
        for (const auto& [digest, reference] : payloadsIn(state_, keys)) {
            // The digest's form and the declared size are tested before this loop asks for the
            // payload, so a malformed reference is reported as such and not as a failed read. The
            // error is invalidPayload, unlike the invalidState used for broken relationships.
            if (!validDigest(reference->sha256) || reference->byteCount > kMaximumPayloadBytes) {
                throw ContextRepositoryError::invalidPayload();
            }
            // The returned bytes are dropped on purpose: the call is made so that a payload that
            // cannot be supplied or verified throws.
            if (requirePayloadBytes_) payload_(*reference);
        }
    }

    // The document and the payload source are held by reference and not owned. Both must outlive
    // the validator, which holds because validate() creates it and runs it within one statement.
    const ContextState& state_;
    const bool requirePayloadBytes_;
    const PayloadSource& payload_;

    std::unordered_set<Uuid> termIDs_;
    std::unordered_set<Uuid> courseIDs_;
    std::unordered_set<Uuid> recordingIDs_;
    std::optional<CitationResolver> resolver_;
    IdIndex activities_;
    std::unordered_map<std::string, bool> knownZones_;
};

// Years divisible by 100 are leap years only when 400 divides them too: 2000 and 2024 are, 1900 is
// not.
bool isLeapYear(std::int64_t year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The month must be 1 to 12, because it indexes the table after subtracting 1 and nothing here
// tests it. validateDate makes sure of that before calling.
std::int64_t daysInMonth(std::int64_t year, std::int64_t month) {
    static constexpr std::int64_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month == 2 && isLeapYear(year)) return 29;
    return kDays[month - 1];
}

}  // namespace

void validate(const ContextState& state, bool requirePayloadBytes, const PayloadSource& payload) {
    Validator(state, requirePayloadBytes, payload).run();
}

bool validDigest(std::string_view digest) {
    // SHA-256 gives 32 bytes, written as two hexadecimal digits each. Accepting a single letter
    // case means that equal digests are equal strings, so they can be compared or used as keys
    // directly.
    if (digest.size() != 64) return false;
    for (char c : digest) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

bool validUTF8Range(std::int64_t start, std::int64_t length, std::string_view text) {
    if (start < 0 || length < 1) return false;
    // Signed overflow is undefined, so the sum is tested by subtraction before it is formed. With
    // start 9 and the largest possible length, max - 9 is smaller than the length and the range is
    // refused.
    if (length > std::numeric_limits<std::int64_t>::max() - start) return false;
    const auto end = static_cast<std::uint64_t>(start + length);
    // end is exclusive, so a range may finish exactly at the end of the text: start 3 and length 2
    // fit a text of 5 bytes.
    if (end > text.size()) return false;
    // Checking the slice by itself reveals a cut character at either edge. For a two-byte
    // character, the slice holding just its first byte is incomplete and the slice holding just
    // its second has no lead byte; both fail.
    return isValidUTF8(
        text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(length)));
}

// Plain proleptic-Gregorian arithmetic: a calendar day has no zone, so the machine's zone (and
// any day a zone once skipped) must not decide whether a stored date is real.
void validateDate(const LocalDate& date) {
    // The order matters: the month is known to be in range before daysInMonth uses it as an index.
    // 29 February 2024 passes, while 29 February 1900 is refused because that month has 28 days.
    const bool valid = date.year >= 1 && date.year <= 9999 && date.month >= 1 && date.month <= 12 &&
                       date.day >= 1 && date.day <= daysInMonth(date.year, date.month);
    if (!valid) refuseInvalidState("date-only value is invalid");
}

void validateInputContext(const std::optional<std::vector<SourceCitation>>& manifest,
                          const Uuid& classID) {
    if (!manifest) return;
    bool valid = manifest->size() <= kMaximumInputContext;
    // valid is part of the loop condition, so an oversized manifest is not scanned and the scan
    // stops at the first citation of another class. An empty manifest passes, as an absent one
    // does.
    for (std::size_t i = 0; valid && i < manifest->size(); ++i) {
        valid = (*manifest)[i].classID == classID;
    }
    if (!valid)
        refuseInvalidState("agent input context exceeds its bound or belongs to another class");
}

}  // namespace velto
