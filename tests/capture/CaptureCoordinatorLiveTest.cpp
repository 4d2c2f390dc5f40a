// The coordinator of the app, made from a configuration over temporary folders, recording from
// the sine-wave microphone of a private PulseAudio daemon: whole sessions from the start to
// the published finished capture. Its recorder check looks at the configuration's own process
// table, in which no recorder runs.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSettings>
#include <fstream>

#include "capture/AudioRecorder.h"
#include "capture/CaptureCoordinator.h"
#include "capture/CaptureError.h"
#include "capture/CaptureLease.h"
#include "capture/RecordingManifest.h"
#include "platform/Iso8601.h"
#include "platform/Sha256.h"
#include "tests/capture/RecorderTesting.h"
#include "tests/support/ErrorTesting.h"
#include "tests/support/FileTesting.h"
#include "tests/support/PulseAudioServer.h"
#include "tests/support/QtEventLoop.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TempDirectory.h"

namespace velto {
namespace capture_coordinator_live_test {

using testing::readFile;
using namespace std::chrono_literals;
using testing::processEventsUntil;

// The parse result is dereferenced without a check during static initialisation, so the text must
// remain a valid UUID.
const Uuid kClassID = *Uuid::parse("0B3F0E2A-1111-4222-8333-444455556666");

// Gives each test a coordinator over its own temporary folder and a class list with two entries.
// Signal handlers collect the states and note the levels; the tests run the Qt event loop
// themselves, because starts and stops finish through events.
class CaptureCoordinatorLiveTest : public ::testing::Test {
  protected:
    // Declared before the members built from its path, and so destroyed after them.
    testing::TempDirectory temp;
    // Fixes the zone so that the session's time zone identifier can be compared with a known name.
    testing::ScopedEnvironment zone{"TZ", "America/Los_Angeles"};
    CaptureConfiguration configuration = testing::captureConfigurationIn(temp.path());
    std::filesystem::path recordings = temp / "Library" / "Recordings";
    std::shared_ptr<CaptureCoordinator> coordinator;
    std::vector<CaptureState> states;
    bool sawLevels = false;

    void SetUp() override {
        // Comes first because the event processing and the coordinator's signals need a Qt
        // application object.
        testing::coreApplication();
        QCoreApplication::setOrganizationName("Velto Tests");
        QCoreApplication::setApplicationName("Velto Desktop");
        // Must precede the first QSettings object, since setPath does not affect existing ones.
        // The default constructor then uses the organisation and application names set above, with
        // its file in the temporary folder.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                           QString::fromStdString((temp / "settings").string()));
        // Clears a stored microphone choice, so that none steers the recording away from the test
        // server's source.
        QSettings().remove(AudioRecorder::kPreferredMicrophoneKey);
        testing::PulseAudioServer::shared();

        // A list the synchronisation wrote a minute ago.
        std::filesystem::create_directories(configuration.catalogURL.parent_path());
        // The second class has no Drive folder, so both forms of entry are loaded. The temporary
        // stream closes at the end of the statement, before the coordinator is made.
        std::ofstream(configuration.catalogURL)
            << R"({"version":1,"source":"google_drive","generated_at":")"
            << formatInternetDateTime(Instant{Instant::now().secondsSinceReferenceDate - 60})
            << R"(","root_folder_id":"0AbcRoot_1-x","classes":[)"
            << R"({"name":"Data Structures","course_code":"CS 101","drive_folder_id":"1AbC-_x"},)"
            << R"({"name":"Cell Biology","course_code":"BIO 210"}]})";
        // Makes Library but not Recordings inside it, so a local start has to cope with a
        // recordings folder that does not exist yet.
        std::filesystem::create_directories(recordings.parent_path());

        // Made after the list is written: the first test expects two destinations without a
        // reload.
        coordinator = CaptureCoordinator::create(configuration);
        // The handlers capture a raw pointer, because a captured shared pointer would make the
        // coordinator keep itself alive through its own connections. They are connected after
        // creation, so states holds changes from here on.
        CaptureCoordinator* c = coordinator.get();
        QObject::connect(c, &CaptureCoordinator::stateChanged, c,
                         [this, c] { states.push_back(c->state()); });
        // Latches the first value seen, since the levels are empty again once a recording has
        // ended.
        QObject::connect(c, &CaptureCoordinator::levelsChanged, c,
                         [this, c] { sawLevels = sawLevels || c->levels().has_value(); });
    }

    void TearDown() override {
        // A failed ASSERT can leave a test in mid-recording; the capture is stopped and given time
        // to finish before the coordinator is destroyed.
        if (coordinator && coordinator->activeSession()) {
            coordinator->stop();
            processEventsUntil([&] { return !coordinator->activeSession(); });
        }
        coordinator.reset();
        // Gives Qt a moment to run events still queued after the coordinator is released.
        testing::processEventsFor(1ms);
    }

