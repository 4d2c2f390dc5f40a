// The workspace window's content on a real library: which page each route shows, the banners,
// the transfer bar during a backup and a restore, the sheets and alerts the model presents, and
// the poll.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSplitter>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "Velto_Desktop/classes/ClassContextView.h"
#include "Velto_Desktop/model/CaptureHandOff.h"
#include "Velto_Desktop/model/LibraryTransfers.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "Velto_Desktop/shell/PlaceholderPage.h"
#include "Velto_Desktop/shell/Presenter.h"
#include "Velto_Desktop/shell/WorkspaceSidebar.h"
#include "Velto_Desktop/shell/WorkspaceView.h"
#include "Velto_Desktop/shell/WorkspaceWindow.h"
#include "core/ContextRepository.h"
#include "tests/desktop/shell/WorkspaceWindowTesting.h"
#include "tests/support/DesktopTesting.h"
#include "tests/support/FeedFixture.h"
#include "tests/support/ModelFixtures.h"

namespace velto {
namespace workspace_view_test {

using testing::pumpUntil;

// The ids SetUp seeds. Tests use 97, 98 and 99 where an id must match nothing in the library, and
// 21 for a class added midway.
const Uuid kTermID = fixtures::uuid(1);
const Uuid kClassID = fixtures::uuid(11);
const Uuid kArchivedClassID = fixtures::uuid(12);

// The text a placeholder page shows; a class page's title.
QString placeholderName(QWidget* page) {
    // A class page is tried first because it reports its own title, whatever labels it holds.
    if (auto* classPage = qobject_cast<ClassContextView*>(page))
        return classPage->navigationTitle();
    // A null page gives an empty string, which the editor test relies on for sheets that hold no
    // PlaceholderPage.
    auto* label = page ? page->findChild<QLabel*>() : nullptr;
    return label ? label->text() : QString();
}

// Each test gets its own library, model and shown window. Tests act through model_, whose setters
// the window follows, or through library_, which changes the library without telling the model. A
// change made through library_ after the start therefore shows only once a poll or refresh has
// read it.
class WorkspaceViewTest : public testing::WorkspaceWindowFixture<>, public ::testing::Test {
  protected:
    void SetUp() override {
        // Seeded before the model starts, so its first load already has both classes and no test
        // has to poll for them.
        library_.update([](ContextState& state) {
            state.terms.push_back(fixtures::term(kTermID, "Fall 2026"));
            state.classes.push_back(fixtures::enrollment(kClassID, kTermID, "BIO 110"));
            ClassEnrollment archived = fixtures::enrollment(kArchivedClassID, kTermID, "HIST 201");
            // Leaves one class without a sidebar row until archived classes are shown, although a
            // route can still select it.
            archived.archived = true;
            state.classes.push_back(archived);
        });
        model_ = library_.startModel(host_);
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs on a library
        // that did not open.
        ASSERT_TRUE(model_->isReady());
        // The window must be the active one: QApplication::focusWidget() is null otherwise, and
        // the keyboard tests read it.
        ASSERT_TRUE(showActiveWindow(WorkspaceWindow::kDefaultSize));
    }

