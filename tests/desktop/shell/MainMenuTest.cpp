// The workspace window's File menu over a model with a scripted host: what it shows on each
// page, and its shortcuts reaching the model through the gate.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include "Velto_Desktop/model/WorkspaceModel.h"
#include "Velto_Desktop/shell/MainMenu.h"
#include "Velto_Desktop/shell/WorkspaceWindow.h"
#include "tests/desktop/shell/WorkspaceWindowTesting.h"
#include "tests/support/DesktopTesting.h"
#include "tests/support/ModelFixtures.h"

namespace velto {
namespace main_menu_test {

using testing::pumpUntil;

// In the library from the start, so selecting its page needs no import or refresh first.
const Uuid kClassID = fixtures::uuid(5);

// The window-modal dialog on top of the window, if one is shown.
QDialog* visibleSheet() {
    // The workspace window and the menus are top-level widgets too, but fail the cast to QDialog.
    // Hidden dialogs are passed over, so a closed sheet still awaiting deletion is not taken for
    // an open one.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QDialog*>(widget);
        if (dialog && dialog->isVisible() && dialog->windowModality() == Qt::WindowModal)
            return dialog;
    }
    return nullptr;
}

// The model starts over a library that already holds one class. Tests then drive the window by key
// or by action, and read the outcome from the model, the sheet on top and the calls the host
// recorded.
class MainMenuTest : public testing::WorkspaceWindowFixture<>, public ::testing::Test {
  protected:
    void SetUp() override {
        library_.update(
            [](ContextState& state) { state.classes.push_back(fixtures::enrollment(kClassID)); });
        model_ = library_.startModel(host_);
        // The window has to be active, since Qt matches a window's shortcuts only while that
        // window is active.
        ASSERT_TRUE(showActiveWindow(WorkspaceWindow::kDefaultSize));
        // Calls made while starting and showing the window are dropped, so a test counts only what
        // its own commands caused, such as the single showWorkspace below.
        host_.calls.clear();
    }

    QAction* action(MainMenuCommand command) const { return window_->mainMenu().action(command); }
};

TEST_F(MainMenuTest, TheFileMenuFollowsThePageShown) {
    // This takes the first menu found in the bar, and the title check confirms that it is the File
    // menu.
    QMenu* file = window_->menuBar()->findChild<QMenu*>();
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->title(), "&File");
    QStringList titles;
    // Separators have no text of their own to compare, so a dash stands for each. One list then
    // checks the items, their order and their grouping.
    for (QAction* item : file->actions())
        titles.push_back(item->isSeparator() ? QStringLiteral("—") : item->text());
    EXPECT_EQ(titles, (QStringList{"New Class…", "New Study Note…", "Import Material…",
                                   "Open Capture", "—", "Back Up Library…", "Export Class Context…",
                                   "—", "Settings…", "—", "Quit Velto"}));
    EXPECT_EQ(action(MainMenuCommand::newClass)->shortcut(), QKeySequence("Ctrl+Shift+N"));
    EXPECT_EQ(action(MainMenuCommand::newStudyNote)->shortcut(), QKeySequence("Ctrl+J"));
    EXPECT_EQ(action(MainMenuCommand::importMaterial)->shortcut(), QKeySequence("Ctrl+I"));
    EXPECT_EQ(action(MainMenuCommand::settings)->shortcut(), QKeySequence("Ctrl+,"));
    EXPECT_EQ(action(MainMenuCommand::quit)->shortcut(), QKeySequence("Ctrl+Q"));

    const std::vector<MainMenuCommand> forOneClass = {MainMenuCommand::newStudyNote,
                                                      MainMenuCommand::importMaterial,
                                                      MainMenuCommand::exportClassContext};
    // Reads the actions afresh at each call, in the order of forOneClass, so the same three are
    // compared on each page.
    auto enabledForOneClass = [&] {
        std::vector<bool> enabled;
        for (MainMenuCommand command : forOneClass) enabled.push_back(action(command)->isEnabled());
        return enabled;
    };
    EXPECT_EQ(enabledForOneClass(), std::vector<bool>(3, false)) << "home";
    // popup returns at once, unlike exec, so the menu is still open when the selection changes
    // below and its items must change in place. No events run between the selection and the check,
    // so the update has to happen within setSelection.
    file->popup(window_->mapToGlobal(QPoint(0, 0)));
    testing::saveScreen(*file, "file-menu-home");
    model_->setSelection(WorkspaceRoute::classDetail(kClassID));
    EXPECT_EQ(enabledForOneClass(), std::vector<bool>(3, true)) << "class page";
    testing::saveScreen(*file, "file-menu-class-page");
    file->hide();
    model_->setSelection(WorkspaceRoute::capture());
    EXPECT_EQ(enabledForOneClass(), std::vector<bool>(3, false)) << "capture page";
    // These need no class, so they stay enabled on a page where the three above are not.
    for (MainMenuCommand command :
         {MainMenuCommand::newClass, MainMenuCommand::openCapture, MainMenuCommand::backUpLibrary})
        EXPECT_TRUE(action(command)->isEnabled());
}

