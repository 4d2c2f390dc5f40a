// Backup, restore and recovery from the workspace model: the panels, the one running transfer,
// the checks before a restore commits, cancellation, quitting, and a main thread that keeps
// turning while the file work runs.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Velto_Desktop/agents/model/ProposalReview.h"
#include "Velto_Desktop/model/CaptureHandOff.h"
#include "Velto_Desktop/model/LibraryTransfers.h"
#include "Velto_Desktop/model/UserDefaults.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "core/BackupExport.h"
#include "core/BackupFormat.h"
#include "core/ContextRepository.h"
#include "core/Restore.h"
#include "core/model/Lookups.h"
#include "tests/support/BackupTesting.h"
#include "tests/support/DesktopTesting.h"
#include "tests/support/Gate.h"
#include "tests/support/ModelFixtures.h"
#include "tests/support/RandomBytes.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TempDirectory.h"

namespace velto {
namespace library_transfers_test {

namespace fs = std::filesystem;
using testing::FakeHost;
using testing::pumpUntil;
using testing::TemporaryLibrary;

const std::string kRestored =
    "Library restored after full payload validation. Agent grants require renewed setup.";
const std::string kLibraryChanged =
    "The library changed after restore was requested. Your newer work was preserved. Review "
    "it before restoring again.";
const std::string kDialogOpen =
    "Restore stopped because a dialog is open. Finish or cancel it before restoring again.";
const std::string kCaptureBusy =
    "Finish the current recording or microphone request before restoring your library.";
const std::string kFolderTaken = "Choose a new folder name; existing folders will not be replaced.";
const std::string kRestoreRunning =
    "Your library is being restored. Nothing was changed; try again once the restore has "
    "finished.";

// Staging folders a transfer leaves behind: a backup's next to its destination, a restore's in
// the library folder.
std::vector<std::string> stagingLeftIn(const fs::path& folder) {
    std::vector<std::string> left = testing::entriesStartingWith(folder, ".velto-backup-");
    for (std::string& name : testing::entriesStartingWith(folder, kRestoreStagingPrefix))
        left.push_back(std::move(name));
    return left;
}

// A library of 256 MiB of originals (16 of 16 MiB), made once for the whole program: large
// enough that a backup of it is still running many event-loop turns after it started. Tests
// only read it.
const fs::path& largeLibrary() {
    static testing::TempDirectory folder("velto-large-library");
    static const fs::path root = [] {
        fs::path library = folder.path() / "Library";
        ContextRepository repository(library);
        const Uuid classID = fixtures::uuid(1);
        repository.update(
            [&](ContextState& state) { state.classes.push_back(fixtures::enrollment(classID)); });
        for (int i = 0; i < 16; ++i) {
            auto added =
                fixtures::material(classID, fixtures::uuid(100 + 2 * i),
                                   fixtures::uuid(101 + 2 * i), "Handout " + std::to_string(i));
            added.revision.original = repository.storePayload(
                testing::randomBytes(16 * 1024 * 1024, std::uint64_t(i)), "application/pdf");
            added.revision.text =
                repository.storePayload(R"({"text":"Handout )" + std::to_string(i) + R"("})",
                                        "application/vnd.velto.extracted+json");
            repository.update([&](ContextState& state) {
                state.materials.push_back(added.material);
                state.materialRevisions.push_back(added.revision);
            });
        }
        return library;
    }();
    return root;
}

// A started model over a library; the test fills the host's answers.
class LibraryTransfersTest : public ::testing::Test {
  protected:
    // A library with cited classes, materials, a transcript and a grant.
    void startOnCitedLibrary() {
        fixtures::MemoryPayloads payloads;
        testing::seedLibrary(library_.root(), testing::citedBackupLibrary(payloads), payloads);
        start(library_.launch());
    }
    void start(LaunchEnvironment launch) {
        model_ = std::make_unique<WorkspaceModel>(host_, std::move(launch));
        model_->init();
    }

    // Runs "Back Up Library" into `destination` and waits for its notice.
    void backUp(const fs::path& destination, bool includingLinkedAudio = false) {
        host_.saveChoices.push_back(DesktopHost::SaveChoice{destination, includingLinkedAudio});
        model_->setNotice(std::nullopt);
        model_->transfers().exportBackup();
        ASSERT_TRUE(pumpUntil([&] { return model_->notice().has_value(); }));
        ASSERT_FALSE(model_->transfers().transfer());
    }