    // The cast is dereferenced unchecked, so every accessor here depends on the window's central
    // widget being a WorkspaceView.
    WorkspaceView& view() const { return *qobject_cast<WorkspaceView*>(window_->centralWidget()); }
    WorkspaceSidebar& sidebar() const { return view().sidebar(); }
    // Names the kind of page only. Two class pages both give "classDetail", so a test that must
    // tell them apart compares pointers or the classID property.
    QString pageName() const { return view().page()->objectName(); }
    // Null when the sidebar has no row for the route, as for an archived class while those are
    // hidden.
    QAbstractButton* row(const WorkspaceRoute& route) const { return sidebar().rowButton(route); }
    QPushButton* transferButton(const QString& text) const {
        // Matches the button's text and finds hidden buttons too, so a test that a button is not
        // offered checks isVisible(), not null.
        for (auto* button : view().transferBar().findChildren<QPushButton*>())
            if (button->text() == text) return button;
        return nullptr;
    }
};

TEST_F(WorkspaceViewTest, EachRouteShowsItsPage) {
    struct Case {
        // No selection at all is a different value from the welcome route, yet both must lead to
        // the home page.
        std::optional<WorkspaceRoute> selection;
        QString page;
        QString name;
    };
    const Case cases[] = {
        {std::nullopt, "welcome", "Class library"},
        {WorkspaceRoute::welcome(), "welcome", "Class library"},
        {WorkspaceRoute::capture(), "capture", "Capture"},
        {WorkspaceRoute::universityConnections(), "universityConnections", "Connections"},
        {WorkspaceRoute::classDetail(kClassID), "classDetail", "BIO 110"},
        {WorkspaceRoute::connections(), "connections", "Choose what your agents can see."},
        {WorkspaceRoute::review(), "review", "Review Agent Proposals"},
        // A class that is not in the library has no page: home stands in.
        {WorkspaceRoute::classDetail(fixtures::uuid(99)), "welcome", "Class library"},
    };
    // All cases run in one window, so each also tests the change from the page before it. The
    // object name proves which page was chosen, and the text proves that it was filled for this
    // route.
    for (const Case& each : cases) {
        model_->setSelection(each.selection);
        EXPECT_EQ(pageName(), each.page) << each.name.toStdString();
        EXPECT_EQ(placeholderName(view().page()), each.name);
    }
}

TEST_F(WorkspaceViewTest, WhenThePageWithTheKeyboardGoesTheKeyboardGoesToTheShownPagesRow) {
    model_->setSelection(WorkspaceRoute::welcome());
    QAbstractButton* onHome = nullptr;
    // findChildren also returns hidden buttons and ones that refuse focus. The first that can
    // really hold the keyboard is kept.
    for (QAbstractButton* button : view().page()->findChildren<QAbstractButton*>())
        if (!onHome && button->isVisible() && button->focusPolicy() != Qt::NoFocus) onHome = button;
    ASSERT_NE(onHome, nullptr);
    onHome->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), onHome);

    // As when a sheet opened from the home page adds a class and the class page replaces home.
    model_->setSelection(WorkspaceRoute::classDetail(kClassID));
    // Lets queued events run before the focus is read, so the check sees where the keyboard comes
    // to rest.
    QCoreApplication::processEvents();
    EXPECT_EQ(QApplication::focusWidget(), row(WorkspaceRoute::classDetail(kClassID)));

    // The keyboard on the sidebar stays where the student put it.
    row(WorkspaceRoute::capture())->setFocus(Qt::TabFocusReason);
    // The focused row is not the shown page's row this time. Only a keyboard that was inside the
    // replaced page may be moved.
    model_->setSelection(WorkspaceRoute::welcome());
    QCoreApplication::processEvents();
    EXPECT_EQ(QApplication::focusWidget(), row(WorkspaceRoute::capture()));
}

TEST_F(WorkspaceViewTest, TabGoesDownTheSidebarThenIntoThePageAfterEveryNewPageAndRow) {
    // What Tab visits from the first row: each stop by its accessible name or text, and
    // whether the stop after the sidebar's is on the page.
    auto tabStops = [&](qsizetype count) {
        // Follows the focus chain as Tab would, without sending keys, until it has the number of
        // stops asked for.
        QStringList stops;
        QWidget* at = row(WorkspaceRoute::welcome());
        // The focus chain is a ring, so a walk that never finds enough stops would go round
        // forever. The limit of 500 steps ends it with a short list, which then fails the
        // comparison.
        for (int step = 0; at && step < 500 && stops.size() < count; ++step) {
            // The chain also holds hidden, disabled and click-only widgets, which Tab passes over.
            // Testing the TabFocus bit accepts StrongFocus as well, since that includes it.
            if (at->isVisible() && at->isEnabled() && (at->focusPolicy() & Qt::TabFocus)) {
                auto* button = qobject_cast<QAbstractButton*>(at);
                QString name = at->accessibleName();
                if (name.isEmpty() && button) name = button->text();
                // Any control on the page gets the same name, so the expected list does not depend
                // on which control the page puts first.
                stops << (view().page()->isAncestorOf(at) ? QStringLiteral("(the page)") : name);
            }
            at = at->nextInFocusChain();
        }
        return stops;
    };
    const QStringList sidebar = {"Class Library",     "Capture",
                                 "Connections",       "BIO 110, Introduction to Computer Science",
                                 "Agent Connections", "Review Proposals",
                                 "Settings",          "Add",
                                 "Archived",          "(the page)"};
    // Ten stops are asked for: nine in the sidebar and one on the page. The tenth proves that Tab
    // leaves the sidebar straight for the page.
    EXPECT_EQ(tabStops(sidebar.size()), sidebar) << "at start";
    // A page made later, and rows made later, each join the end of the window's tab order.
    model_->setSelection(WorkspaceRoute::connections());
    QCoreApplication::processEvents();
    EXPECT_EQ(tabStops(sidebar.size()), sidebar) << "after a new page";
    model_->setShowArchived(true);
    QCoreApplication::processEvents();
    QStringList withArchived = sidebar;
    // The class rows stay together: "BIO 110" is at index 3, so the archived class goes in at 4,
    // before "Agent Connections". The walk then asks for eleven stops.
    withArchived.insert(4, QStringLiteral("HIST 201, Introduction to Computer Science"));
    EXPECT_EQ(tabStops(withArchived.size()), withArchived) << "after new rows";
}

