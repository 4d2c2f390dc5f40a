// The class sheet in the real window over a real library: its two heights, what the form
// offers and refuses, Return and Escape, a save while the write runs, and a term's save whose
// refresh failed, then Save again.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <filesystem>
#include <memory>

#include "Velto_Desktop/editors/ClassEditor.h"
#include "Velto_Desktop/editors/TermEditor.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "Velto_Desktop/shell/Presenter.h"
#include "Velto_Desktop/shell/WorkspaceView.h"
#include "Velto_Desktop/shell/WorkspaceWindow.h"
#include "core/ContextRepository.h"
#include "tests/desktop/shell/WorkspaceWindowTesting.h"
#include "tests/support/DesktopTesting.h"
#include "tests/support/ModelFixtures.h"

namespace velto {
namespace class_editor_test {

// Types and clicks in the class sheet as a user would, then compares the sheet, the model and the
// stored library. SetUp stores an active term, an archived one and a class before it opens the
// window; present() brings up the sheet for a new or a stored class. Saves finish in the
// background, so tests wait with closes() or another pump before reading what was written, and
// storedClasses() refreshes the test's own repository first. One test breaks the library's lock to
// make a term's save fail, and the last runs a sheet on a model without a library.
const Uuid kClassID = fixtures::uuid(7);
const Uuid kFallID = fixtures::uuid(1);
const Uuid kSpringID = fixtures::uuid(2);

class ClassEditorTest : public testing::WorkspaceWindowFixture<>, public ::testing::Test {
  protected:
    void SetUp() override {
        library_.update([](ContextState& state) {
            state.terms.push_back(fixtures::term(kFallID, "Fall 2026"));
            AcademicTerm spring = fixtures::term(kSpringID, "Spring 2026");
            // The archived term is stored last, so preselecting the last active term gives a
            // different answer from preselecting the last term.
            spring.archived = true;
            state.terms.push_back(spring);
            state.classes.push_back(fixtures::enrollment(kClassID, kFallID, "BIO 110"));
        });
        ASSERT_TRUE(openWorkspace());
    }

    // Without an identifier the sheet is for a new class. Both alternatives are wrapped in
    // WorkspaceEditor because a conditional expression needs one common type. The result is null
    // if the sheet that opened is not a class editor.
    ClassEditor* present(std::optional<Uuid> classID) {
        return qobject_cast<ClassEditor*>(
            presentEditor(classID ? WorkspaceEditor(WorkspaceEditor::EditClass{*classID})
                                  : WorkspaceEditor(WorkspaceEditor::NewClass{})));
    }
    bool closes(QDialog* sheet) {
        // The sheet may be deleted as it closes. QPointer turns null when that happens, where a
        // plain pointer would dangle; for the same reason callers must not touch the sheet once
        // this has returned true.
        QPointer<QDialog> open = sheet;
        return testing::pumpUntil([&] { return open.isNull() || !open->isVisible(); });
    }

    // Refreshing first lets the test's repository see what the window's model wrote. The vector is
    // a copy, so it stays valid through later refreshes.
    std::vector<ClassEnrollment> storedClasses() {
        library_.repository().refresh();
        return library_.repository().state().classes;
    }

    std::filesystem::path lock() const { return library_.root() / "transaction.lock"; }
    // A folder where the lock file belongs: no lock can be taken, so no write can be made.
    void breakLock() {
        // The lock file must go first, since a folder cannot be created under a name that is
        // taken.
        std::filesystem::remove(lock());
        std::filesystem::create_directory(lock());
    }
};

TEST_F(ClassEditorTest, ANewClassSheetGrowsWhenItsDetailsOpenAndSavesWithReturn) {
    ClassEditor* sheet = present(std::nullopt);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->windowTitle(), "Add a Class");
    EXPECT_EQ(sheet->size(), QSize(620, 276));
    EXPECT_EQ(sheet->titleField()->placeholderText(), "e.g. Comlit 9");
    EXPECT_FALSE(sheet->codeField()->isVisible());
    EXPECT_FALSE(sheet->saveButton()->isEnabled());

    QTest::mouseClick(sheet->detailsToggle(), Qt::LeftButton);
    EXPECT_EQ(sheet->size(), QSize(620, 580));
    EXPECT_TRUE(sheet->codeField()->isVisible());
    EXPECT_FALSE(sheet->creditsNote()->isVisible());
    // Every term is offered, archived ones too, after "No term"; the last active one is chosen.
    QComboBox* terms = sheet->termPicker();
    ASSERT_TRUE(terms->isVisible());
    // "No term" plus the two stored terms.
    ASSERT_EQ(terms->count(), 3);
    EXPECT_EQ(terms->itemText(0), "No term");
    EXPECT_EQ(terms->itemText(1), "Fall 2026");
    EXPECT_EQ(terms->itemText(2), "Spring 2026");
    EXPECT_EQ(terms->currentIndex(), 1);
    QTest::mouseClick(sheet->detailsToggle(), Qt::LeftButton);
    EXPECT_EQ(sheet->size(), QSize(620, 276));
    // Leaves the details open, because the code and credits fields are typed into below.
    QTest::mouseClick(sheet->detailsToggle(), Qt::LeftButton);

