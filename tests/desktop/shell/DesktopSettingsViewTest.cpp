// The settings window on a real library: what each tab shows, what its buttons call, the
// archive switch of terms, and the window during transfers and without a library.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <fstream>
#include <functional>

#include "Velto_Desktop/common/RowList.h"
#include "Velto_Desktop/common/WorkspacePalette.h"
#include "Velto_Desktop/model/LibraryTransfers.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "Velto_Desktop/shell/DesktopSettingsView.h"
#include "Velto_Desktop/shell/SettingsTermsTab.h"
#include "Velto_Desktop/shell/WorkspaceWindow.h"
#include "core/ContextRepository.h"
#include "tests/desktop/shell/EveryListTesting.h"
#include "tests/desktop/shell/WorkspaceWindowTesting.h"
#include "tests/support/DesktopTesting.h"
#include "tests/support/FeedFixture.h"
#include "tests/support/ModelFixtures.h"
#include "tests/support/ScreenLooks.h"

namespace velto {
namespace desktop_settings_view_test {

// The same number gives the same id, so a test can store a record and find its row later. Numbers
// 3 and 4 are used inline for further terms and 100 to 129 by the long list at the end; a new id
// should keep clear of them.
const Uuid kTermID = fixtures::uuid(1);
const Uuid kSecondTermID = fixtures::uuid(2);
const Uuid kClassID = fixtures::uuid(11);

// Adds the settings window to the workspace fixture, which brings the library, the recording host,
// the model and the workspace window. A test begins with open() or start(), and calls showWindow()
// itself if it needs the workspace window as well.
class DesktopSettingsViewTest : public testing::WorkspaceWindowFixture<>, public ::testing::Test {
  protected:
    // Takes things down against the order of building: the view was made on a reference to the
    // model, so the model goes last. Tests that did not show the workspace window leave window_
    // empty, and resetting it then does nothing.
    void TearDown() override {
        view_.reset();
        window_.reset();
        model_.reset();
    }

    // Writes the change to the library before the model starts, so the model reads it as stored
    // data and needs no refresh. The write takes place even with the default, empty change; a test
    // that must not write to the library calls start() instead.
    void open(const std::function<void(ContextState&)>& change = [](ContextState&) {}) {
        library_.update(change);
        start();
    }
    // Builds the model first, as the view takes it by reference, and waits until the window is
    // exposed so that clicks and visibility checks work on a window really shown. It returns void
    // because ASSERT_TRUE leaves the function with a plain return.
    void start() {
        model_ = library_.startModel(host_);
        view_ = std::make_unique<DesktopSettingsView>(*model_);
        view_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view_.get()));
    }

    // Throws instead of returning null, so a missing or renamed widget fails the test with its
    // name in the message rather than with a crash. The class has to match too: a widget of the
    // right name but not of type Widget counts as missing.
    template <typename Widget = QWidget>
    Widget* named(const QString& name) const {
        auto* found = view_->findChild<Widget*>(name);
        if (!found) throw std::runtime_error("no widget " + name.toStdString());
        return found;
    }
    // Rows are found by an object name made of "term:" and the term's id. Ask again after a change
    // instead of keeping the pointer, because a refresh can replace the rows.
    QWidget* termRow(Uuid termID) const {
        return named(QStringLiteral("term:") + QString::fromStdString(termID.string()));
    }
    // A missing row throws in termRow(), but a row without the switch gives null here.
    QCheckBox* archiveSwitch(Uuid termID) const {
        return termRow(termID)->findChild<QCheckBox*>(QStringLiteral("archiveTerm"));
    }
    // Refreshes the library's repository and reads the term there, so the answer is what was
    // stored and not what the model or the switch shows. A term that is gone throws, as false
    // would pass for "not archived".
    bool storedArchived(Uuid termID) {
        library_.repository().refresh();
        for (const AcademicTerm& each : library_.repository().state().terms)
            if (each.id == termID) return each.archived;
        throw std::runtime_error("term not stored");
    }
    // Clicks a button that passes the gate and lets the gate run it.
    void clickGated(const char* name) {
        QTest::mouseClick(named<QPushButton>(QString::fromLatin1(name)), Qt::LeftButton);
        // The gate runs an accepted command on the next turn, so without this the caller would
        // look too early. Work that the command hands on, such as the feed import, needs
        // waitForLibraryWork() as well.
        QCoreApplication::processEvents();
    }
    // Every enabled control of the window that the student could use.
    std::vector<QWidget*> usableControls() const {
        // Looks at buttons of every kind, check boxes included, but not at text fields.
        // isVisibleTo() leaves out the controls on tabs that are not selected, and isEnabled() is
        // also false for a button whose parent is disabled, so switching off a whole page shows up
        // in the count.
        std::vector<QWidget*> usable;
        for (QAbstractButton* each : view_->findChildren<QAbstractButton*>())
            if (each->isVisibleTo(view_.get()) && each->isEnabled()) usable.push_back(each);
        return usable;
    }

