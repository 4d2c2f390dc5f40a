#include "services/library/CourseworkService.h"

#include <algorithm>
#include <limits>
#include <string>
#include <utility>

#include "core/model/Classes.h"
#include "core/model/Lookups.h"
#include "services/ContextServiceError.h"
#include "services/retrieval/PassageResolution.h"
#include "services/retrieval/RetrievalService.h"
#include "services/university/UniversityServiceError.h"

namespace velto {
namespace {

constexpr std::uint64_t kLargestVersion = std::numeric_limits<std::uint64_t>::max();

// Thrown out of accept's update when the reviewed item is stored exactly as proposed, to end
// the update without a write (a committed update counts a revision even when it changed
// nothing). Never leaves accept().
struct AlreadyApplied {};

[[noreturn]] void conflict() {
    throw UniversityServiceError::message(std::string(kCourseworkConflictSentence));
}

[[noreturn]] void reimport() {
    throw UniversityServiceError::message(std::string(kReimportCourseworkSentence));
}

bool citesMaterial(const CourseworkItem& item, const Uuid& materialID) {
    return item.sourceCitation && item.sourceCitation->sourceID == materialID;
}

// A citation of a whole material revision, of the payload a reader quotes: the extraction
// document when there is one, else the original. Its id is random: a coursework citation is
// a record of this review, not a passage identity shared with search results.
SourceCitation wholeRevisionCitation(const SourceMaterial& material,
                                     const MaterialRevision& revision, std::string label) {
    return SourceCitation{
        .id = Uuid::random(),
        .classID = material.classID,
        .sourceKind = Text(kMaterialSourceKind),
        .sourceID = material.id,
        .revisionID = revision.id,
        .payloadSHA256 = revision.text ? revision.text->sha256 : revision.original.sha256,
        .locator = SourceLocator::whole(),
        .label = Text(std::move(label)),
    };
}

// The citation must name a passage the desktop application can open; resolution's own error
// says why not.
void requireResolves(ContextRepository& repository, const SourceCitation& citation) {
    RetrievalService(repository).resolve(citation, std::nullopt, kPinResolveBytes);
}

// The deadline of the facts in the class's zone; none when Canvas gave no due time.
std::optional<AcademicDeadline> deadline(const ImportedCourseworkContext& context,
                                         const Text& timeZoneID) {
    if (!context.dueAt) return std::nullopt;
    return AcademicDeadline::timed(*context.dueAt, timeZoneID);
}

CourseworkItem newItem(const Uuid& classID, const ImportedMaterialSource& importedSource) {
    return CourseworkItem{
        .id = Uuid::random(),
        .classID = classID,
        .title = Text(),
        .kind = Text(),
        .due = std::nullopt,
        .status = Text(kCourseworkStatusNotStarted),
        .submissionURL = Text(importedSource.url.absoluteString),
        .version = 1,
        .sourceCitation = std::nullopt,
        .relatedCitations = std::nullopt,
    };
}

}  // namespace

Text CourseworkService::timeZoneID(const ClassEnrollment& enrollment, const ContextState& state) {
    if (const AcademicTerm* term = findClassTerm(state, enrollment)) return term->timeZoneID;
    return AcademicTerm::defaultTimeZoneID;
}

CourseworkImportReview CourseworkService::reviewCanvasMaterial(const Uuid& materialID) {
    repository_.refresh();
    const ContextState& state = repository_.state();

    const SourceMaterial* material = findByID(state.materials, materialID);
    if (!material || material->kind.str() != kCanvasMaterialKind) reimport();
    const MaterialRevision* revision = findCurrentRevision(state, *material);
    if (!revision || !revision->courseworkContext || !revision->importedSource) reimport();
    const ClassEnrollment* enrollment = findByID(state.classes, material->classID);
    if (!enrollment) reimport();
    const ImportedCourseworkContext& facts = *revision->courseworkContext;
    const ImportedMaterialSource& importedSource = *revision->importedSource;
    const Text zone = timeZoneID(*enrollment, state);

    std::optional<CourseworkItem> previous;
    for (const CourseworkItem& item : state.coursework) {
        if (item.classID != material->classID || !citesMaterial(item, material->id)) continue;
        // A Canvas material sources at most one item; two leave no single item to update.
        if (previous) conflict();
        previous = item;
    }

    SourceCitation citation =
        wholeRevisionCitation(*material, *revision,
                              importedSource.title.str() + " \u00B7 Canvas revision " +
                                  std::to_string(revision->sequence));
    requireResolves(repository_, citation);

    CourseworkItem proposed = previous ? *previous : newItem(material->classID, importedSource);
    proposed.title = facts.title;
    proposed.kind = facts.kind;
    proposed.due = deadline(facts, zone);
    // Reviewing the revision the item already comes from keeps its citation, so a review of an
    // accepted item proposes it unchanged.
    if (!previous || !previous->sourceCitation ||
        previous->sourceCitation->revisionID != revision->id)
        proposed.sourceCitation = citation;
    if (previous && proposed != *previous) {
        if (previous->version == kLargestVersion) conflict();
        proposed.version = previous->version + 1;
    }

    return CourseworkImportReview{
        .id = Uuid::random(),
        .proposed = proposed,
        .previous = std::move(previous),
        .source = *proposed.sourceCitation,
        .sourceURL = importedSource.url,
        .sourceSequence = revision->sequence,
        .termID = enrollment->termID,
        .timeZoneID = zone,
    };
}

CourseworkItem CourseworkService::accept(const CourseworkImportReview& review) {
    const CourseworkItem& proposed = review.proposed;
    try {
        repository_.update([&](ContextState& state) {
            const SourceMaterial* material = findByID(state.materials, review.source.sourceID);
            if (!material || material->classID != proposed.classID ||
                material->currentRevisionID != review.source.revisionID)
                conflict();
            const ClassEnrollment* enrollment = findByID(state.classes, material->classID);
            if (!enrollment || enrollment->termID != review.termID ||
                timeZoneID(*enrollment, state) != review.timeZoneID)
                conflict();

            CourseworkItem* stored = findByID(state.coursework, proposed.id);
            const bool isStored = stored != nullptr;
            if (isStored && *stored == proposed) throw AlreadyApplied{};
            const std::optional<CourseworkItem> storedItem =
                isStored ? std::optional<CourseworkItem>(*stored) : std::nullopt;
            if (storedItem != review.previous) conflict();
            for (const CourseworkItem& other : state.coursework)
                if (other.id != proposed.id && citesMaterial(other, material->id)) conflict();

            if (isStored)
                *stored = proposed;
            else
                state.coursework.push_back(proposed);
        });
    } catch (const AlreadyApplied&) {
        // Nothing to write, but the caller is about to show the stored item: show the library
        // as stored now.
        repository_.refresh();
    }
    return proposed;
}

std::vector<SourceCitation> CourseworkService::evidence(
    const std::set<Uuid>& materialIDs, const Uuid& classID,
    const std::vector<SourceCitation>& preserving) {
    repository_.refresh();
    if (materialIDs.size() > kMaximumEvidenceMaterials) conflict();

    std::vector<Uuid> ordered(materialIDs.begin(), materialIDs.end());
    std::sort(ordered.begin(), ordered.end(),
              [](const Uuid& a, const Uuid& b) { return a.string() < b.string(); });

    const ContextState& state = repository_.state();
    std::vector<SourceCitation> citations;
    citations.reserve(ordered.size());
    for (const Uuid& materialID : ordered) {
        const SourceMaterial* material = findByID(state.materials, materialID);
        if (!material || material->classID != classID) throw ContextServiceError::outOfScope();

        auto kept =
            std::find_if(preserving.begin(), preserving.end(), [&](const SourceCitation& c) {
                return c.sourceKind.str() == kMaterialSourceKind && c.sourceID == materialID &&
                       c.classID == classID;
            });
        if (kept != preserving.end()) {
            requireResolves(repository_, *kept);
            citations.push_back(*kept);
            continue;
        }

        const MaterialRevision* revision = findCurrentRevision(state, *material);
        if (!revision) throw ContextServiceError::missingRevision();
        SourceCitation citation = wholeRevisionCitation(
            *material, *revision,
            material->title.str() + " \u00B7 revision " + std::to_string(revision->sequence));
        requireResolves(repository_, citation);
        citations.push_back(std::move(citation));
    }
    return citations;
}

CourseworkItem CourseworkService::save(const CourseworkItem& item,
                                       std::optional<std::uint64_t> expectedVersion) {
    CourseworkItem saved = item;
    repository_.update([&](ContextState& state) {
        CourseworkItem* stored = findByID(state.coursework, item.id);
        if (!stored) {
            if (expectedVersion) conflict();
            saved.version = 1;
            state.coursework.push_back(saved);
            return;
        }
        // An item never moves to another class, and an edit of an older version would
        // overwrite a change the editor never showed.
        if (stored->classID != item.classID || expectedVersion != stored->version ||
            stored->version == kLargestVersion)
            conflict();
        saved.version = *expectedVersion + 1;
        *stored = saved;
    });
    return saved;
}

}  // namespace velto
