// The history entry sheet and the transcript cue chooser in the real window over a real
// library: what they show, what their buttons do, and their screens in light and dark.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QTreeWidget>
#include <memory>
#include <optional>
#include <vector>

#include "Velto_Desktop/common/RowList.h"
#include "Velto_Desktop/editors/ActivityEditor.h"
#include "Velto_Desktop/editors/DateField.h"
#include "Velto_Desktop/editors/TranscriptCitationCorrectionView.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "Velto_Desktop/shell/Presenter.h"
#include "Velto_Desktop/shell/WorkspaceView.h"
#include "Velto_Desktop/shell/WorkspaceWindow.h"
#include "core/ContextRepository.h"
#include "platform/InvisibleCharacters.h"
#include "services/retrieval/CitationLink.h"
#include "services/retrieval/RetrievalService.h"
#include "tests/desktop/shell/WorkspaceWindowTesting.h"
#include "tests/support/DesktopTesting.h"
#include "tests/support/HistoryTesting.h"
#include "tests/support/ModelFixtures.h"
#include "tests/support/ScreenLooks.h"

namespace velto {
namespace activity_editor_test {

using testing::LectureHistory;

// These two ids name the class and the history entry that SetUp stores. Other records in these
// tests take other numbers from the same helper: 30 and 31 for the handout, 40 to 43 for further
// handouts, 90 and 91 for the agent note, 300 and 400 upward for the event times. A new record
// needs a number not yet taken in its test.
const Uuid kClassID = fixtures::uuid(1);
const Uuid kEntryID = fixtures::uuid(20);

// The texts of the labels and buttons directly inside `holder`'s rows, in order.
QStringList rowTexts(QWidget* holder) {
    QStringList texts;
    // The direct children of the holder count as rows, while labels and buttons are searched for
    // at any depth inside a row. A row yields its labels first and then its buttons, in the order
    // of Qt's child lists and not by position on screen. Hidden rows are included too, since
    // visibility is not asked for.
    for (QWidget* row : holder->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        for (QLabel* label : row->findChildren<QLabel*>()) texts << label->text();
        for (QPushButton* button : row->findChildren<QPushButton*>()) texts << button->text();
    }
    return texts;
}

// The text of the label beside `control` in its row.
QString labelBeside(const QWidget* control) {
    // The tests pass QApplication::focusWidget(), which is null when nothing has the keyboard. The
    // empty string returned then makes the comparison fail with a readable message instead of
    // crashing.
    if (!control || !control->parentWidget()) return {};
    const QLabel* label = control->parentWidget()->findChild<QLabel*>();
    return label ? label->text() : QString();
}

// Runs each TEST_P twice, with false for the light look and true for dark. SetUp fills the
// library, starts the model on it and shows the window. A test that changes the library afterwards
// goes through the repository or `library_.update` and then calls `refreshAndWait`, so that the
// model has the change before a sheet is opened or checked.
class ActivityEditorTest : public testing::WorkspaceWindowFixture<>,
                           public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        // The class comes first because the lecture and the handout are stored under its id. All
        // three are in the library before the model starts, so the model needs no refresh here.
        testing::addClass(library_.repository(), kClassID);
        lecture_.emplace(library_.repository(), library_.folder() / "Feed", kClassID, kEntryID);
        notes_ = testing::addTextMaterial(library_.repository(), kClassID, fixtures::uuid(30),
                                          fixtures::uuid(31), "Thermodynamics handout",
                                          "Entropy never decreases in an isolated system.");
        model_ = library_.startModel(host_);
        ASSERT_TRUE(model_->isReady());
        model_->setSelection(WorkspaceRoute::classDetail(kClassID));
        ASSERT_TRUE(showWindow());
    }
    void TearDown() override {
        // The window goes before the model: sheets opened with the window as parent are destroyed
        // with it, and they were constructed with a reference to the model.
        window_.reset();
        model_.reset();
    }

    bool dark() const { return GetParam(); }
    std::string screen(const std::string& name) const {
        // The suffix keeps the pictures of the two runs apart, for example
        // "activity-editor-new-light" and "activity-editor-new-dark".
        return name + (dark() ? "-dark" : "-light");
    }
    std::string link() const {
        // The link is the text a student would paste into a citation or input field. It cites the
        // whole of the handout revision held in `notes_`, so SetUp must have stored that first.
        return CitationLink::url(
            testing::wholeCitation(kClassID, notes_, "Thermodynamics handout · revision 1"));
    }

