// The command gate: what refuses a menu, settings or link command, in which order, and the
// second check just before a command runs.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>
#include <functional>
#include <string>
#include <vector>

#include "Velto_Desktop/model/LibraryTransfers.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "tests/support/DesktopTesting.h"
#include "tests/support/ModelFixtures.h"

namespace velto {
namespace command_gate_test {

using testing::FakeHost;
using testing::TemporaryLibrary;

// Drives WorkspaceModel::inWorkspace with a fake host and checks whether a command runs, waits or
// is refused. An accepted command is queued under its name and runs when the event loop turns,
// which the tests trigger through nextTurn. The gate looks at the blockers when the command is
// asked for and again just before it runs. A refusal leaves a notice on the model, and this helper
// builds the expected wording from the blocker and the refused action.
std::string refusal(const std::string& blocker, const std::string& action) {
    return "Finish or cancel " + blocker + " before choosing " + action +
           ". Your current work is preserved.";
}

class CommandGateTest : public ::testing::Test {
  protected:
    // Starting the model may already call the host, so the recorded calls are cleared last; the
    // tests then count just the calls their own commands cause.
    void SetUp() override {
        model_ = library_.startModel(host_);
        ASSERT_TRUE(model_->isReady());
        host_.calls.clear();
    }

    // Runs the events queued so far, so an accepted command gets its turn.
    static void nextTurn() { QCoreApplication::processEvents(); }

