// The coursework sheet in the real window over a real library: what it shows for a new and an
// edited item, the exact time picked in the deadline's own zone, the reader over the sheet and
// a failed save kept in the sheet.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <memory>

#include "Velto_Desktop/editors/CourseworkEditor.h"
#include "Velto_Desktop/editors/DateField.h"
#include "Velto_Desktop/editors/ExactTimeField.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "Velto_Desktop/shell/Presenter.h"
#include "Velto_Desktop/shell/WorkspaceView.h"
#include "Velto_Desktop/shell/WorkspaceWindow.h"
#include "services/library/CourseworkService.h"
#include "tests/desktop/shell/EveryListTesting.h"
#include "tests/desktop/shell/WorkspaceWindowTesting.h"
#include "tests/support/CourseworkLibrary.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/ScreenLooks.h"

namespace velto {
namespace coursework_editor_test {

using testing::EveryList;
using testing::kCourseworkClassID;

// A clock reading as the deadline picker holds it. UTC only carries the digits, so the computer's
// zone and its clock changes cannot shift them; the sheet's zone field decides which instant they
// mean.
QDateTime reading(int year, int month, int day, int hour, int minute) {
    return QDateTime(QDate(year, month, day), QTime(hour, minute), Qt::UTC);
}

class CourseworkEditorTest : public testing::WorkspaceWindowFixture<testing::CourseworkLibrary>,
                             public ::testing::Test {
  protected:
    void SetUp() override {
        model_ = library_.startModel(host_);
        ASSERT_TRUE(model_->isReady());
        // The route is set before the window appears, so the class page is its first page and new
        // items have a class to go to.
        model_->setSelection(WorkspaceRoute::classDetail(kCourseworkClassID));
        ASSERT_TRUE(showWindow());
    }

    // The sheet the window presents for a new item.
    CourseworkEditor* presentNew() {
        // Goes through the model, as the program does, and lets the window put up the sheet.
        // Returns null when no sheet appears, when it is of another kind or when it is never
        // exposed. The window side owns the sheet, so callers must not delete it.
        model_->setPresentedEditor(WorkspaceEditor::NewCoursework{});
        auto* view = qobject_cast<WorkspaceView*>(window_->centralWidget());
        if (!testing::pumpUntil([&] { return view->presenter().editorSheet() != nullptr; }))
            return nullptr;
        auto* sheet = qobject_cast<CourseworkEditor*>(view->presenter().editorSheet());
        if (sheet && !QTest::qWaitForWindowExposed(sheet)) return nullptr;
        return sheet;
    }
    // An edit sheet over the window, as the Coursework tab opens one.
    std::unique_ptr<CourseworkEditor> openEditor(const CourseworkItem& item) {
        // The sheet is made directly, so the model's presented editor stays out of it. The caller
        // owns it and must release it before the parent window goes.
        auto sheet = std::make_unique<CourseworkEditor>(*model_, item, window_.get());
        sheet->open();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(sheet.get()));
        return sheet;
    }
    void saveAndWaitForClose(QDialog* sheet) {
        // Closing may delete the sheet or only hide it. The QPointer turns null on deletion, so
        // the wait accepts both without touching a dead object.
        QPointer<QDialog> open = sheet;
        // The cast reaches the save button through the common frame, so the helper takes a plain
        // dialog. It suits only saves that succeed: a refused one keeps the sheet open and the
        // wait fails.
        QTest::mouseClick(qobject_cast<EditorFrame*>(sheet)->saveButton(), Qt::LeftButton);
        ASSERT_TRUE(testing::pumpUntil([&] { return open.isNull() || !open->isVisible(); }));
    }
};

TEST_F(CourseworkEditorTest, ANewItemStartsEmptyAndTakesItsExactTimeInTheTermZone) {
    library_.addMaterials(2);
    // The materials went straight into the library, so the model has to reread it before the sheet
    // can offer them.
    testing::refreshAndWait(*model_);
    CourseworkEditor* sheet = presentNew();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->windowTitle(), "Add Coursework Context");
    EXPECT_EQ(sheet->size(), QSize(620, 580));
    EXPECT_EQ(sheet->kindPicker()->currentText(), "Assignment");
    EXPECT_EQ(sheet->deadlinePicker()->currentText(), "Unknown / None");
    EXPECT_EQ(sheet->progressPicker()->currentText(), "Not Started");
    EXPECT_TRUE(sheet->titleField()->text().isEmpty());
    EXPECT_TRUE(sheet->linkField()->text().isEmpty());
    // With no title there is nothing to save yet; typing one below enables the button.
    EXPECT_FALSE(sheet->saveButton()->isEnabled());
    // The unknown deadline needs neither a time nor a day, so both fields stay hidden until a kind
    // that uses them is chosen.
    EXPECT_FALSE(sheet->dueField()->isVisible());
    EXPECT_FALSE(sheet->dueDateField()->isVisible());
    EXPECT_EQ(sheet->readSourceButton(), nullptr);
    ASSERT_EQ(sheet->materialToggles().size(), 2);
    EXPECT_EQ(sheet->materialToggles().at(0)->text(), "Reading 1");
    testing::saveScreen(*sheet, "coursework-editor-new");