TEST_F(WorkspaceViewTest, AClassPageLastsAsLongAsItsClass) {
    model_->setSelection(WorkspaceRoute::classDetail(kClassID));
    // Kept to compare identity later: the same pointer means that the page was not rebuilt, so
    // whatever state it holds survives.
    QWidget* page = view().page();
    testing::refreshAndWait(*model_);
    testing::pollAndWait(*model_);
    EXPECT_EQ(view().page(), page) << "a refresh that changes nothing keeps the page";

    // An archived class that is selected keeps its page while archived classes are hidden.
    ASSERT_FALSE(model_->showArchived());
    model_->setSelection(WorkspaceRoute::classDetail(kArchivedClassID));
    EXPECT_EQ(pageName(), "classDetail");
    // Both class pages have the same object name, so the property is what shows that the page
    // belongs to the archived class.
    EXPECT_EQ(view().page()->property("classID").toString().toStdString(),
              kArchivedClassID.string());
    EXPECT_NE(view().page(), page) << "another class starts afresh";
    // The page does not depend on a sidebar row: this class is shown although the sidebar does not
    // list it.
    EXPECT_EQ(row(WorkspaceRoute::classDetail(kArchivedClassID)), nullptr);

    // Removed by another process: the next poll shows the home page.
    library_.update([](ContextState& state) {
        std::erase_if(state.classes, [](const auto& each) { return each.id == kArchivedClassID; });
    });
    testing::pollAndWait(*model_);
    // The test did not change the selection here, so the poll alone must have replaced the page of
    // a class that no longer exists.
    EXPECT_EQ(pageName(), "welcome");
}

TEST_F(WorkspaceViewTest, ThePayloadBannerShowsOnlyWhilePayloadsAreMissing) {
    QWidget& banner = view().payloadBanner();
    EXPECT_FALSE(banner.isVisible());
    // Sets the count directly, so no real payload has to go missing. The banner must follow at
    // once, without a poll.
    model_->setMissingPayloadCount(1);
    ASSERT_TRUE(banner.isVisible());
    EXPECT_EQ(banner.findChild<QLabel*>()->text(),
              "1 source payload(s) are unavailable. Existing context remains usable; relink "
              "exact originals or restore a verified backup.");
    model_->setMissingPayloadCount(0);
    EXPECT_FALSE(banner.isVisible());
}

TEST_F(WorkspaceViewTest, TheNoticeStaysUntilDismissed) {
    QWidget& banner = view().noticeBanner();
    EXPECT_FALSE(banner.isVisible());
    model_->setNotice("Imported 2 materials.");
    ASSERT_TRUE(banner.isVisible());
    auto* text = banner.findChild<QLabel*>();
    EXPECT_EQ(text->text(), "Imported 2 materials.");
    // Plain text shows any markup in a notice as characters instead of rendering it.
    EXPECT_EQ(text->textFormat(), Qt::PlainText);
    EXPECT_TRUE(text->textInteractionFlags() & Qt::TextSelectableByMouse);

    // Polls, refreshes and time do not take it away.
    testing::pollAndWait(*model_);
    // Runs the event loop for 300 ms, so a short timer that hid the banner would have fired by
    // now.
    QTest::qWait(300);
    EXPECT_TRUE(banner.isVisible());

    auto* dismiss = banner.findChild<QToolButton*>(QStringLiteral("dismissNotice"));
    ASSERT_NE(dismiss, nullptr);
    EXPECT_EQ(dismiss->accessibleName(), "Dismiss notice");
    QTest::mouseClick(dismiss, Qt::LeftButton);
    // Dismissing clears the model's notice and does not merely hide the banner, so nothing is left
    // to bring it back.
    EXPECT_EQ(model_->notice(), std::nullopt);
    EXPECT_FALSE(banner.isVisible());

    // What shows the banner is that a notice is set, not that it has text: "" shows it and nullopt
    // hides it.
    model_->setNotice("");
    EXPECT_TRUE(banner.isVisible()) << "an empty notice is still one";
}

