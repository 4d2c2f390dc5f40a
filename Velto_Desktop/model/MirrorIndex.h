#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "Velto_Desktop/model/WorkspaceClassGroup.h"
#include "core/model/ContextState.h"

namespace velto {

// One material as a class's list shows it, with its current revision (null when it has none or
// the library does not hold it). The material's id is held beside them: a refresh compares the
// ids of 80,000 materials listed with those it listed before, which reads them in one run here
// rather than from 80,000 places in the document.
struct ListedMaterial {
    const SourceMaterial* material = nullptr;
    const MaterialRevision* current = nullptr;
    Uuid id;
};

// Lists and lookups over one revision of the library document that several views read: the
// sorted class list and its term groups, each class's material count and newest materials,
// the number of pending proposals and the proposals the review lists. Each part is made the first
// time it is asked for and kept for the revision, so a redraw, a resize or a page switch costs what
// it shows rather than a pass over the library. The model hands out one index per mirror
// (WorkspaceModel::index()) and drops it when the mirror is replaced.
//
// Main thread only, like the model; an index made on another thread (the worker that read a
// newer document makes the parts the shown one had made, see make()) is the main thread's once
// handed over. The index keeps its revision alive: what it hands out points into that revision
// and stays valid as long as the index does.
class MirrorIndex {
  public:
    // How many of a class's materials are kept in date order: the home page lists five.
    static constexpr std::size_t kNewestPerClass = 5;

    // Names the records a list shows, in their places. The index a worker makes over a newer
    // document (make()) gives a list the listing of the one shown before when it holds the same
    // records in the same places (compared there, off the main thread): a view tells that its
    // rows still stand for the same records by comparing one pointer, rather than 100,000 ids
    // on the main thread. A list made any other way has a listing of its own.
    struct ListingMark {};
    using Listing = std::shared_ptr<const ListingMark>;

    // How many records of each kind a class holds.
    struct ClassRecordCounts {
        std::int64_t materials = 0;
        std::int64_t entries = 0;
        std::int64_t lectures = 0;

        bool operator==(const ClassRecordCounts&) const = default;
    };

    // A class's materials: how many, and the newest ones as positions in the document's
    // `materials`, newest first, materials of equal instants in library order.
    struct ClassMaterials {
        std::int64_t count = 0;
        std::vector<std::size_t> newest;  // at most kNewestPerClass

        bool operator==(const ClassMaterials&) const = default;
    };

    // Every material of a class, newest first (equal creation times in library order), each
    // with its current revision: what a class's material list shows before its filter. Made
    // with the index, off the main thread, so a list of 80,000 materials shown again after
    // another class changed copies this rather than looking up 80,000 revisions.
    struct ClassMaterialList {
        std::vector<ListedMaterial> newestFirst;
        Listing listing = std::make_shared<const ListingMark>();
    };
    // Made from `state` alone, for a document without an index.
    static ClassMaterialList listClassMaterials(const ContextState& state, const Uuid& classID);

    // Every class's material list, made in one pass over the library's materials and revisions:
    // opening a class then looks its list up, whatever its size. Classes without materials are
    // not in it.
    using MaterialListsByClass = std::unordered_map<Uuid, std::shared_ptr<const ClassMaterialList>>;
    // Made from `state` alone; safe on any thread (it only reads the document). A list that holds
    // the same records in the same places as the one of its class in `shown` keeps its listing.
    static std::shared_ptr<const MaterialListsByClass> listEveryClassMaterials(
        const ContextState& state, const MaterialListsByClass* shown = nullptr);

    // Whether the material at position `a` of `materials` is listed before the one at `b`:
    // newest first, materials of equal instants in library order.
    static bool newerMaterial(const std::vector<SourceMaterial>& materials, std::size_t a,
                              std::size_t b);

    explicit MirrorIndex(std::shared_ptr<const ContextState> document);
    MirrorIndex(const MirrorIndex&) = delete;
    MirrorIndex& operator=(const MirrorIndex&) = delete;

    const ContextState& state() const { return *document_; }
    const std::shared_ptr<const ContextState>& snapshot() const { return document_; }