    std::unique_ptr<DesktopSettingsView> view_;
};

TEST_F(DesktopSettingsViewTest, OpensOnTheLibraryTabWithItsFactsAndShowsTheFolder) {
    open();
    EXPECT_EQ(view_->tabView()->size(), QSize(700, 520));
    EXPECT_EQ(view_->selectedTab(), SettingsTab::library);
    // Indexed by the tab's enum value, so the titles have to stay in the order in which
    // SettingsTab declares its tabs.
    const char* titles[] = {"Library", "Terms", "Lectures"};
    for (SettingsTab tab : {SettingsTab::library, SettingsTab::terms, SettingsTab::lectures}) {
        EXPECT_EQ(view_->tabButton(tab)->text(), titles[int(tab)]);
        EXPECT_FALSE(view_->tabButton(tab)->icon().isNull());
    }
    EXPECT_TRUE(view_->tabButton(SettingsTab::library)->isChecked());
    QTest::mouseClick(view_->tabButton(SettingsTab::lectures), Qt::LeftButton);
    EXPECT_EQ(view_->selectedTab(), SettingsTab::lectures);
    EXPECT_TRUE(view_->page(SettingsTab::lectures)->isVisible());
    // Goes back to the library tab, whose fields and buttons the rest of the test reads and
    // clicks.
    view_->setSelectedTab(SettingsTab::library);

    EXPECT_EQ(named<QLineEdit>("libraryLocation")->text().toStdString(), library_.root().string());
    EXPECT_EQ(named<QLabel>("librarySchema")->text(), "1");
    // Kept as the text from before the second write, to compare with afterwards.
    const auto revision = QString::number(model_->state().revision);
    EXPECT_EQ(named<QLabel>("libraryRevision")->text(), revision);

    // A second writer, then a refresh: the revision follows the model.
    library_.update([](ContextState& state) { state.terms.push_back(fixtures::term(kTermID)); });
    testing::refreshAndWait(*model_);
    EXPECT_EQ(named<QLabel>("libraryRevision")->text(), QString::number(model_->state().revision));
    // Equality with the model alone would also hold if neither had moved; this shows that the
    // revision really changed.
    EXPECT_NE(named<QLabel>("libraryRevision")->text(), revision);

    QTest::mouseClick(named<QPushButton>("showLibrary"), Qt::LeftButton);
    ASSERT_EQ(host_.callsTo("openFolder").size(), 1u);
    EXPECT_EQ(host_.callsTo("openFolder").at(0).arguments.at(0), library_.root().string());
    EXPECT_TRUE(host_.callsTo("showWorkspace").empty()) << "showing the folder needs no gate";
    EXPECT_EQ(model_->errorMessage(), std::nullopt);
    // Queued answers are used up by the calls that follow. The first click found none queued and
    // counted as a success, so only the second one fails.
    host_.openFolderAnswers.push_back(false);  // no file manager took it
    QTest::mouseClick(named<QPushButton>("showLibrary"), Qt::LeftButton);
    EXPECT_EQ(model_->errorMessage(), "The system could not open the library folder.");
}

