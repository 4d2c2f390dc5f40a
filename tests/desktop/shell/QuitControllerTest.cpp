// Quit requests: from the window's close button and the Quit command, answered through the
// delegate, and the later answer of a request that had to wait.

#include <gtest/gtest.h>

#include <QMessageBox>
#include <QTest>
#include <functional>

#include "Velto_Desktop/agents/model/ProposalReview.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "Velto_Desktop/shell/DesktopAppDelegate.h"
#include "Velto_Desktop/shell/Presenter.h"
#include "Velto_Desktop/shell/QuitController.h"
#include "Velto_Desktop/shell/WorkspaceView.h"
#include "Velto_Desktop/shell/WorkspaceWindow.h"
#include "core/model/Lookups.h"
#include "tests/support/DesktopTesting.h"
#include "tests/support/Gate.h"
#include "tests/support/ModelFixtures.h"

namespace velto {
namespace quit_controller_test {

// A desktop that hands the later answer to a quit request to the quit controller, as the app's
// does.
class AnsweringHost : public testing::FakeHost {
  public:
    std::function<void(bool terminate)> answer;
    void replyToTermination(bool terminate) override {
        FakeHost::replyToTermination(terminate);
        if (answer) answer(terminate);
    }
};

// A launched delegate with its window, and a quit controller that counts terminations.
class QuitControllerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        host_.answer = [this](bool terminate) { quit_.replyToTermination(terminate); };
        model_ = library_.startModel(host_);
        delegate_.setWorkspace(model_.get());
        delegate_.showWorkspace();
        QObject::connect(window(), &WorkspaceWindow::quitRequested, &quit_,
                         &QuitController::requestQuit);
    }

    WorkspaceWindow* window() { return delegate_.fallbackWindow(); }

    testing::TemporaryLibrary library_;
    AnsweringHost host_;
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

// The window closed while an acceptance waits on the worker (behind a job held at a gate) asks
// to quit; the quit waits for it. Another writer rejected the proposal meanwhile, so the
// acceptance fails: the quit is called off, the window stays with the alert saying why, and
// closing the window once the alert is dismissed quits.
TEST_F(QuitControllerTest, ADecisionFailingWhileTheQuitWaitsKeepsTheWindowAndItsAlert) {
    const Uuid classID = fixtures::uuid(7);
    const Uuid proposalID = fixtures::uuid(8);
    library_.update([&](ContextState& state) {
        state.classes.push_back(fixtures::enrollment(classID));
        state.proposals.push_back(fixtures::proposal(proposalID, classID));
    });
    testing::refreshAndWait(*model_);
    ProposalReview review(*model_);
    testing::Gate worker;
    worker.close();
    model_->commitInBackground([&worker](ContextRepository&) { worker.pass(); }, nullptr);
    ASSERT_TRUE(worker.waitForWaiters(1));
    review.accept(proposalID);
    library_.update([&](ContextState& state) {
        findByID(state.proposals, proposalID)->state = Text(kProposalRejected);
    });

    EXPECT_FALSE(window()->close());
    EXPECT_TRUE(quit_.isWaiting());
    worker.open();
    testing::waitForLibraryWork(*model_);

    EXPECT_EQ(terminations_, 0) << "the quit was called off";
    EXPECT_FALSE(quit_.isWaiting());
    EXPECT_TRUE(window()->isVisible());
    Presenter& presenter = qobject_cast<WorkspaceView*>(window()->centralWidget())->presenter();
    ASSERT_TRUE(testing::pumpUntil([&] { return presenter.errorAlert() != nullptr; }));
    ASSERT_TRUE(model_->errorMessage());
    EXPECT_EQ(presenter.errorAlert()->informativeText().toStdString(), *model_->errorMessage());
    EXPECT_TRUE(presenter.errorAlert()->isVisible());

    presenter.errorAlert()->accept();
    EXPECT_FALSE(window()->close());
    EXPECT_EQ(terminations_, 1) << "a later quit goes as usual";
}

}  // namespace quit_controller_test
}  // namespace velto