    // Opens the sheet the way the window does: the model is told which editor to present, and
    // events are pumped until the view's presenter has a sheet. The result is null if no sheet
    // appears, if it is of another type or if it is never exposed, so callers must check it before
    // use.
    ActivityEditor* presentNew() {
        model_->setPresentedEditor(WorkspaceEditor::NewActivity{});
        auto* view = qobject_cast<WorkspaceView*>(window_->centralWidget());
        if (!testing::pumpUntil([&] { return view->presenter().editorSheet() != nullptr; }))
            return nullptr;
        auto* sheet = qobject_cast<ActivityEditor*>(view->presenter().editorSheet());
        if (sheet && !QTest::qWaitForWindowExposed(sheet)) return nullptr;
        return sheet;
    }

    // The correction sheet of the entry as an agent's answer with `inputs` as its reviewed
    // input, over the window and active.
    ActivityEditor* openAgentCorrection(std::vector<SourceCitation> inputs) {
        // The entry is changed in the library first, then the model is refreshed, and the editor
        // gets the entry as read back from the repository. That way the sheet and the model start
        // from the same stored state.
        library_.update([&](ContextState& state) {
            for (ActivityEntry& entry : state.activities) {
                if (entry.id != kEntryID) continue;
                entry.agentIdentity = Text("Claude");
                // An empty `inputs` still gives the optional a value. It means a reviewed context
                // with no sources, which differs from a context nobody has reviewed.
                entry.inputContextManifest = inputs;
            }
        });
        testing::refreshAndWait(*model_);
        auto* sheet = new ActivityEditor(
            *model_, testing::storedEntry(library_.repository(), kEntryID), window_.get());
        // Closing the sheet deletes it, so the raw pointer returned here dangles afterwards. A
        // test that goes on after the close needs a QPointer.
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        sheet->open();
        // Being exposed is not enough here: QApplication::focusWidget() reports a widget of the
        // active window, and the callers check where the keyboard is.
        if (!QTest::qWaitForWindowActive(sheet)) return nullptr;
        return sheet;
    }

    // Optional because the lecture can be built only once the class is in the library, which
    // happens in SetUp and not in the constructor.
    std::optional<LectureHistory> lecture_;
    MaterialRevision notes_;
    // As a member it is constructed before SetUp shows the window and destroyed after TearDown has
    // dropped it, so the look covers the window's whole life.
    testing::ScopedLook desktop_{GetParam()};
};