TEST_F(MainMenuTest, CtrlShiftNOpensTheNewClassEditorThroughTheGate) {
    ASSERT_EQ(model_->selectedClassID(), std::nullopt);
    // The key only queues the action and asks the host to show the workspace, once. The editor is
    // presented later, as events run, which is why the queued name can still be read on the next
    // line.
    QTest::keyClick(window_.get(), Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(model_->queuedWorkspaceAction(), "New Class");
    EXPECT_EQ(host_.callsTo("showWorkspace").size(), 1u);

    ASSERT_TRUE(pumpUntil([&] { return visibleSheet() != nullptr; }));
    EXPECT_EQ(model_->presentedEditor(), WorkspaceEditor(WorkspaceEditor::NewClass{}));
    EXPECT_EQ(visibleSheet()->windowTitle(), "Add a Class");

    // Closing the sheet ends the editor, so the next command is not refused because of it.
    visibleSheet()->reject();
    // No events are run before this check, so reject itself has to end the editor in the model.
    EXPECT_EQ(model_->presentedEditor(), std::nullopt);
}

// The export review is a sheet that ends the review when closed: the gate is not left
// waiting on a review that is not on the screen.
TEST_F(MainMenuTest, TheExportReviewIsASheetThatEndsTheReviewWhenClosed) {
    // The export command is enabled only on a class page, and triggering a disabled action does
    // nothing.
    model_->setSelection(WorkspaceRoute::classDetail(kClassID));
    action(MainMenuCommand::exportClassContext)->trigger();
    ASSERT_TRUE(pumpUntil([&] { return visibleSheet() != nullptr; }));
    EXPECT_EQ(model_->presentedContextExportClassID(), kClassID);
    EXPECT_EQ(visibleSheet()->windowTitle(), "Review Context to Share");

    visibleSheet()->reject();
    EXPECT_EQ(model_->presentedContextExportClassID(), std::nullopt);
    // The class page is still selected, so this command is enabled, and its editor appearing shows
    // that the gate is free again.
    action(MainMenuCommand::newStudyNote)->trigger();
    ASSERT_TRUE(pumpUntil([&] { return model_->presentedEditor().has_value(); }));
}

TEST_F(MainMenuTest, CtrlJDoesNothingWithoutAClassPage) {
    QTest::keyClick(window_.get(), Qt::Key_J, Qt::ControlModifier);
    // Events get a chance to run first, so an editor opened late would be caught by the checks
    // below.
    QCoreApplication::processEvents();
    EXPECT_EQ(model_->queuedWorkspaceAction(), std::nullopt);
    EXPECT_EQ(model_->presentedEditor(), std::nullopt);

    model_->setSelection(WorkspaceRoute::classDetail(kClassID));
    // The same key now works, which shows that the missing class page stopped it before, and not a
    // key press that never reached the window.
    QTest::keyClick(window_.get(), Qt::Key_J, Qt::ControlModifier);
    ASSERT_TRUE(pumpUntil([&] { return model_->presentedEditor().has_value(); }));
    EXPECT_EQ(model_->presentedEditor(), WorkspaceEditor(WorkspaceEditor::NewActivity{}));
}

TEST_F(MainMenuTest, SettingsAndQuitAreTheApplicationsOwn) {
    int settings = 0;
    int quits = 0;
    // The window only emits these signals, so the test counts them without a settings window
    // opening or the application ending. They arrive during the key press, so no wait is needed
    // before the counts are read.
    QObject::connect(window_.get(), &WorkspaceWindow::settingsRequested, [&] { ++settings; });
    QObject::connect(window_.get(), &WorkspaceWindow::quitRequested, [&] { ++quits; });
    QTest::keyClick(window_.get(), Qt::Key_Comma, Qt::ControlModifier);
    QTest::keyClick(window_.get(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(settings, 1);
    EXPECT_EQ(quits, 1);
    EXPECT_TRUE(host_.callsTo("shellActive").empty()) << "neither passes the model's gate";
}

}  // namespace main_menu_test
}  // namespace velto