    QTest::keyClick(sheet->titleField(), Qt::Key_Return);
    EXPECT_TRUE(sheet->isVisible()) << "Return does nothing while Save is disabled";
    // The count is read from storage: only the class from SetUp is there, so the ignored Return
    // wrote nothing.
    EXPECT_EQ(storedClasses().size(), 1u);

    QTest::keyClicks(sheet->titleField(), "  Comparative Literature ");
    QTest::keyClicks(sheet->codeField(), "COMLIT 9");
    // A decimal comma is refused, not converted: the note appears and Save stays disabled although
    // the title is filled in.
    QTest::keyClicks(sheet->creditsField(), "4,5");
    EXPECT_TRUE(sheet->creditsNote()->isVisible());
    EXPECT_EQ(sheet->creditsNote()->text(), "Enter a nonnegative number or leave credits empty.");
    EXPECT_FALSE(sheet->saveButton()->isEnabled());
    // With the old text selected, typing replaces it; otherwise the field would end up as
    // "4,54.5".
    sheet->creditsField()->selectAll();
    QTest::keyClicks(sheet->creditsField(), "4.5");
    EXPECT_FALSE(sheet->creditsNote()->isVisible());
    terms->setCurrentIndex(0);
    // Qt emits activated only for a choice made by the user, not for setCurrentIndex, so the
    // signal is sent by hand to stand for picking "No term".
    emit terms->activated(0);
    ASSERT_TRUE(sheet->saveButton()->isEnabled());

    QTest::keyClick(sheet->creditsField(), Qt::Key_Return);
    ASSERT_TRUE(closes(sheet));
    EXPECT_EQ(model_->presentedEditor(), std::nullopt);
    const std::vector<ClassEnrollment> classes = storedClasses();
    ASSERT_EQ(classes.size(), 2u);
    // The new class follows the one from SetUp. Its title was typed with spaces around it and is
    // stored without them.
    EXPECT_EQ(classes[1].title, "Comparative Literature");
    EXPECT_EQ(classes[1].courseCode, "COMLIT 9");
    EXPECT_EQ(classes[1].credits, 4.5);
    EXPECT_EQ(classes[1].termID, std::nullopt);
    EXPECT_EQ(model_->selection(), WorkspaceRoute::classDetail(classes[1].id));
}

TEST_F(ClassEditorTest, AStoredClassOpensWithItsDetailsAndEscapeWritesNothing) {
    ClassEditor* sheet = present(kClassID);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->windowTitle(), "Edit Class");
    // A stored class opens at the taller size at once, with no click on the toggle.
    EXPECT_EQ(sheet->size(), QSize(620, 580));
    EXPECT_TRUE(sheet->editing().draft.showsDetails);
    EXPECT_EQ(sheet->detailsToggle()->arrowType(), Qt::DownArrow);
    EXPECT_EQ(sheet->titleField()->text(), "Introduction to Computer Science");
    EXPECT_EQ(sheet->codeField()->text(), "BIO 110");
    EXPECT_EQ(sheet->creditsField()->text(), "4.0");
    EXPECT_EQ(sheet->termPicker()->currentText(), "Fall 2026");

    // Noted before typing. Every library write is expected to raise this number, so finding it
    // unchanged after Escape shows that nothing was stored.
    const std::uint64_t revision = model_->state().revision;
    QTest::keyClicks(sheet->sectionField(), " B");
    QTest::keyClick(sheet->sectionField(), Qt::Key_Escape);
    ASSERT_TRUE(closes(sheet));
    EXPECT_EQ(model_->presentedEditor(), std::nullopt);
    library_.repository().refresh();
    EXPECT_EQ(library_.repository().state().revision, revision);
}

TEST_F(ClassEditorTest, WithoutTermsThereIsNoTermPicker) {
    library_.update([](ContextState& state) {
        // The class goes along with the terms because it belongs to one of them.
        state.classes.clear();
        state.terms.clear();
    });
    testing::refreshAndWait(*model_);
    ClassEditor* sheet = present(std::nullopt);
    ASSERT_NE(sheet, nullptr);
    QTest::mouseClick(sheet->detailsToggle(), Qt::LeftButton);
    // Proves that the details are open, so the picker is hidden for want of terms and not because
    // the section is closed.
    EXPECT_TRUE(sheet->codeField()->isVisible());
    EXPECT_FALSE(sheet->termPicker()->isVisible());
}

TEST_F(ClassEditorTest, AChangeElsewhereKeepsTheSheetOpenUnderTheAlert) {
    ClassEditor* sheet = present(kClassID);
    ASSERT_NE(sheet, nullptr);
    // The other writer changes the section while the sheet edits the instructor. The save must
    // still be refused: the conflict is judged on the class as a whole, not field by field.
    library_.update([](ContextState& state) { state.classes.at(0).section = "Other"; });
    QTest::keyClicks(sheet->instructorField(), " (Tue 3pm)");
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    // The refusal comes from work in the background, so the message can be read only once that is
    // done.
    testing::waitForLibraryWork(*model_);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(model_->errorMessage(),
              "This class changed while the editor was open. Reopen it before applying these "
              "changes.");
    auto* view = qobject_cast<WorkspaceView*>(window_->centralWidget());
    ASSERT_NE(view->presenter().errorAlert(), nullptr);
    // As a child of the sheet the alert appears above it; with the main window as parent it could
    // end up behind the open sheet.
    EXPECT_EQ(view->presenter().errorAlert()->parentWidget(), sheet);
    EXPECT_EQ(sheet->instructorField()->text(), "Ada Lovelace (Tue 3pm)") << "the input stays";
    EXPECT_EQ(storedClasses().at(0).section, "Other");
}

