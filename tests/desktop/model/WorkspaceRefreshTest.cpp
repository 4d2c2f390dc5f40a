// refresh(): what it publishes, what it announces, and what a failure keeps.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "Velto_Desktop/model/MainThreadTask.h"
#include "Velto_Desktop/model/MirrorIndex.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "tests/support/DesktopTesting.h"
#include "tests/support/ModelFixtures.h"
#include "tests/support/RepositoryTesting.h"

namespace velto {
namespace workspace_refresh_test {

using Field = WorkspaceModel::Field;
using testing::FakeHost;
using testing::FieldRecorder;
using testing::TemporaryLibrary;

// A started model on a library with one class and two materials whose payloads are stored.
class WorkspaceRefreshTest : public ::testing::Test {
  protected:
    void SetUp() override {
        library_.update(
            [](ContextState& state) { state.classes.push_back(fixtures::enrollment(kClassID)); });
        for (std::uint64_t n : {1, 2}) {
            materials_.push_back(testing::storeMaterial(library_.repository(), kClassID, n));
            testing::addMaterial(library_.repository(), materials_.back());
        }
        model_ = library_.startModel(host_);
        ASSERT_TRUE(model_->isReady());
        ASSERT_EQ(model_->missingPayloadCount(), 0);
    }

    inline static const Uuid kClassID = fixtures::uuid(7);