// Dismissed from the keyboard, the banner hands it to the page above it (the next control
// shown, else the one before), straight there: not to the window's first control, the
// sidebar's first row, nor to a bar below the page.
TEST_F(WorkspaceViewTest, DismissingTheNoticeLeavesTheKeyboardOnThePageAboveIt) {
    struct Case {
        const char* name;
        WorkspaceRoute route;
        std::optional<LibraryTransfer> transfer;
    };
    const Case cases[] = {
        {"home", WorkspaceRoute::welcome(), std::nullopt},
        {"a class page", WorkspaceRoute::classDetail(kClassID), std::nullopt},
        {"a class page during a backup", WorkspaceRoute::classDetail(kClassID),
         LibraryTransfer::backup},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        model_->setSelection(each.route);
        // Setting the transfer directly shows the bar without running a backup, which puts further
        // controls in the window for the third case.
        model_->transfers().setTransfer(each.transfer);
        model_->setNotice("Imported 1 material.");
        QApplication::processEvents();
        auto* dismiss = view().noticeBanner().findChild<QToolButton*>("dismissNotice");
        ASSERT_TRUE(dismiss && dismiss->isVisible());
        // Reached by the keys, which link the window's Tab stops in the order they show.
        dismiss->setFocus(Qt::TabFocusReason);
        QTest::keyClick(dismiss, Qt::Key_Tab);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        ASSERT_EQ(QApplication::focusWidget(), dismiss);

        // Records each widget that receives focus, or null if focus is dropped. A detour would be
        // missed by looking only at where the keyboard ends up.
        std::vector<QWidget*> moves;
        const QMetaObject::Connection watch = QObject::connect(
            qApp, &QApplication::focusChanged, [&](QWidget*, QWidget* to) { moves.push_back(to); });
        QTest::keyClick(dismiss, Qt::Key_Space);
        // Disconnected before the checks, so later focus changes are not counted and the lambda
        // cannot run after the vector it refers to is gone.
        QObject::disconnect(watch);
        EXPECT_EQ(model_->notice(), std::nullopt);
        EXPECT_FALSE(view().noticeBanner().isVisible());
        QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        EXPECT_TRUE(view().page()->isAncestorOf(focused))
            << "the keyboard went to " << focused->metaObject()->className() << " \""
            << focused->accessibleName().toStdString() << "\"";
        // Exactly one move is allowed. Passing through a sidebar row first, for example, would
        // leave two entries and could be read out by a screen reader.
        EXPECT_EQ(moves, std::vector<QWidget*>{focused}) << "nothing heard on the way";
        // Ends the transfer the third case set, so no case leaves one behind.
        model_->transfers().setTransfer(std::nullopt);
    }
}

// The banner a failed feed import leaves says the previous generation is what the student
// sees; the next poll that imports a generation makes that untrue, so the banner goes with it.
TEST_F(WorkspaceViewTest, AFeedFailureBannerGoesWithTheNextGoodImport) {
    QWidget& banner = view().noticeBanner();
    // The poll looks for the feed inside the library's own root, so the fixture has to write it
    // there.
    const std::filesystem::path feedFolder = model_->rootURL() / "Feed";
    testing::FeedFixture feed;
    feed.addTranscribedRecording("CS101_2025-09-30_0905.m4a", testing::feedCues(3),
                                 {FeedAudioEvent{.start = 9, .end = 9, .text = ""}});
    // The only thing wrong with this feed. The recording and its cues are in place, so the refusal
    // comes from the flag alone.
    feed.index.complete = false;
    feed.write(feedFolder);

    testing::pollAndWait(*model_);
    ASSERT_TRUE(banner.isVisible());
    // The message has two parts: the general statement that the earlier generation stays, then the
    // particular reason, which names the file.
    EXPECT_EQ(banner.findChild<QLabel*>()->text(),
              "The latest lecture feed is incomplete or invalid. The previous verified generation "
              "remains available. The lecture feed is still arriving or is unreadable: "
              "index.json. The previous feed is retained.");
    QApplication::processEvents();  // the banner's wrapped text settles its height
    testing::saveScreen(*window_, "workspace-feed-failure-banner");

    // The same feed is written again with only the flag changed, so the import and the banner's
    // going both follow from it.
    feed.index.complete = true;
    feed.write(feedFolder);
    testing::pollAndWait(*model_);
    EXPECT_FALSE(banner.isVisible());
    // A vanished banner alone could mean that the poll did nothing, so the imported generation,
    // recording and transcript are checked too.
    ASSERT_TRUE(model_->state().feedGeneration.has_value());
    EXPECT_EQ(model_->state().recordings.size(), 1u);
    EXPECT_EQ(model_->state().transcriptRevisions.size(), 1u);
    testing::saveScreen(*window_, "workspace-feed-imported");
}