    // A completion that notes the end of the start and its failure's sentence.
    struct Start {
        // Shared with the completion, which copies the pointers instead of this: a late call stays
        // valid after a test has returned and its Start is gone.
        std::shared_ptr<bool> finished = std::make_shared<bool>(false);
        std::shared_ptr<std::optional<std::string>> failure =
            std::make_shared<std::optional<std::string>>();

        CaptureCoordinator::StartCompletion completion() const {
            return [finished = finished, failure = failure](std::exception_ptr error) {
                *finished = true;
                // A null exception pointer means success, so failure stays empty.
                if (!error) return;
                try {
                    // Rethrowing is how the message is reached, as an exception_ptr gives no
                    // direct access to its exception.
                    std::rethrow_exception(error);
                } catch (const std::exception& e) {
                    *failure = e.what();
                }
            };
        }
        // Waits for the start to end; true when it succeeded.
        bool succeeded() const {
            // On a timeout finished is still false, so the function returns false and the caller's
            // ASSERT_TRUE ends the test.
            EXPECT_TRUE(processEventsUntil([&] { return *finished; }, 15s));
            EXPECT_EQ(*failure, std::nullopt);
            return *finished && !*failure;
        }
    };

    // Waits for recorded time as the coordinator reports it, not for time on the clock. The ASSERT
    // leaves this helper alone; the calling test carries on after a failure.
    void recordFor(double seconds) {
        ASSERT_TRUE(processEventsUntil([&] { return coordinator->duration() >= seconds; }, 15s));
    }