TEST_F(DesktopSettingsViewTest, TransfersDisableTheirButtonsAndARestoreTheWholeWindow) {
    open([](ContextState& state) { state.terms.push_back(fixtures::term(kTermID)); });
    // Counted rather than written down as a number, so a new button in Settings does not break the
    // test. The check for more than two keeps idle - 2 from reaching zero, where the comparison
    // would show nothing about the other controls.
    const std::size_t idle = usableControls().size();
    ASSERT_GT(idle, 2u);

    // Sets the state directly, with no files being copied, so each transfer lasts exactly as long
    // as the checks need it.
    model_->transfers().setTransfer(LibraryTransfer::backup);
    EXPECT_FALSE(named<QPushButton>("backUpLibrary")->isEnabled());
    EXPECT_FALSE(named<QPushButton>("restoreBackup")->isEnabled());
    EXPECT_EQ(usableControls().size(), idle - 2) << "only the two transfer buttons";

    model_->transfers().setTransfer(LibraryTransfer::restore);
    EXPECT_EQ(usableControls(), std::vector<QWidget*>{named("closeSettings")})
        << "neither the tabs nor anything on them; the window still closes";

    model_->transfers().setTransfer(std::nullopt);
    EXPECT_EQ(usableControls().size(), idle);
}

TEST_F(DesktopSettingsViewTest, TermRowsInLibraryOrderWithTheirDateLines) {
    // Three terms for three cases: both dates, a start without an end, and no dates at all on an
    // archived term. The missing dates are cleared by hand so that the cases do not hang on what
    // the fixture fills in.
    open([](ContextState& state) {
        AcademicTerm both = fixtures::term(kTermID, "Fall 2026");
        both.startDate = LocalDate{2026, 8, 24};
        both.endDate = LocalDate{2026, 12, 11};
        AcademicTerm startOnly = fixtures::term(kSecondTermID, "Winter 2027");
        startOnly.startDate = LocalDate{2027, 1, 4};
        startOnly.endDate = std::nullopt;
        AcademicTerm archived = fixtures::term(fixtures::uuid(3), "Spring 2026");
        archived.startDate = std::nullopt;
        archived.endDate = std::nullopt;
        archived.archived = true;
        // Stored out of alphabetical order: by name, Spring 2026 would come before Winter 2027, so
        // the position checks below would catch a list sorted by name.
        state.terms = {both, startOnly, archived};
    });
    view_->setSelectedTab(SettingsTab::terms);

    // The date line needs both dates. Winter 2027 has the start 2027-01-04 but no end, so its row
    // is expected to show only the name and the time zone.
    const struct {
        Uuid id;
        const char* name;
        const char* dates;  // empty: no date line
        bool archived;
    } cases[] = {
        {kTermID, "Fall 2026", "2026-08-24 – 2026-12-11", false},
        {kSecondTermID, "Winter 2027", "", false},
        {fixtures::uuid(3), "Spring 2026", "", true},
    };
    // These pointers are good only until the refresh further down, which replaces the rows; after
    // it the test looks its first row up again.
    QList<QWidget*> rows;
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        QWidget* row = termRow(each.id);
        rows << row;
        // Gathers the visible labels in the order of the row's children and compares the whole
        // list, so an extra label fails the test as surely as a missing one. A hidden date label
        // is left out.
        QStringList shown;
        for (QLabel* label : row->findChildren<QLabel*>())
            if (label->isVisibleTo(row)) shown << label->text();
        QStringList expected{QString::fromUtf8(each.name),
                             QString::fromStdString(std::string(AcademicTerm::defaultTimeZoneID))};
        // Tests the first character: for an empty string that is the terminating zero, and no date
        // line is expected. fromUtf8() is needed for the dash between the dates, which is not
        // ASCII.
        if (*each.dates) expected << QString::fromUtf8(each.dates);
        EXPECT_EQ(shown, expected);
        auto* edit = row->findChild<QPushButton*>(QStringLiteral("editTerm"));
        EXPECT_EQ(edit->accessibleName(), QStringLiteral("Edit academic term ") + each.name);
        EXPECT_EQ(archiveSwitch(each.id)->accessibleName(),
                  QStringLiteral("Archive academic term ") + each.name);
        EXPECT_EQ(archiveSwitch(each.id)->isChecked(), each.archived);
    }
    // Each row's position is mapped to the window first, so that the heights are compared in one
    // coordinate system whatever the rows lie in.
    EXPECT_LT(rows[0]->mapTo(view_.get(), QPoint()).y(), rows[1]->mapTo(view_.get(), QPoint()).y());
    EXPECT_LT(rows[1]->mapTo(view_.get(), QPoint()).y(), rows[2]->mapTo(view_.get(), QPoint()).y());

    // Tab goes through the rows from the top, and then to "Create a Term…" below them, also
    // for rows added after the window was built.
    library_.update([](ContextState& state) {
        state.terms.push_back(fixtures::term(fixtures::uuid(4), "Fall 2027"));
    });
    testing::refreshAndWait(*model_);
    QCoreApplication::processEvents();  // the new rows show, the old ones go
    // Objects given to deleteLater() are not reliably removed by processEvents() when no event
    // loop is running around it, so their deletion is sent by hand; nullptr stands for all
    // receivers. Old rows left alive could still be found by name and stand in the focus chain.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    std::vector<std::string> stops;
    QWidget* first = termRow(kTermID)->findChild<QPushButton*>(QStringLiteral("editTerm"));
    // The focus chain is a ring of all the window's widgets, also those that Tab passes over, so
    // the loop keeps only what Tab would stop at: visible, and with the tab bit in its focus
    // policy. Nine stops are four rows of two controls each, plus the button below them. With
    // fewer real stops the walk would come round to the first row again, and the comparison would
    // fail.
    for (QWidget* each = first; stops.size() < 9; each = each->nextInFocusChain()) {
        if (each->isVisibleTo(view_.get()) && (each->focusPolicy() & Qt::TabFocus))
            stops.push_back(
                (each->objectName() + QStringLiteral(" ") + each->accessibleName()).toStdString());
    }
    // Each entry is the object name, a space and the accessible name. The last one ends in a space
    // because that button has no accessible name set.
    const std::vector<std::string> expected = {"editTerm Edit academic term Fall 2026",
                                               "archiveTerm Archive academic term Fall 2026",
                                               "editTerm Edit academic term Winter 2027",
                                               "archiveTerm Archive academic term Winter 2027",
                                               "editTerm Edit academic term Spring 2026",
                                               "archiveTerm Archive academic term Spring 2026",
                                               "editTerm Edit academic term Fall 2027",
                                               "archiveTerm Archive academic term Fall 2027",
                                               "createTerm "};
    EXPECT_EQ(stops, expected);
}