TEST_F(WorkspaceViewTest, DuringARestoreOnlyTheTransferBarWorksAndCancelStopsTheRestore) {
    const std::filesystem::path backup = library_.folder() / "backup";
    // A real backup is needed because this test starts a real restore and then cancels it.
    library_.repository().exportBackup(backup, false);
    model_->setSelection(WorkspaceRoute::welcome());
    QAbstractButton* capture = row(WorkspaceRoute::capture());
    // Gives the sidebar a current row, so the Down key sent later would change the selection if
    // the sidebar still took input.
    QTest::mouseClick(row(WorkspaceRoute::welcome()), Qt::LeftButton);
    ASSERT_EQ(sidebar().focusedRoute(), WorkspaceRoute::welcome());

    model_->transfers().setRestoreURL(backup);
    ASSERT_TRUE(pumpUntil([&] { return view().presenter().restoreConfirmation(); }));
    QMessageBox* confirmation = view().presenter().restoreConfirmation();
    QAbstractButton* restore = nullptr;
    // Found by text because the order of a message box's buttons differs between platforms.
    for (QAbstractButton* button : confirmation->buttons())
        if (button->text() == "Validate and Restore") restore = button;
    ASSERT_NE(restore, nullptr);
    restore->click();
    // Read without pumping events: the click itself must start the restore, so there is no moment
    // when the window still takes input.
    ASSERT_EQ(model_->transfers().transfer(), LibraryTransfer::restore);

    // Disabling the splitter stops the sidebar and the page together. The transfer bar must stay
    // outside it, since a child of a disabled widget is disabled too and Cancel would stop
    // working.
    EXPECT_FALSE(view().splitter().isEnabled());
    ASSERT_TRUE(view().transferBar().isVisible());
    EXPECT_NE(view().transferBar().findChild<QLabel*>(), nullptr);
    QTest::mouseClick(capture, Qt::LeftButton);
    QTest::keyClick(row(WorkspaceRoute::welcome()), Qt::Key_Down);
    EXPECT_EQ(model_->selection(), WorkspaceRoute::welcome()) << "the sidebar takes nothing";

    QPushButton* cancel = transferButton("Cancel");
    ASSERT_NE(cancel, nullptr);
    EXPECT_EQ(cancel->accessibleName(), "Cancel restore");
    ASSERT_TRUE(cancel->isEnabled());
    // Puts the keyboard on a button that is about to be hidden, which sets up the focus check at
    // the end.
    cancel->setFocus(Qt::TabFocusReason);
    QTest::keyClick(cancel, Qt::Key_Space);
    // Cancelling only asks the restore to stop. The transfer ends later, so the test waits, with a
    // time limit of its own.
    ASSERT_TRUE(
        pumpUntil([&] { return !model_->transfers().transfer(); }, testing::kTransferEndsWithin));
    EXPECT_EQ(model_->notice(), "Restore cancelled.");
    EXPECT_TRUE(view().splitter().isEnabled());
    EXPECT_FALSE(view().transferBar().isVisible());
    // The keyboard goes with the bar to the page's row, never left on the hidden button.
    EXPECT_EQ(QApplication::focusWidget(), row(WorkspaceRoute::welcome()));
}

