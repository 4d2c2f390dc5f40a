// The class capture controls over a sound server that hangs (its daemon stopped with SIGSTOP)
// after a first take: Start returns at once, the controls show the start under way, the
// window keeps painting while the start waits for the server, and the start then ends with its
// sentence shown and nothing recorded.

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
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    ASSERT_TRUE(view.controls()) << model->errorMessage().value_or("");
    CaptureCoordinator& capture = *model->capture();

    // A first take while the server answers: the permission stand-in is settled.
    QTest::mouseClick(view.controls()->startButton(), Qt::LeftButton);
    ASSERT_TRUE(pumpUntil([&] { return capture.state() == CaptureState::recording; }, 15s))
        << capture.statusMessage().value_or("");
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

}  // namespace capture_hung_server_test
}  // namespace velto
