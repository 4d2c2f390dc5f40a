// The term sheet in the real window over a real library: what it loads, what typing allows,
// what Save writes, and that a date the student never touched is written back as stored.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <memory>

#include "Velto_Desktop/editors/DateField.h"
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
namespace term_editor_test {

// Drives the term sheet in a real window: the fixture stores one term in a library, opens the
// workspace, and each test presents the sheet by setting model state, edits its fields and saves.
// Results are read back from a refreshed repository, not from the sheet, so a test sees what was
// written. The seeded term stays at index 0, so a term added by a test is found at index 1. The
// workspace has to be open before a sheet is presented, because the sheet is looked up through the
// window's central widget.
const Uuid kTermID = fixtures::uuid(1);

class TermEditorTest : public testing::WorkspaceWindowFixture<>, public ::testing::Test {
  protected:
    void SetUp() override {
        library_.update([](ContextState& state) {
            AcademicTerm term = fixtures::term(kTermID, "Fall 2026");
            // Before the first day a picker offers: shown clamped, but never written so.
            term.startDate = LocalDate{50, 3, 1};
            term.endDate = LocalDate{2026, 12, 18};
            state.terms.push_back(term);
        });
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test goes on without
        // a window.
        ASSERT_TRUE(openWorkspace());
    }

    // Passing nullopt asks for a new term, an ID for editing that one. The ID goes into the model
    // before the editor does, so it is in place when the sheet is requested. Returns null if no
    // sheet comes up, it is of another type or it is never exposed; callers must check.
    TermEditor* present(std::optional<Uuid> termID) {
        model_->setEditingTermID(termID);
        model_->setPresentedEditor(termID ? WorkspaceEditor(WorkspaceEditor::EditTerm{})
                                          : WorkspaceEditor(WorkspaceEditor::NewTerm{}));
        auto* view = qobject_cast<WorkspaceView*>(window_->centralWidget());
        if (!testing::pumpUntil([&] { return view->presenter().editorSheet() != nullptr; }))
            return nullptr;
        auto* sheet = qobject_cast<TermEditor*>(view->presenter().editorSheet());
        if (sheet && !QTest::qWaitForWindowExposed(sheet)) return nullptr;
        return sheet;
    }

    // Refreshes first so that the state includes the sheet's save. An index past the end throws
    // from at(), which fails the test. The term is returned by value and outlives the next
    // refresh.
    AcademicTerm stored(std::size_t index) {
        library_.repository().refresh();
        return library_.repository().state().terms.at(index);
    }
};

TEST_F(TermEditorTest, ANewTermIsTypedAndSavedWithReturn) {
    TermEditor* sheet = present(std::nullopt);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->windowTitle(), "New Academic Term");
    EXPECT_EQ(sheet->size(), QSize(620, 580));
    EXPECT_EQ(sheet->zoneField()->text(), "America/Los_Angeles");
    EXPECT_FALSE(sheet->datesSwitch()->isChecked());
    EXPECT_FALSE(sheet->startsField()->isVisible());
    // The name is still empty, and that alone keeps Save off: typing one below turns it on.
    EXPECT_FALSE(sheet->saveButton()->isEnabled());
    testing::saveScreen(*sheet, "term-editor-new");

    QTest::keyClicks(sheet->nameField(), "  Winter 2027 ");
    EXPECT_TRUE(sheet->saveButton()->isEnabled());
    // One trailing space makes the text no valid zone name; Backspace restores it, so the later
    // checks depend on the dates alone.
    QTest::keyClick(sheet->zoneField(), Qt::Key_Space);
    EXPECT_FALSE(sheet->saveButton()->isEnabled()) << "a zone is checked as typed";
    QTest::keyClick(sheet->zoneField(), Qt::Key_Backspace);
    sheet->datesSwitch()->click();
    EXPECT_TRUE(sheet->startsField()->isVisible());
    EXPECT_TRUE(sheet->saveButton()->isEnabled());
    // An end before the start: pick the end's year back before the start's.
    sheet->endsField()->editor()->setDate(sheet->startsField()->editor()->date().addDays(-1));
    EXPECT_FALSE(sheet->saveButton()->isEnabled());
    // Thirty days after the start puts the range in order again, and Save must come back without
    // any other edit.
    sheet->endsField()->editor()->setDate(sheet->startsField()->editor()->date().addDays(30));
    ASSERT_TRUE(sheet->saveButton()->isEnabled());

    // The sheet may be deleted as it closes. The guarded pointer turns null then, where the raw
    // one would dangle in the wait below.
    QPointer<TermEditor> open = sheet;
    QTest::keyClick(sheet->nameField(), Qt::Key_Return);
    ASSERT_TRUE(testing::pumpUntil([&] { return open.isNull() || !open->isVisible(); }));
    EXPECT_EQ(model_->presentedEditor(), std::nullopt);
    const AcademicTerm term = stored(1);
    EXPECT_EQ(term.name, "Winter 2027");
    ASSERT_TRUE(term.startDate && term.endDate);
    EXPECT_EQ(model_->state().terms.size(), 2u);
}

TEST_F(TermEditorTest, AStoredTermLoadsAndKeepsTheDatesNobodyTouched) {
    TermEditor* sheet = present(kTermID);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->windowTitle(), "Edit Academic Term");
    EXPECT_EQ(sheet->nameField()->text(), "Fall 2026");
    EXPECT_TRUE(sheet->datesSwitch()->isChecked());
    // Only the end date is compared with the picker, since the start is displayed clamped.
    EXPECT_EQ(sheet->endsField()->editor()->date(), QDate(2026, 12, 18));
    testing::saveScreen(*sheet, "term-editor-edit");

    sheet->nameField()->selectAll();
    QTest::keyClicks(sheet->nameField(), "Fall 2026 (Berkeley)");
    QPointer<TermEditor> open = sheet;
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(testing::pumpUntil([&] { return open.isNull() || !open->isVisible(); }));
    const AcademicTerm term = stored(0);
    EXPECT_EQ(term.name, "Fall 2026 (Berkeley)");
    EXPECT_EQ(term.startDate, (LocalDate{50, 3, 1})) << "not the picker's clamped 0100-01-01";
    EXPECT_EQ(term.endDate, (LocalDate{2026, 12, 18}));
}

TEST_F(TermEditorTest, AFailedSaveKeepsTheSheetAndShowsTheAlert) {
    TermEditor* sheet = present(kTermID);
    ASSERT_NE(sheet, nullptr);
    // Changes the stored term behind the open sheet, which loaded it as "Fall 2026", so the save
    // meets a term that no longer matches.
    library_.update([](ContextState& state) { state.terms.at(0).name = "Renamed elsewhere"; });
    QTest::keyClicks(sheet->nameField(), "!");
    QTest::keyClick(sheet->nameField(), Qt::Key_Return);
    ASSERT_TRUE(testing::pumpUntil([&] { return model_->errorMessage().has_value(); }));
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(model_->errorMessage(),
              "This term changed while the editor was open. Reopen it before applying these "
              "changes.");
    // The refused save must leave the other writer's name in place.
    EXPECT_EQ(stored(0).name, "Renamed elsewhere");
}

}  // namespace term_editor_test
}  // namespace velto
