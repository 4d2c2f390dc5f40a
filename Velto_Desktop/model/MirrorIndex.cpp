/*
 * Derives the sorted, grouped and counted views of one library document, each made on first
 * request and then kept. The const getters fill caches such as sorted_, groups_ and
 * allMaterialLists_, and many results point straight into document_, which the index keeps alive.
 * Static builders make material lists and record counts from a bare state, and the adopt methods
 * place such results in an index that has none yet. To move on to a new document, partsMade
 * records what the old index had built and make builds the same parts in the new one, carrying
 * over the listing of a list whose ids haven't changed. That carry-over happens only when a list
 * is first built, so make has to run before anything else asks for the lists.
 */
#include "Velto_Desktop/model/MirrorIndex.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_set>

#include "Velto_Desktop/model/ClassLabel.h"
#include "Velto_Desktop/model/LocalizedOrdering.h"
#include "Velto_Desktop/model/SidebarNavigation.h"

namespace velto {

namespace {

// Returns pointers into state.classes, so the state has to outlive the result and its class vector
// must not change meanwhile.
std::vector<const ClassEnrollment*> sortClassesByLabel(const ContextState& state,
                                                       bool showArchived) {
    // Each label's collation key is made once, into one buffer, so that sorting compares bytes;
    // the first eight bytes, read as a number, settle most comparisons of a large library.
    struct Listed {
        std::uint64_t keyPrefix;
        // An offset rather than a pointer, because the shared buffer may move as later keys are
        // appended.
        std::size_t keyStart;
        std::size_t keyLength;
        const ClassEnrollment* enrollment;
    };
    std::string keys;
    std::vector<Listed> listed;
    listed.reserve(state.classes.size());
    for (const ClassEnrollment& enrollment : state.classes) {
        if (!showArchived && enrollment.archived) continue;
        std::size_t start = keys.size();
        std::size_t length = appendLocalizedStandardSortKey(keys, classLabel(enrollment));
        std::uint64_t prefix = 0;
        // Packs the bytes with the first one highest, so comparing numbers gives the same order as
        // comparing bytes. A shorter key is padded with zeros: the two bytes 41 42 (hex) become
        // 4142000000000000. The unsigned cast keeps bytes from 80 upwards from being sign-extended
        // over the earlier ones.
        for (std::size_t i = 0; i < 8; ++i)
            prefix = (prefix << 8) | (i < length ? static_cast<unsigned char>(keys[start + i]) : 0);
        listed.push_back({prefix, start, length, &enrollment});
    }
    auto keyOf = [&keys](const Listed& item) {
        return std::string_view(keys).substr(item.keyStart, item.keyLength);
    };
    // Equal labels go by id: the upper-case UUID text orders exactly like the UUID's bytes.
    std::stable_sort(listed.begin(), listed.end(), [&](const Listed& a, const Listed& b) {
        // Differing prefixes already settle the order. Equal ones prove nothing, as the keys may
        // differ after the eighth byte or in length, so the whole keys are compared next.
        if (a.keyPrefix != b.keyPrefix) return a.keyPrefix < b.keyPrefix;
        if (int order = keyOf(a).compare(keyOf(b)); order != 0) return order < 0;
        return a.enrollment->id < b.enrollment->id;
    });
    std::vector<const ClassEnrollment*> classes;
    classes.reserve(listed.size());
    for (const Listed& item : listed) classes.push_back(item.enrollment);
    return classes;
}

// Groups follow the library's order of terms, and classes keep the order of sorted inside each
// group. A term without classes still gets its group, but the group for classes without a term
// comes last and only when it has some. The classes are copied, so the groups don't depend on the
// pointers passed in.
std::vector<WorkspaceClassGroup> groupClassesByTerm(
    const ContextState& state, const std::vector<const ClassEnrollment*>& sorted,
    bool showArchived) {
    std::vector<WorkspaceClassGroup> groups;
    std::unordered_map<Uuid, std::size_t> groupOfTerm;
    for (const AcademicTerm& term : state.terms) {
        if (!showArchived && term.archived) continue;
        // The size before the push is the index the new group is about to get. Indexes stay valid
        // while the vector grows, where pointers to groups would not.
        groupOfTerm.emplace(term.id, groups.size());
        groups.push_back({.term = term, .classes = {}});
    }
    std::vector<ClassEnrollment> classesWithoutTerm;
    for (const ClassEnrollment* enrollment : sorted) {
        if (!enrollment->termID) {
            classesWithoutTerm.push_back(*enrollment);
        } else if (auto group = groupOfTerm.find(*enrollment->termID); group != groupOfTerm.end()) {
            groups[group->second].classes.push_back(*enrollment);
        }
        // A class of a hidden or unknown term is in no group.
    }
    if (!classesWithoutTerm.empty())
        groups.push_back({.term = std::nullopt, .classes = std::move(classesWithoutTerm)});
    return groups;
}

// One pass in library order: every material counts for its class and joins the class's
// newest ones when it is newer than the last kept (a later material of an equal instant goes
// after the ones kept, which keeps the library order among them).
std::unordered_map<Uuid, MirrorIndex::ClassMaterials> indexMaterials(const ContextState& state) {
    const std::vector<SourceMaterial>& materials = state.materials;
    auto newer = [&materials](std::size_t a, std::size_t b) {
        return MirrorIndex::newerMaterial(materials, a, b);
    };
    std::unordered_map<Uuid, MirrorIndex::ClassMaterials> byClass;
    for (std::size_t position = 0; position < materials.size(); ++position) {
        MirrorIndex::ClassMaterials& entry = byClass[materials[position].classID];
        ++entry.count;
        std::vector<std::size_t>& newest = entry.newest;
        // The material has already been counted above, so count covers the whole class even though
        // newest stops at kNewestPerClass. A full list whose last entry is at least as new needs
        // no insertion.
        if (newest.size() == MirrorIndex::kNewestPerClass && !newer(position, newest.back()))
            continue;
        // Inserting at the upper bound keeps the list sorted newest first. The list may exceed its
        // limit by one for a moment, and the next line then drops the oldest.
        newest.insert(std::upper_bound(newest.begin(), newest.end(), position, newer), position);
        if (newest.size() > MirrorIndex::kNewestPerClass) newest.pop_back();
    }
    return byClass;
}

// One pass over each kind of record a class page counts.
std::unordered_map<Uuid, MirrorIndex::ClassRecordCounts> countRecords(const ContextState& state) {
    std::unordered_map<Uuid, MirrorIndex::ClassRecordCounts> byClass;
    for (const SourceMaterial& material : state.materials) ++byClass[material.classID].materials;
    for (const ActivityEntry& entry : state.activities) ++byClass[entry.classID].entries;
    // A recording without a class counts for no class.
    for (const LectureRecording& recording : state.recordings)
        if (recording.classID) ++byClass[*recording.classID].lectures;
    return byClass;
}

// Whether two lists hold the same records in the same places.
template <class Records, class IdOf>
bool sameRecords(const Records& a, const Records& b, IdOf idOf) {
    // Passing both end iterators makes lists of different length unequal instead of reading past
    // the shorter one.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [&idOf](const auto& x, const auto& y) { return idOf(x) == idOf(y); });
}

}  // namespace

// Orders positions, not materials: the later creation time comes first, and equal times fall back
// to the lower position. With equal times at positions 3 and 7, (3, 7) is true and (7, 3) is
// false, so two different positions never tie.
bool MirrorIndex::newerMaterial(const std::vector<SourceMaterial>& materials, std::size_t a,
                                std::size_t b) {
    const double aSeconds = materials[a].createdAt.secondsSinceReferenceDate;
    const double bSeconds = materials[b].createdAt.secondsSinceReferenceDate;
    if (aSeconds != bSeconds) return aSeconds > bSeconds;
    return a < b;
}

// A null document becomes an empty state, so the other methods can dereference document_ without
// checking it.
MirrorIndex::MirrorIndex(std::shared_ptr<const ContextState> document)
    : document_(document ? std::move(document) : std::make_shared<const ContextState>()) {}

// Slot 0 leaves archived classes out and slot 1 includes them; each is sorted separately on its
// first request.
const std::vector<const ClassEnrollment*>& MirrorIndex::sortedClasses(bool showArchived) const {
    std::optional<std::vector<const ClassEnrollment*>>& sorted = sorted_[showArchived ? 1 : 0];
    if (!sorted) sorted = sortClassesByLabel(*document_, showArchived);
    return *sorted;
}

const std::vector<WorkspaceClassGroup>& MirrorIndex::classGroups(bool showArchived) const {
    std::optional<std::vector<WorkspaceClassGroup>>& groups = groups_[showArchived ? 1 : 0];
    // Asking for groups also fills the sorted list for the same flag, so partsMade then reports
    // both.
    if (!groups) groups = groupClassesByTerm(*document_, sortedClasses(showArchived), showArchived);
    return *groups;
}

const std::unordered_map<Uuid, MirrorIndex::ClassMaterials>& MirrorIndex::classMaterials() const {
    if (!materials_) materials_ = indexMaterials(*document_);
    return *materials_;
}

// Returns null for a class without materials. The second call to classMaterials returns the same
// cached map, which makes the two iterators comparable.
const MirrorIndex::ClassMaterials* MirrorIndex::materialsOf(const Uuid& classID) const {
    const auto found = classMaterials().find(classID);
    return found == classMaterials().end() ? nullptr : &found->second;
}

// Builds the list of one class directly from a state, without touching a cache. The entries point
// into that state, so it must outlive them. Materials created at the same instant keep their
// library order, because the sort is stable.
MirrorIndex::ClassMaterialList MirrorIndex::listClassMaterials(const ContextState& state,
                                                               const Uuid& classID) {
    ClassMaterialList list;
    for (const SourceMaterial& material : state.materials)
        if (material.classID == classID)
            list.newestFirst.push_back({&material, nullptr, material.id});
    std::stable_sort(list.newestFirst.begin(), list.newestFirst.end(),
                     [](const ListedMaterial& a, const ListedMaterial& b) {
                         return a.material->createdAt > b.material->createdAt;
                     });
    // One pass over the library's revisions finds the ones the list shows: indexing all of
    // them would cost more than the rest of the drawing on a library of many classes.
    std::unordered_map<Uuid, const MaterialRevision*> current;
    current.reserve(list.newestFirst.size());
    // Enters the wanted revision ids with null pointers, which the pass over the revisions fills
    // in. An id that matches no revision keeps its null, and of two revisions with one id the
    // later overwrites the earlier.
    for (const ListedMaterial& listed : list.newestFirst)
        if (listed.material->currentRevisionID)
            current.emplace(*listed.material->currentRevisionID, nullptr);
    for (const MaterialRevision& revision : state.materialRevisions)
        if (const auto found = current.find(revision.id); found != current.end())
            found->second = &revision;
    for (ListedMaterial& listed : list.newestFirst)
        if (listed.material->currentRevisionID)
            listed.current = current.at(*listed.material->currentRevisionID);
    return list;
}

// Makes the lists of all classes that have at least one material; a class without any has no
// entry. The argument shown may be null, and is read only to carry over listings.
std::shared_ptr<const MirrorIndex::MaterialListsByClass> MirrorIndex::listEveryClassMaterials(
    const ContextState& state, const MaterialListsByClass* shown) {
    std::unordered_map<Uuid, ClassMaterialList> byClass;
    for (const SourceMaterial& material : state.materials)
        byClass[material.classID].newestFirst.push_back({&material, nullptr, material.id});
    // One index of the revisions serves every class; of two revisions with one id, the later
    // is found, as a class's own list finds it.
    std::unordered_map<Uuid, const MaterialRevision*> revisionByID;
    revisionByID.reserve(state.materialRevisions.size());
    for (const MaterialRevision& revision : state.materialRevisions)
        revisionByID.insert_or_assign(revision.id, &revision);
    auto lists = std::make_shared<MaterialListsByClass>();
    lists->reserve(byClass.size());
    for (auto& [classID, list] : byClass) {
        std::stable_sort(list.newestFirst.begin(), list.newestFirst.end(),
                         [](const ListedMaterial& a, const ListedMaterial& b) {
                             return a.material->createdAt > b.material->createdAt;
                         });
        for (ListedMaterial& listed : list.newestFirst) {
            if (!listed.material->currentRevisionID) continue;
            const auto found = revisionByID.find(*listed.material->currentRevisionID);
            if (found != revisionByID.end()) listed.current = found->second;
        }
        // The ids are read from the lists themselves: the shown list's pointers may name a
        // document gone by now.
        if (shown) {
            const auto before = shown->find(classID);
            // Same ids in the same order keep the earlier listing, even if other fields of the
            // materials changed. If [M2, M1] was shown and M3 arrives as the newest, [M3, M2, M1]
            // differs and keeps the listing it was made with.
            if (before != shown->end() &&
                sameRecords(list.newestFirst, before->second->newestFirst,
                            [](const ListedMaterial& listed) { return listed.id; }))
                list.listing = before->second->listing;
        }
        lists->emplace(classID, std::make_shared<const ClassMaterialList>(std::move(list)));
    }
    return lists;
}

// The result shares ownership of the list, but not of the document its entries point into. If this
// is the first request for the lists, they are built with nothing to carry listings over from.
std::shared_ptr<const MirrorIndex::ClassMaterialList> MirrorIndex::materialListOf(
    const Uuid& classID) const {
    const MaterialListsByClass& lists = materialLists(nullptr);
    if (const auto found = lists.find(classID); found != lists.end()) return found->second;
    // An empty list is remembered for each class asked about, so repeated calls return the same
    // object instead of a new one each time.
    std::shared_ptr<const ClassMaterialList>& empty = emptyMaterialLists_[classID];
    if (!empty) empty = std::make_shared<const ClassMaterialList>();
    return empty;
}

// The argument shown matters only to the call that builds the lists; later calls return the cached
// ones and ignore it.
const MirrorIndex::MaterialListsByClass& MirrorIndex::materialLists(
    const MaterialListsByClass* shown) const {
    if (!allMaterialLists_) allMaterialLists_ = listEveryClassMaterials(*document_, shown);
    return *allMaterialLists_;
}

// Takes lists made elsewhere by listEveryClassMaterials, unless this index already has its own, so
// references handed out earlier stay valid. The entries point into the state they were made from,
// so that must be the state this index holds.
void MirrorIndex::adoptMaterialLists(std::shared_ptr<const MaterialListsByClass> lists) const {
    if (!allMaterialLists_) allMaterialLists_ = std::move(lists);
}

MirrorIndex::RecordCountsByClass MirrorIndex::countEveryClassRecords(const ContextState& state) {
    return countRecords(state);
}

// Counts already present win, as with the material lists. The counts hold no pointers, but they
// must come from the same document to agree with the rest of the index.
void MirrorIndex::adoptRecordCounts(RecordCountsByClass counts) const {
    if (!recordCounts_) recordCounts_ = std::move(counts);
}

// The first call counts for every class at once, so later calls are just a lookup. A class without
// records gets a freshly made count rather than an error.
MirrorIndex::ClassRecordCounts MirrorIndex::recordCountsOf(const Uuid& classID) const {
    if (!recordCounts_) recordCounts_ = countRecords(*document_);
    const auto found = recordCounts_->find(classID);
    return found == recordCounts_->end() ? ClassRecordCounts() : found->second;
}

std::int64_t MirrorIndex::pendingProposalCount() const {
    // The velto:: prefix is needed: inside this method the plain name would find the member
    // itself, which takes no argument.
    if (!pendingProposals_) pendingProposals_ = velto::pendingProposalCount(*document_);
    return *pendingProposals_;
}

// Newest first, with proposals of the same instant in library order. The pointers lead into
// state.proposals and are valid only as long as that vector is left unchanged.
std::vector<const AgentProposal*> MirrorIndex::listReviewProposals(const ContextState& state,
                                                                   bool includeReviewed) {
    std::vector<const AgentProposal*> listed;
    for (const AgentProposal& proposal : state.proposals)
        if (includeReviewed || isPendingProposal(proposal)) listed.push_back(&proposal);
    std::stable_sort(
        listed.begin(), listed.end(),
        [](const AgentProposal* a, const AgentProposal* b) { return a->createdAt > b->createdAt; });
    return listed;
}

const MirrorIndex::ReviewList& MirrorIndex::reviewList(bool includeReviewed) const {
    return makeReviewList(includeReviewed, nullptr);
}

// Builds the list for one flag, or returns the one already there, in which case shown is ignored.
// The ids are collected in the order of the proposals, so position i in one vector matches
// position i in the other.
const MirrorIndex::ReviewList& MirrorIndex::makeReviewList(
    bool includeReviewed, const std::shared_ptr<const ReviewList>& shown) const {
    std::shared_ptr<const ReviewList>& list = reviewLists_[includeReviewed];
    if (list) return *list;
    ReviewList made;
    made.proposals = listReviewProposals(*document_, includeReviewed);
    made.ids.reserve(made.proposals.size());
    for (const AgentProposal* proposal : made.proposals) made.ids.push_back(proposal->id);
    // Ids are compared rather than pointers, since the shown list may point into an earlier
    // document. A proposal edited in place keeps the listing, while one added, removed or moved
    // gives up the old one.
    if (shown && made.ids == shown->ids) made.listing = shown->listing;
    list = std::make_shared<const ReviewList>(std::move(made));
    return *list;
}

const std::vector<const AgentProposal*>& MirrorIndex::reviewProposals(bool includeReviewed) const {
    return reviewList(includeReviewed).proposals;
}

const std::vector<Uuid>& MirrorIndex::reviewProposalIDs(bool includeReviewed) const {
    return reviewList(includeReviewed).ids;
}

const MirrorIndex::Listing& MirrorIndex::reviewListing(bool includeReviewed) const {
    return reviewList(includeReviewed).listing;
}

// Records which caches are filled without filling any. The shared pointers to the material and
// review lists keep those lists alive after this index is gone, so that make can compare ids with
// them. They don't keep the document alive, so their entries' pointers must not be followed later.
MirrorIndex::Parts MirrorIndex::partsMade() const {
    Parts parts;
    for (std::size_t archived = 0; archived < 2; ++archived) {
        parts.sortedClasses[archived] = sorted_[archived].has_value();
        parts.classGroups[archived] = groups_[archived].has_value();
    }
    parts.classMaterials = materials_.has_value();
    parts.materialLists = allMaterialLists_ != nullptr;
    parts.materialListsShown = allMaterialLists_;
    parts.pendingProposals = pendingProposals_.has_value();
    for (std::size_t reviewed = 0; reviewed < 2; ++reviewed) {
        parts.reviewProposals[reviewed] = reviewLists_[reviewed] != nullptr;
        parts.reviewListsShown[reviewed] = reviewLists_[reviewed];
    }
    parts.classRecordCounts = recordCounts_.has_value();
    return parts;
}

// Builds the parts that were in use, through the same getters that would otherwise build them on
// first request. Parts this index already has are left as they are, so adopted lists and counts
// survive if they were set beforehand.
void MirrorIndex::make(const Parts& parts) const {
    for (std::size_t archived = 0; archived < 2; ++archived) {
        if (parts.sortedClasses[archived]) sortedClasses(archived == 1);
        if (parts.classGroups[archived]) classGroups(archived == 1);
    }
    if (parts.classMaterials) classMaterials();
    // The raw pointer is used only during this call, while parts still owns the lists.
    if (parts.materialLists) materialLists(parts.materialListsShown.get());
    if (parts.pendingProposals) pendingProposalCount();
    for (std::size_t reviewed = 0; reviewed < 2; ++reviewed)
        if (parts.reviewProposals[reviewed])
            makeReviewList(reviewed == 1, parts.reviewListsShown[reviewed]);
    // The cache is checked here because the getter for counts needs a class id, and counting again
    // would replace adopted counts.
    if (parts.classRecordCounts && !recordCounts_) recordCounts_ = countRecords(*document_);
}

}  // namespace velto