    QTest::keyClicks(sheet->titleField(), "Problem Set 3");
    sheet->deadlinePicker()->setCurrentIndex(2);
    // Qt emits activated only for a user's choice, so the test emits it after moving the index to
    // stand for one. Row 2 is the exact time, row 1 a day.
    emit sheet->deadlinePicker()->activated(2);
    EXPECT_TRUE(sheet->dueField()->isVisible());
    // The zone is filled in from the term, so an exact time can be saved without typing one.
    EXPECT_EQ(sheet->zoneField()->text(), "America/New_York");
    EXPECT_TRUE(sheet->saveButton()->isEnabled());
    // The space makes the text "America/New_York ", which is not a zone name, so saving is blocked
    // while an exact time needs it.
    QTest::keyClick(sheet->zoneField(), Qt::Key_Space);
    EXPECT_FALSE(sheet->saveButton()->isEnabled()) << "the zone is checked as typed";
    sheet->deadlinePicker()->setCurrentIndex(1);
    emit sheet->deadlinePicker()->activated(1);
    EXPECT_TRUE(sheet->saveButton()->isEnabled()) << "a day needs no zone";
    sheet->deadlinePicker()->setCurrentIndex(2);
    emit sheet->deadlinePicker()->activated(2);
    // The field kept its trailing space while the day was chosen, so one Backspace restores a
    // valid zone.
    QTest::keyClick(sheet->zoneField(), Qt::Key_Backspace);
    ASSERT_TRUE(sheet->saveButton()->isEnabled());

    // 23:59 on 13 October in New York, four hours behind UTC on that date, is 03:59 UTC on the
    // 14th. The stored deadline must be that instant together with the zone's name.
    sheet->dueField()->editor()->setDateTime(reading(2026, 10, 13, 23, 59));
    // The second toggle, so the citation checked below must name Reading 2 and not simply the
    // first material.
    sheet->materialToggles().at(1)->click();
    saveAndWaitForClose(sheet);
    EXPECT_EQ(model_->presentedEditor(), std::nullopt);
    const CourseworkItem stored = library_.storedCoursework().at(0);
    EXPECT_EQ(stored.title, "Problem Set 3");
    EXPECT_EQ(stored.due, AcademicDeadline::timed(testing::kCanvasDue, "America/New_York"));
    ASSERT_TRUE(stored.relatedCitations);
    EXPECT_EQ(stored.relatedCitations->at(0).label, "Reading 2 · revision 1");
}

