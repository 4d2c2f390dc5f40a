/*
 * Exports a seeded library to a folder on disk and checks the documents, payloads, modes and
 * manifest of the backup, and that failed or cancelled exports leave nothing behind. The fixture
 * builds a state and its payloads in memory and writes them to a temporary library, which most
 * tests open as a ContextRepository. Exports run through several entry points: on the repository,
 * as a free function, in the background, as a job that outlives the repository, and through
 * exportUnlocked with a payload source of the test's own. Leftovers are looked for next to the
 * destination by the .velto-backup- prefix.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <thread>

#include "core/BackgroundFileWork.h"
#include "core/BackupExport.h"
#include "core/BackupFormat.h"
#include "core/LectureAudioBackup.h"
#include "tests/support/BackupTesting.h"

namespace velto {
namespace backup_export_test {

namespace fs = std::filesystem;
using Kind = ContextRepositoryError::Kind;
using testing::entriesStartingWith;
using testing::expectRepositoryError;
using testing::modeOf;
using testing::readFile;

class BackupExportTest : public ::testing::Test {
  protected:
    // The order matters: the cache payload must be in payloads_, and the recording must point at
    // the cache, before seedLibrary writes the library. After that stored_ equals what is on disk,
    // which the first test compares once its export is done.
    void SetUp() override {
        stored_ = testing::citedBackupLibrary(payloads_);
        // An unpinned transcript of the same recording: a user backup leaves it out.
        TranscriptRevision cache = stored_.transcriptRevisions[0];
        cache.id = fixtures::uuid(42);
        cache.content = payloads_.put(R"({"cues":["cache"]})", kTranscriptMediaType);
        stored_.transcriptRevisions.push_back(cache);
        // With the cache as the current transcript, an export that drops the revision must also
        // clear this id, or the backup would refer to a revision it does not hold.
        stored_.recordings[0].currentTranscriptRevisionID = cache.id;
        testing::seedLibrary(root(), stored_, payloads_);
    }

    fs::path root() const { return temp_ / "library"; }
    // SetUp does not create the parent "backups", so a test either leaves that to the export or
    // makes the folder first.
    fs::path destination() const { return temp_ / "backups" / "Monday"; }

    ContextBackupManifest manifestAt(const fs::path& backup) const {
        return decodeJson<ContextBackupManifest>(readFile(backup / "manifest.json"));
    }

    // symlink_status does not follow links, so the target entry itself is judged. A file or folder
    // there fails the check, while a link is let through. The second check looks in the parent for
    // a working entry that an abandoned export left behind.
    void expectNothingCreatedBeside(const fs::path& target) {
        EXPECT_FALSE(fs::exists(fs::symlink_status(target)) &&
                     !fs::is_symlink(fs::symlink_status(target)));
        EXPECT_TRUE(entriesStartingWith(target.parent_path(), ".velto-backup-").empty());
    }

    testing::TempDirectory temp_;
    fixtures::MemoryPayloads payloads_;
    ContextState stored_;
};

TEST_F(BackupExportTest, UserBackupHoldsTheVerifiedDocumentAndEveryPayloadPrivately) {
    ContextRepository repository(root());
    repository.exportBackup(destination(), false);

    const fs::path backup = destination();
    // The raw bytes are kept beside the decoded state because the manifest's byte count and digest
    // are those of context.json exactly as written.
    const std::string contextBytes = readFile(backup / "context.json");
    ContextState exported = decodeLibraryDocument(contextBytes);
    ContextBackupManifest manifest = manifestAt(backup);

    EXPECT_EQ(manifest.version, 1);
    EXPECT_EQ(manifest.stateByteCount, contextBytes.size());
    EXPECT_EQ(manifest.stateSHA256.str(), Sha256::hexDigest(contextBytes));
    // The expected list comes from the exported state, not from stored_, so the payload of the
    // dropped cache must not be in it.
    EXPECT_EQ(manifest.payloads, allPayloads(exported));
    EXPECT_EQ(manifest.exclusions, backupExclusions(false, true));
    EXPECT_EQ(manifest.omittedAudio, std::vector<Text>{stored_.recordings[0].filename});
    // Version 1 has no list at all, not an empty one: RecordingAudioBackup::selections refuses a
    // version 1 manifest that carries an empty list.
    EXPECT_FALSE(manifest.includedAudioRecordingIDs);
    // The unpinned cache is left out and listed; the cited transcript stays.
    ASSERT_TRUE(manifest.omittedTranscriptCaches);
    EXPECT_EQ(*manifest.omittedTranscriptCaches,
              (std::vector<TranscriptCacheOmission>{{stored_.recordings[0].id, fixtures::uuid(42),
                                                     Sha256::hexDigest(R"({"cues":["cache"]})")}}));
    ASSERT_EQ(exported.transcriptRevisions.size(), 1u);
    // The current id pointed at the dropped cache, so it is cleared and the status changes with
    // it.
    EXPECT_FALSE(exported.recordings[0].currentTranscriptRevisionID);
    EXPECT_EQ(exported.recordings[0].status.transcriptAvailable.str(), "not_cached");
    EXPECT_TRUE(exported.grants.empty());
    // Leaving out grants and caches does not count as a change to the library, so the revision
    // stays the same.
    EXPECT_EQ(exported.revision, stored_.revision);
    EXPECT_FALSE(fs::exists(backup / "audio"));

    // Private: the folders 0700, every file 0600.
    EXPECT_EQ(modeOf(backup), 0700u);
    EXPECT_EQ(modeOf(backup / "payloads"), 0700u);
    EXPECT_EQ(modeOf(backup / "context.json"), 0600u);
    EXPECT_EQ(modeOf(backup / "manifest.json"), 0600u);
    for (const PayloadReference& reference : manifest.payloads) {
        fs::path blob = backup / "payloads" / blobFileName(reference.sha256);
        // The digest is computed from the copied file, which ties its content to the reference
        // that gave it its name.
        EXPECT_EQ(Sha256::hexDigest(readFile(blob)), reference.sha256.str());
        EXPECT_EQ(modeOf(blob), 0600u);
    }
    EXPECT_TRUE(entriesStartingWith(temp_ / "backups", ".velto-backup-").empty());

    // The library itself keeps its grants and its cache.
    ContextState after = testing::storedState(root());
    // The whole state is compared, so the trimming must have happened on a copy and not been
    // written back.
    EXPECT_EQ(after, stored_);
}

TEST_F(BackupExportTest, LinkedAudioMakesAVersionTwoBackup) {
    const std::string audio = "fake lecture audio";
    ContextState withAudio = stored_;
    LectureRecording& recording = withAudio.recordings[0];
    fs::path audioPath = temp_ / "lecture.m4a";
    testing::writeFile(audioPath, audio);
    // Size and digest must describe the file just written, because a linked export fails on audio
    // that does not verify.
    recording.sizeBytes = audio.size();
    recording.sha256 = Sha256::hexDigest(audio);
    recording.localAudioPath = Text(audioPath.string());
    // Seeds the same root again, so the repository opened below sees the recording with its audio
    // path.
    testing::seedLibrary(root(), withAudio, payloads_);

    ContextRepository repository(root());
    repository.exportBackup(destination(), true);
    ContextBackupManifest manifest = manifestAt(destination());
    EXPECT_EQ(manifest.version, 2);
    EXPECT_EQ(manifest.includedAudioRecordingIDs, std::vector<Uuid>{recording.id});
    EXPECT_TRUE(manifest.omittedAudio.empty());
    EXPECT_EQ(manifest.exclusions, backupExclusions(true, true));
    EXPECT_EQ(readFile(destination() / "audio" / audioFileName(recording.sha256)), audio);
    ContextState exported = decodeLibraryDocument(readFile(destination() / "context.json"));
    // The path has a meaning on this machine only, and RecordingAudioBackup::selections refuses
    // recordings that still carry one.
    EXPECT_FALSE(exported.recordings[0].localAudioPath);

    // Without the flag the same library gives version 1 and names the recording as omitted.
    exportBackup(repository, temp_ / "without-audio", false);
    ContextBackupManifest without = manifestAt(temp_ / "without-audio");
    EXPECT_EQ(without.version, 1);
    EXPECT_EQ(without.omittedAudio, std::vector<Text>{recording.filename});
    EXPECT_FALSE(fs::exists(temp_ / "without-audio" / "audio"));
}

TEST_F(BackupExportTest, AnythingAtTheDestinationIsRefusedBeforeAnythingIsCreated) {
    ContextRepository repository(root());
    fs::create_directories(temp_ / "backups");
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
    };
    const Case cases[] = {
        {"empty folder", [](const fs::path& p) { fs::create_directory(p); }},
        {"file", [](const fs::path& p) { testing::writeFile(p, "x"); }},
        {"link to a folder",
         [this](const fs::path& p) {
             fs::create_directory(temp_ / "target");
             fs::create_directory_symlink(temp_ / "target", p);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // remove_all deletes a link itself and not the folder it leads to, which is why the target
        // is removed separately at the end of the round. On the first round there is nothing to
        // remove, and that is no error.
        fs::remove_all(destination());
        c.make(destination());
        try {
            exportBackup(repository, destination(), false);
            ADD_FAILURE() << "exported onto an existing destination";
        } catch (const ContextRepositoryError& error) {
            EXPECT_EQ(error.kind(), Kind::destinationExists);
            EXPECT_STREQ(error.what(), "Choose a new, empty backup destination.");
        }
        // The one entry is what the case itself made; a working folder left by the export would
        // make it two.
        EXPECT_EQ(std::distance(fs::directory_iterator(temp_ / "backups"), {}), 1);
        fs::remove_all(temp_ / "target");
    }
}

TEST_F(BackupExportTest, ADanglingLinkAtTheDestinationIsNeverReplaced) {
    ContextRepository repository(root());
    fs::create_directories(temp_ / "backups");
    fs::create_symlink(temp_ / "nowhere", destination());
    // A link to nothing gives FileExistsError, not the destinationExists kind of the test above.
    // The checks after it show that the link is still there, was not written through, and has no
    // working folder beside it.
    EXPECT_THROW(exportBackup(repository, destination(), false), FileExistsError);
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(destination())));
    EXPECT_FALSE(fs::exists(temp_ / "nowhere"));
    EXPECT_TRUE(entriesStartingWith(temp_ / "backups", ".velto-backup-").empty());
}

TEST_F(BackupExportTest, MissingParentsAreCreatedPrivatelyButALinkedParentIsRefused) {
    ContextRepository repository(root());
    fs::path deep = temp_ / "a" / "b" / "backup";
    exportBackup(repository, deep, false);
    // Parents that the export creates on the way are as private as the backup folder itself.
    EXPECT_EQ(modeOf(temp_ / "a"), 0700u);
    EXPECT_EQ(modeOf(temp_ / "a" / "b"), 0700u);
    EXPECT_TRUE(fs::exists(deep / "manifest.json"));

    fs::create_directory(temp_ / "real");
    fs::create_directory_symlink(temp_ / "real", temp_ / "linked");
    // The link leads to an ordinary, empty folder, so the refusal is about the link. That folder
    // staying empty shows that nothing was written through it first.
    expectRepositoryError([&] { exportBackup(repository, temp_ / "linked" / "backup", false); },
                          Kind::unsafePath);
    EXPECT_TRUE(fs::is_empty(temp_ / "real"));

    expectRepositoryError([&] { exportBackup(repository, "relative/backup", false); },
                          Kind::unsafePath);
}

TEST_F(BackupExportTest, AMissingBlobFailsTheExportAndLeavesNothing) {
    ContextRepository repository(root());
    // The blob goes after the repository was opened, so the export itself has to notice. An absent
    // blob gives FileNotFoundError, unlike the damaged ones in the next test, which give a
    // ContextRepositoryError.
    fs::remove(testing::blobPath(root(), stored_.materialRevisions[0].original));
    EXPECT_THROW(exportBackup(repository, destination(), false), FileNotFoundError);
    expectNothingCreatedBeside(destination());
}

// The blobs are copied straight from the library and verified in the backup; a blob that does
// not verify or cannot be read fails the export as the library's verified read would, and
// leaves nothing.
TEST_F(BackupExportTest, ABlobThatDoesNotVerifyFailsTheExportAndLeavesNothing) {
    const PayloadReference damaged = stored_.materialRevisions[0].original;
    const fs::path blob = testing::blobPath(root(), damaged);
    const std::string bytes = readFile(blob);
    struct Case {
        const char* name;
        std::function<void()> damage;
        Kind kind;
    };
    // Wrong content in a plain file gives invalidPayload. An entry that is not a plain, readable
    // file gives unsafePath, even when it is a link to the right bytes.
    const Case cases[] = {
        {"one byte changed", [&] { testing::corruptInPlace(blob); }, Kind::invalidPayload},
        {"one byte longer", [&] { testing::writeFile(blob, bytes + "x"); }, Kind::invalidPayload},
        {"one byte shorter", [&] { testing::writeFile(blob, bytes.substr(1)); },
         Kind::invalidPayload},
        {"a link to the right bytes",
         [&] {
             testing::writeFile(temp_ / "elsewhere.blob", bytes);
             fs::remove(blob);
             fs::create_symlink(temp_ / "elsewhere.blob", blob);
         },
         Kind::unsafePath},
        {"a folder",
         [&] {
             fs::remove(blob);
             fs::create_directory(blob);
         },
         Kind::unsafePath},
        {"an entry that cannot be opened",
         [&] {
             fs::remove(blob);
             testing::placeUnopenableEntry(blob);
         },
         Kind::unsafePath},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Undoes the damage of the round before, whether it left a file, a link or a folder. If
        // the link stayed, writeFile would write through it instead of making a plain blob again.
        fs::remove_all(blob);
        fs::remove(temp_ / "elsewhere.blob");
        testing::writeFile(blob, bytes);
        c.damage();
        ContextRepository repository(root());
        expectRepositoryError([&] { repository.exportBackup(destination(), false); }, c.kind);
        // The destination is the same in each round, so a leftover would also get in the way of
        // the next one.
        expectNothingCreatedBeside(destination());
    }
}

TEST_F(BackupExportTest, CancellingTheWaitingCallerMidCopyLeavesNothing) {
    ContextRepository repository(root());
    ContextState state = repository.state();
    std::stop_source caller;
    // The caller is cancelled while the export reads its payloads: the job must stop at its
    // next checkpoint, however far it got.
    std::atomic<int> reads{0};
    // exportUnlocked takes its payload source as an argument, so the test can cancel from inside
    // the running job. The third read asks for the stop and still returns its bytes; the job ends
    // at a later checkpoint.
    PayloadSource payload = [&](const PayloadReference& reference) {
        if (++reads == 3) caller.request_stop();
        return repository.readPayload(reference);
    };
    EXPECT_THROW(backgroundIO(
                     [&] {
                         exportUnlocked(payload, state, destination(), false,
                                        RecordingAudioBackup::Scope::omit());
                     },
                     caller.get_token()),
                 CancellationError);
    // At least three and not exactly three, since reads may go on until the job reaches a
    // checkpoint.
    EXPECT_GE(reads.load(), 3);
    expectNothingCreatedBeside(destination());
}

TEST_F(BackupExportTest, AJobWritesItsBackupAfterTheRepositoryObjectIsGone) {
    // Declared outside the block so that it outlives the repository, which is destroyed at the
    // closing brace. The job has to hold what it needs by then.
    std::optional<BackupExportJob> job;
    {
        ContextRepository repository(root());
        // The second begin names the library's own folder, which exists, and it is refused without
        // run being called.
        job.emplace(BackupExportJob::begin(repository, destination(), false));
        // The destination is checked on the caller's thread, before any file work.
        expectRepositoryError([&] { BackupExportJob::begin(repository, temp_ / "library", false); },
                              Kind::destinationExists);
    }
    // The jthread passes its own stop token to the lambda. The join makes sure the backup is
    // finished before it is read.
    std::jthread worker([&](std::stop_token stop) { job->run(stop); });
    worker.join();
    ContextState exported = decodeLibraryDocument(readFile(destination() / "context.json"));
    EXPECT_EQ(exported.materials, stored_.materials);
    EXPECT_TRUE(entriesStartingWith(destination().parent_path(), ".velto-backup-").empty());
}

TEST_F(BackupExportTest, ABackgroundExportOfACancelledCallerStopsWithCancellation) {
    ContextRepository repository(root());
    std::stop_source caller;
    caller.request_stop();
    EXPECT_THROW(exportBackupInBackground(repository, destination(), false, caller.get_token()),
                 CancellationError);
    expectNothingCreatedBeside(destination());

    // Uses the same destination as the cancelled call, so success also shows that the first
    // attempt left nothing in the way. No stop is ever requested on this token.
    repository.exportBackupInBackground(destination(), false, std::stop_source().get_token());
    EXPECT_TRUE(fs::exists(destination() / "manifest.json"));
}

TEST(BackupExportLimitTest, PayloadsMayTotalExactlyOneGibibyte) {
    // Declared sizes only: the limit is checked before each payload is read, so a source that
    // hands out a few bytes for each is enough to reach it.
    auto libraryOf = [](int largePayloads) {
        ContextState state;
        state.classes.push_back(fixtures::enrollment(fixtures::uuid(1)));
        for (int i = 0; i < largePayloads; ++i) {
            // Each material takes two ids of its own: i = 0 gives uuid(100) and uuid(101), i = 1
            // gives uuid(102) and uuid(103).
            auto m =
                fixtures::material(fixtures::uuid(1), fixtures::uuid(100 + 2 * i),
                                   fixtures::uuid(101 + 2 * i), "Handout " + std::to_string(i));
            // Hashing the number i gives each payload its own digest, so none are shared.
            // 134,217,728 bytes is 128 MiB: eight make exactly 1,073,741,824 bytes, and nine make
            // 1,207,959,552, which is over the limit.
            m.revision.original = PayloadReference{Sha256::hexDigest(std::to_string(i)),
                                                   134'217'728, "application/pdf"};
            // Without a text payload, a material adds just its original to the total.
            m.revision.text.reset();
            state.materials.push_back(m.material);
            state.materialRevisions.push_back(m.revision);
        }
        return state;
    };
    // Returns one byte for whatever is asked, which matches neither the declared size nor the
    // digest. The first export still succeeds, so exportUnlocked leaves that check to the source
    // it is given.
    PayloadSource unverified = [](const PayloadReference&) { return std::string("x"); };
    testing::TempDirectory temp;

    exportUnlocked(unverified, libraryOf(8), temp / "exactly", false,
                   RecordingAudioBackup::Scope::omit());
    EXPECT_TRUE(fs::exists(temp / "exactly" / "manifest.json"));

    expectRepositoryError(
        [&] {
            exportUnlocked(unverified, libraryOf(9), temp / "over", false,
                           RecordingAudioBackup::Scope::omit());
        },
        Kind::invalidBackup);
    EXPECT_FALSE(fs::exists(temp / "over"));
    EXPECT_TRUE(entriesStartingWith(temp.path(), ".velto-backup-").empty());
}

}  // namespace backup_export_test
}  // namespace velto
