#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "core/ContextRepository.h"
#include "core/model/ContextState.h"
#include "platform/Text.h"
#include "platform/Uuid.h"
#include "platform/WebAddress.h"

namespace velto {

// The material kind of Canvas imports, the only materials that carry coursework facts.
inline constexpr std::string_view kCanvasMaterialKind = "zantic-canvas";
// Most related materials one coursework item may cite; with its source citation that is the
// library's limit of 65 citations per item.
inline constexpr std::size_t kMaximumEvidenceMaterials = 64;

inline constexpr std::string_view kReimportCourseworkSentence =
    "Import this Canvas assignment or quiz again to review its coursework facts.";
inline constexpr std::string_view kCourseworkConflictSentence =
    "The coursework, class, or source changed. Reopen it to review the current version before "
    "saving.";

// What a review of a Canvas assignment or quiz proposes: the item as it would be stored, the
// stored item it would replace, and the facts the proposal rests on, which accept() checks
// again before it writes.
struct CourseworkImportReview {
    Uuid id;  // new for every review
    CourseworkItem proposed;
    std::optional<CourseworkItem> previous;  // absent for a new item
    SourceCitation source;                   // equal to proposed.sourceCitation
    WebAddress sourceURL;                    // the Canvas address recorded at import
    std::uint64_t sourceSequence = 0;        // the reviewed revision's sequence
    std::optional<Uuid> termID;              // the class's term at review time
    Text timeZoneID;                         // the class's deadline zone at review time

    bool operator==(const CourseworkImportReview&) const = default;
};

// Official coursework facts enter the library only after the student reviewed them: a review
// turns the current revision of an imported Canvas material into a proposed item, and accept
// stores exactly that item if nothing it rests on changed meanwhile. The service also builds
// evidence citations for the coursework editor and saves hand-edited items with an optimistic
// version check.
//
// Keeps nothing between calls. Reviews and evidence read a refreshed library and write
// nothing; every write is one repository update that checks again, on the library as stored
// under the exclusive lock, every fact it depends on, so that another window or process
// changing the library in between is caught instead of overwritten. Every conflict is the one
// UniversityServiceError kCourseworkConflictSentence; a failing call stores nothing.
class CourseworkService {
  public:
    explicit CourseworkService(ContextRepository& repository) : repository_(repository) {}

    ContextRepository& repository() const { return repository_; }

    // The proposal for the Canvas material's current revision: a new item, or the update of
    // the one item of the class already sourced from this material. A material that is not a
    // Canvas import, lacks its current revision, coursework facts or import record, or whose
    // class is gone, fails with kReimportCourseworkSentence. Reads only.
    CourseworkImportReview reviewCanvasMaterial(const Uuid& materialID);

    // Stores the review's proposed item and returns it. An item already stored exactly so is
    // success without a write.
    CourseworkItem accept(const CourseworkImportReview& review);

    // One citation of the current revision per material, ordered by the materials' ids (as
    // upper-case text); a citation in `preserving` of the same material and class is kept as
    // it is, even when it names an older revision. Each citation must resolve. More than 64
    // materials is a conflict, a material missing from the class is outOfScope, one without
    // its current revision missingRevision. Reads only.
    std::vector<SourceCitation> evidence(const std::set<Uuid>& materialIDs, const Uuid& classID,
                                         const std::vector<SourceCitation>& preserving);

    // Stores an item the student edited: a new item when `expectedVersion` is absent (stored
    // with version 1), else the stored item of that id, class and version (stored with the
    // next version). Returns the item as stored.
    CourseworkItem save(const CourseworkItem& item, std::optional<std::uint64_t> expectedVersion);

  private:
    // The zone of the class's deadlines: its term's, else the default zone.
    static Text timeZoneID(const ClassEnrollment& enrollment, const ContextState& state);

    ContextRepository& repository_;
};

}  // namespace velto
