// One whole recording from the capture controls, on the sine-wave microphone of a private
// PulseAudio daemon: the real coordinator and recorder engine over temporary capture folders,
// started with "Start Recording", stopped with "Stop and Finalize", and filed into the library.

#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>
#include <filesystem>

#include "Velto_Desktop/capture/CaptureControls.h"
#include "Velto_Desktop/capture/ClassCaptureView.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "capture/CaptureCoordinator.h"
#include "platform/Sha256.h"
#include "tests/support/DesktopTesting.h"
#include "tests/support/FileTesting.h"
#include "tests/support/ModelFixtures.h"
#include "tests/support/PulseAudioServer.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TempDirectory.h"

namespace velto {
namespace capture_recording_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::pumpUntil;

const Uuid kClassID = fixtures::uuid(1);

TEST(CaptureRecordingTest, ARecordingOnThisComputerBecomesALectureOfItsClass) {
    testing::PulseAudioServer::shared();
    testing::ScopedEnvironment zone("TZ", "America/Los_Angeles");
    testing::TemporaryLibrary library;
    library.update([](ContextState& state) {
        state.classes.push_back(fixtures::enrollment(kClassID, std::nullopt, "CS 161"));
    });
    // No synced class list: a recording kept on this computer does not need one.
    testing::TempDirectory captureFolder("velto-capture-recording");
    const CaptureConfiguration configuration{
        .stagingDirectory = captureFolder / "home" / "Lectures" / "Incoming",
        .catalogURL = captureFolder / "home" / "Lectures" / "Classes" / "classes.json",
        .leaseURL = captureFolder / "data" / "Velto Capture" / "capture.lock",
        .legacyBundleURLs = {captureFolder / "Applications" / "Velto Recorder.app"}};
    testing::FakeHost host;
    auto model = library.startModel(host);
    model->setCaptureFactory([&] { return CaptureCoordinator::create(configuration); });

    ClassCaptureView view(*model, model->state().classes.at(0));
    view.resize(760, 560);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    ASSERT_TRUE(view.controls()) << model->errorMessage().value_or("");
    CaptureCoordinator& capture = *model->capture();

    QPushButton* start = view.controls()->startButton();
    ASSERT_TRUE(start->isEnabled()) << capture.statusMessage().value_or("");
    QTest::mouseClick(start, Qt::LeftButton);
    ASSERT_TRUE(pumpUntil([&] { return capture.state() == CaptureState::recording; }, 15s))
        << model->errorMessage().value_or(capture.statusMessage().value_or(""));
    // Two seconds of the sine wave, by the clock and by the engine's count.
    pumpUntil([] { return false; }, 2s);
    ASSERT_TRUE(pumpUntil([&] { return capture.duration() >= 2; }, 15s));
    QTest::mouseClick(view.controls()->stopButton(), Qt::LeftButton);
    ASSERT_TRUE(pumpUntil([&] { return !model->state().recordings.empty(); }, 30s))
        << capture.statusMessage().value_or("");

    const LectureRecording& recording = model->state().recordings.at(0);
    EXPECT_EQ(recording.classID, kClassID);
    EXPECT_EQ(recording.status.finalizedLocally, "yes");
    ASSERT_TRUE(recording.localAudioPath);
    const fs::path audio(recording.localAudioPath->str());
    EXPECT_EQ(audio.parent_path(), library.root() / "Recordings" / kClassID.string());
    EXPECT_EQ(fs::file_size(audio), recording.sizeBytes);
    EXPECT_EQ(Sha256::hexDigest(testing::readFile(audio)), recording.sha256);
    EXPECT_TRUE(fs::exists(audio.string() + ".ready.json"));
    EXPECT_EQ(model->errorMessage(), std::nullopt);
}

}  // namespace capture_recording_test
}  // namespace velto
