// An older copy of "Library.store" put back while the app runs, in any way a file comes to hold
// other bytes at its path (renamed over the store, or written over it in place: cp, rsync
// --inplace, a sync client), as a student restoring a copy by hand or a sync client bringing an
// older version does: the file at the library's path is the library, whatever revision it
// holds. The window shows it within one poll, what the student does next works on it, and no
// document read before a later one is ever shown after it.

#include <gtest/gtest.h>

#include <chrono>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Velto_Desktop/agents/model/ProposalReview.h"
#include "Velto_Desktop/model/BackgroundLibrary.h"
#include "Velto_Desktop/model/LectureFeed.h"
#include "Velto_Desktop/model/LibraryTransfers.h"
#include "Velto_Desktop/model/MainThreadTask.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "Velto_Desktop/model/WorkspaceSearch.h"
#include "core/ContextRepository.h"
#include "services/library/MaterialService.h"
#include "tests/support/BackupTesting.h"
#include "tests/support/DesktopTesting.h"
#include "tests/support/FeedFixture.h"
#include "tests/support/ModelFixtures.h"
#include "tests/support/RepositoryTesting.h"

namespace velto {
namespace older_copy_put_back_test {

namespace fs = std::filesystem;
using testing::FakeHost;
using testing::TemporaryLibrary;

const Uuid kClassID = fixtures::uuid(1);
const Uuid kKeptProposalID = fixtures::uuid(2);   // pending in the copy, rejected later
const Uuid kLaterProposalID = fixtures::uuid(3);  // proposed after the copy was taken

// The copy put back the way a student does it by hand: copied next to the store, then
// renamed over it.
void putBack(const fs::path& copy, const fs::path& root,
             testing::StoreWrite way = testing::StoreWrite::rename) {
    testing::writeStore(root, testing::readFile(copy), way);
}

// A class with one note and a pending proposal; the app runs on it. A copy of the store is
// taken, then another program (the agent bridge, another app) makes two changes the window
// shows: a second note, and the proposal rejected with a new one proposed.
class OlderCopyPutBackTest : public ::testing::TestWithParam<testing::StoreWrite> {
  protected:
    void SetUp() override {
        library_.update([](ContextState& state) {
            state.classes.push_back(fixtures::enrollment(kClassID));
            state.proposals.push_back(fixtures::proposal(kKeptProposalID, kClassID));
        });
        fs::copy_file(library_.root() / "Library.store", oldestCopy());
        firstNote_ = addNote("first", "Recursion, first notes.");
        library_.repository().exportBackup(backup(), false);
        model_ = library_.startModel(host_);
        ASSERT_TRUE(model_->isReady());

        fs::copy_file(library_.root() / "Library.store", copy());
        older_ = atThePath();
        addNote("later", "Recursion, later notes.");
        library_.update([](ContextState& state) {
            state.proposals.front().state = Text(kProposalRejected);
            state.proposals.push_back(fixtures::proposal(kLaterProposalID, kClassID));
        });
        testing::pollAndWait(*model_);
        ASSERT_EQ(model_->state(), atThePath()) << "the window shows the later library";
        ASSERT_EQ(model_->state().revision, older_.revision + 2);

        putBack(copy(), library_.root(), GetParam());
        ASSERT_EQ(atThePath(), older_);
    }

    Uuid addNote(const std::string& name, const std::string& text) {
        const fs::path file = library_.folder() / (name + ".txt");
        testing::writeFile(file, text);
        return MaterialService(library_.repository())
            .importMaterial(file, kClassID, std::nullopt, "document")
            .id;
    }

    // What a fresh opening (the agent bridge) finds in the file at the library's path.
    ContextState atThePath() const { return ContextRepository(library_.root()).state(); }
    fs::path copy() const { return library_.folder() / "Library.store.copy"; }
    // A copy from before the first note, older still than copy().
    fs::path oldestCopy() const { return library_.folder() / "Library.store.oldest"; }
    fs::path backup() const { return library_.folder() / "Backup"; }