TEST_F(CourseworkEditorTest, AnExactTimeIsPickedInTheDeadlineZoneWhereverTheComputerIs) {
    // The computer is placed far from the deadline's zone, so any use of local time would show:
    // Los Angeles is 16 hours behind Tokyo on this date.
    testing::ScopedEnvironment zone("TZ", std::string("America/Los_Angeles"));
    CourseworkEditor* sheet = presentNew();
    ASSERT_NE(sheet, nullptr);
    QTest::keyClicks(sheet->titleField(), "Lab report");
    sheet->deadlinePicker()->setCurrentIndex(2);
    emit sheet->deadlinePicker()->activated(2);
    sheet->zoneField()->selectAll();
    QTest::keyClicks(sheet->zoneField(), "Asia/Tokyo");
    // Set after the zone, because changing the zone keeps the instant and moves the reading. In
    // the other order, 23:59 would have been turned into another time.
    sheet->dueField()->editor()->setDateTime(reading(2026, 3, 14, 23, 59));
    saveAndWaitForClose(sheet);
    const CourseworkItem stored = library_.storedCoursework().at(0);
    // 23:59 in Tokyo is 14:59 UTC, as the zone is nine hours ahead, and 1773500340 is that moment
    // on 14 March 2026.
    EXPECT_EQ(stored.due,
              AcademicDeadline::timed(Instant::fromUnixSeconds(1773500340), "Asia/Tokyo"));

    // The computer moves again before the item is reopened; the reading must still come from the
    // deadline's own zone. The two settings are undone in reverse order when the test ends.
    testing::ScopedEnvironment elsewhere("TZ", std::string("Europe/Berlin"));
    std::unique_ptr<CourseworkEditor> reopened = openEditor(stored);
    EXPECT_EQ(reopened->windowTitle(), "Edit Coursework");
    EXPECT_EQ(reopened->deadlinePicker()->currentText(), "Exact Time");
    EXPECT_EQ(reopened->dueField()->editor()->dateTime(), reading(2026, 3, 14, 23, 59));
    EXPECT_EQ(reopened->zoneField()->text(), "Asia/Tokyo");

    // Another zone shows the same instant on its own clocks.
    reopened->zoneField()->selectAll();
    QTest::keyClicks(reopened->zoneField(), "UTC");
    // The nine hours come off the reading, 23:59 becoming 14:59, while the deadline itself does
    // not move.
    EXPECT_EQ(reopened->dueField()->editor()->dateTime(), reading(2026, 3, 14, 14, 59));
}

TEST_F(CourseworkEditorTest, UntouchedPickersAndUnknownWordsAreSavedAsStored) {
    CourseworkItem item = fixtures::courseworkItem(fixtures::uuid(40), kCourseworkClassID);
    // Neither word is among the pickers' choices, so the sheet has no row to show for them and
    // must still carry them through a save.
    item.kind = "take_home";
    item.status = "waiting";
    // Seconds the picker does not show.
    item.due = AcademicDeadline::timed(Instant::fromUnixSeconds(1773500399.75), "Asia/Tokyo");
    library_.update([&](ContextState& state) { state.coursework.push_back(item); });
    testing::refreshAndWait(*model_);

    std::unique_ptr<CourseworkEditor> sheet = openEditor(item);
    // An index of -1 leaves the picker blank. Falling back to the first row would replace the
    // stored word on the next save.
    EXPECT_EQ(sheet->kindPicker()->currentIndex(), -1);
    EXPECT_EQ(sheet->progressPicker()->currentIndex(), -1);
    // Only the link is edited, so whatever else differs after the save was changed by the sheet
    // itself.
    QTest::keyClicks(sheet->linkField(), "https://canvas.zantic.edu/s/1");
    saveAndWaitForClose(sheet.get());
    CourseworkItem stored = library_.storedCoursework().at(0);
    // The instant is 59.75 seconds past 23:59 in Tokyo. Rebuilding it from the displayed minute
    // would lose them, so an untouched time has to be saved as it was stored.
    EXPECT_EQ(stored.due, item.due);
    EXPECT_EQ(stored.kind, "take_home");
    EXPECT_EQ(stored.status, "waiting");

    // A date edit keeps the seconds within the minute.
    sheet = openEditor(stored);
    // Only the day changes, from the 14th to the 15th. The expected instant is exactly 86400
    // seconds later, with the 59.75 seconds still in it.
    sheet->dueField()->editor()->setDateTime(reading(2026, 3, 15, 23, 59));
    saveAndWaitForClose(sheet.get());
    EXPECT_EQ(
        library_.storedCoursework().at(0).due,
        AcademicDeadline::timed(Instant::fromUnixSeconds(1773500399.75 + 86400), "Asia/Tokyo"));
}

