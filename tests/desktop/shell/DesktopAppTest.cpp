// The application as it starts in-process with the real desktop host: the launch, the one
// workspace window, the gate against an open sheet, and the window's screens.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QTest>
#include <chrono>
#include <optional>
#include <thread>

#include "Velto_Desktop/model/WorkspaceModel.h"
#include "Velto_Desktop/shell/DesktopSettingsView.h"
#include "Velto_Desktop/shell/MainMenu.h"
#include "Velto_Desktop/shell/VeltoDesktopApp.h"
#include "Velto_Desktop/shell/WorkspaceWindow.h"
#include "core/LibraryFolder.h"
#include "tests/support/DesktopTesting.h"

namespace velto {
namespace desktop_app_test {

using testing::pumpUntil;

// Goes through Qt's own list of top-level widgets, which holds hidden windows too, so a new window
// made beside a closed one is counted even when only one of them shows.
int workspaceWindowCount() {
    int count = 0;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (qobject_cast<WorkspaceWindow*>(widget)) ++count;
    return count;
}

// The app, started and shown.
class DesktopAppTest : public ::testing::Test {
  protected:
    // Launching goes on in the event loop after the constructor, so the fixture pumps until the
    // window is on screen. A failed ASSERT here makes GoogleTest skip the test body, so the tests
    // may use window() without a null check.
    void SetUp() override {
        app_ = std::make_unique<VeltoDesktopApp>(library_.launch(), std::nullopt);
        ASSERT_TRUE(pumpUntil([&] { return window() && window()->isVisible(); }));
    }

    // Asks the delegate again on each call, which lets SetUp() poll it while the window does not
    // exist yet.
    WorkspaceWindow* window() { return app_->delegate().fallbackWindow(); }
    WorkspaceModel& model() { return app_->workspace(); }