// Follows one new entry from the empty sheet to the stored record. A title alone enables Save; the
// agent fields appear with the agent kind, and the input field appears once the context is marked
// as reviewed.
TEST_P(ActivityEditorTest, ANewAgentAnswerWithItsSourcesAndReviewedInput) {
    ActivityEditor* sheet = presentNew();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->windowTitle(), "Log Class Context");
    EXPECT_EQ(sheet->size(), QSize(620, 580));
    EXPECT_EQ(sheet->kindPicker()->currentText(), "Student Note");
    EXPECT_FALSE(sheet->saveButton()->isEnabled());
    EXPECT_FALSE(sheet->agentIdentityField()->isVisible());
    EXPECT_FALSE(sheet->inputContextGroup()->isVisible());
    EXPECT_FALSE(sheet->attachButton()->isEnabled());
    EXPECT_FALSE(sheet->citationCount()->isVisible());

    QTest::keyClicks(sheet->titleField(), "Claude on entropy & heat");
    EXPECT_TRUE(sheet->saveButton()->isEnabled());
    sheet->kindPicker()->setCurrentIndex(4);
    // setCurrentIndex emits currentIndexChanged but not activated, which Qt keeps for a choice
    // made by the user. The signal is therefore emitted by hand to stand for the click. Index 4 is
    // the kind that is saved as "agent_artifact".
    emit sheet->kindPicker()->activated(4);
    EXPECT_TRUE(sheet->agentIdentityField()->isVisible());
    EXPECT_TRUE(sheet->inputContextGroup()->isVisible());
    QTest::keyClicks(sheet->agentIdentityField(), "Claude <claude@example.com>");
    QTest::keyClicks(sheet->bodyField(), "Entropy measures the number of microstates.");

    QTest::keyClicks(sheet->citationField(), QString::fromStdString(link()));
    ASSERT_TRUE(sheet->attachButton()->isEnabled());
    // The same link is attached twice. Attaching empties the field, so the second round types the
    // link again. Duplicates are kept: the count reads 2, and two citations are saved.
    for (int i = 0; i < 2; ++i) {
        if (i == 1) QTest::keyClicks(sheet->citationField(), QString::fromStdString(link()));
        QTest::mouseClick(sheet->attachButton(), Qt::LeftButton);
        EXPECT_EQ(model_->errorMessage(), std::nullopt);
        EXPECT_EQ(sheet->citationField()->text(), "");
    }
    EXPECT_EQ(sheet->citationCount()->text(),
              "2 exact source citation(s) will be retained with this entry.");

    EXPECT_FALSE(sheet->inputField()->isVisible()) << "the context is unknown until reviewed";
    sheet->reviewedSwitch()->click();
    EXPECT_TRUE(sheet->inputField()->isVisible());
    EXPECT_EQ(sheet->inputCount()->text(),
              "0 reviewed input source(s). Exact revisions are retained in backups.");
    EXPECT_FALSE(sheet->addInputButton()->isEnabled());
    // The reviewed inputs are a list of their own. This link is the one already attached twice as
    // a citation, yet it counts as one input, and the saved entry has two citations and one input.
    QTest::keyClicks(sheet->inputField(), QString::fromStdString(link()));
    QTest::mouseClick(sheet->addInputButton(), Qt::LeftButton);
    EXPECT_EQ(rowTexts(sheet->inputRows()),
              (QStringList{"Thermodynamics handout · revision 1", "Remove"}));
    EXPECT_EQ(sheet->inputCount()->text(),
              "1 reviewed input source(s). Exact revisions are retained in backups.");
    QApplication::processEvents();
    testing::saveScreen(*sheet, screen("activity-editor-new"));

    // The sheet may be deleted as soon as it closes, so the wait below watches it through a
    // QPointer and accepts either a deleted or a hidden sheet. `sheet` itself must not be used
    // after the save.
    QPointer<ActivityEditor> open = sheet;
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(testing::pumpUntil([&] { return open.isNull() || !open->isVisible(); }));
    EXPECT_EQ(model_->presentedEditor(), std::nullopt);
    // The new entry is expected at the end of the model's list, behind the lecture's entry from
    // SetUp. The ampersand in its title and the angle brackets in the agent's name must come back
    // exactly as typed.
    const ActivityEntry& saved = model_->state().activities.back();
    EXPECT_EQ(saved.title, "Claude on entropy & heat");
    EXPECT_EQ(saved.kind, "agent_artifact");
    EXPECT_EQ(saved.agentIdentity, Text("Claude <claude@example.com>"));
    EXPECT_EQ(saved.citations.size(), 2u);
    ASSERT_TRUE(saved.inputContextManifest);
    EXPECT_EQ(saved.inputContextManifest->size(), 1u);
}