TEST_F(WorkspaceViewTest, TheTransferBarSaysWhatRunsAndOffersStopOnlyWhileARestoreRecords) {
    struct Case {
        LibraryTransfer transfer;
        bool recording;
        QString text;
        QString cancelName;
        bool stopShown;
        bool windowUsable;
    };
    // Every pairing of transfer and recording. Recording matters only during a restore, and the
    // window is blocked by a restore whether or not something records.
    const Case cases[] = {
        {LibraryTransfer::backup, false, "Backing up your library…", "Cancel backup", false, true},
        {LibraryTransfer::backup, true, "Backing up your library…", "Cancel backup", false, true},
        {LibraryTransfer::restore, false, "Validating and restoring your library…",
         "Cancel restore", false, false},
        {LibraryTransfer::restore, true, "Validating and restoring your library…", "Cancel restore",
         true, false},
    };
    for (const Case& each : cases) {
        model_->captureHandOff().setRecording(each.recording);
        model_->transfers().setTransfer(each.transfer);
        QWidget& bar = view().transferBar();
        ASSERT_TRUE(bar.isVisible());
        QStringList texts;
        // Gathers every label, so the check does not depend on how many the bar has or in what
        // order.
        for (auto* label : bar.findChildren<QLabel*>()) texts << label->text();
        EXPECT_TRUE(texts.contains(each.text)) << each.text.toStdString();
        EXPECT_EQ(transferButton("Cancel")->accessibleName(), each.cancelName);
        // The button is dereferenced in all four cases, so the bar must hide it when it does not
        // apply and not leave it out.
        EXPECT_EQ(transferButton("Stop and Finalize Recording")->isVisible(), each.stopShown)
            << each.text.toStdString() << " recording " << each.recording;
        EXPECT_EQ(view().splitter().isEnabled(), each.windowUsable);
        // Without a coordinator or a task the buttons do nothing, and nothing breaks.
        if (each.stopShown) transferButton("Stop and Finalize Recording")->click();
        // No task is running that could finish, so the test ends the transfer itself to see the
        // bar go.
        model_->transfers().setTransfer(std::nullopt);
        EXPECT_FALSE(bar.isVisible());
    }
}

TEST_F(WorkspaceViewTest, EscapeOnTheRestoreConfirmationForgetsTheBackup) {
    const std::filesystem::path backup = library_.folder() / "backup";
    library_.repository().exportBackup(backup, false);
    model_->transfers().setRestoreURL(backup);
    ASSERT_TRUE(pumpUntil([&] { return view().presenter().restoreConfirmation(); }));
    QMessageBox* confirmation = view().presenter().restoreConfirmation();
    EXPECT_EQ(confirmation->text(), "Restore this library from backup?");
    EXPECT_EQ(confirmation->informativeText(),
              "Velto verifies the backup and all retained payloads before replacing current "
              "context. Export a current backup first if you need to retain newer work.");
    QStringList buttons;
    for (QAbstractButton* button : confirmation->buttons()) buttons << button->text();
    EXPECT_TRUE(buttons.contains("Validate and Restore"));
    EXPECT_TRUE(buttons.contains("Cancel"));

    QTest::keyClick(confirmation, Qt::Key_Escape);
    // Checked before events are pumped: Escape must clear the backup's location at once, so that
    // nothing later can act on it.
    EXPECT_EQ(model_->transfers().restoreURL(), std::nullopt);
    // Gives a wrongly queued restore time to start before the test concludes that there was none.
    QTest::qWait(100);
    EXPECT_EQ(model_->transfers().transfer(), std::nullopt) << "no restore started";
    EXPECT_EQ(view().presenter().restoreConfirmation(), nullptr);
}

TEST_F(WorkspaceViewTest, AnAlertDuringAnEditorShowsOverTheEditor) {
    model_->setPresentedEditor(WorkspaceEditor::NewClass{});
    ASSERT_TRUE(pumpUntil([&] { return view().presenter().editorSheet(); }));
    QDialog* editor = view().presenter().editorSheet();
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(editor->windowModality(), Qt::WindowModal);

    model_->setErrorMessage("The class could not be saved.");
    // Read straight after the message is set, so the presenter must create the alert at once and
    // not on a later pass of the event loop.
    QMessageBox* alert = view().presenter().errorAlert();
    ASSERT_NE(alert, nullptr);
    // The editor is modal to the window, so the alert has to belong to the editor to appear above
    // it and take input.
    EXPECT_EQ(alert->parentWidget(), editor);
    EXPECT_EQ(alert->windowTitle(), "Velto Could Not Complete This Action");
    // The title is repeated in the text because some platforms, macOS among them, show no window
    // title on a message box.
    EXPECT_EQ(alert->text(), "Velto Could Not Complete This Action") << "the title in the body";
    EXPECT_EQ(alert->informativeText(), "The class could not be saved.");
    ASSERT_EQ(alert->buttons().size(), 1);
    EXPECT_EQ(alert->buttons().front()->text(), "OK");
    alert->buttons().front()->click();
    EXPECT_EQ(model_->errorMessage(), std::nullopt);
    // OK clears only the error. Clearing the presented editor as well would close the sheet and
    // lose what was typed.
    EXPECT_EQ(model_->presentedEditor(), WorkspaceEditor(WorkspaceEditor::NewClass{}))
        << "the editor stays for another try";

    // The editor closes while its alert is unread: the alert comes back over the window.
    model_->setErrorMessage("Still not saved.");
    // The alert is a child of the editor and cannot outlast it, but the model still holds the
    // message. The presenter must therefore show it again with the window as its parent.
    editor->reject();
    EXPECT_EQ(model_->presentedEditor(), std::nullopt);
    // The old alert may still be there for a moment, so the wait asks for one that is visible and
    // also belongs to the window.
    ASSERT_TRUE(pumpUntil([&] {
        QMessageBox* again = view().presenter().errorAlert();
        return again && again->isVisible() && again->parentWidget() == window_.get();
    }));
    EXPECT_EQ(view().presenter().errorAlert()->informativeText(), "Still not saved.");
}