TEST_F(CourseworkEditorTest, TheReaderOpensOverTheSheetWithoutResettingTheForm) {
    const SourceMaterial canvas = library_.importAssignment();
    CourseworkService service(library_.repository());
    // Accepting the review creates an item that cites the imported material. That citation is what
    // gives the sheet its button for reading the source.
    const CourseworkItem applied = service.accept(service.reviewCanvasMaterial(canvas.id));
    testing::refreshAndWait(*model_);

    std::unique_ptr<CourseworkEditor> sheet = openEditor(applied);
    ASSERT_NE(sheet->readSourceButton(), nullptr);
    EXPECT_TRUE(sheet->materialToggles().isEmpty()) << "the reviewed source is not offered";
    sheet->titleField()->selectAll();
    QTest::keyClicks(sheet->titleField(), "Problem Set 1 (revised)");
    sheet->readSourceButton()->click();
    // The button only tells the model which citation to present; the edit in progress stays in the
    // sheet.
    EXPECT_EQ(model_->presentedCitation(), applied.sourceCitation);
    // Clearing the citation dismisses the reader. Events are then processed so that any reset of
    // the form this caused would show in the title below.
    model_->setPresentedCitation(std::nullopt);
    QApplication::processEvents();
    EXPECT_EQ(sheet->titleField()->text(), "Problem Set 1 (revised)");
    EXPECT_TRUE(sheet->isVisible());
    testing::saveScreen(*sheet, "coursework-editor-canvas-item");

    // The facts are applied again meanwhile: the save is refused in the sheet, in orange.
    library_.importAssignment("Problem Set 1", testing::kCanvasDue, "Revised statement.");
    // The stored item changes while the sheet still holds the one it was opened with, so its save
    // now conflicts.
    service.accept(service.reviewCanvasMaterial(canvas.id));
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    // The sheet is expected to stay open, so the test waits for the library work to end and not
    // for a close.
    testing::waitForLibraryWork(*model_);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_TRUE(sheet->feedbackLabel()->isVisible());
    EXPECT_EQ(sheet->feedbackLabel()->text().toStdString(),
              std::string(kCourseworkConflictSentence));
    // The typed title survives the refusal, so the user's edit is not lost with the failed save.
    EXPECT_EQ(sheet->titleField()->text(), "Problem Set 1 (revised)");
    EXPECT_FALSE(model_->errorMessage()) << "the sheet keeps its failures";
}

TEST_F(CourseworkEditorTest, WithoutAClassPageSaveDoesNothingAndCancelCloses) {
    // The welcome page names no class, so a new item has nowhere to go.
    model_->setSelection(WorkspaceRoute::welcome());
    CourseworkEditor* sheet = presentNew();
    ASSERT_NE(sheet, nullptr);
    // A title is typed so that it is not the empty form that holds the save back; the missing
    // class is the one thing left to stop it.
    QTest::keyClicks(sheet->titleField(), "Essay");
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_FALSE(sheet->feedbackLabel()->isVisible());
    EXPECT_TRUE(library_.storedCoursework().empty());
    QPointer<QDialog> open = sheet;
    sheet->cancelButton()->click();
    ASSERT_TRUE(testing::pumpUntil([&] { return open.isNull() || !open->isVisible(); }));
    // Cancelling must also clear the model's request, or the model would still name an editor that
    // is no longer open.
    EXPECT_EQ(model_->presentedEditor(), std::nullopt);
}

// The sheet in both appearances: a new item, and a corrected one with an exact time.
class CourseworkEditorScreens : public CourseworkEditorTest,
                                public ::testing::WithParamInterface<bool> {};

// Saves pictures for viewing and compares no pixels; apart from the wait for exposure it asserts
// nothing about the sheets.
TEST_P(CourseworkEditorScreens, Render) {
    const bool dark = GetParam();
    // Set before either sheet is built and kept until the test ends, so both are drawn in the same
    // appearance.
    const testing::ScopedLook desktop(dark);
    library_.addMaterials(3, "Chapter");
    testing::refreshAndWait(*model_);
    const std::string look = dark ? "dark" : "light";

    auto fresh = std::make_unique<CourseworkEditor>(*model_, std::nullopt, window_.get());
    fresh->open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(fresh.get()));
    testing::saveScreen(*fresh, "coursework-editor-new-" + look);
    // The first sheet is released before the second opens, so the pictures do not overlap.
    fresh.reset();

    CourseworkItem item = fixtures::courseworkItem(fixtures::uuid(40), kCourseworkClassID,
                                                   "Midterm take-home & reflection");
    item.kind = "exam";
    item.status = "in_progress";
    item.submissionURL = "https://gradescope.example/courses/161/assignments/2";
    item.due = AcademicDeadline::timed(testing::kCanvasDue, "America/New_York");
    std::unique_ptr<CourseworkEditor> sheet = openEditor(item);
    // One material is ticked so that the picture shows both states of the toggles.
    sheet->materialToggles().at(1)->setChecked(true);
    testing::saveScreen(*sheet, "coursework-editor-exact-time-" + look);
    sheet.reset();
}