// Takes a replacement from the offer through the chooser to the saved entry. Until Save the choice
// is just pending in the sheet; saving changes the cited cue and leaves the reviewed input as it
// was.
TEST_P(ActivityEditorTest, ACorrectionReviewsAReplacementCueAndKeepsItPending) {
    // An agent's answer with its reviewed input, whose lecture then got a newer transcript.
    library_.update([&](ContextState& state) {
        for (ActivityEntry& entry : state.activities) {
            if (entry.id != kEntryID) continue;
            entry.agentIdentity = Text("Claude");
            entry.inputContextManifest = std::vector<SourceCitation>{
                testing::wholeCitation(kClassID, notes_, "Thermodynamics handout · revision 1")};
        }
    });
    lecture_->newerTranscript();
    testing::refreshAndWait(*model_);
    // This copy from before the edit is the yardstick at the end: the saved version must be one
    // higher, and the reviewed input must be equal to the one held here.
    const ActivityEntry opened = testing::storedEntry(library_.repository(), kEntryID);

    auto* sheet = new ActivityEditor(*model_, opened, window_.get());
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    EXPECT_EQ(sheet->windowTitle(), "Correct History Entry");
    EXPECT_EQ(sheet->titleField()->text(), "Entropy and the second law");
    EXPECT_TRUE(sheet->reviewedSwitch()->isChecked());
    // The lecture's entry also cites a material and another activity, but just its two transcript
    // citations get a row here. The row for cue 3 comes before the one for cue 1.
    EXPECT_EQ(
        rowTexts(sheet->transcriptRows()),
        (QStringList{"A newer transcript is available for Lecture cue 3.", "Review Replacement…",
                     "A newer transcript is available for Lecture cue 1.", "Review Replacement…"}));
    auto offers = sheet->transcriptRows()->findChildren<QPushButton*>();
    ASSERT_EQ(offers.size(), 2);
    // Both buttons show the same words, so the accessible name has to say which cue each one
    // belongs to.
    EXPECT_EQ(offers[0]->accessibleName(), "Review replacement for Lecture cue 3");

    QTest::mouseClick(offers[0], Qt::LeftButton);
    TranscriptCitationCorrectionView* chooser = sheet->correctionSheet();
    ASSERT_NE(chooser, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(chooser));
    // Items count from zero, so item 4 is the fifth cue, the one that runs from 00:20 to 00:24.
    // The same number returns in the saved locator, `cues(4, 4)`.
    chooser->cueList()->setCurrentItem(chooser->cueList()->topLevelItem(4));
    QTest::mouseClick(chooser->useButton(), Qt::LeftButton);
    ASSERT_TRUE(testing::pumpUntil([&] { return sheet->correctionSheet() == nullptr; }));
    const QString pending = QString::fromStdString("On save, Lecture cue 3 will cite " +
                                                   LectureHistory::kLecture + " [00:20–00:24].");
    EXPECT_EQ(rowTexts(sheet->transcriptRows()).first(), pending);
    EXPECT_TRUE(rowTexts(sheet->transcriptRows()).contains("Undo Replacement"));
    QApplication::processEvents();
    testing::saveScreen(*sheet, screen("activity-editor-correction"));
    auto* scroll = sheet->findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    // The reviewed input lies in the sheet's scroll area and may be out of sight, so it is
    // scrolled into view before the second picture is taken.
    scroll->ensureWidgetVisible(sheet->inputContextGroup());
    testing::saveScreen(*sheet, screen("activity-editor-correction-input"));

    QPointer<ActivityEditor> open = sheet;
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(testing::pumpUntil([&] { return open.isNull() || !open->isVisible(); }));
    const ActivityEntry saved = testing::storedEntry(library_.repository(), kEntryID);
    EXPECT_EQ(saved.version, opened.version + 1);
    EXPECT_EQ(saved.citations.at(LectureHistory::kCue3).locator, SourceLocator::cues(4, 4));
    EXPECT_EQ(saved.inputContextManifest, opened.inputContextManifest);
}

