// The index kept with the model's mirror: each class's material count, newest materials and
// material list, and the model handing out one index per revision, a new one as soon as the mirror
// changes.

#include <gtest/gtest.h>

#include "Velto_Desktop/model/MirrorIndex.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "core/model/Lookups.h"
#include "tests/support/DesktopTesting.h"
#include "tests/support/ModelFixtures.h"
#include "tests/support/RepositoryTesting.h"

namespace velto {
namespace mirror_index_test {

// Checks the model's index of class materials in two ways: built directly from a hand-made state,
// and obtained from a running model whose library is changed behind its back. The direct tests
// depend on the order in which materials are pushed, since that is the library order that settles
// ties. The model tests change the library first and then refresh or wait, because the model takes
// up a new revision only then. Lists are compared by pointer as well as by title, which shows
// whether a list was kept or made anew and which state it points into.
const Uuid kTermID = fixtures::uuid(1);
const Uuid kClassID = fixtures::uuid(11);
const Uuid kOtherClassID = fixtures::uuid(12);
const Uuid kEmptyClassID = fixtures::uuid(13);

// Takes the fixture by value, so the time set here does not reach the caller's copy. Material and
// revision are pushed together, which keeps the revision named by the newest material at the back
// of its vector.
void addMaterial(ContextState& state, fixtures::MaterialWithRevision added, double seconds) {
    added.material.createdAt = Instant{seconds};
    state.materials.push_back(added.material);
    state.materialRevisions.push_back(added.revision);
}

// A material of `classID` added at `seconds`, with the revision it names.
void addMaterial(ContextState& state, const Uuid& classID, std::uint64_t n, const char* title,
                 double seconds) {
    // `n` must differ for each material of a state and stay below 100: material 5 gets id 105 and
    // revision 205, so the two ranges do not meet.
    addMaterial(
        state, fixtures::material(classID, fixtures::uuid(100 + n), fixtures::uuid(200 + n), title),
        seconds);
}

// The index keeps positions, not materials, so they are looked up in the index's own state. A
// class without an entry gives an empty vector, the same as an entry with no titles would.
std::vector<std::string> newestTitles(const MirrorIndex& index, const Uuid& classID) {
    std::vector<std::string> titles;
    if (const MirrorIndex::ClassMaterials* materials = index.materialsOf(classID))
        for (std::size_t position : materials->newest)
            titles.push_back(index.state().materials[position].title);
    return titles;
}

TEST(MirrorIndexTest, ClassMaterialsCountEveryOneAndKeepTheNewestFiveInLibraryOrderOfTies) {
    ContextState state;
    // The seven materials of this class have the times 1, 5, 9, 5, 8, 5 and 3. Newest first that
    // is 9, 8, 5, 5, 5, 3, 1, and keeping five drops "old" (3) and "oldest" (1).
    addMaterial(state, kClassID, 1, "oldest", 1);
    addMaterial(state, kClassID, 2, "tie A", 5);
    // Newer than everything else and placed in the middle, so it would head the first class's list
    // if classes were mixed, and a position counted within one class would name the wrong
    // material.
    addMaterial(state, kOtherClassID, 3, "other", 100);
    addMaterial(state, kClassID, 4, "newest", 9);
    addMaterial(state, kClassID, 5, "tie B", 5);
    addMaterial(state, kClassID, 6, "second", 8);
    addMaterial(state, kClassID, 7, "tie C", 5);
    addMaterial(state, kClassID, 8, "old", 3);
    const MirrorIndex index(std::make_shared<const ContextState>(state));

    // Stops the test here on null, since the next line dereferences the result.
    ASSERT_NE(index.materialsOf(kClassID), nullptr);
    EXPECT_EQ(index.materialsOf(kClassID)->count, 7);
    EXPECT_EQ(newestTitles(index, kClassID),
              (std::vector<std::string>{"newest", "second", "tie A", "tie B", "tie C"}))
        << "the two oldest fall out; equal instants keep the library's order";
    EXPECT_EQ(index.materialsOf(kOtherClassID)->count, 1);
    EXPECT_EQ(newestTitles(index, kOtherClassID), (std::vector<std::string>{"other"}));
    EXPECT_EQ(index.materialsOf(kEmptyClassID), nullptr) << "a class without materials";
}

// One term with one class, which holds one material, "Syllabus".
void withSyllabus(testing::TemporaryLibrary& library) {
    // Made before the update, which then records the material and its revision in the same state
    // as the class they belong to.
    const fixtures::MaterialWithRevision syllabus =
        testing::storeTitledMaterial(library.repository(), kClassID, 1, "Syllabus");
    library.update([&](ContextState& state) {
        state.terms.push_back(fixtures::term(kTermID, "Fall 2026"));
        state.classes.push_back(fixtures::enrollment(kClassID, kTermID, "BIO 110"));
        addMaterial(state, syllabus, 10);
    });
}

TEST(MirrorIndexTest, TheModelMakesANewIndexForEachNewRevisionOfItsMirror) {
    testing::TemporaryLibrary library;
    withSyllabus(library);
    testing::FakeHost host;
    std::unique_ptr<WorkspaceModel> model = library.startModel(host);

    // Held by reference, so its address can be compared after a refresh that changes nothing. It
    // is not read again once the refresh further down brings a new revision.
    const MirrorIndex& first = model->index();
    EXPECT_EQ(first.snapshot(), model->stateSnapshot());
    EXPECT_EQ(first.materialsOf(kClassID)->count, 1);
    EXPECT_EQ(first.pendingProposalCount(), 0);
    ASSERT_EQ(model->classGroups().size(), 1u);
    EXPECT_EQ(model->classGroups()[0].classes.size(), 1u);

    // Held by value, unlike the index, because it is examined again after the model has moved to
    // the next revision.
    const auto firstList = first.materialListOf(kClassID);
    EXPECT_EQ(first.materialListOf(kClassID), firstList) << "one material list per revision";

    testing::refreshAndWait(*model);
    EXPECT_EQ(&model->index(), &first) << "an unchanged library keeps its index";

    // Another writer adds a class, a newer material and a proposal waiting for review.
    const fixtures::MaterialWithRevision lab =
        testing::storeTitledMaterial(library.repository(), kClassID, 2, "Lab 1");
    library.update([&](ContextState& state) {
        // Pushed second, so it is `classes[1]`, the one archived at the end of this test.
        state.classes.push_back(fixtures::enrollment(kOtherClassID, kTermID, "CS 161"));
        addMaterial(state, lab, 20);
        state.proposals.push_back(fixtures::proposal(fixtures::uuid(300), kClassID));
    });
    testing::refreshAndWait(*model);
    const MirrorIndex& second = model->index();
    EXPECT_EQ(second.snapshot(), model->stateSnapshot()) << "the index of the new revision";
    EXPECT_EQ(second.materialsOf(kClassID)->count, 2);
    EXPECT_EQ(newestTitles(second, kClassID), (std::vector<std::string>{"Lab 1", "Syllabus"}));
    EXPECT_EQ(second.pendingProposalCount(), 1);
    const auto secondList = second.materialListOf(kClassID);
    // A different list object, not the first one extended: the first still holds one material
    // below.
    ASSERT_NE(secondList, firstList);
    std::vector<std::string> listed;
    for (const ListedMaterial& each : secondList->newestFirst) {
        listed.push_back(each.material->title);
        ASSERT_NE(each.current, nullptr) << each.material->title;
        EXPECT_EQ(each.current->id, *each.material->currentRevisionID) << each.material->title;
    }
    EXPECT_EQ(listed, (std::vector<std::string>{"Lab 1", "Syllabus"}));
    EXPECT_EQ(firstList->newestFirst.size(), 1u) << "a list handed out keeps its revision's view";
    ASSERT_EQ(model->classGroups().size(), 1u);
    EXPECT_EQ(model->classGroups()[0].classes.size(), 2u);
    EXPECT_EQ(model->classGroups(), model->visibleClassGroups());

    // The archive switch picks the other list of the same index.
    library.update([](ContextState& state) { state.classes[1].archived = true; });
    // With CS 161 archived, only BIO 110 is listed. Turning the switch on brings back both without
    // another refresh.
    testing::refreshAndWait(*model);
    EXPECT_EQ(model->classGroups()[0].classes.size(), 1u);
    model->setShowArchived(true);
    EXPECT_EQ(model->classGroups()[0].classes.size(), 2u);
    EXPECT_EQ(model->visibleClasses().size(), 2u);
}

// Every class's lists, made in one pass, list each class as its own list made from the document
// does: newest first, ties in library order, each material with the revision it names (none when
// the library lacks it or it names none).
TEST(MirrorIndexTest, EveryClassListsItsMaterialsAsItsOwnListDoes) {
    ContextState state;
    addMaterial(state, kClassID, 1, "tie first", 30);
    addMaterial(state, kOtherClassID, 2, "other", 10);
    addMaterial(state, kClassID, 3, "oldest", 5);
    addMaterial(state, kClassID, 4, "tie second", 30);
    addMaterial(state, kClassID, 5, "newest", 50);
    // Must directly follow the push of "newest", as it acts on the last material: its revision is
    // recorded, but the material names none.
    state.materials.back().currentRevisionID.reset();
    addMaterial(state, kOtherClassID, 6, "its revision gone", 20);
    // Removes the revision of the material just added, which still names it. This is the opposite
    // case to the one above.
    state.materialRevisions.pop_back();

    // The lists point into `state`, so it must not change from here on.
    const auto every = MirrorIndex::listEveryClassMaterials(state);
    EXPECT_FALSE(every->contains(kEmptyClassID)) << "a class without materials";
    for (const Uuid& classID : {kClassID, kOtherClassID}) {
        const MirrorIndex::ClassMaterialList own = MirrorIndex::listClassMaterials(state, classID);
        ASSERT_TRUE(every->contains(classID));
        const std::vector<ListedMaterial>& listed = every->at(classID)->newestFirst;
        // Equal sizes make it valid to index both lists with one `place`.
        ASSERT_EQ(listed.size(), own.newestFirst.size());
        for (std::size_t place = 0; place < listed.size(); ++place) {
            EXPECT_EQ(listed[place].material, own.newestFirst[place].material) << place;
            EXPECT_EQ(listed[place].current, own.newestFirst[place].current) << place;
            EXPECT_EQ(listed[place].id, own.newestFirst[place].id) << place;
        }
    }
    std::vector<std::string> titles;
    for (const ListedMaterial& each : every->at(kClassID)->newestFirst)
        titles.push_back(each.material->title);
    // The times are 50, 30, 30 and 5. The loop above only compares the two ways with each other;
    // this fixes the order itself.
    EXPECT_EQ(titles, (std::vector<std::string>{"newest", "tie first", "tie second", "oldest"}));
}

// The model makes every class's lists of the revision it shows on a worker, before a page asks;
// after another writer's commit, the newer revision's come with it, and a class's list shows
// what that commit added.
TEST(MirrorIndexTest, TheModelMakesEveryClassListAheadAndAgainAfterAnotherWritersCommit) {
    testing::TemporaryLibrary library;
    withSyllabus(library);
    testing::FakeHost host;
    std::unique_ptr<WorkspaceModel> model = library.startModel(host);
    testing::waitForLibraryWork(*model);
    // Asked before any call to `materialListOf`, so a list made on request could not account for
    // the answer.
    EXPECT_TRUE(model->index().hasMaterialLists()) << "made on the worker before a page asked";
    EXPECT_TRUE(model->index().partsMade().classRecordCounts)
        << "the class page's counts made on the worker with them";
    EXPECT_EQ(model->index().recordCountsOf(kClassID).materials,
              std::int64_t(model->index().materialListOf(kClassID)->newestFirst.size()));

    const fixtures::MaterialWithRevision lab =
        testing::storeTitledMaterial(library.repository(), kClassID, 2, "Lab 1");
    library.update([&](ContextState& state) { addMaterial(state, lab, 20); });
    testing::refreshAndWait(*model);
    // Fetched again after the refresh, since the commit gave the model a new index.
    const MirrorIndex& index = model->index();
    EXPECT_TRUE(index.hasMaterialLists()) << "the newer revision's came with it";
    std::vector<std::string> titles;
    for (const ListedMaterial& each : index.materialListOf(kClassID)->newestFirst) {
        titles.push_back(each.material->title);
        ASSERT_NE(each.current, nullptr) << each.material->title;
        EXPECT_EQ(each.current->id, *each.material->currentRevisionID);
        EXPECT_EQ(each.material, findByID(model->state().materials, each.id))
            << "it points into the revision shown";
    }
    EXPECT_EQ(titles, (std::vector<std::string>{"Lab 1", "Syllabus"}));
    // A class without materials gets an empty list here, not null, whereas `materialsOf` answers
    // null and the map of every class has no entry.
    EXPECT_TRUE(index.materialListOf(kEmptyClassID)->newestFirst.empty());
}

}  // namespace mirror_index_test
}  // namespace velto
