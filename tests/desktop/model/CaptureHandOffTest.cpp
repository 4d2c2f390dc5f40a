// The capture coordinator in the workspace model: created once, finished recordings filed into
// the library (matched to a recording the feed brought in, the class conflict noticed, a
// failed filing kept and filed by a later poll), and quitting while a recording runs.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Velto_Desktop/model/CaptureHandOff.h"
#include "Velto_Desktop/model/LibraryTransfers.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "capture/CaptureError.h"
#include "capture/TakeJournal.h"
#include "capture/TakeRecovery.h"
#include "core/ContextRepository.h"
#include "platform/Sha256.h"
#include "tests/support/AudioFixtures.h"
#include "tests/support/DesktopTesting.h"
#include "tests/support/FakeCapture.h"
#include "tests/support/FileTesting.h"
#include "tests/support/ModelFixtures.h"
#include "tests/support/RandomBytes.h"
#include "tests/support/ScopedEnvironment.h"

namespace velto {
namespace capture_hand_off_test {

namespace fs = std::filesystem;
using testing::FakeCapture;
using testing::FakeHost;
using testing::pumpUntil;
using testing::TemporaryLibrary;

// Each test drives a real WorkspaceModel over a temporary library, with a fake capture and a fake
// host in place of the recorder and the desktop. The usual path is startRecording, which writes
// the audio file, then stopRecording, which lets the fake finish so that the hand-off files the
// result, then stored, which reads the library back from disk. Refusals are provoked by turning
// the library's lock file into a directory. The quit tests also look at the state of the
// coordinator, a running backup and the replies the host received. The audio must be in place
// before the stop, because size and digest are compared with that file.
const Uuid kClassA = fixtures::uuid(1);
const Uuid kClassB = fixtures::uuid(2);
// Compared word for word with the model's notice, so a change to the message in the model has to
// be made here as well.
const std::string kConflictNotice =
    "Recording finalized and local audio facts retained. Its existing class association differs "
    "from the capture session; review the lecture association before changing it.";

class CaptureHandOffTest : public ::testing::Test {
  protected:
    // Members are built in this order and destroyed in reverse. The time zone is fixed before
    // anything can read it, fake_ needs library_ for its folder, and model_ comes last so that it
    // goes away while the host and the fake it uses still exist.
    testing::ScopedEnvironment zone_{"TZ", "America/Los_Angeles"};
    TemporaryLibrary library_;
    FakeCapture fake_{library_.folder() / "capture"};
    FakeHost host_;
    std::unique_ptr<WorkspaceModel> model_;

    void SetUp() override {
        // Both classes are stored before the model starts, so it finds them when it first loads
        // the library.
        library_.update([](ContextState& state) {
            state.classes.push_back(fixtures::enrollment(kClassA, std::nullopt, "CS 101"));
            state.classes.push_back(fixtures::enrollment(kClassB, std::nullopt, "BIO 210"));
        });
        // The course code here is the "CS 101" that startRecording passes on. BIO 210 is left out
        // of this list and exists just as a class in the library.
        fake_.writeClassList(R"([{"name":"Data Structures","course_code":"CS 101",)"
                             R"("drive_folder_id":"1AbC-_x"}])");
        model_ = library_.startModel(host_);
        // The factory has to be in place before initializeCapture, which is the call that makes
        // the coordinator. The assertion stops a test here rather than letting capture()
        // dereference a null pointer.
        model_->captureHandOff().setFactory(fake_.factory());
        model_->captureHandOff().initializeCapture();
        ASSERT_TRUE(model_->captureHandOff().coordinator());
    }

    CaptureCoordinator& capture() { return *model_->captureHandOff().coordinator(); }
    fs::path recordings() const { return library_.root() / "Recordings"; }