    // Chooses `backup` for a restore and waits for the confirmation to be asked for.
    void chooseBackup(const fs::path& backup) {
        host_.folderChoices.push_back(backup);
        model_->transfers().chooseRestore();
        ASSERT_TRUE(pumpUntil([&] { return model_->transfers().restoreURL().has_value(); }));
    }

    // Waits for the running transfer to end and returns its notice.
    std::string transferOutcome() {
        EXPECT_TRUE(pumpUntil([&] { return !model_->transfers().transfer(); },
                              testing::kTransferEndsWithin));
        return model_->notice().value_or("(no notice)");
    }

    TemporaryLibrary library_;
    FakeHost host_;
    std::unique_ptr<WorkspaceModel> model_;
};

TEST_F(LibraryTransfersTest, ABackupRestoredOverLaterWorkBringsTheLibraryBack) {
    startOnCitedLibrary();
    const ContextState original = model_->state();
    ASSERT_FALSE(original.grants.empty());
    const fs::path backup = library_.folder() / "Backups" / "Monday";
    fs::create_directory(library_.folder() / "Backups");

    backUp(backup);
    EXPECT_EQ(model_->notice(), "Backup saved to Monday.");
    EXPECT_TRUE(fs::is_regular_file(backup / "context.json"));
    EXPECT_TRUE(stagingLeftIn(backup.parent_path()).empty());

    // Later work, seen by the model; then the restore of Monday's backup.
    library_.update([](ContextState& state) { state.classes.front().title = "Renamed later"; });
    testing::refreshAndWait(*model_);
    model_->setSelection(WorkspaceRoute::classDetail(original.classes.front().id));
    chooseBackup(backup);
    EXPECT_EQ(host_.callsTo("chooseFolder").at(0).arguments,
              std::vector<std::string>{"Choose Velto Backup"});
    EXPECT_TRUE(model_->restorePending());
    const std::uint64_t seen = model_->state().revision;

    model_->transfers().restoreBackup();
    EXPECT_FALSE(model_->transfers().restoreURL());
    EXPECT_EQ(model_->transfers().transfer(), LibraryTransfer::restore);
    EXPECT_EQ(transferOutcome(), kRestored);

    const ContextState& restored = model_->state();
    EXPECT_EQ(restored.revision, seen + 1);
    EXPECT_EQ(restored.classes, original.classes);
    EXPECT_EQ(restored.materials, original.materials);
    EXPECT_EQ(restored.pinnedCitations, original.pinnedCitations);
    EXPECT_TRUE(restored.grants.empty()) << "a backup carries no agent grants";
    EXPECT_EQ(restored, testing::storedState(library_.root()));
    EXPECT_EQ(model_->selection(), WorkspaceRoute::welcome());
    EXPECT_EQ(model_->missingPayloadCount(), 0);
    EXPECT_FALSE(model_->restorePending());
    EXPECT_TRUE(stagingLeftIn(library_.root()).empty());
    testing::onlyRecoveryCopy(library_.root());
}

TEST_F(LibraryTransfersTest, ThePanelProposesTodaysDateInUTCAndTheCheckboxAddsLinkedAudio) {
    // A recording whose audio file is linked to the library.
    const std::string audio = "lecture audio bytes";
    const fs::path audioFile = library_.folder() / "lecture.m4a";
    testing::writeFile(audioFile, audio);
    auto recorded = fixtures::recording(std::nullopt, fixtures::uuid(40), fixtures::uuid(41));
    recorded.recording.sizeBytes = audio.size();
    recorded.recording.sha256 = Sha256::hexDigest(audio);
    recorded.recording.localAudioPath = Text(audioFile.string());
    library_.repository().storePayload(R"({"cues":[]})",
                                       std::string(recorded.transcript.content.mediaType.str()));
    library_.update([&](ContextState& state) {
        state.recordings.push_back(recorded.recording);
        state.transcriptRevisions.push_back(recorded.transcript);
    });

    // 23:30 on 1 March on the west coast is already 2 March in UTC.
    testing::ScopedEnvironment zone("TZ", "America/Los_Angeles");
    LaunchEnvironment launch = library_.launch();
    launch.clock = [] { return Instant::fromUnixSeconds(1772436600); };  // 2026-03-02 07:30Z
    start(std::move(launch));

    backUp(library_.folder() / "With audio", true);
    EXPECT_EQ(host_.callsTo("chooseSaveLocation").at(0).arguments,
              (std::vector<std::string>{
                  "Back Up Velto Library", "Velto-Backup-2026-03-02",
                  "Choose a new folder for your class history, original materials, and saved "
                  "citations.",
                  "Include linked lecture audio",
                  "Copies linked recordings into this backup for offline playback after restore.",
                  "off"}));
    EXPECT_EQ(model_->notice(), "Backup saved to With audio.");
    EXPECT_EQ(testing::readFile(library_.folder() / "With audio" / "audio" /
                                audioFileName(recorded.recording.sha256)),
              audio);

    backUp(library_.folder() / "Without audio", false);
    EXPECT_FALSE(fs::exists(library_.folder() / "Without audio" / "audio"));
}

TEST_F(LibraryTransfersTest, ACancelledPanelOrAMissingLibraryStartsNothing) {
    startOnCitedLibrary();
    model_->transfers().exportBackup();  // the panel is cancelled
    ASSERT_TRUE(pumpUntil([&] { return !host_.callsTo("chooseSaveLocation").empty(); }));
    model_->transfers().chooseRestore();  // so is this one
    ASSERT_TRUE(pumpUntil([&] { return !host_.callsTo("chooseFolder").empty(); }));
    pumpUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_FALSE(model_->transfers().transfer());
    EXPECT_FALSE(model_->transfers().restoreURL());
    EXPECT_FALSE(model_->notice());

    // Without a restore chosen, the confirming button does nothing.
    model_->transfers().restoreBackup();
    EXPECT_FALSE(model_->transfers().transfer());
}

// Each thing that may be open when the verified backup is about to be committed, and whether it
// stops the restore.
struct OpenAtCommit {
    const char* what;
    std::function<void(WorkspaceModel&, FakeHost&, QObject& confirmation, QObject& other)> open;
    bool stops;
};

TEST_F(LibraryTransfersTest, WhatIsOpenAtTheCommitDecidesWhetherTheRestoreReplacesTheLibrary) {
    const std::vector<OpenAtCommit> cases = {
        {"the confirmation's own sheet, being dismissed",
         [](WorkspaceModel&, FakeHost& host, QObject& confirmation, QObject&) {
             host.openDialogs = {&confirmation};
         },
         false},
        {"another sheet",
         [](WorkspaceModel&, FakeHost& host, QObject& confirmation, QObject& other) {
             host.openDialogs = {&confirmation, &other};
         },
         true},
        {"an editor",
         [](WorkspaceModel& model, FakeHost&, QObject&, QObject&) {
             model.setPresentedEditor(WorkspaceEditor::NewClass{});
         },
         true},
        {"the error alert",
         [](WorkspaceModel& model, FakeHost&, QObject&, QObject&) {
             model.setErrorMessage("Something failed.");
         },
         true},
        {"the context export review",
         [](WorkspaceModel& model, FakeHost&, QObject&, QObject&) {
             model.setPresentedContextExportClassID(fixtures::uuid(3));
         },
         true},
        {"a recording",
         [](WorkspaceModel& model, FakeHost&, QObject&, QObject&) {
             model.captureHandOff().setRecording(true);
         },
         true},
    };
    for (const OpenAtCommit& c : cases) {
        SCOPED_TRACE(c.what);
        TemporaryLibrary library;
        fixtures::MemoryPayloads payloads;
        testing::seedLibrary(library.root(), testing::citedBackupLibrary(payloads), payloads);
        FakeHost host;
        WorkspaceModel model(host, library.launch());
        model.init();
        const fs::path backup = library.folder() / "backup";
        exportBackup(library.repository(), backup, false);
        const Text backedUpTitle = model.state().classes.front().title;
        library.update([](ContextState& state) { state.classes.front().title = "Newer"; });
        testing::refreshAndWait(model);
        const ContextState before = testing::storedState(library.root());

        model.transfers().setRestoreURL(backup);
        QObject confirmation, other;
        host.sheet = &confirmation;
        model.transfers().restoreBackup();
        // Opened while the backup is being verified, after the restore began.
        c.open(model, host, confirmation, other);
        ASSERT_TRUE(pumpUntil([&] { return !model.transfers().transfer(); }));

        if (c.stops) {
            EXPECT_EQ(model.notice(),
                      c.what == std::string("a recording") ? kCaptureBusy : kDialogOpen);
            EXPECT_EQ(testing::storedState(library.root()), before) << "nothing was replaced";
            EXPECT_EQ(model.state(), before);
        } else {
            EXPECT_EQ(model.notice(), kRestored);
            EXPECT_EQ(testing::storedState(library.root()).classes.front().title, backedUpTitle);
        }
        EXPECT_TRUE(stagingLeftIn(library.root()).empty());
    }
}

TEST_F(LibraryTransfersTest, ASecondWriterBetweenConfirmationAndCommitKeepsItsWork) {
    startOnCitedLibrary();
    const fs::path backup = library_.folder() / "backup";
    exportBackup(library_.repository(), backup, false);
    chooseBackup(backup);

    model_->transfers().restoreBackup();
    // The agent bridge commits while the backup is being verified.
    library_.update([](ContextState& state) { state.classes.front().title = "From the agent"; });
    const ContextState written = testing::storedState(library_.root());

    EXPECT_EQ(transferOutcome(), kLibraryChanged);
    EXPECT_EQ(testing::storedState(library_.root()), written);
    EXPECT_TRUE(stagingLeftIn(library_.root()).empty());
    EXPECT_FALSE(fs::exists(library_.root() / "backups") &&
                 !testing::entriesStartingWith(library_.root() / "backups", "pre-restore-").empty())
        << "no recovery copy: nothing was replaced";

    // Also when it committed after the student last looked but before the confirmation.
    chooseBackup(backup);
    library_.update([](ContextState& state) { state.classes.front().title = "Again"; });
    model_->transfers().restoreBackup();
    EXPECT_EQ(transferOutcome(), kLibraryChanged);
    EXPECT_EQ(testing::storedState(library_.root()).classes.front().title, "Again");
}

TEST_F(LibraryTransfersTest, ABusyCaptureRefusesTheRestoreAndForgetsTheChosenBackup) {
    startOnCitedLibrary();
    const fs::path backup = library_.folder() / "backup";
    exportBackup(library_.repository(), backup, false);
    chooseBackup(backup);
    model_->captureHandOff().setRecording(true);

    model_->transfers().restoreBackup();
    EXPECT_EQ(model_->notice(), kCaptureBusy);
    EXPECT_FALSE(model_->transfers().restoreURL()) << "the backup must be chosen again";
    EXPECT_FALSE(model_->transfers().transfer());

    // Choosing one is refused too while the recording runs.
    model_->transfers().chooseRestore();
    ASSERT_TRUE(pumpUntil([&] { return model_->notice() == kCaptureBusy; }));
    EXPECT_TRUE(host_.callsTo("chooseFolder").size() == 1u);
}

TEST_F(LibraryTransfersTest, ACancelledRestoreLeavesTheLibraryAsItWas) {
    startOnCitedLibrary();
    const fs::path backup = library_.folder() / "backup";
    exportBackup(library_.repository(), backup, false);
    library_.update([](ContextState& state) { state.classes.front().title = "Kept"; });
    testing::refreshAndWait(*model_);
    const ContextState before = testing::storedState(library_.root());
    chooseBackup(backup);

    model_->transfers().restoreBackup();
    model_->transfers().cancel();
    EXPECT_EQ(transferOutcome(), "Restore cancelled.");
    EXPECT_EQ(testing::storedState(library_.root()), before);
    EXPECT_TRUE(stagingLeftIn(library_.root()).empty());
}

// A library with two pending proposals, backed up as it is. The student accepts one while the
// model's worker is held busy at a gate (by a job standing for a refresh or a feed import), so
// that the acceptance waits behind it, and then confirms a restore of the backup.
class RestoreAfterDecisionTest : public LibraryTransfersTest {
  protected:
    void SetUp() override {
        library_.update([&](ContextState& state) {
            state.classes.push_back(fixtures::enrollment(kClassID));
            for (const Uuid& proposalID : kProposalIDs)
                state.proposals.push_back(fixtures::proposal(proposalID, kClassID));
        });
        start(library_.launch());
        ASSERT_TRUE(model_->isReady());
        exportBackup(library_.repository(), backup(), false);
        review_.emplace(*model_);
    }
    void TearDown() override { worker_.open(); }