TEST_F(WorkspaceViewTest, EditorSheetsNameWhatTheyEdit) {
    struct Case {
        // A function and not an editor value, because some cases must set the term id before
        // presenting.
        std::function<void()> present;
        QString title;
        QString content;  // empty: a sheet with no content
    };
    const Case cases[] = {
        {[&] { model_->setPresentedEditor(WorkspaceEditor::EditTerm{}); }, "New Academic Term", ""},
        {[&] {
             // EditTerm carries no id of its own, so the sheet takes the term from this field,
             // which has to be set before the editor is presented.
             model_->setEditingTermID(kTermID);
             model_->setPresentedEditor(WorkspaceEditor::EditTerm{});
         },
         "Edit Academic Term", ""},
        {[&] {
             // An id that matches no term gives the title for a new one, the same as no id.
             // EditClass differs: it keeps "Edit Class" even for the unknown id 97.
             model_->setEditingTermID(fixtures::uuid(98));
             model_->setPresentedEditor(WorkspaceEditor::EditTerm{});
         },
         "New Academic Term", ""},
        {[&] { model_->setPresentedEditor(WorkspaceEditor::EditClass{kClassID}); }, "Edit Class",
         ""},
        {[&] { model_->setPresentedEditor(WorkspaceEditor::EditClass{fixtures::uuid(97)}); },
         "Edit Class", ""},
        {[&] {
             model_->setPresentedEditor(WorkspaceEditor::WebLink{kClassID, std::nullopt});
         },
         "Add Web Link", ""},
        {[&] { model_->setPresentedEditor(WorkspaceEditor::NewAgentGrant{}); },
         "Create Scoped Agent Access", ""},
        {[&] { model_->setPresentedEditor(WorkspaceEditor::NewCoursework{}); },
         "Add Coursework Context", ""},
    };
    for (const Case& each : cases) {
        each.present();
        ASSERT_TRUE(pumpUntil([&] { return view().presenter().editorSheet(); }));
        QDialog* sheet = view().presenter().editorSheet();
        EXPECT_EQ(sheet->windowTitle(), each.title);
        // A sheet with no PlaceholderPage makes findChild return null, which placeholderName turns
        // into the empty string expected here.
        EXPECT_EQ(placeholderName(sheet->findChild<PlaceholderPage*>()), each.content);
        sheet->reject();
        EXPECT_EQ(model_->presentedEditor(), std::nullopt) << "closing clears the field";
        // The term id is a separate field from the presented editor. It is cleared here so that it
        // cannot change the title in a later case.
        model_->setEditingTermID(std::nullopt);
    }
}

