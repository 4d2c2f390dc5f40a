#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <stop_token>
#include <thread>
#include <vector>

#include "core/BackupExport.h"
#include "core/BackupFormat.h"
#include "core/LectureAudioBackup.h"
#include "core/Restore.h"
#include "tests/support/BackupTesting.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/SqliteIoMoments.h"
#include "tests/support/StoreAwayAfterCommit.h"

namespace velto {
namespace restore_test {

namespace fs = std::filesystem;
using Kind = ContextRepositoryError::Kind;
using testing::entriesStartingWith;
using testing::expectRepositoryError;
using testing::modeOf;
using testing::readFile;
using testing::writeFile;

// A source library with a backup of it, and a target library at another revision.
class RestoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        source_ = testing::citedBackupLibrary(payloads_, 40);
        testing::seedLibrary(sourceRoot(), source_, payloads_);
        ContextRepository sourceRepository(sourceRoot());
        sourceRepository.exportBackup(backup(), false);

        ContextRepository target(targetRoot());
        for (int i = 0; i < 7; ++i) testing::addClass(target, fixtures::uuid(900 + i));
        targetBefore_ = target.state();
    }

    fs::path sourceRoot() const { return temp_ / "source"; }
    fs::path targetRoot() const { return temp_ / "target"; }
    fs::path backup() const { return temp_ / "backup"; }

    // The library is exactly as before: document, no staging library, no recovery copy.
    void expectTargetUntouched() {
        EXPECT_EQ(testing::storedState(targetRoot()), targetBefore_);
        EXPECT_TRUE(entriesStartingWith(targetRoot(), ".restore-").empty());
        EXPECT_TRUE(entriesStartingWith(targetRoot() / "backups", "pre-restore-").empty());
    }

    // What a restore of source_ should leave: the backup's document without grants or local
    // audio paths, at the target's revision plus one.
    ContextState expectedAfterRestore(std::uint64_t revisionBefore) const {
        ContextState expected = source_;
        expected.grants.clear();
        for (LectureRecording& recording : expected.recordings) recording.localAudioPath.reset();
        expected.revision = revisionBefore + 1;
        return expected;
    }

    testing::TempDirectory temp_;
    fixtures::MemoryPayloads payloads_;
    ContextState source_;
    ContextState targetBefore_;
};

TEST_F(RestoreTest, RoundTripKeepsEveryRecordButGrantsAndKeepsARestorableRecoveryCopy) {
    ContextRepository target(targetRoot());
    ASSERT_EQ(target.state().revision, 7u);
    target.restoreBackupInBackground(backup(), 7, [] {});

    EXPECT_EQ(target.state(), expectedAfterRestore(7));
    EXPECT_EQ(testing::storedState(targetRoot()), expectedAfterRestore(7));
    EXPECT_TRUE(target.unavailablePayloads().empty());
    EXPECT_TRUE(entriesStartingWith(targetRoot(), ".restore-").empty());

    // The recovery copy is a private backup of what was replaced, and restores it.
    fs::path recovery = testing::onlyRecoveryCopy(targetRoot());
    EXPECT_EQ(modeOf(targetRoot() / "backups" / recovery.filename()), 0700u);
    EXPECT_EQ(modeOf(recovery / "context.json"), 0600u);
    ContextBackupManifest manifest =
        decodeJson<ContextBackupManifest>(readFile(recovery / "manifest.json"));
    EXPECT_EQ(manifest.exclusions, backupExclusions(false, false));
    EXPECT_EQ(manifest.omittedTranscriptCaches, std::vector<TranscriptCacheOmission>{});

    ContextRepository other(temp_ / "other");
    other.restoreBackup(recovery);
    ContextState recovered = targetBefore_;
    recovered.revision = 1;
    EXPECT_EQ(other.state(), recovered);
}

// The blobs a restore renames into place were verified in its private staging library: its
// commit takes them as available rather than holding the library's lock to hash them all
// again (up to 1 GiB). The next refresh audits them as usual.
TEST_F(RestoreTest, TheRestoredPayloadsAreHashedByTheNextRefreshNotUnderTheRestoresLock) {
    ContextRepository target(targetRoot());
    ASSERT_EQ(target.payloadAudit().lastCosts().hashed, 0u) << "the target holds no payloads";
    target.restoreBackup(backup());
    EXPECT_TRUE(target.unavailablePayloads().empty());
    EXPECT_EQ(target.payloadAudit().lastCosts().hashed, 0u)
        << "the restore's commit hashed the payloads it had just verified";

    target.refresh();
    EXPECT_EQ(target.payloadAudit().lastCosts().hashed, allPayloads(target.state()).size());
    EXPECT_TRUE(target.unavailablePayloads().empty());
}