// The replacement rows follow the library and the chooser in place: the keyboard on a row's
// button stays on it through another writer's change, and is back on it, now "Undo
// Replacement", once the chosen cue closes the chooser, and still there after the undo.
TEST_P(ActivityEditorTest, TheKeyboardStaysOnAReplacementRowThroughChangesAndTheChooser) {
    // The newer transcript must be stored before the sheet is opened: `openAgentCorrection`
    // refreshes the model, and the replacement rows asserted below depend on that transcript.
    lecture_->newerTranscript();
    ActivityEditor* sheet = openAgentCorrection({});
    ASSERT_NE(sheet, nullptr);
    // The QPointer shows whether the row survives: it turns null if the button is destroyed, even
    // when an identical button takes its place. The checks on `review` below rely on this.
    const QPointer<QPushButton> review = sheet->transcriptRows()->findChild<QPushButton*>();
    ASSERT_TRUE(review);
    ASSERT_EQ(review->text(), "Review Replacement…");
    review->setFocus(Qt::TabFocusReason);

    // Another writer proposes a note into another class.
    const Uuid otherClass = fixtures::uuid(2);
    // The change concerns a class this entry does not belong to, but the model still refreshes
    // while the sheet is open. A sheet that rebuilt its rows on every refresh would lose the
    // button and the focus here.
    testing::addClass(library_.repository(), otherClass);
    library_.update([&](ContextState& state) {
        state.proposals.push_back(fixtures::proposal(fixtures::uuid(900), otherClass));
    });
    testing::refreshAndWait(*model_);
    QApplication::processEvents();
    ASSERT_TRUE(review) << "an outside change built the row again";
    EXPECT_EQ(QApplication::focusWidget(), review.data());

    // Space presses the button that has the focus, so the chooser is opened from the keyboard and
    // the focus has a definite place to return to.
    QTest::keyClick(review, Qt::Key_Space);
    TranscriptCitationCorrectionView* chooser = sheet->correctionSheet();
    ASSERT_NE(chooser, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(chooser));
    chooser->cueList()->setCurrentItem(chooser->cueList()->topLevelItem(4));
    QTest::mouseClick(chooser->useButton(), Qt::LeftButton);
    ASSERT_TRUE(testing::pumpUntil([&] { return sheet->correctionSheet() == nullptr; }));
    // Lets events still queued after the chooser has closed run, so that the text and the focus
    // are checked in their settled state.
    QApplication::processEvents();
    ASSERT_TRUE(review) << "the choice built the row again";
    EXPECT_EQ(review->text(), "Undo Replacement");
    EXPECT_EQ(QApplication::focusWidget(), review.data());

    QTest::keyClick(review, Qt::Key_Space);
    QApplication::processEvents();
    ASSERT_TRUE(review) << "the undo built the row again";
    EXPECT_EQ(review->text(), "Review Replacement…");
    EXPECT_EQ(QApplication::focusWidget(), review.data());
}

// "Remove" on an input hands the keyboard to the input now in its place, or above it at the
// end, and on the last one to the field where the next is pasted: never to a control
// elsewhere in the sheet.
TEST_P(ActivityEditorTest, RemovingAnInputLeavesTheKeyboardOnTheInputBesideIt) {
    std::vector<SourceCitation> inputs{
        testing::wholeCitation(kClassID, notes_, "Thermodynamics handout · revision 1")};
    // Each handout takes two ids, n and n + 1, so the numbers go up by two: 40 and 41, then 42 and
    // 43.
    for (const std::uint64_t n : {40, 42}) {
        const std::string title = "Handout " + std::to_string(n);
        const MaterialRevision more =
            testing::addTextMaterial(library_.repository(), kClassID, fixtures::uuid(n),
                                     fixtures::uuid(n + 1), title, "Heat flows downhill.");
        inputs.push_back(testing::wholeCitation(kClassID, more, title + " · revision 1"));
    }
    ActivityEditor* sheet = openAgentCorrection(inputs);
    ASSERT_NE(sheet, nullptr);
    QList<QPushButton*> removes = sheet->inputRows()->findChildren<QPushButton*>();
    ASSERT_EQ(removes.size(), 3);
    // The rows are now the thermodynamics handout, Handout 40 and Handout 42, at positions 0, 1
    // and 2. Starting in the middle lets the three removals meet all three cases: a row below, no
    // row below but one above, and no row at all.
    removes.at(1)->setFocus(Qt::TabFocusReason);

    QTest::keyClick(removes.at(1), Qt::Key_Space);
    QApplication::processEvents();
    EXPECT_EQ(rowTexts(sheet->inputRows()),
              (QStringList{"Thermodynamics handout · revision 1", "Remove",
                           "Handout 42 · revision 1", "Remove"}));
    // Handout 42 has moved up from position 2 to position 1, where the removed row was. The focus
    // is looked up anew from here on, because the buttons in `removes` may no longer exist.
    EXPECT_EQ(labelBeside(QApplication::focusWidget()), "Handout 42 · revision 1");

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    QApplication::processEvents();
    // Handout 42 was the last row, so nothing moved into its place and the keyboard went up to
    // position 0.
    EXPECT_EQ(labelBeside(QApplication::focusWidget()), "Thermodynamics handout · revision 1");

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    QApplication::processEvents();
    EXPECT_EQ(rowTexts(sheet->inputRows()), QStringList{});
    EXPECT_EQ(QApplication::focusWidget(), sheet->inputField());
}