    // Starts a recording for the class, kept in the library's Recordings folder; without a
    // class, a synced recording that names none. Returns the audio file being written.
    fs::path startRecording(std::optional<Uuid> classID) {
        // The start completes through a callback, so the helper runs the event loop until it
        // arrives. A failure leaves started false, the wait then runs out, and the coordinator's
        // status message is printed as the reason.
        bool started = false;
        auto done = [&](std::exception_ptr failure) { started = !failure; };
        if (classID) {
            capture().startLocal(*classID, "CS 101", recordings(), done);
        } else {
            capture().start("CS 101", std::nullopt, std::nullopt, done);
        }
        EXPECT_TRUE(pumpUntil([&] { return started; })) << capture().statusMessage().value_or("");
        EXPECT_EQ(capture().state(), CaptureState::recording);
        // With no recorder made, back() on the empty list would be undefined behaviour, so an
        // empty path is returned after the expectations above have reported the trouble.
        if (fake_.made.empty()) return {};
        // Audio of its own, so no two recordings of a test share an identity.
        const fs::path audio = fake_.made.back()->url();
        // The session id makes the bytes differ from one recording to the next, and with them the
        // SHA-256 by which a feed recording is matched.
        testing::writeFile(audio, "encoded audio of " + capture().activeSession()->id.string());
        return audio;
    }

    // An ASSERT in a helper leaves the helper and not the calling test, so the test goes on with
    // its own checks after a failure here.
    void stopRecording() {
        capture().stop();
        ASSERT_TRUE(fake_.finishRecording());
    }

    // A recording the lecture feed brought in earlier, under its own id, of the same audio.
    fixtures::RecordingWithTranscript storeFeedRecording(std::optional<Uuid> classID,
                                                         const fs::path& audio, std::uint64_t n) {
        // Uses up two ids, n and n + 1, so a caller that stores several must raise n by at least 2
        // each time.
        auto imported = fixtures::recording(classID, fixtures::uuid(n), fixtures::uuid(n + 1));
        imported.recording.filename = Text(audio.filename().string());
        // Size and digest come from the file as it stands now. Call this after startRecording has
        // written the audio and before the stop, or the two recordings will not describe the same
        // bytes.
        imported.recording.sizeBytes = fs::file_size(audio);
        imported.recording.sha256 = Sha256::hexDigest(testing::readFile(audio));
        // A value other than "yes", so that a test can see the filing change it.
        imported.recording.status.finalizedLocally = "not_cached";
        library_.repository().storePayload(
            R"({"cues":[]})", std::string(imported.transcript.content.mediaType.str()));
        library_.update([&](ContextState& state) {
            state.recordings.push_back(imported.recording);
            state.transcriptRevisions.push_back(imported.transcript);
        });
        return imported;
    }

