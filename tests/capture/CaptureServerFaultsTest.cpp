// Starts that meet a sound server in trouble, or a folder that cannot be written, through the
// real engine on a private PulseAudio daemon of each test's own: the sentence names the cause,
// and a hung server never holds up the thread that runs the window.

#include <gtest/gtest.h>
#include <signal.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <QSettings>
#include <chrono>
#include <cstdio>
#include <filesystem>

#include "capture/AudioRecorder.h"
#include "capture/CaptureCoordinator.h"
#include "capture/CaptureLease.h"
#include "capture/RecordingError.h"
#include "capture/TakeJournal.h"
#include "tests/capture/RecorderTesting.h"
#include "tests/support/BuildTree.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/PulseAudioServer.h"
#include "tests/support/QtEventLoop.h"
#include "tests/support/TempDirectory.h"

namespace velto {
namespace capture_server_faults_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::processEventsUntil;

const Uuid kClassID = *Uuid::parse("5A1E0C3B-2222-4333-8444-555566667777");
const std::string kChild = velto::testing::builtPath(VELTO_CAPTURE_CHILD).string();

class CaptureServerFaultsTest : public ::testing::Test {
  protected:
    testing::TempDirectory temp;
    CaptureConfiguration configuration = testing::captureConfigurationIn(temp.path());
    fs::path recordings = temp / "Library" / "Recordings";
    std::optional<testing::PulseAudioServer> server;
    std::shared_ptr<CaptureCoordinator> coordinator;

    void SetUp() override {
        testing::coreApplication();
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                           QString::fromStdString((temp / "settings").string()));
        QSettings().remove(AudioRecorder::kPreferredMicrophoneKey);
        server.emplace();
        fs::create_directories(recordings);
        coordinator = CaptureCoordinator::create(
            std::make_unique<AudioRecorder>(
                IngestManager{.stagingDirectory = configuration.stagingDirectory},
                AudioRecorder::Dependencies::live()),
            configuration, [] {}, [] { return Instant::now(); });
    }

    void TearDown() override {
        if (server && server->pid() > 0) ::kill(server->pid(), SIGCONT);
        if (coordinator && coordinator->activeSession()) {
            coordinator->stop();
            processEventsUntil([&] { return !coordinator->activeSession(); }, 20s);
        }
        coordinator.reset();
        testing::processEventsFor(1ms);
    }

    // Starts a local take; the start's failure sentence lands in `failure` when it ends.
    void startLocal(std::shared_ptr<std::optional<std::string>> failure,
                    std::shared_ptr<bool> finished) {
        coordinator->startLocal(kClassID, Text("CS 161"), recordings,
                                [failure, finished](std::exception_ptr error) {
                                    *finished = true;
                                    if (!error) return;
                                    try {
                                        std::rethrow_exception(error);
                                    } catch (const std::exception& e) {
                                        *failure = e.what();
                                    }
                                });
    }

    std::vector<fs::path> takesIn(const fs::path& folder) {
        std::vector<fs::path> takes;
        std::error_code ignored;
        for (const auto& item : fs::recursive_directory_iterator(folder, ignored)) {
            if (item.path().extension() == ".m4a") takes.push_back(item.path());
        }
        return takes;
    }
};

TEST_F(CaptureServerFaultsTest, WithNoSoundServerRunningTheStartSaysSo) {
    server->stop();
    auto failure = std::make_shared<std::optional<std::string>>();
    auto finished = std::make_shared<bool>(false);
    startLocal(failure, finished);
    ASSERT_TRUE(processEventsUntil([&] { return *finished; }, 15s));
    EXPECT_EQ(*failure, RecordingError::soundServerNotRunning().what());
    EXPECT_EQ(coordinator->statusMessage(), RecordingError::soundServerNotRunning().what());
    EXPECT_EQ(coordinator->state(), CaptureState::blocked);
    EXPECT_TRUE(takesIn(recordings).empty());
}

// The server answers the first take; then it hangs (SIGSTOP), and stays hung until the test
// lets it go. The second start waits for it on a worker: while the server holds it, the main
// thread answers an event posted to it, and the state shows the start under way; the start
// then ends by itself with nothing left behind.
TEST_F(CaptureServerFaultsTest, AHungServerNeverHoldsUpTheMainThread) {
    auto failure = std::make_shared<std::optional<std::string>>();
    auto finished = std::make_shared<bool>(false);
    startLocal(failure, finished);
    ASSERT_TRUE(processEventsUntil([&] { return *finished; }, 15s));
    ASSERT_EQ(*failure, std::nullopt);
    coordinator->stop();
    ASSERT_TRUE(processEventsUntil([&] { return !coordinator->activeSession(); }, 15s));
    const std::size_t takesBefore = takesIn(recordings).size();

    ASSERT_EQ(::kill(server->pid(), SIGSTOP), 0);
    *finished = false;
    startLocal(failure, finished);
    EXPECT_FALSE(*finished) << "the start waited for the hung server";
    EXPECT_EQ(coordinator->state(), CaptureState::requestingPermission);
    // Answered on the main thread's next turn: only while the start is still held by the
    // server does the answer prove the thread was not.
    std::optional<bool> answeredWhileHeld;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [&] {
            answeredWhileHeld =
                !*finished && coordinator->state() == CaptureState::requestingPermission;
        },
        Qt::QueuedConnection);
    ASSERT_TRUE(processEventsUntil([&] { return answeredWhileHeld.has_value(); }, 30s));
    EXPECT_TRUE(*answeredWhileHeld) << "the main thread answered only once the start had ended";

    ASSERT_TRUE(processEventsUntil([&] { return *finished; }, 30s));
    EXPECT_TRUE(failure->has_value()) << "a hung server gives no recording";
    EXPECT_EQ(coordinator->state(), CaptureState::blocked);
    EXPECT_FALSE(coordinator->activeSession());
    EXPECT_NO_THROW(CaptureLease::acquire(configuration.leaseURL, Uuid::random()));
    EXPECT_EQ(takesIn(recordings).size(), takesBefore);
}