// A reviewed input whose citation has no label is named by its kind, as the input list words it:
// "Exact material source", not the link's "Exact material Source".
TEST_P(ActivityEditorTest, AnInputWithoutALabelIsNamedByItsKind) {
    // This is a copy of the lecture's four citations, so clearing the labels leaves the stored
    // citations alone. Their kinds are transcript, material, activity and transcript, which is the
    // order the rows must show.
    std::vector<SourceCitation> inputs = lecture_->entry().citations;
    for (SourceCitation& each : inputs) each.label = Text();
    ActivityEditor* sheet = openAgentCorrection(inputs);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(
        rowTexts(sheet->inputRows()),
        (QStringList{"Exact transcript source", "Remove", "Exact material source", "Remove",
                     "Exact activity source", "Remove", "Exact transcript source", "Remove"}));
}

// The invisible characters of a field's text, as code points.
std::vector<char32_t> invisibleIn(const QString& text) {
    std::vector<char32_t> found;
    // QString holds UTF-16, where a character above U+FFFF takes two units. Converting to UCS-4
    // first means that such a character is tested whole and not as two halves.
    for (const char32_t codePoint : text.toUcs4())
        if (isInvisibleCharacter(codePoint)) found.push_back(codePoint);
    return found;
}

// "Correct…" on an accepted agent note: its fields show the agent's direction override,
// zero-width space, escape, delete and blank fillers as marks, so nothing turns round or hides
// in what the student is about to save; the save holds what the fields show, and the agent's
// own text stays in the earlier revision.
TEST_P(ActivityEditorTest, ACorrectionOfAnAgentNoteShowsItsInvisibleCharactersAsMarks) {
    const std::string title = "Invoice \u202Egnp.exe\u202C for week 3";
    const std::string body =
        "Pay acc\u200Bount 42 \x1B[31mnow\x1B[0m\x7F before Friday.\u3164\u115F\nThen "
        "reply.";
    ActivityEntry entry =
        fixtures::activity(kClassID, fixtures::uuid(90), fixtures::uuid(91), body).entry;
    entry.kind = "agent_note";
    entry.agentIdentity = Text("Claude\u3164Desktop");
    entry.title = Text(title);
    const ActivityEntry stored = testing::storeEntry(library_.repository(), entry);
    testing::refreshAndWait(*model_);

    auto* sheet = new ActivityEditor(*model_, stored, window_.get());
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    // Each invisible character becomes its code point in angle brackets. What stood around it
    // stays as it was: in the body, the "[31m" after an escape remains as plain text, and the line
    // break remains a line break.
    EXPECT_EQ(sheet->titleField()->text(),
              QStringLiteral("Invoice ⟨U+202E⟩gnp.exe⟨U+202C⟩ for week 3"));
    EXPECT_EQ(sheet->bodyField()->toPlainText(),
              QStringLiteral("Pay acc⟨U+200B⟩ount 42 ⟨U+001B⟩[31mnow⟨U+001B⟩[0m⟨U+007F⟩ before "
                             "Friday.⟨U+3164⟩⟨U+115F⟩\nThen reply."));
    EXPECT_EQ(sheet->agentIdentityField()->text(), QStringLiteral("Claude⟨U+3164⟩Desktop"));
    // Checks the fields once more with the program's own test for invisible characters,
    // independently of the strings spelled out above. The body still has its line break, so that
    // character does not count as invisible.
    for (const QString& shown : {sheet->titleField()->text(), sheet->bodyField()->toPlainText(),
                                 sheet->agentIdentityField()->text()})
        EXPECT_EQ(invisibleIn(shown), std::vector<char32_t>{}) << shown.toStdString();
    QApplication::processEvents();
    testing::saveScreen(*sheet, screen("activity-editor-agent-marks"));

    QPointer<ActivityEditor> open = sheet;
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(testing::pumpUntil([&] { return open.isNull() || !open->isVisible(); }));
    // The marks are saved as ordinary text, so the stored title is now longer than the agent's.
    // Version 2 goes with the two revisions below, of which the first holds the original
    // characters.
    const ActivityEntry saved = testing::storedEntry(library_.repository(), stored.id);
    EXPECT_EQ(saved.version, 2u);
    EXPECT_EQ(QString::fromStdString(saved.title.str()),
              QStringLiteral("Invoice ⟨U+202E⟩gnp.exe⟨U+202C⟩ for week 3"));
    EXPECT_EQ(invisibleIn(QString::fromStdString(saved.body.str())), std::vector<char32_t>{});
    EXPECT_EQ(saved.agentIdentity, Text("Claude⟨U+3164⟩Desktop"));
    const std::vector<ActivityRevision> revisions =
        testing::storedRevisions(library_.repository(), stored.id);
    ASSERT_EQ(revisions.size(), 2u);
    EXPECT_EQ(revisions[0].title.str(), title);
    EXPECT_EQ(revisions[0].body.str(), body);
}