    // Goes to the library on disk and not to the model's copy. The state is returned by value, so
    // a result kept in a variable does not change when stored() is called again.
    ContextState stored() {
        library_.repository().refresh();
        return library_.repository().state();
    }
};

TEST_F(CaptureHandOffTest, AFinishedCaptureBecomesALectureRecordingOfItsClass) {
    const fs::path audio = startRecording(kClassA);
    EXPECT_TRUE(model_->captureHandOff().isRecording());
    EXPECT_TRUE(model_->captureHandOff().inProgress());
    EXPECT_EQ(audio.parent_path(), recordings() / kClassA.string());
    // Taken while the session is still active, since the filed recording is expected to carry this
    // same id.
    const Uuid sessionID = capture().activeSession()->id;
    stopRecording();
    EXPECT_FALSE(model_->captureHandOff().isRecording());

    // The whole record is compared, not chosen fields. The id and class come from the session,
    // size and digest from the file, the time from the fake's fixed clock and the zone from zone_.
    LectureRecording expected;
    expected.id = sessionID;
    expected.classID = kClassA;
    expected.filename = Text(audio.filename().string());
    expected.sizeBytes = fs::file_size(audio);
    expected.sha256 = Sha256::hexDigest(testing::readFile(audio));
    expected.capturedAt = FakeCapture::kNow;
    expected.timeZoneID = "America/Los_Angeles";
    expected.status = {"yes",     "unknown", "unknown", "unknown",
                       "unknown", "unknown", "unknown", std::nullopt};
    expected.localAudioPath = Text(audio.string());
    EXPECT_EQ(stored().recordings, std::vector<LectureRecording>{expected});
    // No poll or refresh is asked for in this test, so equality shows that filing brought the
    // model up to date by itself.
    EXPECT_EQ(model_->state().recordings, stored().recordings) << "the model refreshed";
    EXPECT_EQ(model_->errorMessage(), std::nullopt);
    EXPECT_EQ(model_->notice(), std::nullopt);
}

// The match is made on the audio, as the ids differ: the feed's recording has fixtures::uuid(40),
// the capture its session id. The expected record starts as a copy of the imported one, and just
// four facts are replaced: time, zone, local path and the finalized status.
TEST_F(CaptureHandOffTest, AudioTheFeedImportedUnderAnotherIdIsUpdatedAndKeepsItsTranscript) {
    const fs::path audio = startRecording(kClassA);
    auto imported = storeFeedRecording(kClassA, audio, 40);
    stopRecording();

    LectureRecording expected = imported.recording;
    expected.capturedAt = FakeCapture::kNow;
    expected.timeZoneID = "America/Los_Angeles";
    expected.localAudioPath = Text(audio.string());
    expected.status.finalizedLocally = "yes";
    ContextState library = stored();
    EXPECT_EQ(library.recordings, std::vector<LectureRecording>{expected})
        << "one recording, its id, transcript and other facts kept";
    EXPECT_EQ(library.transcriptRevisions, std::vector<TranscriptRevision>{imported.transcript});

    // The same capture announced again files nothing new.
    const std::uint64_t revision = library.revision;
    // The signal is raised by hand to repeat the announcement. The filing runs again and finds the
    // recording already there, which is why the revision rises by one while the recordings stay
    // equal.
    emit capture().lastFinalizedChanged();
    EXPECT_EQ(stored().recordings, std::vector<LectureRecording>{expected});
    EXPECT_EQ(stored().revision, revision + 1) << "one more update, changing nothing";
}

TEST_F(CaptureHandOffTest, AStoredClassIsNeverOverwrittenAndADifferentOneIsNoticed) {
    struct Case {
        std::optional<Uuid> storedClass;
        std::optional<Uuid> captureClass;
        std::optional<Uuid> resultingClass;
        bool notices;
    };
    // In the first row the library says B and the capture says A, so B stays and the notice
    // appears. In the second the library has no class, so A is filled in silently. In the third
    // the capture names no class, which is not a conflict, so B stays without a notice.
    const std::vector<Case> cases{
        {kClassB, kClassA, kClassB, true},
        {std::nullopt, kClassA, kClassA, false},
        {kClassB, std::nullopt, kClassB, false},
        {kClassB, kClassB, kClassB, false},
        {std::nullopt, std::nullopt, std::nullopt, false},
    };
    // Five cases in steps of 2 use the ids 100 to 109, clear of the class ids 1 and 2.
    std::uint64_t n = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "stored " << (c.storedClass ? "class" : "none") << ", captured "
                     << (c.captureClass ? "class" : "none") << ", case " << n);
        // The first case leaves a notice behind. Without this reset the second case, which expects
        // none, would see it.
        model_->setNotice(std::nullopt);
        const fs::path audio = startRecording(c.captureClass);
        const Uuid id = storeFeedRecording(c.storedClass, audio, n).recording.id;
        stopRecording();

        ContextState library = stored();
        // The library keeps the recordings of earlier cases, so this one is looked up by the
        // feed's id. Finding it there also shows that the merge kept that id and did not take the
        // session's.
        auto filed = std::find_if(library.recordings.begin(), library.recordings.end(),
                                  [&](const LectureRecording& r) { return r.id == id; });
        ASSERT_NE(filed, library.recordings.end());
        EXPECT_EQ(filed->classID, c.resultingClass);
        EXPECT_EQ(filed->status.finalizedLocally, "yes");
        EXPECT_EQ(model_->notice(), c.notices ? std::optional(kConflictNotice) : std::nullopt);
        EXPECT_EQ(model_->errorMessage(), std::nullopt);
        // A synced recording is named after the minute: the next one would take this name.
        fs::remove(audio);
        fs::remove(audio.string() + ".ready.json");
        n += 2;
    }
    // Five cases leave five recordings. A capture filed beside its feed twin would make a sixth.
    EXPECT_EQ(stored().recordings.size(), cases.size()) << "each merged, none added";
}