// The write runs on the worker: the sheet stays open with the keyboard on Save and Save still
// enabled, a second click writes nothing, and the sheet closes once the class is stored and
// its page shown.
TEST_F(ClassEditorTest, WhileTheWriteRunsTheSheetStaysAndASecondClickWritesNothing) {
    ClassEditor* sheet = present(std::nullopt);
    ASSERT_NE(sheet, nullptr);
    QTest::keyClicks(sheet->titleField(), "Linear Algebra");
    // Focus is placed explicitly so that the check after the click can tell whether saving moved
    // it.
    sheet->saveButton()->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), sheet->saveButton());
    library_.repository().refresh();
    const std::uint64_t revision = library_.repository().state().revision;
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    // These checks belong before closes(), which pumps events and lets the write finish and the
    // sheet go away.
    EXPECT_TRUE(sheet->editing().saving());
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_TRUE(sheet->saveButton()->isEnabled());
    EXPECT_EQ(QApplication::focusWidget(), sheet->saveButton());
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    // Return is tried as well as the second click, since both lead to a save.
    QTest::keyClick(sheet->saveButton(), Qt::Key_Return);
    ASSERT_TRUE(closes(sheet));
    const std::vector<ClassEnrollment> classes = storedClasses();
    ASSERT_EQ(classes.size(), 2u);
    EXPECT_EQ(classes[1].title, "Linear Algebra");
    // From revision 5 a single write gives 6; a repeated one would give 7 even if the class list
    // looked right.
    EXPECT_EQ(library_.repository().state().revision, revision + 1) << "written once";
    EXPECT_EQ(model_->selection(), WorkspaceRoute::classDetail(classes[1].id));
}

// A term's save that failed keeps the sheet; Save pressed twice once the library can be
// written closes it, with the term written once.
TEST_F(ClassEditorTest, SavingATermAgainAfterAFailedWriteWritesOnceAndCloses) {
    // Set on the model directly because present() handles class sheets alone; the sheet then
    // appears from the event loop, hence the wait.
    model_->setPresentedEditor(WorkspaceEditor::NewTerm{});
    auto* view = qobject_cast<WorkspaceView*>(window_->centralWidget());
    ASSERT_TRUE(testing::pumpUntil([&] { return view->presenter().editorSheet() != nullptr; }));
    auto* termSheet = qobject_cast<TermEditor*>(view->presenter().editorSheet());
    ASSERT_NE(termSheet, nullptr);
    QTest::keyClicks(termSheet->nameField(), "Winter 2027");
    // Broken only after the sheet is open and filled in, so the save is the step that fails.
    breakLock();
    QTest::mouseClick(termSheet->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(testing::pumpUntil([&] { return model_->errorMessage().has_value(); }));
    EXPECT_TRUE(termSheet->isVisible());
    // Removes the empty folder that took the lock's place, which makes the library writable again.
    std::filesystem::remove(lock());
    // Clears the first failure, so that the second attempt starts without its message.
    model_->setErrorMessage(std::nullopt);
    QTest::mouseClick(termSheet->saveButton(), Qt::LeftButton);
    QTest::keyClick(termSheet->saveButton(), Qt::Key_Return);
    ASSERT_TRUE(closes(termSheet));
    library_.repository().refresh();
    // Two terms from SetUp and the new one. A fourth would mean that the failed attempt or the
    // extra Return had also written.
    EXPECT_EQ(library_.repository().state().terms.size(), 3u);
    EXPECT_EQ(model_->state().terms.size(), 3u);
}

TEST(ClassEditorWithoutLibraryTest, SaveShowsTheLibraryIsUnavailableAndKeepsTheSheet) {
    testing::FakeHost host;
    WorkspaceModel model(host, testing::testLaunch({}));
    QWidget parent;
    const std::optional<WorkspaceRoute> page = model.selection();
    // The parent owns the sheet and, being declared after the model, is destroyed first, so the
    // sheet never outlives the model it refers to.
    auto* sheet = new ClassEditor(model, std::nullopt, &parent);
    // open() returns at once, unlike exec(), which would block the test until the sheet closed.
    sheet->open();
    QTest::keyClicks(sheet->titleField(), "Algorithms");
    QTest::keyClick(sheet->titleField(), Qt::Key_Return);
    // Nothing is pumped before these checks: without a library the save is refused during the key
    // press itself, and the selection stays where it was.
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(model.errorMessage(), "The library is unavailable.");
    EXPECT_EQ(model.selection(), page);
}

}  // namespace class_editor_test
}  // namespace velto