TEST_F(DesktopSettingsViewTest, ArchivingATermKeepsItHereCheckedAndHidesItFromTheSidebar) {
    open([](ContextState& state) {
        state.terms.push_back(fixtures::term(kTermID, "Fall 2026"));
        state.classes.push_back(fixtures::enrollment(kClassID, kTermID, "BIO 110"));
    });
    view_->setSelectedTab(SettingsTab::terms);
    // Makes sure that the group is there beforehand, as the check for an empty sidebar below would
    // otherwise prove nothing.
    ASSERT_EQ(model_->visibleClassGroups().size(), 1u);

    QTest::mouseClick(archiveSwitch(kTermID), Qt::LeftButton);

    // Read straight after the click, with no turn of the event loop between: the switch stores its
    // value within the click.
    EXPECT_TRUE(storedArchived(kTermID));
    EXPECT_TRUE(model_->visibleClassGroups().empty()) << "the sidebar hides the archived term";
    EXPECT_TRUE(archiveSwitch(kTermID)->isChecked());
    EXPECT_TRUE(archiveSwitch(kTermID)->hasFocus()) << "the row stayed where the student was";
    EXPECT_TRUE(host_.callsTo("showWorkspace").empty()) << "the switch passes no gate";

    // Looks the switch up anew and clicks it back, which shows that archiving can be undone from
    // the same row.
    QTest::mouseClick(archiveSwitch(kTermID), Qt::LeftButton);
    EXPECT_FALSE(storedArchived(kTermID));
    EXPECT_EQ(model_->visibleClassGroups().size(), 1u);
}