    void acceptThenRestore(const Uuid& proposalID) {
        worker_.close();
        model_->commitInBackground([this](ContextRepository&) { worker_.pass(); }, nullptr);
        ASSERT_TRUE(worker_.waitForWaiters(1));
        review_->accept(proposalID);
        ASSERT_TRUE(review_->deciding(proposalID));
        model_->transfers().setRestoreURL(backup());
        model_->transfers().restoreBackup();
        ASSERT_EQ(model_->transfers().transfer(), LibraryTransfer::restore);
    }

    fs::path backup() const { return library_.folder() / "backup"; }

    const Uuid kClassID = fixtures::uuid(7);
    const Uuid kProposalIDs[2] = {fixtures::uuid(8), fixtures::uuid(9)};
    testing::Gate worker_;
    std::optional<ProposalReview> review_;
};

// The acceptance lands before the restore reads the library: the recovery copy holds it, and
// once all the work has ended the restored library still holds the proposal as the backup did,
// whether the worker is freed at once or stays busy until the restore has ended or is seen
// waiting to begin (it has made no staging library yet). A commit asked for while the restore
// runs is refused and never runs.
TEST_F(RestoreAfterDecisionTest, TheDecisionLandsBeforeTheRestoreAndNeverOnTheRestoredLibrary) {
    struct Case {
        const char* worker;
        bool freedAtOnce;
    };
    const fs::path copies = library_.root() / "backups";
    for (std::size_t index = 0;
         const Case c : {Case{"busy until the restore ends", false}, Case{"freed at once", true}}) {
        SCOPED_TRACE(c.worker);
        const Uuid accepted = kProposalIDs[index++];
        const std::vector<std::string> copiesBefore =
            testing::entriesStartingWith(copies, kRecoveryCopyPrefix);
        acceptThenRestore(accepted);
        std::optional<std::string> refusal;
        bool ran = false;
        model_->commitInBackground([&ran](ContextRepository&) { ran = true; },
                                   [&refusal](std::exception_ptr failure) {
                                       refusal = shownFailure(failure).value_or("(no failure)");
                                   });
        EXPECT_EQ(refusal, kRestoreRunning);
        if (!c.freedAtOnce) {
            ASSERT_TRUE(pumpUntil(
                [&] {
                    return !model_->transfers().transfer() ||
                           stagingLeftIn(library_.root()).empty();
                },
                testing::kTransferEndsWithin));
        }
        worker_.open();
        EXPECT_EQ(transferOutcome(), kRestored);
        testing::waitForLibraryWork(*model_);
        EXPECT_FALSE(review_->deciding(accepted));
        EXPECT_FALSE(ran);

        std::vector<std::string> copiesMade =
            testing::entriesStartingWith(copies, kRecoveryCopyPrefix);
        std::erase_if(copiesMade, [&](const std::string& name) {
            return std::find(copiesBefore.begin(), copiesBefore.end(), name) != copiesBefore.end();
        });
        EXPECT_EQ(copiesMade.size(), 1u) << "one recovery copy, of the library the restore read";
        if (copiesMade.size() != 1u) continue;
        const ContextState replaced =
            decodeLibraryDocument(testing::readFile(copies / copiesMade[0] / "context.json"));
        EXPECT_EQ(findByID(replaced.proposals, accepted)->state, Text(kProposalAccepted))
            << "the recovery copy holds the acceptance asked for before the restore";
        EXPECT_NE(findByID(replaced.activities, accepted), nullptr);

        const ContextState restored = testing::storedState(library_.root());
        ASSERT_NE(findByID(restored.proposals, accepted), nullptr);
        EXPECT_EQ(findByID(restored.proposals, accepted)->state, Text(kProposalPending))
            << "the acceptance restored away does not come back";
        EXPECT_EQ(findByID(restored.activities, accepted), nullptr);
        EXPECT_EQ(model_->state(), restored);
    }
}

// A restore still waiting for the decision ends as any other when it is cancelled or the app
// quits: nothing is replaced, the decision lands, and a quit is answered once both have ended.
TEST_F(RestoreAfterDecisionTest, ARestoreWaitingForTheDecisionIsCancelledAsAnyOther) {
    struct Case {
        const char* how;
        bool quitting;
    };
    for (std::size_t index = 0; const Case c : {Case{"cancelled", false}, Case{"quitting", true}}) {
        SCOPED_TRACE(c.how);
        const Uuid accepted = kProposalIDs[index++];
        acceptThenRestore(accepted);
        if (c.quitting) {
            EXPECT_TRUE(model_->prepareToTerminate());
        } else {
            model_->transfers().cancel();
        }
        worker_.open();
        EXPECT_EQ(transferOutcome(), "Restore cancelled.");
        testing::waitForLibraryWork(*model_);
        const std::vector<FakeHost::Call> answers =
            c.quitting ? std::vector<FakeHost::Call>{{"replyToTermination", {"true"}}}
                       : std::vector<FakeHost::Call>{};
        EXPECT_EQ(host_.callsTo("replyToTermination"), answers);

        const ContextState stored = testing::storedState(library_.root());
        ASSERT_NE(findByID(stored.proposals, accepted), nullptr);
        EXPECT_EQ(findByID(stored.proposals, accepted)->state, Text(kProposalAccepted));
        EXPECT_FALSE(fs::exists(library_.root() / "backups")) << "nothing was replaced";
        EXPECT_TRUE(stagingLeftIn(library_.root()).empty());
        EXPECT_EQ(model_->state(), stored);
    }
}

// ---------------------------------------------------------------------------------------------
// During a backup of a large library

class LargeBackupTest : public LibraryTransfersTest {
  protected:
    void SetUp() override {
        LaunchEnvironment launch = library_.launch();
        launch.arguments = {launch.arguments.front(), "--profile-root", largeLibrary().string()};
        start(std::move(launch));
        ASSERT_TRUE(model_->isReady());
    }
    // Starts "Back Up Library" into `destination` and returns once the file work runs.
    void startBackup() {
        host_.saveChoices.push_back(DesktopHost::SaveChoice{destination(), false});
        model_->transfers().exportBackup();
        ASSERT_TRUE(pumpUntil([&] { return model_->transfers().transfer().has_value(); }));
    }
    fs::path destination() const { return library_.folder() / "large-backup"; }
};

TEST_F(LargeBackupTest, TheMainLoopKeepsTurningAndAGatedCommandRunsMeanwhile) {
    // A 10 ms timer measures the longest gap between two of its turns.
    QElapsedTimer clock;
    qint64 last = -1, longestGap = 0;
    QTimer ticker;
    ticker.setInterval(10);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        qint64 now = clock.elapsed();
        if (last >= 0) longestGap = std::max(longestGap, now - last);
        last = now;
    });