TEST_F(RestoreTest, OneTamperedByteOfTheDocumentIsAnInvalidBackup) {
    std::string context = readFile(backup() / "context.json");
    context[context.size() / 2] ^= 0x01;
    writeFile(backup() / "context.json", context);
    ContextRepository target(targetRoot());
    expectRepositoryError([&] { target.restoreBackup(backup()); }, Kind::invalidBackup);
    EXPECT_EQ(target.state(), targetBefore_);
    expectTargetUntouched();
}

TEST_F(RestoreTest, AManifestOfAnotherVersionIsUnsupported) {
    testing::editManifest(backup(), [](nlohmann::json& m) { m["version"] = 3; });
    ContextRepository target(targetRoot());
    expectRepositoryError([&] { target.restoreBackup(backup()); }, Kind::unsupportedSchema);
    expectTargetUntouched();
}

TEST_F(RestoreTest, EveryOtherFlawOfTheBackupFolderIsAnInvalidBackup) {
    const std::string context = readFile(backup() / "context.json");
    const PayloadReference firstPayload = allPayloads(source_).front();
    struct Case {
        const char* name;
        std::function<void()> damage;
    };
    const Case cases[] = {
        {"document one byte longer", [&] { writeFile(backup() / "context.json", context + " "); }},
        {"grant in the document",
         [&] {
             ContextState withGrant = decodeLibraryDocument(context);
             withGrant.grants = source_.grants;
             testing::replaceBackupDocument(backup(), encodeLibraryDocument(withGrant));
         }},
        {"omitted cache still in the document",
         [&] {
             testing::editManifest(backup(), [&](nlohmann::json& m) {
                 m["omittedTranscriptCaches"] = nlohmann::json::array(
                     {{{"payloadSHA256", std::string(64, 'a')},
                       {"recordingID", source_.recordings[0].id.string()},
                       {"revisionID", source_.transcriptRevisions[0].id.string()}}});
             });
         }},
        {"payload listed twice",
         [&] {
             testing::editManifest(
                 backup(), [](nlohmann::json& m) { m["payloads"].push_back(m["payloads"][0]); });
         }},
        {"blob with other bytes",
         [&] {
             fs::path blob = backup() / "payloads" / blobFileName(firstPayload.sha256);
             std::string bytes = readFile(blob);
             bytes[0] ^= 0x01;
             writeFile(blob, bytes);
         }},
        {"blob missing",
         [&] { fs::remove(backup() / "payloads" / blobFileName(firstPayload.sha256)); }},
        {"manifest missing", [&] { fs::remove(backup() / "manifest.json"); }},
        {"manifest with a text date",
         [&] {
             testing::editManifest(backup(), [](nlohmann::json& m) { m["createdAt"] = "today"; });
         }},
        {"version 1 listing audio",
         [&] {
             testing::editManifest(backup(), [](nlohmann::json& m) {
                 m["includedAudioRecordingIDs"] = nlohmann::json::array();
             });
         }},
        {"payloads folder is a link",
         [&] {
             fs::rename(backup() / "payloads", temp_ / "moved-payloads");
             fs::create_directory_symlink(temp_ / "moved-payloads", backup() / "payloads");
         }},
        {"backup folder is a link",
         [&] {
             fs::rename(backup(), temp_ / "moved-backup");
             fs::create_directory_symlink(temp_ / "moved-backup", backup());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(backup());
        fs::remove_all(temp_ / "moved-payloads");
        fs::remove_all(temp_ / "moved-backup");
        {
            ContextRepository sourceRepository(sourceRoot());
            sourceRepository.exportBackup(backup(), false);
        }
        c.damage();
        ContextRepository target(targetRoot());
        expectRepositoryError([&] { target.restoreBackup(backup()); }, Kind::invalidBackup);
        expectTargetUntouched();
    }
}

// A blob that is there but cannot be read is a flaw of the backup like any other: the student
// sees the restore's own sentence, never a file-system message, and keeps the library.
TEST_F(RestoreTest, ABackupBlobThatCannotBeReadIsAnInvalidBackup) {
    const fs::path blob = backup() / "payloads" / blobFileName(allPayloads(source_).front().sha256);
    struct Case {
        const char* name;
        std::function<void()> damage;
    };
    const Case cases[] = {
        {"cannot be opened", [&] { testing::placeUnopenableEntry(blob); }},
        {"a folder in its place", [&] { fs::create_directory(blob); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(blob);
        c.damage();
        ContextRepository target(targetRoot());
        try {
            target.restoreBackup(backup());
            ADD_FAILURE() << "the restore succeeded";
        } catch (const ContextRepositoryError& error) {
            EXPECT_EQ(error.kind(), Kind::invalidBackup);
            EXPECT_STREQ(error.what(),
                         "The backup is incomplete or invalid. The current library was preserved.");
        } catch (const std::exception& error) {
            ADD_FAILURE() << "another error: " << error.what();
        }
        expectTargetUntouched();
    }
}

TEST_F(RestoreTest, AStaleExpectedRevisionFailsBeforeAnythingIsCreated) {
    ContextRepository target(targetRoot());
    bool vetoCalled = false;
    expectRepositoryError(
        [&] { target.restoreBackupInBackground(backup(), 6, [&] { vetoCalled = true; }); },
        Kind::libraryChangedDuringRestore);
    EXPECT_FALSE(vetoCalled);
    expectTargetUntouched();
}

TEST_F(RestoreTest, AnUpdateByAnotherProcessDuringPreparationWins) {
    ContextRepository target(targetRoot());
    auto commitElsewhere = [&] {
        // A real second process commits an update after the preparation read the library.
        auto child =
            testing::ChildProcess::start(velto::testing::builtPath(VELTO_REPOSITORY_CHILD).string(),
                                         {"updates", targetRoot().string(), "1", "77"});
        ASSERT_EQ(child.readLine(), "done 0");
        ASSERT_EQ(child.exitCode(), 0);
    };
    try {
        target.restoreBackupInBackground(backup(), 7, commitElsewhere);
        ADD_FAILURE() << "committed over another process's update";
    } catch (const ContextRepositoryError& error) {
        EXPECT_EQ(error.kind(), Kind::libraryChangedDuringRestore);
        EXPECT_STREQ(error.what(),
                     "The library changed after restore was requested. Your newer work was "
                     "preserved. Review it before restoring again.");
    }
    ContextState stored = testing::storedState(targetRoot());
    EXPECT_EQ(stored.revision, 8u);
    EXPECT_EQ(stored.classes.size(), targetBefore_.classes.size() + 1);
    EXPECT_TRUE(entriesStartingWith(targetRoot(), ".restore-").empty());
    EXPECT_TRUE(entriesStartingWith(targetRoot() / "backups", "pre-restore-").empty());
    EXPECT_EQ(target.state(), targetBefore_);
}

// A copy of the target's store at the target's revision 7 that holds one more term, as a
// sync client brings it from another machine; put at the library's path by rename.
class RestoreOverAReplacedStoreTest : public RestoreTest {
  protected:
    void SetUp() override {
        RestoreTest::SetUp();
        fs::copy_file(targetRoot() / "Library.store", replacement());
        withTerm_ = targetBefore_;
        withTerm_.terms.push_back(fixtures::term(fixtures::uuid(950), "Synced Term"));
        SnapshotStore::open(replacement(), SnapshotStore::Opening::existingLibrary)
            .writeState(withTerm_);
    }

    fs::path replacement() const { return temp_ / "Library.store.synced"; }
    void putReplacementBack() const {
        fs::rename(replacement(), targetRoot() / ".Library.store.tmp");
        fs::rename(targetRoot() / ".Library.store.tmp", targetRoot() / "Library.store");
    }

    // Refused with the restore's sentence; the library holds the replacement, with no
    // recovery copy and no staging library left.
    void expectRefusedKeepingTheReplacement(const std::function<void()>& restore) {
        try {
            restore();
            ADD_FAILURE() << "restored over a replaced store";
        } catch (const ContextRepositoryError& error) {
            EXPECT_EQ(error.kind(), Kind::libraryChangedDuringRestore);
            EXPECT_STREQ(error.what(),
                         "The library changed after restore was requested. Your newer work was "
                         "preserved. Review it before restoring again.");
        }
        const ContextState stored = testing::storedState(targetRoot());
        EXPECT_EQ(stored, withTerm_) << "the synced term stays";
        EXPECT_TRUE(entriesStartingWith(targetRoot(), ".restore-").empty());
        EXPECT_TRUE(entriesStartingWith(targetRoot() / "backups", "pre-restore-").empty());
    }

    ContextState withTerm_;
};

// Replaced while the restore prepares: the revision is the one the restore began at, the
// content is not.
TEST_F(RestoreOverAReplacedStoreTest, AStoreReplacedDuringTheRestoreRefusesItsCommit) {
    ContextRepository target(targetRoot());
    expectRefusedKeepingTheReplacement(
        [&] { target.restoreBackupInBackground(backup(), 7, [&] { putReplacementBack(); }); });
    EXPECT_EQ(target.state(), targetBefore_);
}

// Replaced after the caller last read its library, before the restore began: the stored
// document is at the revision the caller showed, but it is not what the caller showed.
TEST_F(RestoreOverAReplacedStoreTest, AStoreReplacedBeforeTheRestoreBeganRefusesIt) {
    ContextRepository target(targetRoot());
    putReplacementBack();
    expectRefusedKeepingTheReplacement([&] { (void)RestoreJob::begin(target, backup(), 7); });
}

// Replaced at the restore's own commit, once its checks passed, while SQLite writes the journal:
// the document lands in no file at the path, and the restore is refused as one that found the
// library changed.
TEST_F(RestoreOverAReplacedStoreTest, AStoreReplacedAsTheRestoreCommitsRefusesIt) {
    testing::IoMoments::install();
    ContextRepository target(targetRoot());
    const std::string store = (targetRoot() / "Library.store").string();
    bool replaced = false;
    testing::IoMoments watch([&](const testing::IoMoment& moment) {
        if (!replaced && moment.journal && moment.call == testing::IoCall::open &&
            moment.path.starts_with(store)) {
            replaced = true;
            putReplacementBack();
        }
    });
    try {
        target.restoreBackup(backup());
        ADD_FAILURE() << "restored into a file no longer at the library's path";
    } catch (const ContextRepositoryError& error) {
        EXPECT_EQ(error.kind(), Kind::libraryChangedDuringRestore);
    }
    EXPECT_TRUE(replaced);
    EXPECT_EQ(testing::storedState(targetRoot()), withTerm_) << "the synced term stays";
    EXPECT_EQ(target.state(), targetBefore_);
}

// The restore's commit lands, then a sync client holds the file away for a few milliseconds
// (moved aside, or an empty file in its place) as the restore reads it back: the restore waits
// for it and is told as done, not refused as one that found the library changed.
TEST_F(RestoreTest, ARestoreWhoseFileIsAwayForAMomentAfterItsCommitIsDone) {
    testing::IoMoments::install();
    for (const bool emptyInItsPlace : {false, true}) {
        SCOPED_TRACE(emptyInItsPlace ? "an empty file in its place" : "moved aside");
        ContextRepository target(targetRoot());
        const std::uint64_t revision = target.state().revision;
        const fs::path store = targetRoot() / "Library.store";
        const fs::path aside = temp_ / "Library.store.aside";
        bool journalRemoved = false;
        std::thread comingBack;
        {
            testing::IoMoments watch([&](const testing::IoMoment& m) {
                if (comingBack.joinable() || fs::path(m.path).parent_path() != targetRoot()) return;
                if (m.journal && m.call == testing::IoCall::remove) journalRemoved = true;
                if (journalRemoved && m.writableDatabase && m.call == testing::IoCall::unlock &&
                    m.argument == SQLITE_LOCK_NONE) {
                    fs::rename(store, aside);
                    if (emptyInItsPlace) writeFile(store, "");
                    comingBack = std::thread([&] {
                        std::this_thread::sleep_for(std::chrono::milliseconds(5));
                        fs::rename(aside, store);
                    });
                }
            });
            EXPECT_NO_THROW(target.restoreBackup(backup()));
        }
        ASSERT_TRUE(comingBack.joinable());
        comingBack.join();
        EXPECT_EQ(target.state(), expectedAfterRestore(revision));
        EXPECT_EQ(testing::storedState(targetRoot()), expectedAfterRestore(revision));
    }
}

// The same with the file away longer than the read-back waits, back as the next attempt opens
// the store: that attempt finds the restore landed and takes it as made, rather than refusing it
// as a restore over a changed library while the restored document stands.
TEST_F(RestoreTest, ARestoreThatLandedUnseenIsTakenAsMade) {
    testing::IoMoments::install();
    ContextRepository target(targetRoot());
    const std::uint64_t revision = target.state().revision;
    {
        testing::StoreAwayAfterCommit away(targetRoot(), temp_ / "Library.store.aside",
                                           testing::StoreAwayAfterCommit::Return::atTheNextOpen);
        EXPECT_NO_THROW(target.restoreBackup(backup()));
        ASSERT_TRUE(away.cameBack());
    }
    EXPECT_EQ(target.state(), expectedAfterRestore(revision));
    EXPECT_EQ(testing::storedState(targetRoot()), expectedAfterRestore(revision));
}

// A copy written at the library's path while the restore prepares, in any way, also one SQLite
// cannot tell from the store the restore read (same size and header counters): the restore is
// refused and the copy stays as it was written.
class RestoreOverACopyTest : public RestoreTest,
                             public ::testing::WithParamInterface<testing::StoreWrite> {};

TEST_P(RestoreOverACopyTest, ACopyWrittenDuringTheRestoreRefusesItsCommit) {
    const testing::TwinStores twins =
        testing::twinStores(targetRoot(), [](ContextState& state, char mark) {
            state.classes.front().title = Text("Synced " + std::string(4, mark));
        });
    testing::writeStore(targetRoot(), twins.first, testing::StoreWrite::rename);
    ContextRepository target(targetRoot());
    const std::uint64_t revision = target.state().revision;
    try {
        target.restoreBackupInBackground(backup(), revision, [&] {
            testing::writeStore(targetRoot(), twins.second, GetParam());
        });
        ADD_FAILURE() << "restored over a copy";
    } catch (const ContextRepositoryError& error) {
        EXPECT_EQ(error.kind(), Kind::libraryChangedDuringRestore);
    }
    EXPECT_EQ(readFile(targetRoot() / "Library.store"), twins.second);
    EXPECT_TRUE(entriesStartingWith(targetRoot(), ".restore-").empty());
    EXPECT_TRUE(entriesStartingWith(targetRoot() / "backups", "pre-restore-").empty());
}

INSTANTIATE_TEST_SUITE_P(EveryWay, RestoreOverACopyTest,
                         ::testing::ValuesIn(testing::kEveryStoreWrite),
                         [](const auto& info) { return testing::nameOf(info.param); });

// A restore killed midway (kill -9 between its preparation and its commit) cannot remove its
// staging library; the next opening does, but never while the restore still runs in another
// process (the app restores while the agent bridge opens the library).
TEST_F(RestoreTest, AKilledRestoresStagingIsRemovedByTheNextOpeningAndALiveOnesIsKept) {
    auto child =
        testing::ChildProcess::start(velto::testing::builtPath(VELTO_REPOSITORY_CHILD).string(),
                                     {"prepare-restore", targetRoot().string(), backup().string()});
    ASSERT_EQ(child.readLine(), "prepared");
    const std::vector<std::string> staging = entriesStartingWith(targetRoot(), ".restore-");
    ASSERT_EQ(staging.size(), 1u);

    EXPECT_EQ(ContextRepository(targetRoot()).state(), targetBefore_);
    EXPECT_EQ(entriesStartingWith(targetRoot(), ".restore-"), staging)
        << "the staging library of a running restore is kept";

    child.kill(SIGKILL);
    ASSERT_EQ(child.exitCode(), -SIGKILL);
    ASSERT_EQ(entriesStartingWith(targetRoot(), ".restore-"), staging);
    EXPECT_EQ(ContextRepository(targetRoot()).state(), targetBefore_);
    expectTargetUntouched();
}

// Staging libraries left by hand or by older restores: one without its lock is dead too; a
// link of that name is neither followed nor removed.
TEST_F(RestoreTest, AnOpeningRemovesOnlyStagingFoldersNoRestoreHolds) {
    const fs::path unlocked = targetRoot() / ".restore-unlocked";
    fs::create_directories(unlocked / "payloads");
    writeFile(unlocked / "payloads" / "staged.blob", "staged");
    const fs::path elsewhere = temp_ / "elsewhere";
    fs::create_directory(elsewhere);
    writeFile(elsewhere / "kept.txt", "kept");
    fs::create_directory_symlink(elsewhere, targetRoot() / ".restore-link");

    ContextRepository target(targetRoot());
    EXPECT_FALSE(fs::exists(unlocked));
    EXPECT_TRUE(fs::is_symlink(targetRoot() / ".restore-link"));
    EXPECT_EQ(readFile(elsewhere / "kept.txt"), "kept");
}

TEST_F(RestoreTest, AMissingBlobOfTheCurrentLibraryGivesAnIncompleteRecoveryCopy) {
    // The target is the cited library itself, with one of its blobs lost.
    fixtures::MemoryPayloads payloads;
    ContextState current = testing::citedBackupLibrary(payloads, 3);
    testing::seedLibrary(temp_ / "damaged", current, payloads);
    const PayloadReference lost = current.materialRevisions[0].original;
    fs::remove(testing::blobPath(temp_ / "damaged", lost));

    ContextRepository target(temp_ / "damaged");
    ASSERT_EQ(target.unavailablePayloads(), std::vector<PayloadReference>{lost});
    target.restoreBackup(backup());
    EXPECT_EQ(target.state(), expectedAfterRestore(3));
    EXPECT_TRUE(target.unavailablePayloads().empty());

    fs::path recovery = testing::onlyRecoveryCopy(temp_ / "damaged");
    EXPECT_FALSE(fs::exists(recovery / "manifest.json"));
    EXPECT_EQ(decodeLibraryDocument(readFile(recovery / "context.json")), current);
    nlohmann::json note = nlohmann::json::parse(readFile(recovery / "incomplete-recovery.json"));
    EXPECT_EQ(note["complete"], false);
    ASSERT_EQ(note["missingPayloads"].size(), 1u);
    EXPECT_EQ(note["missingPayloads"][0]["sha256"], lost.sha256.str());
    EXPECT_EQ(modeOf(recovery / "incomplete-recovery.json"), 0600u);
    for (const PayloadReference& reference : allPayloads(current)) {
        EXPECT_EQ(fs::exists(recovery / "payloads" / blobFileName(reference.sha256)),
                  reference != lost);
    }
    // A salvage copy is never taken for a backup.
    ContextRepository other(temp_ / "other");
    expectRepositoryError([&] { other.restoreBackup(recovery); }, Kind::invalidBackup);
}

TEST_F(RestoreTest, CancellingThePreparationIsReportedAsCancellation) {
    ContextRepository target(targetRoot());
    std::stop_source caller;
    caller.request_stop();
    EXPECT_THROW(restoreBackupInBackground(
                     target, backup(), 7, [] {}, caller.get_token()),
                 CancellationError);
    expectTargetUntouched();
}

TEST_F(RestoreTest, AJobPreparedOnAnotherThreadCommitsOnTheCallersThread) {
    ContextRepository target(targetRoot());
    RestoreJob job = RestoreJob::begin(target, backup(), 7);
    std::jthread worker([&](std::stop_token stop) { job.prepare(stop); });
    target.refresh();  // the caller goes on using its repository meanwhile
    worker.join();
    EXPECT_EQ(target.state(), targetBefore_) << "nothing is replaced before the commit";

    job.commit(target, [] {});
    EXPECT_EQ(target.state(), expectedAfterRestore(7));
    EXPECT_TRUE(entriesStartingWith(targetRoot(), ".restore-").empty());
}

// How a job can end without committing; each leaves the library as it was.
TEST_F(RestoreTest, AJobThatNeverCommitsLeavesTheLibraryUntouched) {
    struct Ending {
        const char* name;
        std::function<void(RestoreJob&, ContextRepository&)> end;
    };
    const std::vector<Ending> endings = {
        {"dropped after begin", [](RestoreJob&, ContextRepository&) {}},
        {"dropped after prepare",
         [](RestoreJob& job, ContextRepository&) { job.prepare(std::stop_token()); }},
        {"stopped after prepare",
         [](RestoreJob& job, ContextRepository& target) {
             std::stop_source stop;
             job.prepare(stop.get_token());
             stop.request_stop();
             EXPECT_THROW(job.commit(target, [] {}), CancellationError);
         }},
        {"stopped during prepare",
         [](RestoreJob& job, ContextRepository&) {
             std::stop_source stop;
             stop.request_stop();
             EXPECT_THROW(job.prepare(stop.get_token()), CancellationError);
         }},
    };
    for (const Ending& ending : endings) {
        SCOPED_TRACE(ending.name);
        ContextRepository target(targetRoot());
        {
            RestoreJob job = RestoreJob::begin(target, backup(), 7);
            EXPECT_EQ(entriesStartingWith(targetRoot(), ".restore-").size(), 1u);
            ending.end(job, target);
        }
        expectTargetUntouched();
    }
}

TEST_F(RestoreTest, AVetoLeavesTheLibraryUnchanged) {
    ContextRepository target(targetRoot());
    struct Vetoed : Error {
        Vetoed() : Error("not now") {}
    };
    EXPECT_THROW(target.restoreBackupInBackground(backup(), 7, [] { throw Vetoed(); }), Vetoed);
    expectTargetUntouched();
}

TEST_F(RestoreTest, AFolderAtABlobPathFailsTheCommitAfterTheRecoveryCopyWasKept) {
    const PayloadReference blocked = allPayloads(source_).front();
    fs::create_directory(testing::blobPath(targetRoot(), blocked));
    ContextRepository target(targetRoot());
    expectRepositoryError([&] { target.restoreBackup(backup()); }, Kind::unsafePath);
    EXPECT_EQ(testing::storedState(targetRoot()), targetBefore_);
    EXPECT_EQ(target.state(), targetBefore_);
    EXPECT_TRUE(entriesStartingWith(targetRoot(), ".restore-").empty());
    testing::onlyRecoveryCopy(targetRoot());
}

TEST_F(RestoreTest, ADanglingLinkAtABlobPathIsNeverReplaced) {
    const PayloadReference blocked = allPayloads(source_).front();
    fs::create_symlink(temp_ / "nowhere", testing::blobPath(targetRoot(), blocked));
    ContextRepository target(targetRoot());
    expectRepositoryError([&] { target.restoreBackup(backup()); }, Kind::unsafePath);
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(testing::blobPath(targetRoot(), blocked))));
    EXPECT_FALSE(fs::exists(temp_ / "nowhere"));
    EXPECT_EQ(testing::storedState(targetRoot()), targetBefore_);
}

TEST_F(RestoreTest, RestoredAudioIsInstalledAndTheNextRecoveryCopyCarriesIt) {
    // A source whose recording has its audio on this machine, backed up with the audio.
    const std::string audio = "lecture audio bytes";
    ContextState withAudio = source_;
    LectureRecording& recording = withAudio.recordings[0];
    writeFile(temp_ / "lecture.m4a", audio);
    recording.sizeBytes = audio.size();
    recording.sha256 = Sha256::hexDigest(audio);
    recording.localAudioPath = Text((temp_ / "lecture.m4a").string());
    testing::seedLibrary(temp_ / "with-audio", withAudio, payloads_);
    {
        ContextRepository source(temp_ / "with-audio");
        source.exportBackup(temp_ / "audio-backup", true);
    }

    ContextRepository target(targetRoot());
    target.restoreBackup(temp_ / "audio-backup");
    const std::string installed =
        RecordingAudioBackup::managedAudioPath(targetRoot(), recording.sha256);
    ASSERT_TRUE(target.state().recordings[0].localAudioPath);
    EXPECT_EQ(target.state().recordings[0].localAudioPath->str(), installed);
    EXPECT_EQ(readFile(installed), audio);
    EXPECT_EQ(modeOf(targetRoot() / "recording-audio"), 0700u);

    // Restoring again keeps that managed audio in the recovery copy of what it replaces.
    fs::remove_all(targetRoot() / "backups");
    target.restoreBackup(backup());
    EXPECT_FALSE(target.state().recordings[0].localAudioPath);
    fs::path recovery = testing::onlyRecoveryCopy(targetRoot());
    ContextBackupManifest manifest =
        decodeJson<ContextBackupManifest>(readFile(recovery / "manifest.json"));
    EXPECT_EQ(manifest.version, 2);
    EXPECT_EQ(manifest.includedAudioRecordingIDs, std::vector<Uuid>{recording.id});
    EXPECT_EQ(readFile(recovery / "audio" / audioFileName(recording.sha256)), audio);
}

}  // namespace restore_test
}  // namespace velto