TEST_F(DesktopSettingsViewTest, AFailedArchiveUpdateShowsTheAlertAndTheStoredValue) {
    open([](ContextState& state) { state.terms.push_back(fixtures::term(kTermID, "Fall 2026")); });
    view_->setSelectedTab(SettingsTab::terms);
    // A folder where the lock file belongs: no writer can take the library's lock.
    std::filesystem::remove(library_.root() / "transaction.lock");
    // Done only after open(), whose own write needs a working lock. The lock file has to go first,
    // because a folder cannot be made under a name that is taken.
    std::filesystem::create_directory(library_.root() / "transaction.lock");

    QTest::mouseClick(archiveSwitch(kTermID), Qt::LeftButton);

    EXPECT_EQ(model_->errorMessage(), "The library transaction lock could not be acquired.");
    // The click itself ticks the check box before anything is stored, so finding it clear means
    // that the view set it back after the failure.
    EXPECT_FALSE(archiveSwitch(kTermID)->isChecked()) << "the switch shows what is stored";
    // Clears the obstacle before the library is read again; remove() deletes an empty folder as it
    // does a file.
    std::filesystem::remove(library_.root() / "transaction.lock");
    EXPECT_FALSE(storedArchived(kTermID));
}

TEST_F(DesktopSettingsViewTest, EditAndCreateOpenTheTermEditorsThroughTheGate) {
    open([](ContextState& state) { state.terms.push_back(fixtures::term(kTermID, "Fall 2026")); });
    view_->setSelectedTab(SettingsTab::terms);

    // Clicks without clickGated(), to look at the state between the click and the turn on which
    // the gate runs the command.
    QTest::mouseClick(termRow(kTermID)->findChild<QPushButton*>(QStringLiteral("editTerm")),
                      Qt::LeftButton);
    EXPECT_EQ(model_->presentedEditor(), std::nullopt) << "the gate runs it on the next turn";
    QCoreApplication::processEvents();
    // The term's id is checked separately because the EditTerm value compared below is built
    // without one.
    EXPECT_EQ(model_->editingTermID(), kTermID);
    EXPECT_EQ(model_->presentedEditor(), WorkspaceEditor(WorkspaceEditor::EditTerm{}));
    EXPECT_EQ(host_.callsTo("showWorkspace").size(), 1u) << "the workspace came forward";
    // Closes the first editor; with it still open the gate would refuse Create a Term, as the next
    // test shows.
    model_->setPresentedEditor(std::nullopt);

    clickGated("createTerm");
    EXPECT_EQ(model_->presentedEditor(), WorkspaceEditor(WorkspaceEditor::NewTerm{}));
}

TEST_F(DesktopSettingsViewTest, AGatedButtonWhileAnEditorIsOpenShowsTheRefusalInTheWorkspace) {
    open();
    ASSERT_TRUE(showWindow(WorkspaceWindow::kDefaultSize));
    // Set on the model directly, past the gate, to have an editor open before the button is
    // clicked.
    model_->setPresentedEditor(WorkspaceEditor::NewClass{});
    view_->setSelectedTab(SettingsTab::terms);

    clickGated("createTerm");

    const QString refusal = QStringLiteral(
        "Finish or cancel the current editor before choosing Create a Term. Your current work "
        "is preserved.");
    // The refused command must leave the open editor as it was, not replace it with the term
    // editor.
    EXPECT_EQ(model_->presentedEditor(), WorkspaceEditor(WorkspaceEditor::NewClass{}));
    EXPECT_EQ(model_->notice(), refusal.toStdString());
    bool shownInWorkspace = false;
    for (QLabel* label : window_->findChildren<QLabel*>())
        shownInWorkspace |= label->text() == refusal && label->isVisibleTo(window_.get());
    EXPECT_TRUE(shownInWorkspace);
    // Looks at hidden labels too: the refusal must stand nowhere in Settings, not even on a tab
    // that is not selected.
    for (QLabel* label : view_->findChildren<QLabel*>()) EXPECT_NE(label->text(), refusal);
}

