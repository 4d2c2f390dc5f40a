// The class capture controls over a sound server that hangs (its daemon stopped with SIGSTOP).
// After a first take: Start returns at once, the controls show the start under way, the
// window keeps painting while the start waits for the server, and the start then ends with its
// sentence shown and nothing recorded. In the middle of a take: the take ends by itself as a
// microphone that stopped responding, and what was recorded until then is filed and said.

#include <gtest/gtest.h>
#include <signal.h>

#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <chrono>
#include <filesystem>
#include <optional>

#include "Velto_Desktop/capture/CaptureControls.h"
#include "Velto_Desktop/capture/ClassCaptureView.h"
#include "Velto_Desktop/capture/model/CaptureControlsModel.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "capture/CaptureCoordinator.h"
#include "capture/TakeJournal.h"
#include "platform/audio/AudioFileProbe.h"
#include "tests/desktop/shell/ClassCapturePage.h"
#include "tests/support/DesktopTesting.h"
#include "tests/support/ModelFixtures.h"
#include "tests/support/PulseAudioServer.h"
#include "tests/support/TempDirectory.h"

namespace velto {
namespace capture_hung_server_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::pumpUntil;

const Uuid kClassID = fixtures::uuid(3);

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
  public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
};

TEST(CaptureHungServerTest, AStartOverAHungServerLeavesTheWindowPaintingAndEndsByItself) {
    std::optional<testing::PulseAudioServer> server;
    server.emplace();
    testing::ClassCapturePage page(kClassID, "velto-capture-hung");
    std::unique_ptr<WorkspaceModel>& model = page.model;
    ClassCaptureView& view = *page.view;
    ASSERT_TRUE(page.showsControls()) << model->errorMessage().value_or("");
    CaptureCoordinator& capture = page.capture();

    // A first take while the server answers: the permission stand-in is settled.
    ASSERT_TRUE(page.startTake()) << capture.statusMessage().value_or("");
    QTest::mouseClick(view.controls()->stopButton(), Qt::LeftButton);
    ASSERT_TRUE(pumpUntil([&] { return model->state().recordings.size() == 1; }, 30s));

    ASSERT_EQ(::kill(server->pid(), SIGSTOP), 0);
    PaintCounter counter;
    view.controls()->installEventFilter(&counter);
    const auto before = std::chrono::steady_clock::now();
    QTest::mouseClick(view.controls()->startButton(), Qt::LeftButton);
    EXPECT_LT(std::chrono::steady_clock::now() - before, 500ms) << "Start returns at once";
    ASSERT_TRUE(
        pumpUntil([&] { return capture.state() == CaptureState::requestingPermission; }, 1s));
    EXPECT_FALSE(view.controls()->startButton()->isEnabled());
    EXPECT_EQ(view.controls()->statusLabel()->text(),
              captureStatusText(CaptureState::requestingPermission));
    testing::saveScreen(view, "capture-starting-over-hung-server");

    // While the start waits, the window repaints what it is asked to.
    for (int i = 0; i < 5; ++i) {
        const int paintsBefore = counter.paints;
        view.controls()->update();
        ASSERT_TRUE(pumpUntil([&] { return counter.paints > paintsBefore; }, 500ms))
            << "repaint " << i << " while the server hangs";
        EXPECT_EQ(capture.state(), CaptureState::requestingPermission);
    }

    ASSERT_TRUE(pumpUntil([&] { return capture.state() == CaptureState::blocked; }, 30s));
    EXPECT_TRUE(capture.statusMessage());
    EXPECT_FALSE(capture.activeSession());
    EXPECT_EQ(model->state().recordings.size(), 1u);
    ::kill(server->pid(), SIGCONT);
}

// Ten seconds without audio end the take, counted from the last samples that came; the
// stopped daemon delivers nothing more.
TEST(CaptureHungServerTest, AMicrophoneThatStopsMidTakeEndsTheTakeWhichIsFiledAndSaid) {
    std::optional<testing::PulseAudioServer> server;
    server.emplace();
    testing::ClassCapturePage page(kClassID, "velto-capture-stalled");
    std::unique_ptr<WorkspaceModel>& model = page.model;
    ASSERT_TRUE(page.showsControls()) << model->errorMessage().value_or("");
    CaptureCoordinator& capture = page.capture();

    ASSERT_TRUE(page.startTake()) << capture.statusMessage().value_or("");
    ASSERT_TRUE(pumpUntil([&] { return capture.duration() >= 3; }, 15s));

    ASSERT_EQ(::kill(server->pid(), SIGSTOP), 0);
    const auto stopped = std::chrono::steady_clock::now();
    ASSERT_TRUE(pumpUntil([&] { return !capture.activeSession(); }, 40s))
        << "the take ended by itself";
    const std::chrono::duration<double> waited = std::chrono::steady_clock::now() - stopped;
    // The daemon hands its audio over in blocks of up to about a second, so the last samples
    // may have come a little before the stop.
    EXPECT_GE(waited.count(), 7) << "no sooner than about ten seconds without audio";
    const std::string said =
        "The microphone stopped responding. The audio recorded until then was saved and added "
        "to your lectures.";
    EXPECT_EQ(capture.statusMessage(), said);
    EXPECT_EQ(page.controls().issueLabel()->text().toStdString(), said);
    EXPECT_EQ(page.controls().statusLabel()->text(), "Blocked");

    ASSERT_TRUE(pumpUntil([&] { return model->state().recordings.size() == 1; }, 5s));
    const LectureRecording& recording = model->state().recordings.at(0);
    ASSERT_TRUE(recording.localAudioPath);
    const fs::path audio(recording.localAudioPath->str());
    testing::expectFiledTake(recording, audio, kClassID);
    // The whole take as the recorder counted it, up to the stop.
    std::optional<AudioFileFormat> format = probeAudioFile(audio);
    ASSERT_TRUE(format);
    EXPECT_NEAR(double(format->frameCount) / format->sampleRate, capture.duration(), 0.1);
    EXPECT_GE(capture.duration(), 3);
    EXPECT_TRUE(TakeJournal(page.configuration.leaseURL).entries().empty()) << "filed";
    testing::saveScreen(*page.view, "capture-microphone-stopped");
    ::kill(server->pid(), SIGCONT);
}

}  // namespace capture_hung_server_test
}  // namespace velto