    // Acquires under a fresh random ID, which must not throw once the coordinator has let go. The
    // result is a temporary and is gone when the statement ends.
    void expectLeaseFree() {
        EXPECT_NO_THROW(CaptureLease::acquire(configuration.leaseURL, Uuid::random()));
    }
};

TEST_F(CaptureCoordinatorLiveTest, ASyncedRecordingIsPublishedWithTheIdentityOfItsFile) {
    CaptureCoordinator& c = *coordinator;
    // Idle rather than blocked means that both the class list and the recorder check passed; the
    // status message explains a failure.
    EXPECT_EQ(c.state(), CaptureState::idle) << c.statusMessage().value_or("");
    EXPECT_EQ(c.destinations().size(), 2u);

    // Taken before the start as a lower bound for the session's start time.
    Instant before = Instant::now();
    Start start;
    c.start("CS 101", kClassID, Text("1AbC-_x"), start.completion());
    ASSERT_TRUE(start.succeeded());
    recordFor(2.0);
    EXPECT_TRUE(sawLevels) << "the input level is sampled while recording";
    c.stop();
    // stop() only begins the end of the recording; the session stays active until the file has
    // been dealt with, so the results are read after this wait.
    ASSERT_TRUE(processEventsUntil([&] { return !c.activeSession(); }, 15s));

    // Compares the whole sequence, so a repeated, skipped or extra state change fails as well.
    EXPECT_EQ(states, (std::vector{CaptureState::requestingPermission, CaptureState::recording,
                                   CaptureState::finalizing, CaptureState::idle}));
    EXPECT_EQ(c.statusMessage(), std::nullopt);
    ASSERT_TRUE(c.lastFinalized());
    const FinalizedCapture& capture = *c.lastFinalized();
    // Reads the published file itself, so the recorded size and digest are checked against the
    // bytes on disk.
    std::string bytes = readFile(capture.audioURL);
    EXPECT_EQ(capture.audioURL.parent_path(), configuration.stagingDirectory);
    EXPECT_EQ(capture.filename, capture.audioURL.filename().string());
    EXPECT_TRUE(capture.filename.starts_with("CS 101_"));
    EXPECT_EQ(capture.sizeBytes, bytes.size());
    EXPECT_EQ(capture.sha256, Sha256::hexDigest(bytes));
    EXPECT_EQ(capture.readyURL, RecordingManifest::markerPath(capture.audioURL));
    EXPECT_TRUE(std::filesystem::is_regular_file(capture.readyURL));
    EXPECT_EQ(capture.session.academicClassID, kClassID);
    EXPECT_EQ(capture.session.timeZoneIdentifier, "America/Los_Angeles");
    EXPECT_EQ(capture.session.destination.driveFolderID, Text("1AbC-_x"));
    EXPECT_GE(capture.session.startedAt, before);
    // The duration of the finished recording stays readable after the stop, while the levels and
    // the active session are cleared.
    EXPECT_GE(c.duration(), 2.0);

    EXPECT_EQ(c.levels(), std::nullopt);
    EXPECT_EQ(c.activeSession(), std::nullopt);
    EXPECT_FALSE(CaptureCoordinator::isRetained(capture.session.id));
    expectLeaseFree();
}

TEST_F(CaptureCoordinatorLiveTest, ALocalRecordingGoesIntoItsClassFolderNamedWithItsSession) {
    CaptureCoordinator& c = *coordinator;
    Start start;
    c.startLocal(kClassID, "Data Structures", recordings, start.completion());
    ASSERT_TRUE(start.succeeded());
    ASSERT_TRUE(c.activeSession());
    // Copied now because the active session is empty after the stop, and the file name is checked
    // against this ID later.
    Uuid sessionID = c.activeSession()->id;
    recordFor(1.0);
    c.stop();
    ASSERT_TRUE(processEventsUntil([&] { return !c.activeSession(); }, 15s));

    ASSERT_TRUE(c.lastFinalized()) << c.statusMessage().value_or("");
    const FinalizedCapture& capture = *c.lastFinalized();
    EXPECT_EQ(capture.audioURL.parent_path(), recordings / kClassID.string());
    EXPECT_NE(capture.filename.find(sessionID.string()), std::string::npos) << capture.filename;
    EXPECT_EQ(capture.sizeBytes, std::filesystem::file_size(capture.audioURL));
    // A local start is given no course code: the class name fills both fields and the Drive folder
    // stays empty.
    EXPECT_EQ(capture.session.destination,
              (CaptureDestination{.name = "Data Structures", .courseCode = "Data Structures"}));
    // Existence is tested first because is_empty throws for a missing path. A folder that was not
    // made and an empty one are both fine.
    EXPECT_TRUE(!std::filesystem::exists(configuration.stagingDirectory) ||
                std::filesystem::is_empty(configuration.stagingDirectory));
    expectLeaseFree();
}

TEST_F(CaptureCoordinatorLiveTest, QuittingWhileRecordingRepliesOnlyAfterTheCaptureIsPublished) {
    CaptureCoordinator& c = *coordinator;
    // A count rather than a flag, so that a second reply can be told from the first.
    int replies = 0;
    bool publishedAtReply = false;
    c.setReplyToTermination([&] {
        ++replies;
        // Sampled inside the callback, because checking after the wait could not tell whether
        // publishing came before the reply.
        publishedAtReply = c.lastFinalized().has_value();
    });
    // False means that the application may quit at once, with no reply to wait for.
    EXPECT_FALSE(c.deferApplicationTermination()) << "nothing records";

    Start start;
    c.startLocal(kClassID, "Data Structures", recordings, start.completion());
    ASSERT_TRUE(start.succeeded());
    recordFor(1.0);
    // True defers the quit until the callback runs. The count is still zero right afterwards, so
    // the reply does not come from within this call.
    EXPECT_TRUE(c.deferApplicationTermination());
    EXPECT_EQ(replies, 0);
    ASSERT_TRUE(processEventsUntil([&] { return replies == 1; }, 15s));
    EXPECT_TRUE(publishedAtReply);
    EXPECT_EQ(c.state(), CaptureState::idle);
    EXPECT_EQ(c.activeSession(), std::nullopt);
    expectLeaseFree();
}

// Checked before anything is made: no engine, no sound server, no file.
TEST(CaptureCoordinatorConfigurationTest, EveryPathMustBeAbsolute) {
    testing::coreApplication();
    testing::TempDirectory temp;
    // A valid base from which each case copies, making one path relative so that the error can be
    // put down to that field.
    const CaptureConfiguration absolute{.stagingDirectory = temp / "Incoming",
                                        .catalogURL = temp / "classes.json",
                                        .leaseURL = temp / "capture.lock",
                                        .legacyBundleURLs = {}};
    // Pointers to members let one loop change a different field in each case.
    const std::pair<const char*, std::filesystem::path CaptureConfiguration::*> fields[] = {
        {"staging folder", &CaptureConfiguration::stagingDirectory},
        {"class list", &CaptureConfiguration::catalogURL},
        {"lease", &CaptureConfiguration::leaseURL},
    };
    for (const auto& [name, field] : fields) {
        SCOPED_TRACE(name);
        CaptureConfiguration relative = absolute;
        // Keeps the last component and drops the folder: the lease path ending in capture.lock
        // becomes "Lectures/capture.lock".
        relative.*field = "Lectures" / (absolute.*field).filename();
        EXPECT_EQ(testing::errorKindOf<CaptureError>([&] { CaptureCoordinator::create(relative); }),
                  CaptureError::Kind::invalidConfiguration);
    }
    // The refused configurations left no lease, list or staging folder in the temporary folder.
    EXPECT_TRUE(std::filesystem::is_empty(temp.path()));
}

}  // namespace capture_coordinator_live_test
}  // namespace velto