TEST_F(DesktopSettingsViewTest, EscapeControlWAndCloseCloseTheWindow) {
    open();
    // One way of closing per entry. Each looks up its target when it is called, and the index in
    // the messages below tells which of them failed.
    const std::vector<std::function<void()>> closers = {
        [this] { QTest::keyClick(view_.get(), Qt::Key_Escape); },
        [this] { QTest::keyClick(view_.get(), Qt::Key_W, Qt::ControlModifier); },
        [this] { named<QPushButton>("closeSettings")->click(); },
    };
    for (std::size_t index = 0; index < closers.size(); ++index) {
        // Closing leaves the view alive, so the same window is shown again for each round. The
        // wait for it to be active matters for the two keyboard rounds, since key presses are
        // meant for the active window.
        view_->show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(view_.get())) << index;
        closers[index]();
        EXPECT_FALSE(view_->isVisible()) << index;
    }
}

// The window sits over the workspace window and wholly on the screen's free area, also when
// the workspace window reaches below the bottom of the screen.
TEST_F(DesktopSettingsViewTest, OpensOverTheWorkspaceWindowAndWhollyOnTheScreen) {
    // Takes the steps of open() one by one, because open() would show the view itself, while here
    // present() has to choose its place.
    library_.update([](ContextState&) {});
    model_ = library_.startModel(host_);
    ASSERT_TRUE(showWindow(WorkspaceWindow::kDefaultSize));
    const QRect free = window_->screen()->availableGeometry();
    // Pushes the lower edge 199 pixels past the free area. With a free area from 0 to 1039 and a
    // frame 850 high, the top lands at 1039 - 850 + 200 = 389 and the last row of pixels at 389 +
    // 850 - 1 = 1238.
    window_->move(free.left() + 40, free.bottom() - window_->frameGeometry().height() + 200);
    view_ = std::make_unique<DesktopSettingsView>(*model_);
    view_->present(window_.get());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view_.get()));
    EXPECT_TRUE(free.contains(view_->frameGeometry())) << "on the screen's free area";
    // Only an overlap is asked for: with the workspace window partly off the screen, Settings may
    // have to move away from its middle to stay visible.
    EXPECT_TRUE(window_->frameGeometry().intersects(view_->frameGeometry()));
}

// A command chosen in Settings opens its sheet on Settings, which is in front again after it.
TEST_F(DesktopSettingsViewTest, ATermCreatedFromSettingsOpensItsEditorOnSettings) {
    open();
    ASSERT_TRUE(showWindow(WorkspaceWindow::kDefaultSize));
    // Showing the workspace window may have taken the focus, and the editor is expected on the
    // window the student works in, so Settings is made active again first.
    view_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view_.get()));
    view_->setSelectedTab(SettingsTab::terms);

    clickGated("createTerm");
    ASSERT_EQ(model_->presentedEditor(), WorkspaceEditor(WorkspaceEditor::NewTerm{}));
    // Finds the open sheet whatever window it belongs to, so that the check of its parent can tell
    // Settings and the workspace apart.
    QWidget* editor = QApplication::activeModalWidget();
    ASSERT_NE(editor, nullptr) << "no term editor";
    EXPECT_EQ(editor->parentWidget(), view_.get()) << "the editor is a sheet of Settings";
    EXPECT_TRUE(editor->isVisible());

    // Escape goes to the editor, not to Settings, which would close on the same key. The model has
    // to hear of it as well, or the gate would still see an open editor.
    QTest::keyClick(editor, Qt::Key_Escape);
    EXPECT_EQ(model_->presentedEditor(), std::nullopt);
    EXPECT_TRUE(QTest::qWaitForWindowActive(view_.get())) << "Settings is in front again";

    // Once the student works in the workspace window, its commands open there again.
    window_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    // Presents the editor without the gate or any button, so the active window alone can account
    // for the different parent.
    model_->setPresentedEditor(WorkspaceEditor::NewTerm{});
    editor = QApplication::activeModalWidget();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->parentWidget(), window_.get());
}