    TemporaryLibrary library_;
    FakeHost host_;
    std::unique_ptr<WorkspaceModel> model_;
    Uuid firstNote_;
    ContextState older_;
};

TEST_P(OlderCopyPutBackTest, IsShownWithinOnePollAndTheNextEditBuildsOnIt) {
    testing::pollAndWait(*model_);
    EXPECT_EQ(model_->state(), older_) << "the window shows the file, at its lower revision";
    EXPECT_EQ(model_->state().materials.size(), 1u);

    model_->setClassArchived(kClassID, true);
    EXPECT_EQ(model_->errorMessage(), std::nullopt);
    const ContextState found = atThePath();
    EXPECT_EQ(found.revision, older_.revision + 1);
    EXPECT_TRUE(found.classes.front().archived);
    EXPECT_EQ(found.materials, older_.materials) << "nothing of the later library came back";
    EXPECT_EQ(found.proposals, older_.proposals);
    EXPECT_EQ(model_->state(), found);
    testing::pollAndWait(*model_);
    EXPECT_EQ(model_->state(), found);
}

// The worker reads the copy, and the student edits before the main thread takes what it read:
// the edit is in the copy already, at a higher revision of the same file, and stays shown.
TEST_P(OlderCopyPutBackTest, AnEditMadeWhileTheCopyIsReadIsNotRolledBack) {
    model_->refresh();
    ASSERT_TRUE(model_->libraryWorkRunning()) << "the copy is read on the worker";
    ASSERT_TRUE(waitForWorkers(std::chrono::seconds(10)));

    model_->setClassArchived(kClassID, true);
    const ContextState found = atThePath();
    ASSERT_EQ(found.revision, older_.revision + 1);
    EXPECT_EQ(model_->state(), found);
    testing::waitForLibraryWork(*model_);
    EXPECT_EQ(model_->state(), found) << "the copy as read before the edit came back";
}

// The student acts on what the window shows once it shows the copy.

TEST_P(OlderCopyPutBackTest, AProposalShownCanBeAccepted) {
    testing::pollAndWait(*model_);
    ProposalReview review(*model_);
    const std::vector<AgentProposal> listed = review.proposals();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed.front().id, kKeptProposalID);

