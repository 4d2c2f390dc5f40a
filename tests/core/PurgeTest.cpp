#include <gtest/gtest.h>

#include <filesystem>
#include <limits>

#include "core/TranscriptCachePurge.h"
#include "tests/support/BackupTesting.h"
#include "tests/support/RepositoryTesting.h"
#include "tests/support/SqliteIoMoments.h"
#include "tests/support/StoreAwayAfterCommit.h"

namespace velto {
namespace purge_test {

namespace fs = std::filesystem;
using fixtures::uuid;
using Kind = ContextRepositoryError::Kind;

class PurgeTest : public ::testing::Test {
  protected:
    fs::path root() const { return temp_ / "library"; }

    // A transcript revision of `recording` whose content is `bytes`.
    TranscriptRevision transcriptOf(const LectureRecording& recording, Uuid id,
                                    std::string_view bytes) {
        TranscriptRevision revision = library_.transcriptRevisions[0];
        revision.id = id;
        revision.recordingID = recording.id;
        revision.content = payloads_.put(bytes, kTranscriptMediaType);
        return revision;
    }

    testing::TempDirectory temp_;
    fixtures::MemoryPayloads payloads_;
    ContextState library_ = testing::citedBackupLibrary(payloads_);
};

TEST_F(PurgeTest, CitedTranscriptsSurviveAndUnpinnedOnesGoWithTheirBlobs) {
    const fixtures::CitedIDs ids;
    const TranscriptRevision cited = library_.transcriptRevisions[0];
    LectureRecording& lecture = library_.recordings[0];

    // An uncited material; two more recordings; four unpinned revisions, two of them sharing
    // one blob, one whose content is also the uncited material's original, and one whose blob
    // will be missing.
    auto handout = fixtures::material(ids.classA, uuid(90), uuid(91), "Handout");
    handout.revision.original = payloads_.put("%PDF-1.7 Handout", "application/pdf");
    handout.revision.text = payloads_.put(R"({"text":"Handout"})", fixtures::kExtractionMediaType);
    library_.materials.push_back(handout.material);
    library_.materialRevisions.push_back(handout.revision);
    LectureRecording second = fixtures::recording(ids.classA, uuid(70), uuid(71)).recording;
    LectureRecording third = fixtures::recording(ids.classA, uuid(72), uuid(73)).recording;
    TranscriptRevision cache = transcriptOf(lecture, uuid(80), R"({"cues":["shared"]})");
    TranscriptRevision sameBlob = transcriptOf(second, uuid(81), R"({"cues":["shared"]})");
    TranscriptRevision materialBytes = transcriptOf(third, uuid(82), "%PDF-1.7 Handout");
    TranscriptRevision lost = transcriptOf(third, uuid(83), R"({"cues":["lost"]})");
    lecture.currentTranscriptRevisionID = cache.id;
    second.currentTranscriptRevisionID = sameBlob.id;
    third.currentTranscriptRevisionID = std::nullopt;
    library_.recordings.push_back(second);
    library_.recordings.push_back(third);
    library_.transcriptRevisions.insert(library_.transcriptRevisions.end(),
                                        {cache, sameBlob, materialBytes, lost});
    testing::seedLibrary(root(), library_, payloads_);
    fs::remove(testing::blobPath(root(), lost.content));

    ContextRepository repository(root());
    TranscriptCacheCleanupResult result = repository.purgeUnpinnedTranscriptCaches();
    EXPECT_EQ(result, (TranscriptCacheCleanupResult{.revisionsRemoved = 4,
                                                    .payloadsRemoved = 1,
                                                    .bytesRemoved = cache.content.byteCount}));

    const ContextState& after = repository.state();
    EXPECT_EQ(after, testing::storedState(root()));
    EXPECT_EQ(after.revision, library_.revision + 1);
    ASSERT_EQ(after.transcriptRevisions.size(), 1u);
    EXPECT_EQ(after.transcriptRevisions[0], cited);
    // Pointers to removed revisions are cleared and marked; the others are untouched.
    EXPECT_FALSE(after.recordings[0].currentTranscriptRevisionID);
    EXPECT_EQ(after.recordings[0].status.transcriptAvailable.str(), "not_cached");
    EXPECT_EQ(after.recordings[1].status.transcriptAvailable.str(), "not_cached");
    EXPECT_EQ(after.recordings[2], third);

    EXPECT_FALSE(fs::exists(testing::blobPath(root(), cache.content)));
    EXPECT_TRUE(fs::exists(testing::blobPath(root(), cited.content)));
    EXPECT_TRUE(fs::exists(testing::blobPath(root(), handout.revision.original)));
    EXPECT_TRUE(repository.unavailablePayloads().empty());
}

// The purge's commit lands, then a sync client holds the store away longer than the read-back
// waits and puts it back as the next attempt opens it: that attempt takes the landed commit as
// made. Worked out again, the purge would find nothing to remove, commit a second time and leave
// the removed transcript's blob, named by nothing, in place.
TEST_F(PurgeTest, APurgeThatLandedUnseenIsTakenAsMadeAndDeletesItsBlobs) {
    testing::IoMoments::install();
    LectureRecording& lecture = library_.recordings[0];
    TranscriptRevision cache = transcriptOf(lecture, uuid(80), R"({"cues":["cached"]})");
    library_.transcriptRevisions.push_back(cache);
    testing::seedLibrary(root(), library_, payloads_);
    ContextRepository repository(root());
    TranscriptCacheCleanupResult result;
    {
        testing::StoreAwayAfterCommit away(root(), temp_ / "Library.store.aside",
                                           testing::StoreAwayAfterCommit::Return::atTheNextOpen);
        result = repository.purgeUnpinnedTranscriptCaches();
        ASSERT_TRUE(away.cameBack());
    }
    EXPECT_EQ(result, (TranscriptCacheCleanupResult{.revisionsRemoved = 1,
                                                    .payloadsRemoved = 1,
                                                    .bytesRemoved = cache.content.byteCount}));
    EXPECT_EQ(testing::storedState(root()).revision, library_.revision + 1)
        << "the purge was committed twice";
    EXPECT_FALSE(fs::exists(testing::blobPath(root(), cache.content)));
}

TEST_F(PurgeTest, NothingToRemoveStillCommitsANewRevision) {
    ContextState empty;
    empty.revision = 4;
    testing::seedLibrary(root(), empty, payloads_);
    ContextRepository repository(root());
    EXPECT_EQ(repository.purgeUnpinnedTranscriptCaches(), TranscriptCacheCleanupResult{});
    EXPECT_EQ(testing::storedState(root()).revision, 5u);

    // All pinned: the same.
    testing::seedLibrary(root(), library_, payloads_);
    repository.refresh();
    EXPECT_EQ(repository.purgeUnpinnedTranscriptCaches(), TranscriptCacheCleanupResult{});
    EXPECT_EQ(repository.state().transcriptRevisions, library_.transcriptRevisions);
    EXPECT_EQ(repository.state().revision, library_.revision + 1);
}

TEST_F(PurgeTest, WithoutCitationsEveryTranscriptGoes) {
    library_.pinnedCitations.clear();
    library_.pinnedPayloads.clear();
    pinCitations(library_, ContextState{}, payloads_.source());
    testing::seedLibrary(root(), library_, payloads_);
    ContextRepository repository(root());
    TranscriptCacheCleanupResult result = repository.purgeUnpinnedTranscriptCaches();
    EXPECT_EQ(result.revisionsRemoved, 1);
    EXPECT_EQ(result.payloadsRemoved, 1);
    EXPECT_TRUE(repository.state().transcriptRevisions.empty());
}

TEST_F(PurgeTest, ABlobIsDeletedOnlyWhenItsDigestIsWellFormed) {
    testing::seedLibrary(root(), library_, payloads_);
    ContextRepository repository(root());
    // Another writer stored a removable revision whose digest climbs out of "payloads".
    TranscriptRevision crafted = transcriptOf(library_.recordings[0], uuid(85), "crafted");
    crafted.content.sha256 = "../victim";
    ContextState tampered = library_;
    tampered.transcriptRevisions.push_back(crafted);
    {
        LibraryLock lock = repository.lock(LibraryLock::Mode::exclusive);
        repository.snapshotStore().writeState(tampered);
    }
    testing::writeFile(root() / "victim.blob", "keep me");

    TranscriptCacheCleanupResult result = repository.purgeUnpinnedTranscriptCaches();
    EXPECT_EQ(result.revisionsRemoved, 1);
    EXPECT_EQ(result.payloadsRemoved, 0);
    EXPECT_TRUE(fs::exists(root() / "victim.blob"));
}

// A copy of the library renamed into place while the purge commits, still naming the cached
// transcript: the purge is worked out again on the copy, so no blob is deleted that the file at
// the path still names.
TEST_F(PurgeTest, ACopyArrivingAsThePurgeCommitsIsPurgedAndKeepsNoDanglingReference) {
    TranscriptRevision cache =
        transcriptOf(library_.recordings[0], uuid(80), R"({"cues":["cached"]})");
    library_.recordings[0].currentTranscriptRevisionID = cache.id;
    library_.transcriptRevisions.push_back(cache);
    testing::seedLibrary(root(), library_, payloads_);
    const std::string copy = testing::editedStoreCopy(
        root(), "retitled", [](ContextState& state) { state.classes.front().title = "Copy"; });
    testing::IoMoments::install();
    ContextRepository repository(root());
    const std::string store = (root() / "Library.store").string();
    bool arrived = false;
    {
        testing::IoMoments watch([&](const testing::IoMoment& moment) {
            if (!arrived && moment.journal && moment.call == testing::IoCall::open &&
                moment.path.starts_with(store)) {
                arrived = true;
                testing::replaceStoreByRename(root(), copy);
            }
        });
        EXPECT_EQ(repository.purgeUnpinnedTranscriptCaches().revisionsRemoved, 1);
    }
    ASSERT_TRUE(arrived);
    ContextRepository reopened(root());
    EXPECT_EQ(reopened.state().classes.front().title.str(), "Copy");
    EXPECT_EQ(reopened.state().transcriptRevisions.size(), library_.transcriptRevisions.size() - 1);
    EXPECT_TRUE(reopened.unavailablePayloads().empty()) << "a blob the library names was deleted";
    EXPECT_FALSE(fs::exists(testing::blobPath(root(), cache.content)));
}

// The other way round: the library's transcript is cited, so the first attempt keeps it, and an
// older copy put back as that attempt commits, from before the citation, does not cite it. The
// purge worked out again on the copy removes the transcript and deletes its blob, which nothing
// in the copy names; what the first attempt kept decides nothing.
TEST_F(PurgeTest, APurgeWorkedOutAgainOnACopyDeletesWhatOnlyTheFirstAttemptKept) {
    testing::seedLibrary(root(), library_, payloads_);
    ContextState older = fixtures::citedLibrary(payloads_);
    pinCitations(older, ContextState{}, payloads_.source());
    older.revision = library_.revision;
    testing::seedLibrary(temp_ / "older", older, payloads_);
    const std::string olderStore = testing::readFile(temp_ / "older" / "Library.store");
    const PayloadReference transcript = older.transcriptRevisions[0].content;

    testing::IoMoments::install();
    ContextRepository repository(root());
    const std::string store = (root() / "Library.store").string();
    bool arrived = false;
    TranscriptCacheCleanupResult result;
    {
        testing::IoMoments watch([&](const testing::IoMoment& moment) {
            if (!arrived && moment.journal && moment.call == testing::IoCall::open &&
                moment.path.starts_with(store)) {
                arrived = true;
                testing::replaceStoreByRename(root(), olderStore);
            }
        });
        result = repository.purgeUnpinnedTranscriptCaches();
    }
    ASSERT_TRUE(arrived);
    EXPECT_EQ(result, (TranscriptCacheCleanupResult{.revisionsRemoved = 1,
                                                    .payloadsRemoved = 1,
                                                    .bytesRemoved = transcript.byteCount}));
    EXPECT_FALSE(fs::exists(testing::blobPath(root(), transcript)))
        << "the blob the first attempt's document named was kept";
    ContextRepository reopened(root());
    EXPECT_TRUE(reopened.state().transcriptRevisions.empty());
    EXPECT_TRUE(reopened.unavailablePayloads().empty()) << "a blob the library names was deleted";
}

TEST_F(PurgeTest, ARevisionAtItsLargestValueChangesNothing) {
    library_.revision = std::numeric_limits<std::uint64_t>::max();
    testing::seedLibrary(root(), library_, payloads_);
    ContextRepository repository(root());
    testing::expectRepositoryError([&] { repository.purgeUnpinnedTranscriptCaches(); },
                                   Kind::invalidState, "revision overflow");
    EXPECT_EQ(testing::storedState(root()), library_);
}

}  // namespace purge_test
}  // namespace velto