    clock.start();
    ticker.start();
    startBackup();  // the panel and the document read count too
    bool commandRan = false;
    model_->inWorkspace("New Class", [&] { commandRan = true; });
    ASSERT_TRUE(pumpUntil([&] { return commandRan; }));
    EXPECT_EQ(model_->transfers().transfer(), LibraryTransfer::backup) << "ran during the backup";

    EXPECT_EQ(transferOutcome(), "Backup saved to large-backup.");
    ticker.stop();
    // Relative to the whole backup, so a loaded machine's scheduling delays do not count: a
    // backup whose file work ran on the main thread would stall it for nearly all of it.
    EXPECT_GT(clock.elapsed(), 100) << "the backup ran long enough to measure";
    EXPECT_LT(longestGap, clock.elapsed() / 3)
        << "the longest the main thread stood still, in ms, of " << clock.elapsed();
}

TEST_F(LargeBackupTest, NoSecondTransferStartsWhileABackupRuns) {
    startBackup();
    auto gateIdle = [&] {
        return !model_->queuedWorkspaceAction() && !model_->runningWorkspaceAction();
    };
    model_->transfers().exportBackup();
    ASSERT_TRUE(pumpUntil(gateIdle));
    model_->transfers()
        .chooseRestore();  // the gate lets it through during a backup; then it does nothing
    ASSERT_TRUE(pumpUntil(gateIdle));
    ASSERT_EQ(model_->transfers().transfer(), LibraryTransfer::backup);
    EXPECT_EQ(host_.callsTo("chooseSaveLocation").size(), 1u);
    EXPECT_TRUE(host_.callsTo("chooseFolder").empty());
    EXPECT_EQ(model_->notice(), std::nullopt) << "the gate refused nothing";

    EXPECT_EQ(transferOutcome(), "Backup saved to large-backup.");
}