TEST_F(CaptureHandOffTest, InitializingAgainKeepsTheOneCoordinatorAndFilesEachCaptureOnce) {
    CaptureCoordinator* first = model_->captureHandOff().coordinator();
    // Attached after SetUp has initialized capture, so it records just what the repeated calls and
    // the later recording announce.
    testing::FieldRecorder fields(*model_);
    model_->captureHandOff().initializeCapture();
    model_->captureHandOff().initializeCapture();
    EXPECT_EQ(model_->captureHandOff().coordinator(), first);
    EXPECT_EQ(fake_.coordinatorsMade, 1);
    EXPECT_TRUE(fields.fields.empty()) << "nothing announced, no refresh";

    const std::uint64_t revision = stored().revision;
    startRecording(kClassA);
    EXPECT_EQ(fields.count(WorkspaceModel::Field::captureIsRecording), 1);
    stopRecording();
    // One announcement for the start and one for the stop, so the running total is 2.
    EXPECT_EQ(fields.count(WorkspaceModel::Field::captureIsRecording), 2);
    // A second subscription would have run a second update and raised the revision by 2, even if
    // the recording itself had been merged.
    EXPECT_EQ(stored().revision, revision + 1) << "one subscription filed it, once";
    EXPECT_EQ(stored().recordings.size(), 1u);
}

// Does not use the fixture, because its SetUp would already have created a coordinator with a
// working factory. The factory here reads the flag by reference, so clearing it turns the same
// factory from failing to working.
TEST(CaptureCreationTest, AFailedCreationIsShownAndTheNextCallTriesAgain) {
    testing::TemporaryLibrary library;
    FakeCapture fake(library.folder() / "capture");
    FakeHost host;
    auto model = library.startModel(host);
    bool fails = true;
    model->captureHandOff().setFactory([&]() -> std::shared_ptr<CaptureCoordinator> {
        if (fails) throw CaptureError::invalidConfiguration();
        return fake.make();
    });
    model->captureHandOff().initializeCapture();
    EXPECT_EQ(model->captureHandOff().coordinator(), nullptr);
    EXPECT_EQ(model->errorMessage(), "Capture requires local staging, catalog and lease paths.");

    // Cleared so that the last check speaks for the second call alone.
    model->setErrorMessage(std::nullopt);
    fails = false;
    model->captureHandOff().initializeCapture();
    EXPECT_EQ(model->captureHandOff().coordinator(), fake.coordinator.get());
    EXPECT_EQ(model->errorMessage(), std::nullopt);
}

TEST_F(CaptureHandOffTest, ACaptureThatCouldNotBeFiledIsShownOnceAndFiledByTheNextPoll) {
    const fs::path audio = startRecording(kClassA);
    // The library cannot be written while its lock file is not a regular file.
    const fs::path lock = library_.root() / "transaction.lock";
    fs::remove(lock);
    fs::create_directory(lock);
    // Opening a repository on the blocked library yields the exact refusal text, which the model
    // is then expected to show. An empty text would mean the library was not blocked and the rest
    // would prove nothing, hence the assertion.
    std::string refusal;
    try {
        ContextRepository(library_.root());
    } catch (const std::exception& error) {
        refusal = error.what();
    }
    ASSERT_FALSE(refusal.empty());
    stopRecording();
    EXPECT_EQ(model_->errorMessage(), refusal);
    // The capture waits in the hand-off's memory of unfiled captures. The stop itself succeeded,
    // and just the write to the library was refused.
    EXPECT_EQ(model_->captureHandOff().unfiledCount(), 1u);
    EXPECT_TRUE(fs::exists(audio)) << "the audio and its marker stay where they were written";
    EXPECT_TRUE(fs::exists(audio.string() + ".ready.json"));

    // A poll while the library still cannot be read files nothing and says so only as a
    // refresh failure.
    model_->setErrorMessage(std::nullopt);
    testing::pollAndWait(*model_);
    EXPECT_EQ(model_->captureHandOff().unfiledCount(), 1u);
    // The failed refresh may have set a message again. It is cleared so that the check after the
    // next poll sees that poll's message alone.
    model_->setErrorMessage(std::nullopt);

    // The directory is empty, so remove can take it away, and the library can be written again.
    fs::remove(lock);
    testing::pollAndWait(*model_);
    EXPECT_EQ(model_->errorMessage(), std::nullopt) << "no second alert";
    EXPECT_EQ(model_->captureHandOff().unfiledCount(), 0u);
    ASSERT_EQ(stored().recordings.size(), 1u);
    EXPECT_EQ(stored().recordings[0].localAudioPath, Text(audio.string()));
    EXPECT_EQ(model_->state().recordings, stored().recordings);

    testing::pollAndWait(*model_);
    EXPECT_EQ(stored().recordings.size(), 1u) << "filed once";
}