TEST_F(WorkspaceViewTest, BecomingActivePollsAtOnceAndTheTimerEveryFiveSeconds) {
    EXPECT_TRUE(view().pollTimer().isActive());
    EXPECT_EQ(view().pollTimer().interval(), 5'000);

    // Changes the library behind the model's back. The model still counts two classes just below,
    // so the third can only come from the poll.
    library_.update([](ContextState& state) {
        state.classes.push_back(fixtures::enrollment(fixtures::uuid(21), kTermID, "CHEM 120"));
    });
    ASSERT_EQ(model_->state().classes.size(), 2u);
    // Emits Qt's own signal by hand, so the test does not depend on the desktop really switching
    // applications.
    emit qApp->applicationStateChanged(Qt::ApplicationActive);
    // Must be checked before waiting: once the work has ended, a poll begun by the signal looks
    // the same as one begun by the timer.
    EXPECT_TRUE(model_->libraryWorkRunning()) << "the poll began at once, not at the next tick";
    testing::waitForLibraryWork(*model_);
    EXPECT_EQ(model_->state().classes.size(), 3u);
    EXPECT_NE(row(WorkspaceRoute::classDetail(fixtures::uuid(21))), nullptr);

    // Takes away the class added above, so the library holds two and the model three. A poll on
    // going inactive would show as a count of two.
    library_.update([](ContextState& state) { state.classes.pop_back(); });
    emit qApp->applicationStateChanged(Qt::ApplicationInactive);
    EXPECT_FALSE(model_->libraryWorkRunning()) << "going to the background reads nothing";
    EXPECT_EQ(model_->state().classes.size(), 3u);
}

TEST_F(WorkspaceViewTest, ADarkDesktopRecoloursTheWindowInPlace) {
    model_->setSelection(WorkspaceRoute::classDetail(kClassID));
    QWidget* page = view().page();
    // rgb() has alpha in its top byte, 0xFFF6F7F4 for this opaque colour. The mask leaves
    // 0xF6F7F4.
    EXPECT_EQ(view().palette().color(QPalette::Window).rgb() & 0xFFFFFF, 0xF6F7F4u);

    const QPalette original = QApplication::palette();
    QPalette dark = original;
    dark.setColor(QPalette::Window, QColor(0x2B, 0x2B, 0x2B));
    // A dark window colour only tells the view which scheme to use: it then shows its own
    // 0x161A1A, not the 0x2B2B2B set here.
    QApplication::setPalette(dark);
    EXPECT_EQ(view().palette().color(QPalette::Window).rgb() & 0xFFFFFF, 0x161A1Au);
    EXPECT_EQ(sidebar().palette().color(QPalette::Base).rgb() & 0xFFFFFF, 0x202625u);
    EXPECT_EQ(view().page(), page) << "nothing is rebuilt";
    // The palette belongs to the whole application and would carry into later tests if left dark.
    // Putting it back also tests the change from dark to light.
    QApplication::setPalette(original);
    EXPECT_EQ(view().palette().color(QPalette::Window).rgb() & 0xFFFFFF, 0xF6F7F4u);
}

TEST_F(WorkspaceViewTest, TheLibraryUnavailablePageOffersRecovery) {
    // A library folder that is a file cannot be opened.
    testing::TemporaryLibrary broken;
    // The parent folder must exist before a file can be written at root(). The braces below close
    // the stream, so the text is on disk before the model tries to open it.
    std::filesystem::create_directories(broken.folder());
    { std::ofstream(broken.root()) << "not a library"; }
    testing::FakeHost host;
    // The fixture's model is already open, so this test builds its own. The view is declared after
    // the model it uses and is therefore destroyed before it.
    WorkspaceModel model(host, broken.launch());
    model.init();
    ASSERT_FALSE(model.isReady());
    WorkspaceView unavailable(model);
    unavailable.resize(1000, 700);
    unavailable.show();
    EXPECT_EQ(unavailable.page()->objectName(), "libraryUnavailable");
    QStringList texts;
    for (auto* label : unavailable.page()->findChildren<QLabel*>()) texts << label->text();
    EXPECT_TRUE(texts.contains("Library Unavailable"));
    EXPECT_TRUE(
        texts.contains("Existing files are preserved. Recover a verified backup into a "
                       "new library, or inspect the storage location in Settings."));

    model.setSelection(WorkspaceRoute::capture());
    // Changing the selection must not bring up an ordinary page, because there is no open library
    // for one to show.
    EXPECT_EQ(unavailable.page()->objectName(), "libraryUnavailable") << "in place of every page";
    EXPECT_TRUE(unavailable.sidebar().isEnabled());

    auto* recover = unavailable.page()->findChild<QPushButton*>();
    ASSERT_NE(recover, nullptr);
    EXPECT_EQ(recover->text(), "Recover Backup to a New Library…");
    // Leaves no error message set, so no alert can stand over the view when the button is clicked.
    model.setErrorMessage(std::nullopt);
    recover->click();
    // The fake host records calls, so a request for a folder proves that recovery began without a
    // real dialog opening.
    ASSERT_TRUE(pumpUntil([&] { return !host.callsTo("chooseFolder").empty(); }));
}

}  // namespace workspace_view_test
}  // namespace velto