// Tests the chooser without the editor: it gets a review made directly from the library and a
// callback that counts its calls. The count shows that an answer is given once, and not at all
// without a selection or on Escape.
TEST_P(ActivityEditorTest, TheCueChooserAnswersOnlyForASelectedCue) {
    lecture_->newerTranscript();
    RetrievalService retrieval(library_.repository());
    const TranscriptCitationReview review =
        reviewTranscriptCitation(retrieval, lecture_->entry(), LectureHistory::kCue3);
    // The callback writes to these locals by reference. `chosen` tells a repeated answer from a
    // single one, which `answer` alone could not show.
    int chosen = 0;
    std::optional<TranscriptCitationReplacement> answer;
    auto* chooser = new TranscriptCitationCorrectionView(
        review,
        [&](const TranscriptCitationReplacement& replacement) {
            ++chosen;
            answer = replacement;
        },
        window_.get());
    chooser->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<TranscriptCitationCorrectionView> open = chooser;
    chooser->open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(chooser));
    // These are lower bounds because the layout may make the chooser larger.
    EXPECT_GE(chooser->width(), 640);
    EXPECT_GE(chooser->height(), 460);
    EXPECT_EQ(chooser->cueList()->accessibleName(), "Current transcript cues");
    EXPECT_TRUE(chooser->noSelectionNote()->isVisible());
    EXPECT_FALSE(chooser->useButton()->isEnabled());
    QTest::keyClick(chooser->searchField(), Qt::Key_Return);
    EXPECT_EQ(chosen, 0) << "Return without a selection";

    chooser->cueList()->setCurrentItem(chooser->cueList()->topLevelItem(2));
    EXPECT_EQ(chooser->selectedRange()->text(), "00:10–00:14");
    // A search that hides the selected cue keeps it selected and usable.
    QTest::keyClicks(chooser->searchField(), "00:2");
    // "00:2" is found in the times of cue 4, 00:20–00:24, but not in those of the selected cue 2,
    // 00:10–00:14. Rows that do not match are hidden and not removed, so an item's position in the
    // list remains its cue number.
    EXPECT_EQ(chooser->matchingCues(), (std::vector<std::size_t>{4, 5}));
    EXPECT_TRUE(chooser->cueList()->topLevelItem(2)->isHidden());
    EXPECT_EQ(chooser->selection(), 2u);
    EXPECT_TRUE(chooser->useButton()->isEnabled());
    testing::saveScreen(*chooser, screen("transcript-cue-chooser"));

    // Return in the search field now answers, as cue 2 is still selected. The answer cites
    // `cues(2, 2)` although its row is hidden by the search.
    QTest::keyClick(chooser->searchField(), Qt::Key_Return);
    EXPECT_EQ(chosen, 1);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->citation.locator, SourceLocator::cues(2, 2));
    EXPECT_TRUE(open && open->isVisible()) << "closing is left to the editor";

    QTest::keyClick(chooser, Qt::Key_Escape);
    ASSERT_TRUE(testing::pumpUntil([&] { return open.isNull() || !open->isVisible(); }));
    EXPECT_EQ(chosen, 1) << "Escape hands nothing back";
}