TEST_F(LargeBackupTest, ACancelledBackupLeavesNothingBehind) {
    startBackup();
    model_->transfers().cancel();
    EXPECT_EQ(transferOutcome(), "Backup cancelled.");
    EXPECT_FALSE(fs::exists(destination()));
    EXPECT_TRUE(stagingLeftIn(library_.folder()).empty());
}

// A host that notes, at the moment the quit is answered, what a quitting app leaves behind.
class QuitWatchingHost : public FakeHost {
  public:
    std::function<void()> atReply;
    void replyToTermination(bool terminate) override {
        FakeHost::replyToTermination(terminate);
        if (atReply) atReply();
    }
};

TEST_F(LargeBackupTest, QuittingCancelsTheBackupAndAnswersOnceItHasEnded) {
    EXPECT_FALSE(model_->prepareToTerminate()) << "nothing runs: quit at once";

    QuitWatchingHost host;
    WorkspaceModel model(host, model_->launchEnvironment());
    model.init();
    model_.reset();
    host.saveChoices.push_back(DesktopHost::SaveChoice{destination(), false});
    model.transfers().exportBackup();
    ASSERT_TRUE(pumpUntil([&] { return model.transfers().transfer().has_value(); }));

    std::optional<bool> endedAtReply, stagingAtReply;
    host.atReply = [&] {
        endedAtReply = !model.transfers().transfer() && model.notice() == "Backup cancelled.";
        stagingAtReply = !stagingLeftIn(library_.folder()).empty() || fs::exists(destination());
    };
    EXPECT_TRUE(model.prepareToTerminate()) << "later";
    EXPECT_TRUE(model.prepareToTerminate()) << "a second quit waits as well";
    EXPECT_TRUE(host.callsTo("replyToTermination").empty());

    ASSERT_TRUE(pumpUntil([&] { return !host.callsTo("replyToTermination").empty(); },
                          testing::kTransferEndsWithin));
    const std::vector<FakeHost::Call> oneAnswer{{"replyToTermination", {"true"}}};
    EXPECT_EQ(host.callsTo("replyToTermination"), oneAnswer) << "one answer for both requests";
    EXPECT_EQ(endedAtReply, true);
    EXPECT_EQ(stagingAtReply, false);
    EXPECT_EQ(host.callsTo("chooseSaveLocation").size(), 1u) << "nothing new started";
}

