// Quit requests: from the window's close button and the Quit command, answered through the
// delegate, and the later answer of a request that had to wait.

#include <gtest/gtest.h>

#include <QTest>

#include "Velto_Desktop/model/WorkspaceModel.h"
#include "Velto_Desktop/shell/DesktopAppDelegate.h"
#include "Velto_Desktop/shell/QuitController.h"
#include "Velto_Desktop/shell/WorkspaceWindow.h"
#include "tests/support/DesktopTesting.h"

namespace velto {
namespace quit_controller_test {

// A launched delegate with its window, and a quit controller that counts terminations.
class QuitControllerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        model_ = library_.startModel(host_);
        delegate_.setWorkspace(model_.get());
        delegate_.showWorkspace();
        QObject::connect(window(), &WorkspaceWindow::quitRequested, &quit_,
                         &QuitController::requestQuit);
    }

    WorkspaceWindow* window() { return delegate_.fallbackWindow(); }

    testing::TemporaryLibrary library_;
    testing::FakeHost host_;
    std::unique_ptr<WorkspaceModel> model_;
    DesktopAppDelegate delegate_;
    int terminations_ = 0;
    QuitController quit_{delegate_, [this] { ++terminations_; }};
};

TEST_F(QuitControllerTest, ClosingTheWindowAsksToQuitAndKeepsTheWindow) {
    EXPECT_FALSE(window()->close()) << "the close is decided by the quit request";
    EXPECT_EQ(terminations_, 1) << "nothing had to finish first";
    EXPECT_TRUE(window()->isVisible());
    EXPECT_FALSE(quit_.isWaiting());
}

TEST_F(QuitControllerTest, CtrlQQuits) {
    window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window()));
    QTest::keyClick(window(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(terminations_, 1);
}

TEST_F(QuitControllerTest, WhileATrayIconKeepsTheAppReachableClosingOnlyHides) {
    window()->setHidesOnClose(true);
    EXPECT_TRUE(window()->close());
    EXPECT_FALSE(window()->isVisible());
    EXPECT_EQ(terminations_, 0);
}

TEST_F(QuitControllerTest, TheLaterAnswerDecides) {
    quit_.replyToTermination(false);
    EXPECT_EQ(terminations_, 0);
    quit_.replyToTermination(true);
    EXPECT_EQ(terminations_, 1);
}

}  // namespace quit_controller_test
}  // namespace velto