// The event time of a corrected entry is written back exactly unless the student changes it,
// also with seconds the picker does not show and before the first day it offers.
TEST(ActivityEditorHappenedTest, AnUntouchedEventTimeIsKeptAndAnEditKeepsItsSeconds) {
    // This test has a library, host and model of its own and no main window, so it runs once and
    // not once per look.
    testing::TemporaryLibrary library;
    testing::addClass(library.repository(), kClassID);
    testing::FakeHost host;
    WorkspaceModel model(host, library.launch());
    model.init();
    ASSERT_TRUE(model.isReady());
    struct Case {
        const char* name;
        double eventAt;
        bool edit;
        double saved;
    };
    const double withSeconds = 800'000'017.25;  // 17.25 s past a minute
    // Each case gives the stored time, whether the picker is moved, and the time expected after
    // saving. The last one moves it by two minutes: 800,000,017.25 becomes 800,000,137.25, with
    // the quarter second kept.
    const Case cases[] = {
        {"seconds", withSeconds, false, withSeconds},
        {"the year 50", -61'580'000'000, false, -61'580'000'000},
        {"a minute picked later", withSeconds, true, withSeconds + 120},
    };
    // Counts on through both loops, since all entries go into the same library: the cases use 300
    // to 302 and 400 to 402, and the typed times use 303, 304, 403 and 404.
    std::uint64_t n = 0;
    for (const Case& c : cases) {
        ActivityEntry entry =
            fixtures::activity(kClassID, fixtures::uuid(300 + n), fixtures::uuid(400 + n)).entry;
        ++n;
        entry.eventAt = Instant{c.eventAt};
        entry = testing::storeEntry(library.repository(), entry);
        testing::refreshAndWait(model);
        // The sheet lives on the stack and ends with its round of the loop. It must not get
        // WA_DeleteOnClose as the sheets made with `new` do, or it would be deleted twice.
        ActivityEditor sheet(model, entry, nullptr);
        sheet.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
        if (c.edit) {
            QDateTimeEdit* picker = sheet.happenedField()->editor();
            picker->setDateTime(picker->dateTime().addSecs(120));
        }
        QTest::mouseClick(sheet.saveButton(), Qt::LeftButton);
        // The time is read straight from the repository below, so the save has to be finished
        // first.
        testing::waitForLibraryWork(model);
        EXPECT_EQ(model.errorMessage(), std::nullopt) << c.name;
        EXPECT_EQ(testing::storedEntry(library.repository(), entry.id).eventAt, Instant{c.saved})
            << c.name;
    }

    // A time typed whole is the minute typed: no seconds of the time shown before are left in
    // it, also when it is the minute shown.
    for (const bool theMinuteShown : {false, true}) {
        SCOPED_TRACE(theMinuteShown ? "the minute shown" : "another minute");
        ActivityEntry entry =
            fixtures::activity(kClassID, fixtures::uuid(300 + n), fixtures::uuid(400 + n)).entry;
        ++n;
        entry.eventAt = Instant{withSeconds};
        entry = testing::storeEntry(library.repository(), entry);
        testing::refreshAndWait(model);
        ActivityEditor sheet(model, entry, nullptr);
        sheet.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
        DatePicker* picker = sheet.happenedField()->editor();
        // In the first case the text typed is the one already shown, so the text alone does not
        // tell this edit from no edit. The stored time must change all the same, because the
        // fraction in `withSeconds` is not part of a typed minute.
        const QString text = theMinuteShown ? picker->text() : QStringLiteral("2026-12-17 08:15");
        picker->setFocus();
        // Selects the whole text so that the typing replaces it instead of being inserted into it.
        QTest::keyClick(picker, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(picker, text);
        QTest::mouseClick(sheet.saveButton(), Qt::LeftButton);
        testing::waitForLibraryWork(model);
        // The format has to match what the picker shows, because in one case the text comes from
        // there. The result is read as local time and has zero seconds, so the expected instant is
        // the start of that minute.
        const QDateTime typed = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm"));
        EXPECT_EQ(testing::storedEntry(library.repository(), entry.id).eventAt,
                  Instant::fromUnixSeconds(static_cast<double>(typed.toSecsSinceEpoch())));
    }
}

INSTANTIATE_TEST_SUITE_P(Looks, ActivityEditorTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             // The returned word becomes the end of each test's name, so a run can
                             // be picked by "light" or "dark". GoogleTest requires these names to
                             // be unique within the suite.
                             return std::string(info.param ? "dark" : "light");
                         });

}  // namespace activity_editor_test
}  // namespace velto