// ---------------------------------------------------------------------------------------------
// Recovery into a new library, when the library cannot be opened

class RecoveryTest : public ::testing::Test {
  protected:
    RecoveryTest() {
        // A backup of a good library, made elsewhere.
        fixtures::MemoryPayloads payloads;
        source_ = testing::citedBackupLibrary(payloads);
        testing::seedLibrary(folder_.path() / "Source", source_, payloads);
        ContextRepository repository(folder_.path() / "Source");
        exportBackup(repository, backup(), false);
    }

    // Starts a model on a library that cannot be opened; the student dismisses the alert.
    void startUnopenable(LaunchEnvironment launch) {
        model_ = std::make_unique<WorkspaceModel>(host_, std::move(launch));
        model_->init();
        ASSERT_FALSE(model_->repository());
        ASSERT_TRUE(model_->errorMessage());
        model_->setErrorMessage(std::nullopt);
    }
    // Chooses the backup and `folder` for the new library, and waits for the outcome.
    std::string recoverInto(const fs::path& folder) {
        host_.folderChoices.push_back(backup());
        host_.saveChoices.push_back(DesktopHost::SaveChoice{folder, false});
        model_->setNotice(std::nullopt);
        model_->transfers().chooseRestore();
        EXPECT_TRUE(pumpUntil([&] { return model_->notice().has_value(); }));
        EXPECT_FALSE(model_->transfers().transfer());
        return model_->notice().value_or("(no notice)");
    }