    TemporaryLibrary library_;
    std::vector<testing::StoredMaterial> materials_;
    FakeHost host_;
    std::unique_ptr<WorkspaceModel> model_;
};

TEST_F(WorkspaceRefreshTest, AnUnchangedDocumentIsNotAnnouncedButTheMissingPayloadsAre) {
    const ContextState* mirror = &model_->state();
    FieldRecorder recorder(*model_);

    testing::refreshAndWait(*model_);
    EXPECT_TRUE(recorder.fields.empty()) << "an idle refresh announces nothing";

    std::filesystem::remove(
        testing::blobPath(library_.root(), materials_[0].records.revision.original));
    testing::refreshAndWait(*model_);
    EXPECT_EQ(recorder.fields, std::vector<Field>{Field::missingPayloadCount});
    EXPECT_EQ(model_->missingPayloadCount(), 1);
    EXPECT_EQ(&model_->state(), mirror) << "the document was not assigned again";

    testing::refreshAndWait(*model_);
    EXPECT_EQ(recorder.fields.size(), 1u);
}

TEST_F(WorkspaceRefreshTest, ADocumentAnotherWriterCommittedIsPublished) {
    const std::uint64_t revision = model_->state().revision;
    FieldRecorder recorder(*model_);
    library_.update([](ContextState& state) { state.classes.front().title = "Renamed"; });

    testing::refreshAndWait(*model_);
    EXPECT_EQ(recorder.fields, std::vector<Field>{Field::state});
    EXPECT_EQ(model_->state().revision, revision + 1);
    EXPECT_EQ(model_->state().classes.front().title, "Renamed");
    EXPECT_EQ(model_->state(), library_.repository().state());
}

// Another writer's document is read on the worker; this app writes a newer one before the main
// thread takes the worker's: that one is dropped, and the view never goes back to it.
TEST_F(WorkspaceRefreshTest, ARefreshThatEndsAfterANewerLocalWriteNeverRollsTheViewBack) {
    library_.update([](ContextState& state) { state.classes.front().title = "Renamed"; });
    model_->refresh();
    ASSERT_TRUE(model_->libraryWorkRunning()) << "the changed document is read on the worker";
    EXPECT_NE(model_->state().classes.front().title, "Renamed");
    // The worker has read it and handed it back; the main thread has not taken it yet.
    ASSERT_TRUE(waitForWorkers(std::chrono::seconds(10)));

    model_->setClassArchived(kClassID, true);
    const std::uint64_t written = model_->state().revision;
    ASSERT_TRUE(model_->state().classes.front().archived) << "the app's own write shows at once";
    FieldRecorder recorder(*model_);
    testing::waitForLibraryWork(*model_);
    EXPECT_EQ(recorder.count(Field::state), 0);
    EXPECT_EQ(model_->state().revision, written);
    EXPECT_TRUE(model_->state().classes.front().archived);
    EXPECT_EQ(model_->state().classes.front().title, "Renamed") << "written over the other's";
    library_.repository().refresh();
    EXPECT_EQ(model_->state(), library_.repository().state());
}

// A store replaced by rename (a sync client, a copy put back by hand): the app shows what the
// file now at the library's path holds, and its edits land in that file.
TEST_F(WorkspaceRefreshTest, AStoreReplacedByRenameIsShownAndWrittenTo) {
    const Uuid grantID = fixtures::uuid(8);
    library_.update([&](ContextState& state) {
        state.connections.push_back(fixtures::connection(fixtures::uuid(9)));
        state.grants.push_back(fixtures::grant(grantID, fixtures::uuid(9), {kClassID}));
    });
    testing::refreshAndWait(*model_);
    ASSERT_EQ(model_->state().grants.size(), 1u);
    const auto atThePath = [&] { return ContextRepository(library_.root()).state(); };

    testing::replaceStoreByRename(library_.root());
    ContextRepository(library_.root()).update([](ContextState& state) {
        state.grants.front().revokedAt = fixtures::kSampleInstant;
    });
    testing::refreshAndWait(*model_);
    EXPECT_TRUE(model_->state().grants.front().revokedAt) << "the revocation is shown";
    EXPECT_EQ(model_->state(), atThePath());

    testing::replaceStoreByRename(library_.root());
    ContextRepository(library_.root()).update([](ContextState& state) {
        state.classes.front().title = "Renamed";
    });
    model_->setClassArchived(kClassID, true);
    const ContextState found = atThePath();
    EXPECT_TRUE(found.classes.front().archived) << "the edit is in the file at the path";
    EXPECT_EQ(found.classes.front().title, "Renamed");
    EXPECT_EQ(model_->state(), found);
}

TEST_F(WorkspaceRefreshTest, AFailedRefreshKeepsTheMirrorAndTheCount) {
    const ContextState before = model_->state();
    library_.update([](ContextState& state) { state.classes.front().title = "Renamed"; });
    std::filesystem::remove(
        testing::blobPath(library_.root(), materials_[0].records.revision.original));
    // A folder where the lock file belongs: no operation can take the library's lock.
    std::filesystem::remove(library_.root() / "transaction.lock");
    std::filesystem::create_directory(library_.root() / "transaction.lock");
    FieldRecorder recorder(*model_);

    testing::refreshAndWait(*model_);
    EXPECT_EQ(model_->errorMessage(),
              "The library could not be refreshed. Current context is preserved. The library "
              "transaction lock could not be acquired.");
    EXPECT_EQ(recorder.fields, std::vector<Field>{Field::errorMessage});
    EXPECT_EQ(model_->state(), before);
    EXPECT_EQ(model_->missingPayloadCount(), 0);

    // Once the lock can be taken again, the next refresh catches up.
    std::filesystem::remove(library_.root() / "transaction.lock");
    model_->setErrorMessage(std::nullopt);
    testing::refreshAndWait(*model_);
    EXPECT_EQ(model_->errorMessage(), std::nullopt);
    EXPECT_EQ(model_->state().classes.front().title, "Renamed");
    EXPECT_EQ(model_->missingPayloadCount(), 1);
}

// Another writer's document comes with the lists the pages asked of the one shown, made on the
// worker that read it, and they list the newer document.
TEST_F(WorkspaceRefreshTest, ANewerDocumentComesWithTheListsThePagesUsed) {
    ASSERT_EQ(model_->index().materialListOf(kClassID)->newestFirst.size(), 2u);
    testing::addMaterial(library_.repository(),
                         testing::storeMaterial(library_.repository(), kClassID, 3));
    testing::refreshAndWait(*model_);
    EXPECT_TRUE(model_->index().partsMade().materialLists) << "made before a page asked";
    EXPECT_EQ(model_->index().materialListOf(kClassID)->newestFirst.size(), 3u);

    // The review's list likewise, and it lists the proposal another writer added.
    ASSERT_TRUE(model_->index().reviewProposals(false).empty());
    library_.update([](ContextState& state) {
        state.proposals.push_back(fixtures::proposal(fixtures::uuid(900), kClassID));
    });
    testing::refreshAndWait(*model_);
    const MirrorIndex::Parts parts = model_->index().partsMade();
    EXPECT_TRUE(parts.reviewProposals[0]) << "made before the review asked";
    EXPECT_FALSE(parts.reviewProposals[1]) << "the list with decided ones was never asked for";
    ASSERT_EQ(model_->index().reviewProposals(false).size(), 1u);
    EXPECT_EQ(model_->index().reviewProposals(false).front()->id, fixtures::uuid(900));
}

// A newer document whose lists hold the same records in the same places (another writer changed
// one of them in place) keeps their listings, which tells a page it need only show its rows built
// anew; a list that holds another record has a new listing.
TEST_F(WorkspaceRefreshTest, ListsOfTheSameRecordsInTheSamePlacesKeepTheirListing) {
    library_.update([](ContextState& state) {
        state.proposals.push_back(fixtures::proposal(fixtures::uuid(900), kClassID));
    });
    testing::refreshAndWait(*model_);
    const MirrorIndex::Listing materials = model_->index().materialListOf(kClassID)->listing;
    const MirrorIndex::Listing review = model_->index().reviewListing(false);

    library_.update([](ContextState& state) {
        state.materials.front().title = Text("Retitled");
        state.proposals.front().title = Text("Retitled too");
    });
    testing::refreshAndWait(*model_);
    const MirrorIndex& index = model_->index();
    EXPECT_EQ(index.materialListOf(kClassID)->listing, materials);
    EXPECT_EQ(index.reviewListing(false), review);
    EXPECT_EQ(index.reviewProposals(false).front()->title, Text("Retitled too"))
        << "the list points into the newer document";

    testing::addMaterial(library_.repository(),
                         testing::storeMaterial(library_.repository(), kClassID, 3));
    library_.update([](ContextState& state) {
        state.proposals.push_back(fixtures::proposal(fixtures::uuid(901), kClassID));
    });
    testing::refreshAndWait(*model_);
    EXPECT_NE(model_->index().materialListOf(kClassID)->listing, materials);
    EXPECT_NE(model_->index().reviewListing(false), review);
}

TEST_F(WorkspaceRefreshTest, PublishingAnEqualDocumentAnnouncesNothing) {
    FieldRecorder recorder(*model_);
    model_->publishState(ContextState(model_->state()));
    EXPECT_TRUE(recorder.fields.empty());

    ContextState changed = model_->state();
    changed.classes.front().archived = true;
    model_->publishState(changed);
    EXPECT_EQ(recorder.fields, std::vector<Field>{Field::state});
    EXPECT_TRUE(model_->state().classes.front().archived);
}

}  // namespace workspace_refresh_test
}  // namespace velto