    TemporaryLibrary library_;
    FakeHost host_;
    // Declared after the library and the host it works with, so it is destroyed before them.
    std::unique_ptr<WorkspaceModel> model_;
    QObject dialog_;
};

TEST_F(CommandGateTest, AnAcceptedCommandRunsOnTheNextTurnUnderItsName) {
    std::vector<std::string> seen;
    // The name is read from inside the action, the one moment at which it should be reported as
    // running.
    model_->inWorkspace("Open Capture",
                        [&] { seen.push_back(model_->runningWorkspaceAction().value_or("none")); });
    EXPECT_TRUE(seen.empty()) << "the command waits for the next turn of the event loop";
    EXPECT_EQ(model_->queuedWorkspaceAction(), "Open Capture");
    // The window comes forward as soon as the command is accepted, not when it runs.
    EXPECT_EQ(host_.callsTo("showWorkspace").size(), 1u);

    nextTurn();
    // Running moves the name from queued to running, and finishing clears both, so nothing is left
    // behind to block the next command.
    EXPECT_EQ(seen, std::vector<std::string>{"Open Capture"});
    EXPECT_EQ(model_->queuedWorkspaceAction(), std::nullopt);
    EXPECT_EQ(model_->runningWorkspaceAction(), std::nullopt);
    EXPECT_EQ(model_->notice(), std::nullopt);
}

// Each blocker alone refuses with its own words; the command never runs, and the window still
// comes forward.
TEST_F(CommandGateTest, EachBlockerRefusesWithItsOwnNotice) {
    const SourceCitation citation = fixtures::materialCitation(
        fixtures::uuid(1), fixtures::uuid(2),
        fixtures::material(fixtures::uuid(2), fixtures::uuid(3), fixtures::uuid(4)).revision);
    // The blocker is the phrase expected in the notice, and open brings the model or its host into
    // that state.
    struct Case {
        std::string blocker;
        std::function<void(WorkspaceModel&, FakeHost&, QObject&)> open;
    };
    const std::vector<Case> cases = {
        {"library restore", [](WorkspaceModel& m, FakeHost&,
                               QObject&) { m.transfers().setTransfer(LibraryTransfer::restore); }},
        {"the pending Back Up Library action",
         [](WorkspaceModel& m, FakeHost&, QObject&) { m.inWorkspace("Back Up Library", [] {}); }},
        {"the current editor", [](WorkspaceModel& m, FakeHost&,
                                  QObject&) { m.setPresentedEditor(WorkspaceEditor::NewClass{}); }},
        {"the source reader",
         [&](WorkspaceModel& m, FakeHost&, QObject&) { m.setPresentedCitation(citation); }},
        {"the context export review",
         [](WorkspaceModel& m, FakeHost&, QObject&) {
             m.setPresentedContextExportClassID(fixtures::uuid(2));
         }},
        {"the restore confirmation", [](WorkspaceModel& m, FakeHost&,
                                        QObject&) { m.transfers().setRestoreURL("/tmp/backup"); }},
        {"the current error alert",
         [](WorkspaceModel& m, FakeHost&, QObject&) { m.setErrorMessage("It failed."); }},
        {"the open dialog",
         [](WorkspaceModel&, FakeHost& h, QObject& dialog) { h.openDialogs.push_back(&dialog); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.blocker);
        // A fresh host and model per case keep an earlier blocker from answering for a later one.
        // The host comes first because the model is built on it and must go away before it.
        FakeHost host;
        WorkspaceModel model(host, library_.launch());
        model.init();
        c.open(model, host, dialog_);
        // The pending-action case calls inWorkspace itself and so already shows the window once;
        // without clearing, the count below would be 2.
        host.calls.clear();

        bool ran = false;
        model.inWorkspace("Import Material", [&] { ran = true; });
        // No turn is taken between opening the blocker and asking for the command, so a queued
        // action is still pending when the gate looks.
        nextTurn();
        EXPECT_FALSE(ran);
        EXPECT_EQ(model.notice(), refusal(c.blocker, "Import Material"));
        EXPECT_EQ(host.callsTo("showWorkspace").size(), 1u);
    }
}

TEST_F(CommandGateTest, TheEarlierCheckWins) {
    // The alert is set first and the editor second, yet the notice names the editor: the order of
    // the checks decides, not the order in which the blockers appeared.
    model_->setErrorMessage("It failed.");
    model_->setPresentedEditor(WorkspaceEditor::NewTerm{});
    model_->inWorkspace("New Class", [] {});
    EXPECT_EQ(model_->notice(), refusal("the current editor", "New Class"));
}

TEST_F(CommandGateTest, BeforeLaunchingHasFinishedTheCommandIsRefusedWithItsName) {
    // An inactive host gives a different sentence, and unlike the other refusals it does not bring
    // the window forward.
    host_.active = false;
    bool ran = false;
    model_->inWorkspace("Back Up Library", [&] { ran = true; });
    nextTurn();
    EXPECT_FALSE(ran);
    EXPECT_EQ(model_->notice(),
              "Velto is still opening its workspace. Try Back Up Library again when it is ready.");
    EXPECT_TRUE(host_.callsTo("showWorkspace").empty());
}

TEST_F(CommandGateTest, TheSameCommandTwiceInOneTurnRunsOnce) {
    int runs = 0;
    model_->inWorkspace("Open Capture", [&] { ++runs; });
    model_->inWorkspace("Open Capture", [&] { ++runs; });
    // The notice is there before any turn is taken. The first press occupies the queue, and the
    // second is refused even though it has the same name.
    EXPECT_EQ(model_->notice(), refusal("the pending Open Capture action", "Open Capture"));
    nextTurn();
    EXPECT_EQ(runs, 1);
}

TEST_F(CommandGateTest, ACommandIsRefusedWhileAnotherRuns) {
    std::optional<std::string> noticeInside;
    // The inner command is asked for while the outer one is on the stack. Its notice is copied at
    // once, which shows that the refusal is immediate.
    model_->inWorkspace("Back Up Library", [&] {
        model_->inWorkspace("Open Capture", [] {});
        noticeInside = model_->notice();
    });
    nextTurn();
    EXPECT_EQ(noticeInside, refusal("the Back Up Library action", "Open Capture"));
}

TEST_F(CommandGateTest, AnEditorOpenedBeforeTheCommandRunsStopsIt) {
    bool ran = false;
    model_->inWorkspace("Import Material", [&] { ran = true; });
    // The command was accepted with nothing in the way; the editor appears between that check and
    // the turn in which it would run.
    model_->setPresentedEditor(WorkspaceEditor::NewClass{});

    bool sawRunning = false;
    // Watches every change signal during the turn, because a brief running state that is cleared
    // again would not show in the checks afterwards.
    QObject::connect(model_.get(), &WorkspaceModel::changed,
                     [&] { sawRunning |= model_->runningWorkspaceAction().has_value(); });
    nextTurn();
    EXPECT_FALSE(ran);
    EXPECT_FALSE(sawRunning);
    EXPECT_EQ(model_->runningWorkspaceAction(), std::nullopt);
    // The refused command leaves the queue as well, so it neither runs later nor blocks the next
    // one.
    EXPECT_EQ(model_->queuedWorkspaceAction(), std::nullopt);
    EXPECT_EQ(model_->notice(), refusal("the current editor", "Import Material"));
}

TEST_F(CommandGateTest, ABackupDoesNotBlockButARestoreBlocksEverything) {
    model_->transfers().setTransfer(LibraryTransfer::backup);
    bool ran = false;
    model_->inWorkspace("New Class", [&] { ran = true; });
    nextTurn();
    EXPECT_TRUE(ran);

    // Switches straight from backup to restore on the same model. The list includes the backup
    // command, to show that it gets no exception during a restore.
    model_->transfers().setTransfer(LibraryTransfer::restore);
    for (const char* action : {"New Class", "Back Up Library", "Open Citation"}) {
        ran = false;
        model_->inWorkspace(action, [&] { ran = true; });
        nextTurn();
        EXPECT_FALSE(ran) << action;
        EXPECT_EQ(model_->notice(), refusal("library restore", action));
    }
}

}  // namespace command_gate_test
}  // namespace velto
