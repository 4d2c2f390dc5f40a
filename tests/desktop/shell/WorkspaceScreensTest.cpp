// Renders the workspace window in each of its states, light and dark, at the default and the
// smallest window size, to build/screens/workspace-*.png: the pictures to look at.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPainter>
#include <QTest>
#include <fstream>

#include "Velto_Desktop/classes/ClassContextView.h"
#include "Velto_Desktop/classes/CourseSectionPicker.h"
#include "Velto_Desktop/model/CaptureHandOff.h"
#include "Velto_Desktop/model/LectureFeed.h"
#include "Velto_Desktop/model/LibraryTransfers.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "Velto_Desktop/shell/Presenter.h"
#include "Velto_Desktop/shell/WorkspaceSidebar.h"
#include "Velto_Desktop/shell/WorkspaceView.h"
#include "Velto_Desktop/shell/WorkspaceWindow.h"
#include "tests/desktop/shell/WorkspaceWindowTesting.h"
#include "tests/support/DesktopTesting.h"
#include "tests/support/ModelFixtures.h"
#include "tests/support/ReadOnlyFolder.h"
#include "tests/support/ScreenLooks.h"

namespace velto {
namespace workspace_screens_test {

using testing::pumpUntil;

// The window with the sheets and alerts over it, each centred near the top as a sheet sits.
QImage windowWithSheets(QWidget& window, const std::vector<QWidget*>& sheets) {
    QImage image = window.grab().toImage();
    QPainter painter(&image);
    int top = 28;
    for (QWidget* sheet : sheets) {
        // A sheet that is null or hidden is passed over and takes no step down, so the next one
        // moves up into its place.
        if (!sheet || !sheet->isVisible()) continue;
        const QImage picture = sheet->grab().toImage();
        const QPoint at((image.width() - picture.width()) / 2, top);
        QColor shadow(0, 0, 0, 60);
        // The shadow is as large as the sheet and 4 pixels lower. Drawn first, it shows only as a
        // strip below an opaque sheet.
        painter.fillRect(QRect(at + QPoint(0, 4), picture.size()), shadow);
        painter.drawImage(at, picture);
        painter.setPen(QColor(0, 0, 0, 70));
        // A one-pixel outline reaches one pixel past its rectangle on the right and at the bottom;
        // the adjustment keeps it on the picture's own edge.
        painter.drawRect(QRect(at, picture.size()).adjusted(0, 0, -1, -1));
        // Sheets step down in the order given, at 28, 76 and 124 pixels, and later ones cover
        // earlier ones. Pass the lowest first.
        top += 48;
    }
    return image;
}

class WorkspaceScreensTest : public testing::WorkspaceWindowFixture<>,
                             public ::testing::TestWithParam<testing::ScreenLook> {
  protected:
    void TearDown() override {
        // The window goes before the model it shows. Both are let go here because desktop_, a
        // member of this class, is destroyed before the members of its bases: left to the
        // destructor, they would outlive the look they were drawn in.
        window_.reset();
        model_.reset();
    }

    // A student's library: a current term, an archived one, a class without a term, two
    // proposals waiting for review.
    void openLibrary() {
        library_.update([](ContextState& state) {
            AcademicTerm fall = fixtures::term(fixtures::uuid(1), "Fall 2026");
            AcademicTerm spring = fixtures::term(fixtures::uuid(2), "Spring 2026");
            spring.archived = true;
            state.terms = {fall, spring};
            // The number becomes the class's id, by which the tests find it again: 11 is BIO 110,
            // 12 is CS 161 and 13 is Linear Algebra.
            auto add = [&](std::uint64_t n, std::optional<Uuid> term, const char* code,
                           const char* title) {
                ClassEnrollment enrollment = fixtures::enrollment(fixtures::uuid(n), term, code);
                enrollment.title = title;
                state.classes.push_back(enrollment);
            };
            add(11, fall.id, "BIO 110", "Cell Biology");
            add(12, fall.id, "CS 161", "Design and Analysis of Algorithms");
            add(13, fall.id, "Linear Algebra", "linear algebra");
            add(14, spring.id, "HIST 201", "Modern Europe, 1789–1914");
            add(15, std::nullopt, "", "Reading group: Proust");
            for (std::uint64_t n : {31, 32})
                state.proposals.push_back(
                    fixtures::proposal(fixtures::uuid(n), fixtures::uuid(11)));
        });
        // The model starts only after the records are written, so it finds them as it opens the
        // library.
        start(library_.launch());
    }

    // Every test comes through here, directly or by openLibrary(), after preparing what is on
    // disk. It returns void because ASSERT_TRUE needs that.
    void start(LaunchEnvironment launch) {
        model_ = std::make_unique<WorkspaceModel>(host_, std::move(launch));
        model_->init();
        // An error left by init() is cleared before the window exists, so no alert stands over
        // pictures meant to show something else.
        model_->setErrorMessage(std::nullopt);
        ASSERT_TRUE(showActiveWindow(GetParam().size));
    }

    // Valid only after start(), which makes the window.
    WorkspaceView& view() { return *qobject_cast<WorkspaceView*>(window_->centralWidget()); }

    // The picture is taken once the window and its sheets have finished laying themselves out.
    void shoot(const std::string& state, std::vector<QWidget*> sheets = {}) {
        // The window comes first, then the sheets that are up, so no null or hidden sheet is
        // waited for. windowWithSheets() sorts them out for itself and gets the full list.
        std::vector<QWidget*> shown{window_.get()};
        for (QWidget* sheet : sheets)
            if (sheet && sheet->isVisible()) shown.push_back(sheet);
        ASSERT_TRUE(testing::settleLayouts(shown)) << state;
        // The file name joins the state and the look, so each state needs a name of its own across
        // all the tests, or a later picture replaces an earlier one.
        testing::saveScreenImage(windowWithSheets(*window_, sheets),
                                 std::string("workspace-") + state + "-" + GetParam().name, shown);
    }

    // Set up with the fixture, before any test body runs, so the window is made in the look it is
    // pictured in.
    testing::ScopedLook desktop_{GetParam().dark};
};

TEST_P(WorkspaceScreensTest, HomeWithAnArchivedTermAndAFocusedRow) {
    openLibrary();
    model_->setShowArchived(true);
    // The click selects class 12 and gives its row the keyboard, which the Down key needs: it
    // moves on from the focused row to class 13.
    QTest::mouseClick(view().sidebar().rowButton(WorkspaceRoute::classDetail(fixtures::uuid(12))),
                      Qt::LeftButton);
    QTest::keyClick(view().sidebar().rowButton(WorkspaceRoute::classDetail(fixtures::uuid(12))),
                    Qt::Key_Down);
    ASSERT_EQ(model_->selection(), WorkspaceRoute::classDetail(fixtures::uuid(13)));
    shoot("class-focused");
    model_->setSelection(WorkspaceRoute::welcome());
    shoot("home");
}

TEST_P(WorkspaceScreensTest, LibraryUnavailable) {
    // A plain file takes the library's place. Its folder is made first, since ofstream makes none,
    // and the inner block closes the stream so the text is written before the model starts.
    std::filesystem::create_directories(library_.folder());
    { std::ofstream(library_.root()) << "not a library"; }
    start(library_.launch());
    ASSERT_FALSE(model_->isReady());
    shoot("unavailable");
}

TEST_P(WorkspaceScreensTest, BothBanners) {
    openLibrary();
    // Both banners are set on the model directly; no file is missing and nothing is imported.
    model_->setMissingPayloadCount(3);
    model_->setNotice("Imported 2 materials into BIO 110. The originals stay where they are.");
    shoot("banners");
}

// A library whose folder cannot be written: the notice says so once at launch, and a save
// the student tries is refused in the same words.
TEST_P(WorkspaceScreensTest, ReadOnlyLibrary) {
    library_.update([](ContextState& state) {
        state.classes.push_back(fixtures::enrollment(fixtures::uuid(11), std::nullopt, "BIO 110"));
    });
    // The class is stored first, since nothing can be written once the folder is read-only. The
    // lock is held in a local, so it covers both the launch and the refused save.
    testing::ReadOnlyFolder readOnly(library_.root(), testing::ReadOnlyFolder::Reach::wholeTree);
    start(library_.launch());
    ASSERT_TRUE(model_->isReady());
    ASSERT_TRUE(model_->notice().has_value());
    shoot("read-only");
    // Archiving a class has to save, which is what brings up the alert checked next.
    model_->setClassArchived(fixtures::uuid(11), true);
    ASSERT_NE(view().presenter().errorAlert(), nullptr);
    shoot("read-only-save-refused", {static_cast<QWidget*>(view().presenter().errorAlert())});
}

// The Lectures tab of a class while a large generation imports, and once the poll found the
// newest generation too large for the library.
TEST_P(WorkspaceScreensTest, TheLecturesTabWhileAGenerationImportsAndAfterOneWasTooLarge) {
    openLibrary();
    // The class is selected before the page is asked for, as the page shown follows the selection.
    model_->setSelection(WorkspaceRoute::classDetail(fixtures::uuid(11)));
    auto* page = qobject_cast<ClassContextView*>(view().page());
    ASSERT_NE(page, nullptr);
    page->picker().select(CourseSection::lectures);
    // Progress is put in by hand, at about a third (40.0 of 119.1 million), so the picture needs
    // no real import.
    model_->feed().setProgress(
        FeedImportProgress{FeedImportProgress::Step::checking, 40'000'000, 119'100'000});
    shoot("lectures-importing");

    // Progress is cleared first, so the second picture shows the notice without the import still
    // running.
    model_->feed().setProgress(std::nullopt);
    model_->setNotice(
        "The newest lecture feed generation is too large to add to this library. The previous "
        "verified generation remains available.");
    shoot("lectures-feed-too-large");
}

TEST_P(WorkspaceScreensTest, TransferBarDuringABackupAndARestore) {
    openLibrary();
    model_->transfers().setTransfer(LibraryTransfer::backup);
    shoot("backup");
    // Recording is switched on after the backup picture and stays on, so only the restore is
    // pictured with a recording under way.
    model_->captureHandOff().setRecording(true);
    model_->transfers().setTransfer(LibraryTransfer::restore);
    shoot("restore");
}

TEST_P(WorkspaceScreensTest, ErrorAlertOverASheet) {
    openLibrary();
    model_->setPresentedEditor(WorkspaceEditor::NewClass{});
    // The sheet is waited for before the error is set, so the alert comes up over a sheet already
    // open. The alert itself is expected at once, without a wait.
    ASSERT_TRUE(pumpUntil([&] { return view().presenter().editorSheet(); }));
    model_->setErrorMessage("A class with the course code BIO 110 already exists in Fall 2026.");
    ASSERT_NE(view().presenter().errorAlert(), nullptr);
    shoot("alert-over-sheet", {view().presenter().editorSheet(),
                               static_cast<QWidget*>(view().presenter().errorAlert())});
}

TEST_P(WorkspaceScreensTest, RestoreConfirmation) {
    openLibrary();
    // Setting the folder to restore from is enough to bring up the question; the test never
    // confirms it, so nothing is restored.
    model_->transfers().setRestoreURL(library_.folder() / "backup");
    ASSERT_TRUE(pumpUntil([&] { return view().presenter().restoreConfirmation(); }));
    shoot("restore-confirmation",
          {static_cast<QWidget*>(view().presenter().restoreConfirmation())});
}

// Each test runs once for every look, and one look yields twelve pictures over the eight tests.
INSTANTIATE_TEST_SUITE_P(Looks, WorkspaceScreensTest, ::testing::ValuesIn(testing::screenLooks()),
                         testing::screenLookTestName);

}  // namespace workspace_screens_test
}  // namespace velto