    fs::path backup() const { return folder_.path() / "backup"; }
    // A regular file where a library folder is expected: no library opens there.
    fs::path blocker() const {
        testing::writeFile(folder_.path() / "not-a-folder", "x");
        return folder_.path() / "not-a-folder";
    }

    testing::TempDirectory folder_{"velto-recovery-test"};
    ContextState source_;
    FakeHost host_;
    std::unique_ptr<WorkspaceModel> model_;
};

struct RecoveryLaunch {
    const char* name;
    std::function<LaunchEnvironment(const fs::path& blocker, const fs::path& home)> launch;
    bool remembered;  // the user default names the new library afterwards
};

TEST_F(RecoveryTest, ABackupOpensAsANewLibraryRememberedOnlyWhenTheAppChoseTheFolder) {
    const std::vector<RecoveryLaunch> cases = {
        {"--profile-root",
         [](const fs::path& blocker, const fs::path& home) {
             return testing::testLaunch({"--profile-root", blocker.string()}, {}, home);
         },
         false},
        {"VELTO_DESKTOP_ROOT",
         [](const fs::path& blocker, const fs::path& home) {
             return testing::testLaunch({}, {{"VELTO_DESKTOP_ROOT", blocker.string()}}, home);
         },
         false},
        {"the default folder",
         [](const fs::path& blocker, const fs::path& home) {
             LaunchEnvironment launch = testing::testLaunch({}, {}, home);
             launch.defaultLibraryRoot = blocker;
             return launch;
         },
         true},
    };
    int n = 0;
    for (const RecoveryLaunch& c : cases) {
        SCOPED_TRACE(c.name);
        host_ = FakeHost();
        LaunchEnvironment launch = c.launch(blocker(), folder_.path() / "home");
        auto defaults = std::make_shared<testing::FakeUserDefaults>();
        launch.userDefaults = defaults;
        startUnopenable(std::move(launch));
        const fs::path recovered = folder_.path() / ("Recovered " + std::to_string(++n));

        EXPECT_EQ(recoverInto(recovered),
                  "Verified backup opened in a new library. The original remains at " +
                      blocker().string() + ". Agent grants require renewed setup.");
        EXPECT_EQ(host_.callsTo("chooseSaveLocation").at(0).arguments,
                  (std::vector<std::string>{
                      "Create a Recovered Velto Library", "Velto Recovered Library",
                      "Choose a new folder name. Velto validates the entire backup before "
                      "opening it. The unreadable original library is preserved in place."}));
        ASSERT_TRUE(model_->repository());
        EXPECT_EQ(model_->rootURL(), recovered);
        EXPECT_TRUE(model_->isReady());
        EXPECT_FALSE(model_->errorMessage());
        EXPECT_EQ(model_->selection(), WorkspaceRoute::welcome());
        EXPECT_EQ(model_->state().classes, source_.classes);
        EXPECT_EQ(model_->state().materials, source_.materials);
        EXPECT_TRUE(model_->state().grants.empty());
        EXPECT_EQ(testing::storedState(recovered), model_->state());
        EXPECT_EQ(testing::modeOf(recovered), 0700u);
        EXPECT_EQ(defaults->string(kLibraryRootDefaultsKey),
                  c.remembered ? std::optional<std::string>(recovered.string()) : std::nullopt);
        model_.reset();
    }
}

TEST_F(RecoveryTest, AnExistingPathOrTheUnreadableLibrarysOwnFolderIsRefusedBeforeAnythingIsMade) {
    // The library lies below a file, so its folder does not exist and cannot be made.
    const fs::path unreadable = blocker() / "Library";
    startUnopenable(
        testing::testLaunch({"--profile-root", unreadable.string()}, {}, folder_.path() / "home"));
    const fs::path existing = folder_.path() / "Existing";
    fs::create_directory(existing);
    testing::writeFile(existing / "keep.txt", "mine");
    const testing::FolderSnapshot before = testing::snapshotFolder(folder_.path());

    for (const fs::path& chosen :
         {existing, unreadable, fs::path(unreadable.string() + "/"), blocker()}) {
        SCOPED_TRACE(chosen.string());
        EXPECT_EQ(recoverInto(chosen), kFolderTaken);
        EXPECT_FALSE(model_->repository());
        EXPECT_FALSE(model_->isReady());
        EXPECT_EQ(testing::snapshotFolder(folder_.path()), before) << "nothing was created";
    }
}

}  // namespace library_transfers_test
}  // namespace velto