// Stop while the start waits for the hung server: once the server answers again the start
// gives up, and no take is recorded or left.
TEST_F(CaptureServerFaultsTest, AStopWhileStartingEndsTheStartWithNothingRecorded) {
    auto failure = std::make_shared<std::optional<std::string>>();
    auto finished = std::make_shared<bool>(false);
    startLocal(failure, finished);
    ASSERT_TRUE(processEventsUntil([&] { return *finished; }, 15s));
    coordinator->stop();
    ASSERT_TRUE(processEventsUntil([&] { return !coordinator->activeSession(); }, 15s));
    const std::size_t takesBefore = takesIn(recordings).size();

    ASSERT_EQ(::kill(server->pid(), SIGSTOP), 0);
    *finished = false;
    startLocal(failure, finished);
    testing::processEventsFor(300ms);
    coordinator->stop();
    ASSERT_EQ(::kill(server->pid(), SIGCONT), 0);
    ASSERT_TRUE(processEventsUntil([&] { return *finished; }, 30s));
    EXPECT_TRUE(failure->has_value());
    EXPECT_NE(coordinator->state(), CaptureState::recording);
    EXPECT_FALSE(coordinator->activeSession());
    EXPECT_EQ(takesIn(recordings).size(), takesBefore);
    EXPECT_NO_THROW(CaptureLease::acquire(configuration.leaseURL, Uuid::random()));
}

// The server dies two seconds into a take: what was recorded is finalized (marker written) and
// published for filing like any finished take, and the status says both what happened and
// that the audio was kept.
TEST_F(CaptureServerFaultsTest, AServerThatDiesMidTakeLeavesAFinalizedTakeAndSaysSo) {
    auto failure = std::make_shared<std::optional<std::string>>();
    auto finished = std::make_shared<bool>(false);
    startLocal(failure, finished);
    ASSERT_TRUE(processEventsUntil([&] { return *finished; }, 15s));
    ASSERT_EQ(*failure, std::nullopt);
    EXPECT_EQ(TakeJournal(configuration.leaseURL).entries().size(), 1u)
        << "the running take is in the journal";
    ASSERT_TRUE(processEventsUntil([&] { return coordinator->duration() >= 2; }, 15s));

    server->kill();
    ASSERT_TRUE(processEventsUntil([&] { return !coordinator->activeSession(); }, 20s));
    EXPECT_EQ(coordinator->state(), CaptureState::blocked);
    ASSERT_TRUE(coordinator->statusMessage());
    EXPECT_TRUE(coordinator->statusMessage()->ends_with(CaptureCoordinator::kKeptAudioSentence))
        << *coordinator->statusMessage();
    ASSERT_TRUE(coordinator->lastFinalized());
    const FinalizedCapture& kept = *coordinator->lastFinalized();
    EXPECT_EQ(kept.session.academicClassID, kClassID);
    EXPECT_TRUE(fs::exists(kept.readyURL));
    EXPECT_EQ(fs::file_size(kept.audioURL), kept.sizeBytes);
    EXPECT_EQ(TakeJournal(configuration.leaseURL).entries().size(), 1u)
        << "the take stays in the journal until it is filed";
    EXPECT_NO_THROW(CaptureLease::acquire(configuration.leaseURL, Uuid::random()));
    coordinator->takeFiled(kept.session.id);
    EXPECT_TRUE(TakeJournal(configuration.leaseURL).entries().empty());
}

// The class folder is a read-only bind in the child's own mount namespace: the sentence names
// the folder and the system's error.
TEST_F(CaptureServerFaultsTest, AnUnwritableFolderIsNamedWithTheSystemsError) {
    const fs::path classFolder = recordings / kClassID.string();
    fs::create_directories(classFolder);
    const std::string script =
        "mount --bind \"$1\" \"$1\" && mount -o remount,bind,ro \"$1\" "
        "&& shift && exec \"$@\"";
    testing::ChildProcess child = testing::ChildProcess::start(
        "/usr/bin/unshare",
        {"-m", "--propagation", "private", "sh", "-c", script, "sh", classFolder.string(), kChild,
         "record", configuration.leaseURL.string(), configuration.stagingDirectory.string(),
         recordings.string(), kClassID.string(), "CS 161"});
    std::optional<std::string> line = child.readLine();
    child.kill(SIGKILL);
    child.wait();
    ASSERT_TRUE(line);
    EXPECT_EQ(*line,
              std::string("error ") +
                  RecordingError::failedToStartIn(classFolder, "Read-only file system").what());
    EXPECT_TRUE(takesIn(recordings).empty());
}

}  // namespace capture_server_faults_test
}  // namespace velto