    review.accept(listed.front().id);
    testing::waitForLibraryWork(*model_);
    EXPECT_EQ(model_->errorMessage(), std::nullopt);
    EXPECT_EQ(model_->notice(), "Reviewed proposal saved to class history.");
    const ContextState found = atThePath();
    EXPECT_EQ(found.proposals.size(), 1u);
    EXPECT_EQ(found.proposals.front().state, Text(kProposalAccepted));
    EXPECT_EQ(model_->state(), found);
}

TEST_P(OlderCopyPutBackTest, ASearchFindsWhatTheCopyHolds) {
    testing::pollAndWait(*model_);
    model_->setSelection(WorkspaceRoute::classDetail(kClassID));
    model_->search().setText("Recursion");
    model_->search().runSearch(0);
    EXPECT_EQ(model_->errorMessage(), std::nullopt);
    std::set<Uuid> sources;
    for (const ContextSearchResult& result : model_->search().results())
        sources.insert(result.citation.sourceID);
    EXPECT_EQ(sources, std::set<Uuid>{firstNote_});
}

TEST_P(OlderCopyPutBackTest, ARestoreIsNotRefusedAndKeepsTheCopyForRecovery) {
    testing::pollAndWait(*model_);
    host_.folderChoices.push_back(backup());
    model_->transfers().chooseRestore();
    ASSERT_TRUE(testing::pumpUntil([&] { return model_->transfers().restoreURL().has_value(); }));
    model_->transfers().restoreBackup();
    ASSERT_TRUE(testing::pumpUntil([&] { return !model_->transfers().transfer(); },
                                   testing::kTransferEndsWithin));
    EXPECT_EQ(model_->notice(),
              "Library restored after full payload validation. Agent grants require renewed "
              "setup.");
    EXPECT_EQ(model_->errorMessage(), std::nullopt);
    EXPECT_EQ(atThePath().revision, older_.revision + 1);
    const fs::path recovery = testing::onlyRecoveryCopy(library_.root());
    ASSERT_FALSE(recovery.empty());
    EXPECT_EQ(decodeLibraryDocument(testing::readFile(recovery / "context.json")), older_)
        << "the recovery copy keeps the library that was replaced: the copy";
}

// A refresh reads the copy on the worker; before the main thread takes what it read, an older
// copy still is put back and the student edits it. What the worker read is older than the
// edit, though its revision is as high: it is never shown, and the window stays on the file.
TEST_P(OlderCopyPutBackTest, AReadOfAnEarlierCopyIsNotShownAfterTheEditOfALaterOne) {
    model_->refresh();
    ASSERT_TRUE(model_->libraryWorkRunning()) << "the copy is read on the worker";
    ASSERT_TRUE(waitForWorkers(std::chrono::seconds(10)));

    putBack(oldestCopy(), library_.root(), GetParam());
    model_->setClassArchived(kClassID, true);
    const ContextState found = atThePath();
    ASSERT_TRUE(found.classes.front().archived);
    ASSERT_GE(older_.revision, found.revision) << "the read of the copy is as high";
    EXPECT_EQ(model_->state(), found);
    testing::waitForLibraryWork(*model_);
    EXPECT_EQ(model_->state(), found) << "the copy as read before the edit came back";
    testing::pollAndWait(*model_);
    EXPECT_EQ(model_->state(), found);
}

// A lecture feed imported on the worker into the copy, before any poll read it: the import's
// library is shown as the import reports it, though its revision is below the one the window
// showed before the copy.
TEST_P(OlderCopyPutBackTest, AFeedImportedIntoTheCopyIsShownWhenItEnds) {
    testing::FeedFixture feed("generation-1");
    feed.addTranscribedRecording("CS101_2025-09-30_0905.m4a");
    const fs::path folder = library_.folder() / "Feed copy";
    feed.write(folder);
    model_->feed().importFeed(folder);
    testing::waitForLibraryWork(*model_);
    EXPECT_EQ(model_->errorMessage(), std::nullopt);
    const ContextState found = atThePath();
    ASSERT_TRUE(found.feedGeneration);
    EXPECT_EQ(found.revision, older_.revision + 1);
    EXPECT_EQ(model_->state(), found) << "the import into the copy is hidden";
}

INSTANTIATE_TEST_SUITE_P(EveryWay, OlderCopyPutBackTest,
                         ::testing::ValuesIn(testing::kEveryStoreWrite),
                         [](const auto& info) { return testing::nameOf(info.param); });

// The app's worker starts each job from the app's document, also from one of a lower revision
// that the app read from the copy. A job that fails before it reads the library (its lock
// cannot be taken, say) hands back what the worker held, and the main thread takes a document
// of a higher revision: never the later library, which the file no longer holds.
TEST(OlderCopyPutBackWorkerTest, AJobStartsFromTheAppsDocumentReadFromTheCopy) {
    TemporaryLibrary library;
    library.update(
        [](ContextState& state) { state.classes.push_back(fixtures::enrollment(kClassID)); });
    const fs::path copy = library.folder() / "Library.store.copy";
    fs::copy_file(library.root() / "Library.store", copy);
    for (std::uint64_t n : {10, 11}) testing::addClass(library.repository(), fixtures::uuid(n));

    ContextRepository app(library.root());  // the app's main object
    BackgroundLibrary worker(library.root(), [&] { return app.heldDocument(); });
    // Runs a job that fails before it reads anything, and returns the document handed back.
    auto handedBack = [&] {
        std::optional<ContextRepository::HeldDocument> document;
        bool ended = false;
        worker.run([](ContextRepository&, const WorkerContext&) { throw Error("not now"); },
                   [&](std::exception_ptr, std::optional<ContextRepository::HeldDocument> held) {
                       document = std::move(held);
                       ended = true;
                   });
        EXPECT_TRUE(testing::pumpUntil([&] { return ended; }));
        return document;
    };
    ASSERT_EQ(handedBack()->state, app.snapshot());
    const std::uint64_t later = app.state().revision;

    putBack(copy, library.root());
    app.update([](ContextState& state) { state.classes.front().archived = true; });
    ASSERT_LT(app.state().revision, later);
    const std::optional<ContextRepository::HeldDocument> document = handedBack();
    ASSERT_TRUE(document);
    EXPECT_EQ(document->state, app.snapshot()) << "the worker held on to the later library";
}

// A job queued while another runs starts from the app's document as it is when the job starts:
// the app has taken over what the job before it wrote, and the worker, which holds the same,
// is not sent back to the document of the moment the job was queued.
TEST(OlderCopyPutBackWorkerTest, AQueuedJobStartsFromTheDocumentTheAppHoldsWhenItStarts) {
    TemporaryLibrary library;
    library.update(
        [](ContextState& state) { state.classes.push_back(fixtures::enrollment(kClassID)); });
    ContextRepository app(library.root());
    BackgroundLibrary worker(library.root(), [&] { return app.heldDocument(); });
    std::optional<std::uint64_t> secondStartedAt;
    bool ended = false;
    worker.run(
        [](ContextRepository& repository, const WorkerContext&) {
            repository.update([](ContextState& state) { state.classes.front().archived = true; });
        },
        [&](std::exception_ptr failure, std::optional<ContextRepository::HeldDocument> held) {
            ASSERT_FALSE(failure);
            ASSERT_TRUE(held);
            app.adoptDocument(*held);  // as the app takes what a job wrote
        });
    worker.run(
        [&](ContextRepository& repository, const WorkerContext&) {
            secondStartedAt = repository.state().revision;
        },
        [&](std::exception_ptr, std::optional<ContextRepository::HeldDocument>) { ended = true; });
    ASSERT_TRUE(testing::pumpUntil([&] { return ended; }));
    ASSERT_TRUE(secondStartedAt);
    EXPECT_EQ(*secondStartedAt, app.state().revision) << "the job started from an older document";
}

}  // namespace older_copy_put_back_test
}  // namespace velto