// A capture kept for the poll may change before the library can take it (its file replaced by
// another take, as a sync or a copy back does): it is filed as its file then is, through the
// take recovery, never with the identity it had when it was kept.
TEST_F(CaptureHandOffTest, ACaptureWhoseAudioChangedWhileItWaitedIsFiledAsItsFileNowIs) {
    // The hand-off gets the same lease path the fake's coordinator is configured with. The journal
    // read at the end of the test is opened on that path too.
    model_->captureHandOff().setLeaseURL(fake_.configuration.leaseURL);
    const fs::path audio = startRecording(kClassA);
    const Uuid sessionID = capture().activeSession()->id;
    // Replaces the text that startRecording wrote with M4A audio before the stop, so the capture
    // is kept with the identity of this file.
    fs::remove(audio);
    testing::writeSineM4a(audio, 2.0);
    const fs::path lock = library_.root() / "transaction.lock";
    fs::remove(lock);
    fs::create_directory(lock);
    stopRecording();
    ASSERT_EQ(model_->captureHandOff().unfiledCount(), 1u);
    const std::string keptDigest = testing::sha256OfFile(audio);

    // The second take is written with other arguments, so its digest differs from keptDigest. This
    // happens before the lock is released, while the capture is still waiting.
    fs::remove(audio);
    testing::writeSineM4a(audio, 3.0, 16'000, 1, 660);
    fs::remove(lock);
    model_->setErrorMessage(std::nullopt);
    testing::pollAndWait(*model_);
    EXPECT_EQ(model_->captureHandOff().unfiledCount(), 0u);
    // The loop also passes when nothing has been filed yet. After this poll the capture no longer
    // waits in the hand-off, but its recording need not be in the library until the next one.
    for (const LectureRecording& recording : stored().recordings)
        EXPECT_NE(recording.sha256, Text(keptDigest)) << "never filed as it was kept";

    testing::pollAndWait(*model_);
    ASSERT_EQ(stored().recordings.size(), 1u) << model_->errorMessage().value_or("");
    // Held as a copy, because stored() returns a temporary and a reference to its element would
    // dangle.
    const LectureRecording filed = stored().recordings[0];
    EXPECT_EQ(filed.id, sessionID);
    EXPECT_EQ(filed.sizeBytes, fs::file_size(audio));
    EXPECT_EQ(filed.sha256, Text(testing::sha256OfFile(audio)));
    // No entry is left in the journal once the take is in the library, so a later recovery finds
    // nothing to repeat.
    EXPECT_TRUE(TakeJournal(fake_.configuration.leaseURL).entries().empty());
}

// While the library cannot be written, each poll tries the waiting capture again: its audio is
// read once, and read again only when the file moved since (a look tells), not at every poll.
TEST_F(CaptureHandOffTest, AWaitingCapturesAudioIsReadAgainOnlyOnceItsFileMoved) {
    int reads = 0;
    // Counts the reads and passes each one on to the real verification, so the filing behaves as
    // it would without the counter.
    model_->captureHandOff().setAudioVerification([&](const FinalizedCapture& capture) {
        ++reads;
        return TakeRecovery::verifiedAudioIdentity(capture);
    });
    const fs::path audio = startRecording(kClassA);
    const fs::path lock = library_.root() / "transaction.lock";
    fs::remove(lock);
    fs::create_directory(lock);
    stopRecording();
    ASSERT_EQ(model_->captureHandOff().unfiledCount(), 1u);

    // Called directly rather than through a poll, so that one call is one attempt. The four
    // attempts in this test bring the count to 1, 1, 2 and 2, and the first figure takes in the
    // stop as well.
    model_->captureHandOff().fileUnfiled();
    EXPECT_EQ(reads, 1);
    model_->captureHandOff().fileUnfiled();
    EXPECT_EQ(reads, 1) << "the file stands as the read left it";
    EXPECT_EQ(model_->captureHandOff().unfiledCount(), 1u);

    // Replaced by a copy of the same bytes: another file, so it is read again, and still filed.
    const fs::path copy = audio.string() + ".copy";
    testing::writeFile(copy, testing::readFile(audio));
    // Renaming over the old file puts a different file at the same path with unchanged content.
    // The content still matches the kept identity, so the capture goes on waiting and is not
    // rejected.
    fs::rename(copy, audio);
    model_->captureHandOff().fileUnfiled();
    EXPECT_EQ(reads, 2);

    fs::remove(lock);
    model_->captureHandOff().fileUnfiled();
    // The file has not moved since the second read, so the successful filing relies on that result
    // and does not read again.
    EXPECT_EQ(reads, 2);
    EXPECT_EQ(model_->captureHandOff().unfiledCount(), 0u);
    ASSERT_EQ(stored().recordings.size(), 1u);
    EXPECT_EQ(stored().recordings[0].sha256, Text(testing::sha256OfFile(audio)));
}

// ---------------------------------------------------------------------------------------------
// Quitting

class QuitWhileCapturingTest : public CaptureHandOffTest {
  protected:
    // Collects the first argument of each termination reply made to the fixture's host. An empty
    // list means the app is still being kept waiting.
    std::vector<std::string> replies() const {
        std::vector<std::string> answers;
        for (const FakeHost::Call& call : host_.callsTo("replyToTermination"))
            answers.push_back(call.arguments.at(0));
        return answers;
    }
};

TEST_F(QuitWhileCapturingTest, WithNothingRunningTheAppQuitsAtOnce) {
    // False tells the caller to quit now, with no reply to follow. True means that it must wait
    // for replyToTermination.
    EXPECT_FALSE(model_->prepareToTerminate());

    FakeHost host;
    // A second model on the same library, for which initializeCapture is not called, so this
    // covers the path with a null coordinator.
    auto withoutCapture = library_.startModel(host);
    EXPECT_FALSE(withoutCapture->prepareToTerminate()) << "no coordinator yet";
    EXPECT_TRUE(replies().empty());
}

TEST_F(QuitWhileCapturingTest, ARecordingIsFinalizedAndFiledBeforeTheCoordinatorReplies) {
    startRecording(kClassA);
    std::optional<std::size_t> filedAtReply;
    EXPECT_TRUE(model_->prepareToTerminate()) << "later";
    EXPECT_EQ(capture().state(), CaptureState::finalizing) << "the recording is being ended";
    EXPECT_TRUE(replies().empty());

    // Filing has to come before the reply, as the app may exit once it is answered. Both are done
    // by the time this call returns, so no event loop is pumped before the checks.
    ASSERT_TRUE(fake_.finishRecording());
    EXPECT_EQ(replies(), std::vector<std::string>{"true"});
    EXPECT_EQ(stored().recordings.size(), 1u) << "filed before the app went on quitting";
}

// A library large enough that a backup of it still runs many event-loop turns after it began.
const fs::path& largeLibrary() {
    // Static locals are built on the first call and shared by both backup tests, so the slow setup
    // runs once per process. The folder is declared first because the library is built inside it,
    // and it is destroyed last.
    static testing::TempDirectory folder("velto-capture-quit-library");
    static const fs::path root = [] {
        fs::path library = folder.path() / "Library";
        ContextRepository repository(library);
        repository.update(
            [](ContextState& state) { state.classes.push_back(fixtures::enrollment(kClassA)); });
        // Six payloads of 16 MiB make 96 MiB to copy. The ids run in pairs from 100 and 101 up to
        // 110 and 111, and the loop index as seed gives each payload its own bytes.
        for (int i = 0; i < 6; ++i) {
            auto added = fixtures::material(kClassA, fixtures::uuid(100 + 2 * i),
                                            fixtures::uuid(101 + 2 * i), "Handout");
            added.revision.original = repository.storePayload(
                testing::randomBytes(16 * 1024 * 1024, std::uint64_t(i)), "application/pdf");
            added.revision.text = repository.storePayload(R"({"text":"Handout"})",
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

TEST(QuitDuringBackupTest, TheRecordingIsStoppedAndTheBackupCancelledThenTheCoordinatorAsked) {
    testing::ScopedEnvironment zone("TZ", "America/Los_Angeles");
    testing::TempDirectory folder("velto-capture-quit");
    FakeCapture fake(folder.path() / "capture");
    FakeHost host;
    LaunchEnvironment launch = testing::testLaunch({"--profile-root", largeLibrary().string()}, {},
                                                   folder.path() / "home");
    launch.temporaryFolder = folder.path();
    WorkspaceModel model(host, launch);
    model.init();
    model.captureHandOff().setFactory(fake.factory());
    model.captureHandOff().initializeCapture();

    bool started = false;
    model.captureHandOff().coordinator()->startLocal(
        kClassA, "CS 101", folder.path() / "Recordings",
        [&](std::exception_ptr failure) { started = !failure; });
    ASSERT_TRUE(pumpUntil([&] { return started; }));
    // The answer to the save dialog is queued before exportBackup asks for it. The test then waits
    // until a transfer is reported, so that quitting really meets a running backup.
    host.saveChoices.push_back(DesktopHost::SaveChoice{folder.path() / "backup", false});
    model.transfers().exportBackup();
    ASSERT_TRUE(pumpUntil([&] { return model.transfers().transfer().has_value(); }));

    EXPECT_TRUE(model.prepareToTerminate());
    EXPECT_EQ(model.captureHandOff().coordinator()->state(), CaptureState::finalizing)
        << "stopped at once";
    // Asking twice must not lead to two answers. The check after the recording is finished expects
    // exactly one reply.
    EXPECT_TRUE(model.prepareToTerminate()) << "a second request waits as well";
    // The backup ends first while the recording is still finalizing, so the end of the transfer
    // alone must not release the app.
    ASSERT_TRUE(
        pumpUntil([&] { return !model.transfers().transfer(); }, testing::kTransferEndsWithin));
    EXPECT_EQ(model.notice(), "Backup cancelled.");
    EXPECT_FALSE(fs::exists(folder.path() / "backup"));
    EXPECT_TRUE(host.callsTo("replyToTermination").empty())
        << "the coordinator, asked again, answers once the recording is finalized";

    ASSERT_TRUE(fake.finishRecording());
    EXPECT_EQ(host.callsTo("replyToTermination"),
              (std::vector<FakeHost::Call>{{"replyToTermination", {"true"}}}));
    testing::refreshAndWait(model);
    // The library is shared with the next test, and the count of 1 holds because that test makes
    // no recording. A further test that records into it would have to allow for this one.
    EXPECT_EQ(model.state().recordings.size(), 1u);
}

TEST(QuitDuringBackupTest, WithoutARecordingTheAppQuitsOnceTheBackupHasEnded) {
    testing::TempDirectory folder("velto-capture-quit");
    FakeCapture fake(folder.path() / "capture");
    FakeHost host;
    LaunchEnvironment launch = testing::testLaunch({"--profile-root", largeLibrary().string()}, {},
                                                   folder.path() / "home");
    launch.temporaryFolder = folder.path();
    WorkspaceModel model(host, launch);
    model.init();
    model.captureHandOff().setFactory(fake.factory());
    model.captureHandOff().initializeCapture();

    host.saveChoices.push_back(DesktopHost::SaveChoice{folder.path() / "backup", false});
    model.transfers().exportBackup();
    ASSERT_TRUE(pumpUntil([&] { return model.transfers().transfer().has_value(); }));
    // The coordinator exists but is idle, so the backup is the sole reason for the wait.
    EXPECT_TRUE(model.prepareToTerminate());
    // Waits for the reply and not for the transfer to end, since nothing else in this test would
    // bring the reply about.
    ASSERT_TRUE(pumpUntil([&] { return !host.callsTo("replyToTermination").empty(); },
                          testing::kTransferEndsWithin));
    EXPECT_EQ(host.callsTo("replyToTermination"),
              (std::vector<FakeHost::Call>{{"replyToTermination", {"true"}}}));
}

}  // namespace capture_hand_off_test
}  // namespace velto