    // Declared before app_ so that it is destroyed after it: the folder outlives the application
    // that works in it.
    testing::TemporaryLibrary library_;
    std::unique_ptr<VeltoDesktopApp> app_;
};

TEST(DesktopAppLaunchTest, CommandsWaitForTheLaunchToFinishAndTheWindowFollows) {
    testing::TemporaryLibrary library;
    VeltoDesktopApp app(library.launch(), std::nullopt);
    EXPECT_FALSE(app.workspace().isReady()) << "the library is read on a worker";

    // The action is empty because only the refusal counts here; the name passed in comes back
    // inside the notice.
    app.workspace().inWorkspace("New Class", [] {});
    EXPECT_EQ(app.workspace().notice(),
              "Velto is still opening its workspace. Try New Class again when it is ready.");

    // A single turn on purpose: pumping for longer could let the window open before the check for
    // null below.
    QCoreApplication::processEvents();  // the first turn: launching has finished
    EXPECT_EQ(DesktopAppDelegate::active, &app.delegate());
    EXPECT_EQ(app.delegate().workspace(), &app.workspace());
    EXPECT_EQ(app.delegate().fallbackWindow(), nullptr) << "the window follows a moment later";

    ASSERT_TRUE(pumpUntil([&] { return app.delegate().fallbackWindow() != nullptr; }));
    WorkspaceWindow& window = *app.delegate().fallbackWindow();
    EXPECT_TRUE(app.workspace().isReady());
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.windowTitle(), "Velto");
    EXPECT_EQ(window.size(), QSize(1260, 820));
    EXPECT_EQ(window.minimumSize(), QSize(980, 660));
}

// A library that takes long to read (here another writer holds its lock for 1.5 s) holds up
// neither launching nor the event loop. The window waits for the library's start-up and then
// opens on the library, never on a page without it.
TEST(DesktopAppLaunchTest, TheLibraryIsReadWhileLaunchingAndTheWindowWaitsForIt) {
    testing::TemporaryLibrary library;
    library.repository();
    // The lock is taken in the lambda's capture, which runs on this thread before the new one
    // starts, so it is already held when the app is built. Taken inside the body, it would race
    // with the app's own read. The thread joins in its destructor, after the app declared below it
    // has gone.
    std::jthread otherWriter(
        [held = LibraryLock::acquire(library.root(), LibraryLock::Mode::exclusive)]() mutable {
            std::this_thread::sleep_for(std::chrono::milliseconds(1'500));
            // Moves the lock into a local, which dies at the end of the body and gives the lock up
            // there.
            std::optional<LibraryLock> released(std::move(held));
        });

    VeltoDesktopApp app(library.launch(), std::nullopt);
    EXPECT_FALSE(app.workspace().isReady()) << "the constructor does not wait for the read";
    ASSERT_TRUE(pumpUntil([] { return !DesktopAppDelegate::active.isNull(); }))
        << "launching finishes while the library is read";

    // Past the launch delay, the library still being read: no window yet.
    pumpUntil([] { return false; },
              std::chrono::milliseconds(DesktopAppDelegate::kLaunchDelayMilliseconds + 200));
    // The pump above has a condition that is never true, so it serves as a timed wait that keeps
    // the event loop running. The two checks here mean something only while the launch delay plus
    // 200 ms stays below the 1.5 s for which the lock is held.
    EXPECT_FALSE(app.workspace().hasStartedUp());
    EXPECT_EQ(app.delegate().fallbackWindow(), nullptr);

    ASSERT_TRUE(pumpUntil([&] {
        WorkspaceWindow* window = app.delegate().fallbackWindow();
        return window && window->isVisible();
    }));
    EXPECT_TRUE(app.workspace().isReady()) << "the window opens on the library";
}

TEST_F(DesktopAppTest, TheEmptyWorkspaceWindowAfterStartUp) {
    std::filesystem::path file = testing::saveScreen(*window(), "workspace-window-empty");
    ASSERT_FALSE(file.empty());
    // Reads the saved picture back from disk. An image that cannot be loaded has the size 0 x 0
    // and fails here as well.
    EXPECT_EQ(QImage(QString::fromStdString(file.string())).size(), QSize(1260, 820));
}

TEST_F(DesktopAppTest, AnOpenSheetRefusesMenuCommandsUntilItCloses) {
    QDialog sheet(window());
    sheet.setWindowModality(Qt::WindowModal);
    // open() returns at once, whereas exec() would hold the test in a loop of its own until the
    // sheet closed.
    sheet.open();
    ASSERT_TRUE(pumpUntil([&] { return sheet.isVisible(); }));

    // trigger() runs the action from code, past the blocking of mouse and keys that Qt does for a
    // modal sheet. The refusal therefore has to come from the application itself.
    window()->mainMenu().action(MainMenuCommand::newClass)->trigger();
    EXPECT_EQ(model().notice(),
              "Finish or cancel the open dialog before choosing New Class. Your current work is "
              "preserved.");
    // A refused command is dropped, not kept to run once the sheet has closed.
    EXPECT_EQ(model().queuedWorkspaceAction(), std::nullopt);

    // The refusal shows in the window.
    bool shown = false;
    // Searches the labels by text and asks for visibility too, as a hidden label with the same
    // words would tell the student nothing.
    for (QLabel* label : window()->findChildren<QLabel*>())
        shown |= label->isVisible() && label->text().toStdString() == *model().notice();
    EXPECT_TRUE(shown);
    testing::saveScreen(*window(), "workspace-window-notice");

    sheet.reject();
    ASSERT_TRUE(pumpUntil([&] { return !sheet.isVisible(); }));
    window()->mainMenu().action(MainMenuCommand::newClass)->trigger();
    // Pumps because an accepted command presents its editor on a later turn, not within trigger().
    ASSERT_TRUE(pumpUntil([&] { return model().presentedEditor().has_value(); }));
}

// A later launch on the library, or the gate, asks for the workspace: the window it brings
// forward is always the one window, also after it was closed.
TEST_F(DesktopAppTest, ShowingTheWorkspaceAgainBringsBackTheOneWindow) {
    WorkspaceWindow* first = window();
    // With this set, close() only hides the window, so the pointer kept in first stays good for
    // the comparisons below.
    first->setHidesOnClose(true);
    first->close();
    ASSERT_FALSE(first->isVisible());

    app_->delegate().showWorkspace();
    EXPECT_EQ(window(), first);
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(workspaceWindowCount(), 1);
}

TEST_F(DesktopAppTest, SettingsOpensItsOwnWindowOnce) {
    window()->mainMenu().action(MainMenuCommand::settings)->trigger();
    // Read without a turn of the event loop: Settings opens within trigger(), unlike New Class,
    // which the sheet test above has to wait for.
    QWidget* settings = app_->settingsWindow();
    ASSERT_NE(settings, nullptr);
    EXPECT_TRUE(settings->isVisible());
    EXPECT_EQ(settings->windowTitle(), "Settings");
    EXPECT_LT(settings->width(), window()->width());

    window()->mainMenu().action(MainMenuCommand::settings)->trigger();
    EXPECT_EQ(app_->settingsWindow(), settings);
}

TEST_F(DesktopAppTest, SettingsOpenOnTheLibraryAndKeepTheChosenTab) {
    // The sidebar's link opens the window too.
    QWidget* link = window()->findChild<QWidget*>(QStringLiteral("workspace-settings"));
    ASSERT_NE(link, nullptr);
    QTest::mouseClick(link, Qt::LeftButton);
    DesktopSettingsView* settings = app_->settingsWindow();
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->selectedTab(), SettingsTab::library);

    // Picks a tab other than the one Settings opens on, so the last check cannot pass just because
    // the view fell back to its first tab.
    settings->setSelectedTab(SettingsTab::lectures);
    settings->close();
    window()->mainMenu().action(MainMenuCommand::settings)->trigger();
    EXPECT_EQ(app_->settingsWindow(), settings);
    EXPECT_TRUE(settings->isVisible());
    EXPECT_EQ(settings->selectedTab(), SettingsTab::lectures);
}

TEST(DesktopAppAlertTest, ALibraryThatCannotBeOpenedSaysSoAndTheAlertCanBeDismissed) {
    testing::TemporaryLibrary library;
    // An output stream creates a file but no folders, so the parent has to exist first.
    std::filesystem::create_directories(library.folder());
    {
        std::ofstream notAFolder(library.root());  // a file where the library folder should be
    }
    VeltoDesktopApp app(library.launch(), std::nullopt);
    // Two waits follow each other: first for the model to hold the error, then for a dialog to
    // show it.
    ASSERT_TRUE(pumpUntil([&] { return app.workspace().errorMessage().has_value(); }));

    QDialog* alert = nullptr;
    ASSERT_TRUE(pumpUntil([&] {
        // A dialog with a parent is still a window of its own in Qt, so it is found among the
        // top-level widgets.
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<QDialog*>(widget); dialog && dialog->isVisible())
                alert = dialog;
        return alert != nullptr;
    }));
    EXPECT_EQ(alert->windowTitle(), "Velto Could Not Complete This Action");
    EXPECT_EQ(alert->parentWidget(), app.delegate().fallbackWindow());

    alert->accept();
    EXPECT_EQ(app.workspace().errorMessage(), std::nullopt)
        << "a dismissed alert no longer blocks the menu commands";
}

}  // namespace desktop_app_test
}  // namespace velto