// A class of a thousand materials: the sheet builds the toggles near its view, however many the
// class has, and the keyboard still reaches the last of them.
TEST_F(CourseworkEditorTest, ALongMaterialListBuildsOnlyTheTogglesNearItsView) {
    library_.addMaterials(1000);
    testing::refreshAndWait(*model_);
    CourseworkEditor* sheet = presentNew();
    ASSERT_NE(sheet, nullptr);
    // The list builds its rows around the view, so it is left to settle before its toggles are
    // counted.
    testing::settleLists();
    EXPECT_EQ(sheet->materialList()->count(), 1000u);
    // The list counts all thousand rows while far fewer have widgets. The bound is loose because
    // the number built depends on the sheet's height and the row height.
    EXPECT_LT(sheet->materialToggles().size(), 100);
    sheet->materialToggles().front()->setFocus(Qt::TabFocusReason);
    // Sent to the focused widget, as a real key press would be. The focus must move to a row that
    // had no toggle yet, so the list has to build it first.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_End, Qt::ControlModifier);
    // Rows count from zero, so the last of 1000 is 999.
    EXPECT_EQ(sheet->materialList()->indexOfRowHolding(QApplication::focusWidget()), 999u);
    // The jump may add a few toggles, but the rows passed over must not all have been built.
    EXPECT_LT(sheet->materialToggles().size(), 120);
}

// The parameter is the dark flag, and the generator turns it into the test's name: false gives
// "light" and true gives "dark".
INSTANTIATE_TEST_SUITE_P(Looks, CourseworkEditorScreens, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "dark" : "light"; });

// ---- The material toggles as every list

// The sheet for a new item of a class of thirty materials, more than the sheet shows; the
// changes come from another writer, and the sheet follows each one.
class MaterialTogglesUnderTest : public testing::ListOnLibrary<testing::CourseworkLibrary> {
  public:
    // The order matters: the materials are in the library before the model starts, and the class
    // is selected before the sheet is made, since the sheet lists that class's materials. With no
    // parent, the sheet is a window of its own.
    MaterialTogglesUnderTest() {
        library_.addMaterials(30);
        startModel();
        model_->setSelection(WorkspaceRoute::classDetail(kCourseworkClassID));
        sheet_ = std::make_unique<CourseworkEditor>(*model_, std::nullopt, nullptr);
        showActive(*sheet_);
    }

    RowList& list() override { return *sheet_->materialList(); }
    // A change to the same library but in another class, so this list should keep its rows.
    void changeElsewhere() override { proposeInto(testing::kTermlessClassID); }
    // Its material moves to the other class, which the sheet does not offer.
    void removeRecord(std::size_t index) override {
        // The id is taken before the write, and the material is then found by id, since its place
        // among the class's rows need not be its place in the state.
        const Uuid moved = recordAt(index);
        write([&](ContextState& state) {
            for (SourceMaterial& material : state.materials)
                if (material.id == moved) material.classID = testing::kTermlessClassID;
        });
    }

  private:
    // Members of this class are destroyed before its base, so the sheet is gone before the model
    // it refers to.
    std::unique_ptr<CourseworkEditor> sheet_;
};

// Runs the shared list tests on these toggles. The factory builds a new library, model and sheet
// each time it is called, so no test sees another's changes.
INSTANTIATE_TEST_SUITE_P(CourseworkMaterials, EveryList,
                         ::testing::Values(testing::ListCase{
                             "CourseworkMaterialToggles",
                             [] { return std::make_unique<MaterialTogglesUnderTest>(); }}),
                         testing::listCaseName);

}  // namespace coursework_editor_test
}  // namespace velto