TEST_F(DesktopSettingsViewTest, TheFeedFactsFollowAnImportAndTheCleanupAsksFirst) {
    open();
    view_->setSelectedTab(SettingsTab::lectures);
    const std::filesystem::path feedFolder = library_.root() / "Feed";
    EXPECT_EQ(named<QLineEdit>("feedFolder")->text().toStdString(), feedFolder.string());
    // Both the placeholder and the block of facts exist from the start, and only their visibility
    // changes; isVisibleTo() tells which of them the tab would show.
    EXPECT_TRUE(named("noGeneration")->isVisibleTo(view_.get()));
    EXPECT_FALSE(named("generation")->isVisibleTo(view_.get()));

    testing::FeedFixture feed;
    feed.addTranscribedRecording("CS101_2025-09-30_0905.m4a");
    // The feed has to lie in the folder before the click, as the import reads what it finds there.
    feed.write(feedFolder);
    clickGated("importFeed");
    // The click only starts the import; the facts below are there once the library's work has
    // finished.
    testing::waitForLibraryWork(*model_);

    ASSERT_TRUE(model_->state().feedGeneration.has_value()) << model_->errorMessage().value_or("");
    EXPECT_FALSE(named("noGeneration")->isVisibleTo(view_.get()));
    EXPECT_TRUE(named("generation")->isVisibleTo(view_.get()));
    EXPECT_EQ(named<QLabel>("feedProducer")->text().toStdString(), testing::kFeedProducer);
    EXPECT_EQ(named<QLabel>("feedEnvironment")->text().toStdString(), testing::kFeedEnvironment);
    // The expected text is made from the fixed export time with the default locale and local time,
    // so the check does not depend on where the test runs.
    const QDateTime exported =
        QDateTime::fromSecsSinceEpoch(qint64(testing::kFeedExportedAt.unixSeconds()));
    EXPECT_EQ(named<QLabel>("feedExported")->text(),
              QLocale().toString(exported, QLocale::ShortFormat));
    // The time of import is the moment of the run and cannot be known beforehand, so only its
    // presence is checked.
    EXPECT_FALSE(named<QLabel>("feedImported")->text().isEmpty());

    // Queued before the click because the alert is answered while the command runs. The number is
    // the index of the button, here the first.
    host_.alertAnswers.push_back(0);  // "Cancel"
    clickGated("clearTranscriptCache");
    ASSERT_EQ(host_.callsTo("runAlert").size(), 1u);
    EXPECT_EQ(host_.callsTo("runAlert").at(0).arguments.at(1),
              "Clear disposable transcript caches?");
}

TEST_F(DesktopSettingsViewTest, WithoutALibraryOnlyRestoreLeadsAnywhere) {
    std::filesystem::create_directories(library_.folder());
    { std::ofstream notAFolder(library_.root()); }  // a file where the library folder should be
    // Calls start() and not open(), which would first try to write to a library that cannot exist
    // here.
    start();
    ASSERT_EQ(model_->repository(), nullptr);
    // The failed start leaves an error in the model. With it cleared, any message found below must
    // come from the button just clicked.
    model_->setErrorMessage(std::nullopt);  // the student dismissed the alert

    EXPECT_EQ(named<QLineEdit>("libraryLocation")->text().toStdString(), library_.root().string());

    clickGated("backUpLibrary");
    EXPECT_TRUE(host_.callsTo("chooseSaveLocation").empty()) << "backup does nothing";

    view_->setSelectedTab(SettingsTab::lectures);
    clickGated("importFeed");
    EXPECT_EQ(model_->errorMessage(), std::nullopt) << "the import does nothing";
    EXPECT_EQ(model_->notice(), std::nullopt);
    EXPECT_TRUE(view_->findChildren<QCheckBox*>().empty()) << "no terms, so no switch to click";

    view_->setSelectedTab(SettingsTab::library);
    // The answer for the folder dialog is queued before the click that asks for it.
    host_.folderChoices.push_back(library_.folder() / "backup");
    clickGated("restoreBackup");
    // Exactly one call over the whole test: the restore asked for a place, and the backup click
    // before it did not.
    ASSERT_EQ(host_.callsTo("chooseSaveLocation").size(), 1u) << "the recovery asks where";
    EXPECT_EQ(host_.callsTo("chooseSaveLocation").at(0).arguments.at(0),
              "Create a Recovered Velto Library");
}

