// Two repository objects over one library in one process, as the desktop app keeps them (one
// for its main thread, one for its workers): the refresh that never waits, and the documents
// the two hand each other.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "core/ContextRepository.h"
#include "tests/support/RepositoryTesting.h"

namespace velto {
namespace repository_hand_off_test {

using namespace velto::testing;
using Kind = ContextRepositoryError::Kind;
using QuickRefresh = ContextRepository::QuickRefresh;

class RepositoryHandOffTest : public ::testing::Test {
  protected:
    void SetUp() override {
        addClass(main, kClassID);
        stored = storeMaterial(main, kClassID, 1);
        addMaterial(main, stored);
    }

    // A change written by another program.
    void writeElsewhere() {
        ContextRepository other(root);
        other.update([](ContextState& state) { state.classes.front().title = "Renamed"; });
    }

    inline static const Uuid kClassID = fixtures::uuid(7);
    TempDirectory temp;
    std::filesystem::path root = temp / "library";
    ContextRepository main{root};
    StoredMaterial stored;
};

TEST_F(RepositoryHandOffTest, AQuickRefreshAuditsOnlyWhatNeedsNoReadAndNeverWaits) {
    EXPECT_EQ(main.refreshIfQuick(), QuickRefresh::refreshed);
    std::filesystem::remove(blobPath(root, stored.records.revision.original));
    EXPECT_EQ(main.refreshIfQuick(), QuickRefresh::refreshed);
    EXPECT_EQ(main.unavailablePayloads().size(), 1u) << "the audit ran";

    const std::shared_ptr<const ContextState> before = main.snapshot();
    writeElsewhere();
    EXPECT_EQ(main.refreshIfQuick(), QuickRefresh::documentChanged);
    EXPECT_EQ(main.snapshot(), before);

    {
        LibraryLock writing = LibraryLock::acquire(root, LibraryLock::Mode::exclusive);
        EXPECT_EQ(main.refreshIfQuick(), QuickRefresh::libraryBusy);
    }
    main.refresh();
    EXPECT_EQ(main.state().classes.front().title, "Renamed");
    EXPECT_EQ(main.refreshIfQuick(), QuickRefresh::refreshed);

    // A lock that cannot be taken at all is a failure, as for refresh().
    std::filesystem::remove(root / "transaction.lock");
    std::filesystem::create_directory(root / "transaction.lock");
    expectRepositoryError([&] { main.refreshIfQuick(); }, Kind::lockUnavailable);
}

// The worker's object starts from the main one's document and reads only what others wrote;
// the main one takes the result over and goes on from it: its updates apply to the stored
// document, and its audit follows the document it took over.
TEST_F(RepositoryHandOffTest, TheTwoObjectsHandTheirDocumentsOverWithoutReadingThemAgain) {
    ContextRepository worker(root, main.heldDocument());
    EXPECT_EQ(worker.snapshot(), main.snapshot()) << "taken over, not decoded again";
    worker.refresh();
    EXPECT_EQ(worker.snapshot(), main.snapshot()) << "the same bytes are not decoded again";

    writeElsewhere();
    worker.refresh();
    ASSERT_EQ(worker.state().classes.front().title, "Renamed");
    main.adoptDocument(worker.heldDocument());
    EXPECT_EQ(main.snapshot(), worker.snapshot());
    EXPECT_EQ(main.refreshIfQuick(), QuickRefresh::documentChanged)
        << "the main object cannot know the store's version of a document it took over";
    main.refresh();
    EXPECT_EQ(main.snapshot(), worker.snapshot()) << "the stored bytes were the held ones";
    EXPECT_EQ(main.refreshIfQuick(), QuickRefresh::refreshed);

    main.update([](ContextState& state) { state.classes.front().archived = true; });
    EXPECT_EQ(main.state().classes.front().title, "Renamed");
    worker.adoptDocument(main.heldDocument());
    worker.refresh();
    EXPECT_EQ(worker.snapshot(), main.snapshot());

    // Taken over with what the quick refresh saw when it found the change, the document is
    // known as the stored one, unless someone wrote between; only the audit must learn it.
    for (const bool writtenBetween : {false, true}) {
        SCOPED_TRACE(writtenBetween);
        writeElsewhere();
        std::optional<StoreVersion> changedAt;
        ASSERT_EQ(main.refreshIfQuick(&changedAt), QuickRefresh::documentChanged);
        ASSERT_TRUE(changedAt.has_value());
        worker.refresh();
        if (writtenBetween) writeElsewhere();
        main.adoptDocument(worker.heldDocument(), changedAt);
        EXPECT_EQ(main.refreshIfQuick(),
                  writtenBetween ? QuickRefresh::documentChanged : QuickRefresh::auditBehind);
        main.refresh();
        EXPECT_EQ(main.refreshIfQuick(), QuickRefresh::refreshed);
    }

    // Added by the worker's object, then missing: the main one, which took the document over,
    // lists it at its next audit.
    StoredMaterial second = storeMaterial(worker, kClassID, 2);
    addMaterial(worker, second);
    main.adoptDocument(worker.heldDocument());
    std::filesystem::remove(blobPath(root, second.records.revision.text.value()));
    main.refresh();
    ASSERT_EQ(main.unavailablePayloads().size(), 1u);
    EXPECT_EQ(main.unavailablePayloads().front().sha256, second.records.revision.text->sha256);
}

// Which of two documents is the library is told by when each was read, not by its revision: a
// copy put back holds whatever revision it holds. A document taken over keeps when the other
// object read it, so a read from before it is older still, and every read or commit after it is
// newer.
TEST_F(RepositoryHandOffTest, ADocumentIsAsRecentAsTheReadThatGaveIt) {
    ContextRepository earlier(root, main.heldDocument());
    ContextRepository later(root, main.heldDocument());
    writeElsewhere();
    earlier.refresh();
    const std::string olderCopy = readFile(root / "Library.store");
    writeElsewhere();
    later.refresh();
    writeStore(root, olderCopy, StoreWrite::copyInPlace);
    main.refresh();
    ASSERT_LT(main.state().revision, later.state().revision) << "the copy's revision is lower";

    const ContextRepository::HeldDocument readFirst = earlier.heldDocument();
    const ContextRepository::HeldDocument readSecond = later.heldDocument();
    EXPECT_LT(readFirst.readAt, readSecond.readAt);
    EXPECT_LT(readSecond.readAt, main.stateReadAt()) << "the copy was read last";
    later.adoptDocument(main.heldDocument());
    EXPECT_EQ(later.stateReadAt(), main.stateReadAt());
    EXPECT_EQ(later.state(), main.state());
    later.update([](ContextState& state) { state.classes.front().archived = true; });
    EXPECT_GT(later.stateReadAt(), main.stateReadAt());
    EXPECT_TRUE(ContextRepository(root).state().classes.front().archived);
}

}  // namespace repository_hand_off_test
}  // namespace velto