    // The classes listed, archived ones only when `showArchived`: by class label in the
    // locale's order with numbers by value ("CS 9" before "CS 10"), equal labels by id.
    const std::vector<const ClassEnrollment*>& sortedClasses(bool showArchived) const;
    // One group per listed term in library order, empty ones included, then the listed
    // classes without a term when there are any; classes of a hidden or unknown term are in
    // no group.
    const std::vector<WorkspaceClassGroup>& classGroups(bool showArchived) const;
    // The materials of a class; null when it has none.
    const ClassMaterials* materialsOf(const Uuid& classID) const;
    // The class's material list, one per class and revision. It points into the index's
    // revision (the shared pointer does not keep that revision alive). Looked up among every
    // class's lists, which the first question makes unless they were made off the main thread
    // already (adoptMaterialLists).
    std::shared_ptr<const ClassMaterialList> materialListOf(const Uuid& classID) const;
    // Whether every class's lists are made.
    bool hasMaterialLists() const { return allMaterialLists_ != nullptr; }
    // Takes every class's lists made elsewhere (on a worker, by listEveryClassMaterials over this
    // index's revision) unless they are made already.
    void adoptMaterialLists(std::shared_ptr<const MaterialListsByClass> lists) const;
    // The class's materials, history entries and lecture recordings, counted in one pass over
    // the library made once per revision.
    ClassRecordCounts recordCountsOf(const Uuid& classID) const;
    // Every class's counts, made from `state` alone; safe on any thread. Made with every class's
    // lists on the worker, so that opening a class does not count 80,000 materials first.
    using RecordCountsByClass = std::unordered_map<Uuid, ClassRecordCounts>;
    static RecordCountsByClass countEveryClassRecords(const ContextState& state);
    bool hasRecordCounts() const { return recordCounts_.has_value(); }
    // Takes every class's counts made elsewhere over this index's revision unless they are made.
    void adoptRecordCounts(RecordCountsByClass counts) const;
    // Proposals still waiting for the student: their state is exactly "pending".
    std::int64_t pendingProposalCount() const;
    // The proposals the review lists: only exactly "pending" ones unless decided ones are
    // included, later creation times first (equal times keep stored order).
    const std::vector<const AgentProposal*>& reviewProposals(bool includeReviewed) const;
    // Their ids, in the same order: a refresh of a review of 100,000 proposals compares them
    // with the ids it showed in one run, rather than through 100,000 pointers into the document.
    const std::vector<Uuid>& reviewProposalIDs(bool includeReviewed) const;
    // Their listing (see Listing).
    const Listing& reviewListing(bool includeReviewed) const;
    // Made from `state` alone, for a document without an index.
    static std::vector<const AgentProposal*> listReviewProposals(const ContextState& state,
                                                                 bool includeReviewed);

  private:
    struct ReviewList;

  public:
    // Which parts an index has made, so that an index over a newer document can make the same
    // ones before it is shown: the pages that asked for them will again.
    struct Parts {
        std::array<bool, 2> sortedClasses{};  // by showArchived
        std::array<bool, 2> classGroups{};
        bool classMaterials = false;
        bool materialLists = false;  // every class's
        bool pendingProposals = false;
        std::array<bool, 2> reviewProposals{};  // by includeReviewed
        bool classRecordCounts = false;
        // The lists themselves, as the index they were taken from holds them: a list made anew
        // that shows the same records in the same places keeps their listing.
        std::shared_ptr<const MaterialListsByClass> materialListsShown;
        std::array<std::shared_ptr<const ReviewList>, 2> reviewListsShown;
    };
    Parts partsMade() const;
    void make(const Parts& parts) const;

  private:
    struct ReviewList {
        std::vector<const AgentProposal*> proposals;
        std::vector<Uuid> ids;
        Listing listing = std::make_shared<const ListingMark>();
    };

    // Every class's materials, made on first use.
    const std::unordered_map<Uuid, ClassMaterials>& classMaterials() const;
    // Every class's lists over this revision, each with the listing of its class's in `shown`
    // when it holds the same records in the same places.
    const MaterialListsByClass& materialLists(const MaterialListsByClass* shown) const;
    const ReviewList& makeReviewList(bool includeReviewed,
                                     const std::shared_ptr<const ReviewList>& shown) const;
    const ReviewList& reviewList(bool includeReviewed) const;

    std::shared_ptr<const ContextState> document_;
    // Indexed by showArchived.
    mutable std::array<std::optional<std::vector<const ClassEnrollment*>>, 2> sorted_;
    mutable std::array<std::optional<std::vector<WorkspaceClassGroup>>, 2> groups_;
    mutable std::optional<std::unordered_map<Uuid, ClassMaterials>> materials_;
    mutable std::shared_ptr<const MaterialListsByClass> allMaterialLists_;
    // The empty lists handed out for classes without materials, one per class as for the others.
    mutable MaterialListsByClass emptyMaterialLists_;
    mutable std::optional<std::int64_t> pendingProposals_;
    mutable std::optional<RecordCountsByClass> recordCounts_;
    // Indexed by includeReviewed; shared with the index a worker makes over a newer document,
    // which compares its lists with them.
    mutable std::array<std::shared_ptr<const ReviewList>, 2> reviewLists_;
};

}  // namespace velto