TEST_F(DesktopSettingsViewTest, FollowsTheDesktopIntoTheDarkAndBack) {
    open([](ContextState& state) { state.terms.push_back(fixtures::term(kTermID, "Fall 2026")); });
    // The palette belongs to the whole application, so it is kept here and put back below; left
    // dark, it would reach the tests that run afterwards in the same process.
    const QPalette original = QApplication::palette();
    // Looks the field up and reads its colour on each call, so every comparison sees the present
    // palette.
    auto secondaryColour = [&] {
        return named<QLineEdit>("libraryLocation")->palette().color(QPalette::Text);
    };
    // The test starts from a light desktop; without that, the change to dark would prove nothing.
    ASSERT_EQ(secondaryColour(),
              WorkspacePalette::color(WorkspacePalette::Role::muted, Appearance::light));

    QApplication::setPalette(testing::darkDesktopPalette());
    QCoreApplication::processEvents();
    EXPECT_EQ(secondaryColour(),
              WorkspacePalette::color(WorkspacePalette::Role::muted, Appearance::dark));
    EXPECT_EQ(view_->palette().color(QPalette::Window),
              WorkspacePalette::color(WorkspacePalette::Role::canvas, Appearance::dark));
    // Colours in a style sheet are plain text and do not follow a palette, so the view has to
    // write the sheet again for the dark appearance. name() gives the colour in the "#rrggbb" form
    // searched for here.
    EXPECT_TRUE(view_->styleSheet().contains(
        WorkspacePalette::color(WorkspacePalette::Role::ink, Appearance::dark).name()));

    QApplication::setPalette(original);
    QCoreApplication::processEvents();
    EXPECT_EQ(secondaryColour(),
              WorkspacePalette::color(WorkspacePalette::Role::muted, Appearance::light));
}

}  // namespace desktop_settings_view_test
}  // namespace velto

// ---- The terms as every list

namespace velto::desktop_settings_view_test {

using testing::EveryList;

// Thirty terms, more than the tab shows; the changes come from another writer.
class TermListUnderTest : public testing::ListOnLibrary<> {
  public:
    // The terms are stored before the model starts, so the list is filled from its first showing.
    // The one class belongs to no term; it is there for changeElsewhere() to alter.
    TermListUnderTest() {
        library_.update([](ContextState& state) {
            for (int n = 0; n < 30; ++n)
                state.terms.push_back(fixtures::term(fixtures::uuid(100 + std::uint64_t(n)),
                                                     "Term " + std::to_string(n)));
            state.classes.push_back(fixtures::enrollment(kClassID, std::nullopt, "BIO 110"));
        });
        startModel();
        view_ = std::make_unique<DesktopSettingsView>(*model_);
        view_->setSelectedTab(SettingsTab::terms);
        showActive(*view_);
        QApplication::processEvents();
    }

    // Asks for a list without a name and so gets the first one found; a second RowList in Settings
    // would make an object name necessary here.
    RowList& list() override { return *view_->findChild<RowList*>(); }
    // Changes a class title only, so the library moves on while the thirty terms, and with them
    // the rows, stay as they were.
    void changeElsewhere() override {
        write([](ContextState& state) { state.classes.front().title = "Cell Biology"; });
    }
    void removeRecord(std::size_t index) override {
        // Turns the index into an id before the write, as the term is then found by id whatever
        // its position in the state being changed.
        const Uuid gone = recordAt(index);
        write([&](ContextState& state) {
            std::erase_if(state.terms, [&](const AcademicTerm& term) { return term.id == gone; });
        });
    }

  private:
    // As a member of the derived class it is destroyed before the members of the base, so the view
    // goes before the model it was built on.
    std::unique_ptr<DesktopSettingsView> view_;
};

// The tests themselves belong to EveryList and are shared by the lists; this adds the terms as one
// case. The case carries a function that builds the list, so each test starts with a library and a
// window of its own.
INSTANTIATE_TEST_SUITE_P(Terms, EveryList,
                         ::testing::Values(testing::ListCase{
                             "Terms", [] { return std::make_unique<TermListUnderTest>(); }}),
                         testing::listCaseName);

}  // namespace velto::desktop_settings_view_test
