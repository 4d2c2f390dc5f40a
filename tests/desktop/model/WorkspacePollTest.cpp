// The poll and the lecture feed: which index a poll imports, how a failing feed is reported,
// the purge of transcript caches with the suspension it leaves, the manual import, and a
// generation published while an import runs.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Velto_Desktop/model/LectureFeed.h"
#include "Velto_Desktop/model/LibraryTransfers.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "core/DocumentReferences.h"
#include "tests/support/DesktopTesting.h"
#include "tests/support/FeedFixture.h"
#include "tests/support/ModelFixtures.h"
#include "tests/support/ReadOnlyFolder.h"

namespace velto {
namespace workspace_poll_test {

using testing::FakeHost;
using testing::FeedFixture;
using testing::TemporaryLibrary;

const std::string kFailurePrefix =
    "The latest lecture feed is incomplete or invalid. The previous verified generation remains "
    "available. ";
const std::string kStillArriving =
    "The lecture feed is still arriving or is unreadable: index.json. The previous feed is "
    "retained.";
const std::string kPurged =
    "Disposable transcript caches cleared. Authored context and pinned citations remain. A later "
    "feed import can restore available current content.";
constexpr std::size_t kIndexBound = 8'388'608;

// One recording with an accepted transcript, exported `minutesLater` after the fixture's time.
FeedFixture transcribedFeed(const std::string& generationID, int minutesLater = 0) {
    FeedFixture feed(generationID, Instant{testing::kFeedExportedAt.secondsSinceReferenceDate +
                                           60.0 * minutesLater});
    feed.addTranscribedRecording("CS101_2025-09-30_0905.m4a");
    return feed;
}

// A generation the importer refuses as still arriving.
FeedFixture unfinishedFeed(const std::string& generationID) {
    FeedFixture feed = transcribedFeed(generationID);
    feed.index.complete = false;
    return feed;
}

// A started model on an empty library. The feed clock counts its readings: an import that gets
// through validation reads it exactly once (as a duplicate, or right before its transaction),
// so the count tells how many imports of a valid feed ran. `atClockReading` runs once, at the
// next reading.
//
// The poll's waits before it tries a failed index again follow `retryClock`, which only the
// test moves on.
struct PolledLibrary {
    PolledLibrary() {
        model.init();
        model.feed().setImportClock([this] {
            ++clockReadings;
            if (atClockReading) std::exchange(atClockReading, nullptr)();
            return Instant{testing::kFeedExportedAt.secondsSinceReferenceDate + 3'600};
        });
        model.feed().setRetryClock([this] { return retryClock; });
    }

    void letTimePass(double seconds) { retryClock.secondsSinceReferenceDate += seconds; }

    // Files in the library's payload store that the stored document does not refer to.
    std::vector<std::string> unreferencedPayloadFiles() {
        std::set<std::string> referenced;
        ContextRepository reader(library.root());
        for (const PayloadReference& reference : allPayloads(reader.state()))
            referenced.insert(reference.sha256.str() + ".blob");
        std::vector<std::string> unreferenced;
        for (const auto& entry : std::filesystem::directory_iterator(library.root() / "payloads"))
            if (!referenced.contains(entry.path().filename().string()))
                unreferenced.push_back(entry.path().filename().string());
        return unreferenced;
    }

    std::filesystem::path feedFolder() const { return library.root() / "Feed"; }

    std::optional<std::string> generationID() const {
        const std::optional<FeedGeneration>& current = model.state().feedGeneration;
        if (!current) return std::nullopt;
        return current->id;
    }
    std::size_t transcriptCount() const { return model.state().transcriptRevisions.size(); }

    // Polls as the window's timer does, after the student dismissed any notice, and waits for
    // the import it starts.
    void poll() {
        model.setNotice(std::nullopt);
        testing::pollAndWait(model);
    }

    // Imports a folder by hand and waits for the import.
    void importFeed(const std::filesystem::path& folder) {
        model.feed().importFeed(folder);
        testing::waitForLibraryWork(model);
    }

    // Clears the caches, answering the alert with its destructive button.
    void purge() {
        host.alertAnswers.push_back(1);
        model.feed().confirmUnpinnedCacheCleanup();
        ASSERT_EQ(model.notice(), kPurged);
        ASSERT_EQ(transcriptCount(), 0u);
    }

    TemporaryLibrary library;
    FakeHost host;
    WorkspaceModel model{host, library.launch()};
    int clockReadings = 0;
    std::function<void()> atClockReading;
    Instant retryClock = testing::kFeedExportedAt;
};

TEST(WorkspacePollTest, APollImportsANewIndexOnceAndSaysNothing) {
    PolledLibrary app;
    transcribedFeed("generation-1").write(app.feedFolder());
    app.poll();
    EXPECT_EQ(app.generationID(), "generation-1");
    EXPECT_EQ(app.model.state().recordings.size(), 1u);
    EXPECT_EQ(app.transcriptCount(), 1u);
    EXPECT_EQ(app.model.notice(), std::nullopt);
    EXPECT_EQ(app.model.errorMessage(), std::nullopt);
    EXPECT_EQ(app.model.state(), app.library.repository().state()) << "refreshed after the import";

    app.poll();
    app.poll();
    EXPECT_EQ(app.clockReadings, 1) << "an imported index is not imported again";
}

TEST(WorkspacePollTest, TheIndexIsReadUpToItsBoundAndNoFurther) {
    for (std::size_t size : {kIndexBound, kIndexBound + 1}) {
        SCOPED_TRACE(size);
        PolledLibrary app;
        // Blanks after the JSON keep it a valid index of exactly this size.
        FeedFixture feed = transcribedFeed("generation-1");
        std::string bytes = feed.indexBytes();
        bytes.resize(size, ' ');
        feed.write(app.feedFolder(), bytes);

        app.poll();
        EXPECT_EQ(app.generationID().has_value(), size == kIndexBound);
        EXPECT_EQ(app.model.notice(), std::nullopt);
        EXPECT_EQ(app.model.errorMessage(), std::nullopt);
    }
}

TEST(WorkspacePollTest, AnIndexThatIsNoPlainFileIsNoHint) {
    PolledLibrary app;
    const std::filesystem::path elsewhere = app.library.folder() / "elsewhere";
    transcribedFeed("generation-1").write(elsewhere);
    std::filesystem::create_directories(app.feedFolder());
    const std::filesystem::path index = app.feedFolder() / "index.json";

    struct Case {
        std::string what;
        std::function<void()> place;
    };
    const std::vector<Case> cases = {
        {"a symbolic link to a valid index",
         [&] { std::filesystem::create_symlink(elsewhere / "index.json", index); }},
        {"an empty file", [&] { FeedFixture::writeBytes(index, ""); }},
        {"a folder", [&] { std::filesystem::create_directory(index); }},
        // Opened without waiting for a writer, so the poll does not hang on it.
        {"a named pipe", [&] { ASSERT_EQ(::mkfifo(index.c_str(), 0600), 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(index);
        c.place();
        app.poll();
        EXPECT_EQ(app.generationID(), std::nullopt);
        EXPECT_EQ(app.model.notice(), std::nullopt);
        EXPECT_EQ(app.model.errorMessage(), std::nullopt);
        EXPECT_EQ(app.clockReadings, 0);
    }
}

TEST(WorkspacePollTest, AFailingIndexIsReportedOnceUntilItsBytesChange) {
    PolledLibrary app;
    unfinishedFeed("generation-1").write(app.feedFolder());
    app.poll();
    EXPECT_EQ(app.model.notice(), kFailurePrefix + kStillArriving);
    app.poll();
    app.poll();
    EXPECT_EQ(app.model.notice(), std::nullopt) << "the same failure of the same index";

    // Other bytes failing with the same words are a new failure.
    unfinishedFeed("generation-2").write(app.feedFolder());
    app.poll();
    EXPECT_EQ(app.model.notice(), kFailurePrefix + kStillArriving);

    // Once it arrives whole, it is imported on the next poll.
    transcribedFeed("generation-2").write(app.feedFolder());
    app.poll();
    EXPECT_EQ(app.generationID(), "generation-2");
    EXPECT_EQ(app.model.notice(), std::nullopt);
    EXPECT_EQ(app.model.errorMessage(), std::nullopt);
}

// A sync client copies a feed's files in any order: an index that is whole may name a
// transcript still being copied, shorter than its index entry says or already of its size but
// not yet of its bytes. That is not given up: the poll tries the same index again after its
// wait, and once the copy is complete the generation imports without a new index.
TEST(WorkspacePollTest, ATranscriptStillBeingCopiedIsImportedOnceWholeUnderTheSameIndex) {
    struct Case {
        std::string what;
        std::function<std::string(const std::string& whole)> copiedSoFar;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"half of the file copied",
         [](const std::string& whole) { return whole.substr(0, whole.size() / 2); },
         "payload size mismatch"},
        {"its size set before its bytes",
         [](const std::string& whole) { return std::string(whole.size(), '\0'); },
         "payload digest mismatch"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PolledLibrary app;
        FeedFixture feed = transcribedFeed("generation-1");
        feed.addTranscribedRecording("CS101_2025-10-02_0905.m4a", testing::feedCues(40));
        feed.write(app.feedFolder());
        const auto& [name, whole] = *feed.payloadFiles.rbegin();
        const std::filesystem::path transcript = app.feedFolder() / "payloads" / name;
        FeedFixture::writeBytes(transcript, c.copiedSoFar(whole));

        app.poll();
        EXPECT_EQ(app.model.notice(), kFailurePrefix + "The lecture feed is invalid: " + c.reason);
        EXPECT_EQ(app.generationID(), std::nullopt);

        {
            // The copy completes in place; the index stays as it was.
            std::fstream copy(transcript, std::ios::in | std::ios::out | std::ios::binary);
            copy.write(whole.data(), std::streamsize(whole.size()));
            ASSERT_TRUE(copy.good());
        }
        app.poll();
        EXPECT_EQ(app.generationID(), std::nullopt) << "tried again only after its wait";
        app.letTimePass(10);
        app.poll();
        EXPECT_EQ(app.generationID(), "generation-1");
        EXPECT_EQ(app.transcriptCount(), 2u);
        EXPECT_EQ(app.model.notice(), std::nullopt);
        EXPECT_TRUE(app.unreferencedPayloadFiles().empty());
    }
}

// The failure notice speaks of the generation the poll could not import; once a later poll
// imports one, the notice is no longer true and goes. A notice that has since replaced it is
// another matter and stays.
TEST(WorkspacePollTest, AFailureNoticeGoesWithTheNextGoodImport) {
    struct Case {
        std::string what;
        std::optional<std::string> noticeSince;
        std::optional<std::string> noticeAfter;
    };
    const std::vector<Case> cases = {
        {"the failure notice still shown", std::nullopt, std::nullopt},
        {"another notice since", "Imported 2 materials.", "Imported 2 materials."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PolledLibrary app;
        unfinishedFeed("generation-1").write(app.feedFolder());
        testing::pollAndWait(app.model);
        ASSERT_EQ(app.model.notice(), kFailurePrefix + kStillArriving);
        if (c.noticeSince) app.model.setNotice(c.noticeSince);

        transcribedFeed("generation-1").write(app.feedFolder());
        testing::pollAndWait(app.model);  // the student did not dismiss anything
        EXPECT_EQ(app.generationID(), "generation-1");
        EXPECT_EQ(app.model.notice(), c.noticeAfter);
        EXPECT_EQ(app.model.errorMessage(), std::nullopt);
    }
}

// A generation whose library update fails for now (here: the library folder is read-only)
// leaves no part of itself in the library and is reported once. It is tried again after a wait
// that doubles with each failure, not by every poll; once the library can be saved, the next
// due poll imports it whole, with the transcripts the failed attempts stored and nothing else.
TEST(WorkspacePollTest, AGenerationTheLibraryCannotSaveNowIsRetriedAfterAGrowingWait) {
    PolledLibrary app;
    FeedFixture feed = transcribedFeed("generation-1");
    feed.addTranscribedRecording("CS101_2025-10-02_0905.m4a", testing::feedCues(3),
                                 {FeedAudioEvent{.start = 6, .end = 6, .text = ""}});
    feed.addRecording("CS101_2025-10-07_0905.m4a");
    feed.write(app.feedFolder());
    {
        testing::ReadOnlyFolder readOnly(app.library.root());
        app.poll();
        EXPECT_EQ(app.clockReadings, 1);
        EXPECT_EQ(app.model.notice(),
                  kFailurePrefix +
                      "This library cannot be saved because its folder is not writable. Make the "
                      "folder writable, or open a library in a folder you can write to.");

        // Waits of 10 s, then 20 s, each counted from the last attempt.
        const std::vector<std::pair<double, int>> polls = {{0, 1},  {9, 1}, {1, 2},
                                                           {10, 2}, {9, 2}, {1, 3}};
        for (const auto& [seconds, attempts] : polls) {
            app.letTimePass(seconds);
            app.poll();
            EXPECT_EQ(app.clockReadings, attempts) << "after " << seconds << " s more";
            EXPECT_EQ(app.model.notice(), std::nullopt) << "the same failure is not repeated";
        }

        app.library.repository().refresh();
        for (const ContextState* state : {&app.model.state(), &app.library.repository().state()}) {
            EXPECT_TRUE(state->recordings.empty());
            EXPECT_TRUE(state->transcriptRevisions.empty());
            EXPECT_FALSE(state->feedGeneration.has_value());
        }
    }

    app.letTimePass(40);
    testing::pollAndWait(app.model);
    EXPECT_EQ(app.generationID(), "generation-1");
    EXPECT_EQ(app.model.state().recordings.size(), 3u);
    EXPECT_EQ(app.transcriptCount(), 2u);
    EXPECT_EQ(app.model.notice(), std::nullopt);
    EXPECT_TRUE(app.unreferencedPayloadFiles().empty());
    app.library.repository().refresh();
    EXPECT_EQ(app.model.state(), app.library.repository().state());
}

// A refresh failure that stays (here: a read-only library whose lock file went away, so it
// cannot be locked) is met by every poll but raised once; a refresh the student asks for says
// it again, and after a good refresh the same failure is news again.
TEST(WorkspacePollTest, AFailingRefreshIsRaisedOnceUntilItChanges) {
    PolledLibrary app;
    const std::string lockFailure =
        "The library could not be refreshed. Current context is preserved. The library "
        "transaction lock could not be acquired.";
    int alerts = 0;
    QObject::connect(&app.model, &WorkspaceModel::changed, [&](WorkspaceModel::Field field) {
        if (field == WorkspaceModel::Field::errorMessage && app.model.errorMessage()) ++alerts;
    });
    // Polls as the window's timer does, after the student dismissed any alert.
    auto pollAfterDismissal = [&] {
        app.model.setErrorMessage(std::nullopt);
        testing::pollAndWait(app.model);
    };
    std::filesystem::remove(app.library.root() / "transaction.lock");
    {
        testing::ReadOnlyFolder readOnly(app.library.root(),
                                         testing::ReadOnlyFolder::Reach::wholeTree);
        for (int poll = 0; poll < 3; ++poll) pollAfterDismissal();
        EXPECT_EQ(alerts, 1);
        testing::refreshAndWait(app.model);
        EXPECT_EQ(app.model.errorMessage(), lockFailure);
        EXPECT_EQ(alerts, 2);
        pollAfterDismissal();
        EXPECT_EQ(alerts, 2);
    }

    pollAfterDismissal();
    EXPECT_EQ(alerts, 2) << "the library reads again";
    std::filesystem::remove(app.library.root() / "transaction.lock");
    std::filesystem::create_directory(app.library.root() / "transaction.lock");
    pollAfterDismissal();
    EXPECT_EQ(app.model.errorMessage(), lockFailure);
    EXPECT_EQ(alerts, 3);
}

// The generation of the issue that found this: transcripts the feed allows (each under 32 MiB)
// that together make a library document over its 64 MiB. The import fails at its transaction,
// says so in the feed's words, removes the transcripts it stored, and is not tried again for the
// same index however many polls pass; a new index is.
TEST(WorkspacePollTest, AGenerationTooLargeForTheLibraryIsTriedOncePerIndexAndLeavesNothing) {
    PolledLibrary app;
    FeedFixture tooLarge("generation-1");
    const std::string words(600, 'e');
    for (int lecture = 0; lecture < 3; ++lecture) {
        tooLarge.addTranscribedRecording("CS101_lecture_" + std::to_string(lecture) + ".m4a",
                                         testing::feedCues(38'000, words));
    }
    tooLarge.write(app.feedFolder());

    app.poll();
    EXPECT_EQ(app.clockReadings, 1) << "the import reached its transaction";
    EXPECT_EQ(app.model.notice(),
              "The newest lecture feed generation is too large to add to this library. The "
              "previous verified generation remains available.");
    EXPECT_EQ(app.generationID(), std::nullopt);
    EXPECT_TRUE(app.unreferencedPayloadFiles().empty());

    for (int poll = 0; poll < 3; ++poll) {
        app.letTimePass(3'600);
        app.poll();
    }
    EXPECT_EQ(app.clockReadings, 1) << "the same index is not imported again";
    EXPECT_EQ(app.model.notice(), std::nullopt);

    transcribedFeed("generation-2").write(app.feedFolder());
    app.poll();
    EXPECT_EQ(app.generationID(), "generation-2");
    EXPECT_EQ(app.clockReadings, 2);
    EXPECT_TRUE(app.unreferencedPayloadFiles().empty());
}

// An import runs on a worker, one at a time: a poll meanwhile starts none, and the student's
// import waits until it has ended. Its progress is published while it runs.
TEST(WorkspacePollTest, WhileAnImportRunsNoOtherStartsAndItsProgressIsShown) {
    PolledLibrary app;
    FeedFixture feed = transcribedFeed("generation-1");
    feed.addTranscribedRecording("CS101_2025-10-02_0905.m4a", testing::feedCues(500));
    feed.write(app.feedFolder());
    std::uint64_t transcriptBytes = 0;
    for (const auto& [name, bytes] : feed.payloadFiles) transcriptBytes += bytes.size();
    std::vector<FeedImportProgress> shown;
    QObject::connect(&app.model, &WorkspaceModel::changed, [&](WorkspaceModel::Field field) {
        if (field == WorkspaceModel::Field::feedImportProgress && app.model.feed().progress())
            shown.push_back(*app.model.feed().progress());
    });

    app.model.pollLocalChanges();
    ASSERT_TRUE(app.model.feed().importRunning());
    app.model.pollLocalChanges();
    app.model.feed().importFeed(app.feedFolder());
    EXPECT_EQ(app.model.notice(),
              "A lecture feed generation is being imported. Try again once it has finished.");
    testing::waitForLibraryWork(app.model);

    EXPECT_EQ(app.clockReadings, 1) << "one import";
    EXPECT_EQ(app.generationID(), "generation-1");
    EXPECT_FALSE(app.model.feed().importRunning());
    EXPECT_EQ(app.model.feed().progress(), std::nullopt);
    using Step = FeedImportProgress::Step;
    ASSERT_GE(shown.size(), 3u);
    EXPECT_EQ(shown.front(), FeedImportProgress{}) << "shown at once, before the worker reports";
    EXPECT_EQ(shown.back().step, Step::saving);
    for (std::size_t i = 1; i + 1 < shown.size(); ++i)
        EXPECT_EQ(shown[i].totalBytes, transcriptBytes);
}

TEST(WorkspacePollTest, CancellingThePurgeChangesNothing) {
    PolledLibrary app;
    transcribedFeed("generation-1").write(app.feedFolder());
    app.poll();
    const ContextState before = app.model.state();
    app.host.calls.clear();

    app.model.feed().confirmUnpinnedCacheCleanup();  // no answer queued: the default button, Cancel
    const std::vector<FakeHost::Call> alert = {
        {"runAlert",
         {"warning", "Clear disposable transcript caches?",
          "Authored notes, bookmarks, original materials, and pinned source revisions remain. You "
          "can explicitly import the same feed later to recover available current transcript "
          "content.",
          "Cancel", "Clear Unpinned Cache", "default=0", "destructive=1"}}};
    EXPECT_EQ(app.host.calls, alert);
    app.library.repository().refresh();
    EXPECT_EQ(app.library.repository().state(), before);
    EXPECT_EQ(app.model.state(), before);
    EXPECT_EQ(app.model.notice(), std::nullopt);
}

TEST(WorkspacePollTest, AfterAPurgeOnlyANewGenerationIsImportedByThePoll) {
    PolledLibrary app;
    transcribedFeed("generation-1").write(app.feedFolder());
    app.poll();
    app.purge();
    EXPECT_EQ(app.model.state().recordings.front().status.transcriptAvailable, "not_cached");

    app.poll();
    EXPECT_EQ(app.clockReadings, 1) << "the purged feed is not imported straight back";
    EXPECT_EQ(app.transcriptCount(), 0u);

    transcribedFeed("generation-2", 1).write(app.feedFolder());
    app.poll();
    EXPECT_EQ(app.generationID(), "generation-2");
    EXPECT_EQ(app.transcriptCount(), 1u);
    EXPECT_EQ(app.model.notice(), std::nullopt);
}

// "Import Latest Synced Feed" in the settings: the purged feed comes back, and the poll
// counts it as imported. Whether it is a duplicate depends on what the purge took away.
TEST(WorkspacePollTest, ImportingTheLibraryFeedByHandAfterAPurgeEndsTheSuspension) {
    struct Case {
        std::string what;
        FeedFixture feed;
        std::string notice;
        std::size_t transcripts;
    };
    FeedFixture untranscribed("generation-1");
    untranscribed.addRecording("CS101_2025-09-30_0905.m4a");
    const std::vector<Case> cases = {
        {"a transcript was purged", transcribedFeed("generation-1"),
         "Imported a complete verified generation: 0 recordings, 1 transcript revisions.", 1},
        {"nothing was purged", untranscribed, "This generation is already imported.", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PolledLibrary app;
        c.feed.write(app.feedFolder());
        app.poll();
        ASSERT_TRUE(app.generationID().has_value());
        app.purge();

        app.model.inWorkspace("Import Latest Synced Feed",
                              [&] { app.model.feed().importFeed(app.model.rootURL() / "Feed"); });
        QCoreApplication::processEvents();
        testing::waitForLibraryWork(app.model);
        EXPECT_EQ(app.model.notice(), c.notice);
        EXPECT_EQ(app.model.errorMessage(), std::nullopt);
        EXPECT_EQ(app.transcriptCount(), c.transcripts);
        EXPECT_EQ(app.model.state(), app.library.repository().state());

        const int readings = app.clockReadings;
        app.poll();
        EXPECT_EQ(app.clockReadings, readings) << "nothing left for the poll to import";
    }
}

// A feed chosen in the lecture library is not the library's own: the poll's record of what it
// imported and what it must leave alone stays as it was.
TEST(WorkspacePollTest, ImportingAFolderOutsideTheLibraryLeavesThePollAsItWas) {
    PolledLibrary app;
    transcribedFeed("generation-1").write(app.feedFolder());
    app.poll();
    const std::filesystem::path chosen = app.library.folder() / "Chosen Feed";
    transcribedFeed("generation-2", 1).write(chosen);

    app.importFeed(chosen);
    // The same recording and transcript as before: the import reuses both.
    EXPECT_EQ(app.model.notice(),
              "Imported a complete verified generation: 0 recordings, 0 transcript revisions.");
    EXPECT_EQ(app.generationID(), "generation-2");
    // Had the import counted as the library's feed, this poll would try generation-1 again
    // and be refused as older than the current generation.
    const int readings = app.clockReadings;
    app.poll();
    EXPECT_EQ(app.clockReadings, readings);
    EXPECT_EQ(app.model.notice(), std::nullopt);

    // The same holds for a suspension.
    app.purge();
    transcribedFeed("generation-3", 2).write(chosen);
    app.importFeed(chosen);
    EXPECT_EQ(app.generationID(), "generation-3");
    const int readingsAfterPurge = app.clockReadings;
    app.poll();
    EXPECT_EQ(app.clockReadings, readingsAfterPurge);
    EXPECT_EQ(app.model.notice(), std::nullopt);
}

TEST(WorkspacePollTest, AFailedManualImportIsAnAlertAndLeavesTheReportToThePoll) {
    PolledLibrary app;
    unfinishedFeed("generation-1").write(app.feedFolder());
    app.importFeed(app.feedFolder());
    EXPECT_EQ(app.model.errorMessage(), kStillArriving);
    EXPECT_EQ(app.model.notice(), std::nullopt);

    app.poll();
    EXPECT_EQ(app.model.notice(), kFailurePrefix + kStillArriving)
        << "the manual attempt is not the poll's attempt";
}

TEST(WorkspacePollTest, WhileARestoreIsPendingThePollNeitherRefreshesNorImports) {
    struct Case {
        std::string what;
        std::function<void(WorkspaceModel&)> begin;
        std::function<void(WorkspaceModel&)> end;
    };
    const std::vector<Case> cases = {
        {"a restore confirmation",
         [](WorkspaceModel& m) { m.transfers().setRestoreURL("/tmp/backup"); },
         [](WorkspaceModel& m) { m.transfers().setRestoreURL(std::nullopt); }},
        {"a restore running",
         [](WorkspaceModel& m) { m.transfers().setTransfer(LibraryTransfer::restore); },
         [](WorkspaceModel& m) { m.transfers().setTransfer(std::nullopt); }},
        {"the restore command queued",
         [](WorkspaceModel& m) { m.inWorkspace(WorkspaceModel::kRestoreAction, [] {}); },
         [](WorkspaceModel&) { QCoreApplication::processEvents(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PolledLibrary app;
        transcribedFeed("generation-1").write(app.feedFolder());
        c.begin(app.model);
        const ContextState before = app.model.state();
        app.library.update([](ContextState& state) {
            state.classes.push_back(fixtures::enrollment(fixtures::uuid(1)));
        });

        testing::pollAndWait(app.model);
        EXPECT_EQ(app.model.state(), before) << "another writer's commit is not read";
        app.library.repository().refresh();
        EXPECT_FALSE(app.library.repository().state().feedGeneration.has_value());

        c.end(app.model);
        testing::pollAndWait(app.model);
        EXPECT_EQ(app.model.state().classes.size(), 1u);
        EXPECT_EQ(app.generationID(), "generation-1");
    }
}

TEST(WorkspacePollTest, AFailedPurgeIsAnAlertAndSuspendsNothing) {
    PolledLibrary app;
    transcribedFeed("generation-1").write(app.feedFolder());
    app.poll();
    // A folder where the lock file belongs: no transaction can take the library's lock.
    const std::filesystem::path lock = app.library.root() / "transaction.lock";
    std::filesystem::remove(lock);
    std::filesystem::create_directory(lock);
    app.host.alertAnswers.push_back(1);
    app.model.feed().confirmUnpinnedCacheCleanup();
    EXPECT_EQ(app.model.errorMessage(), "The library transaction lock could not be acquired.");
    EXPECT_EQ(app.model.notice(), std::nullopt);

    std::filesystem::remove(lock);
    app.model.setErrorMessage(std::nullopt);
    app.poll();
    EXPECT_EQ(app.clockReadings, 1) << "the feed still counts as imported";
    EXPECT_EQ(app.transcriptCount(), 1u);
}

// A generation published while an import runs (here: at the import's clock reading, after its
// last read of the index and before its transaction) is not taken for the one imported.
TEST(WorkspacePollTest, AGenerationPublishedDuringAnImportIsImportedByTheNextPoll) {
    struct Case {
        std::string what;
        std::function<void(PolledLibrary&)> import;
    };
    const std::vector<Case> cases = {
        {"the manual import", [](PolledLibrary& app) { app.importFeed(app.feedFolder()); }},
        {"the poll", [](PolledLibrary& app) { app.poll(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PolledLibrary app;
        transcribedFeed("generation-1").write(app.feedFolder());
        app.atClockReading = [&app] { transcribedFeed("generation-2", 1).write(app.feedFolder()); };

        c.import(app);
        EXPECT_EQ(app.generationID(), "generation-1");
        EXPECT_FALSE(app.atClockReading) << "the new generation was published";

        app.poll();
        EXPECT_EQ(app.generationID(), "generation-2");
        EXPECT_EQ(app.model.notice(), std::nullopt);
    }
}

}  // namespace workspace_poll_test
}  // namespace velto
