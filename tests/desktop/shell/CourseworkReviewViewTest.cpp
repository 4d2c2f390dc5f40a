// The review sheet over a real library with Canvas imports: its texts for a new and an existing
// item, its two ways out to the source, and applying the facts or being refused.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <memory>

#include "Velto_Desktop/editors/CourseworkReviewView.h"
#include "Velto_Desktop/model/CalendarBridges.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "Velto_Desktop/shell/WorkspaceWindow.h"
#include "tests/desktop/shell/WorkspaceWindowTesting.h"
#include "tests/support/CourseworkLibrary.h"
#include "tests/support/ScreenLooks.h"

namespace velto {
namespace coursework_review_view_test {

using testing::kCourseworkClassID;

// The texts of the sheet's labels, in layout order.
QStringList labelTexts(const QWidget& sheet) {
    QStringList texts;
    // Hidden labels count too, so a text found here need not be on screen; labels without text are
    // left out.
    for (const QLabel* label : sheet.findChildren<QLabel*>())
        if (!label->text().isEmpty()) texts.push_back(label->text());
    return texts;
}

class CourseworkReviewViewTest : public testing::WorkspaceWindowFixture<testing::CourseworkLibrary>,
                                 public ::testing::Test {
  protected:
    // The assignment is imported before the model starts, so the model knows it without a refresh.
    // The window comes last and serves as the parent of the sheets.
    void SetUp() override {
        canvas_ = library_.importAssignment();
        model_ = library_.startModel(host_);
        ASSERT_TRUE(model_->isReady());
        model_->setSelection(WorkspaceRoute::classDetail(kCourseworkClassID));
        ASSERT_TRUE(showWindow());
    }

    // A review is a snapshot of the library at the time of this call. Tests use that on purpose:
    // they call it before or after a change to get an outdated or a current review.
    CourseworkImportReview prepare() {
        return CourseworkService(library_.repository()).reviewCanvasMaterial(canvas_.id);
    }
    // The sheet has the window as its Qt parent, yet the caller owns it and must drop it before
    // the window goes; a local variable in a test does. The check is an EXPECT because ASSERT
    // cannot be used in a function that returns a value.
    std::unique_ptr<CourseworkReviewView> open(CourseworkImportReview review) {
        auto sheet =
            std::make_unique<CourseworkReviewView>(*model_, std::move(review), window_.get());
        sheet->open();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(sheet.get()));
        return sheet;
    }
    // Presses the apply button; true when the sheet closed.
    bool apply(CourseworkReviewView& sheet) {
        QTest::mouseClick(sheet.saveButton(), Qt::LeftButton);
        // A refusal shows itself only by the sheet staying open, so a test that expects one waits
        // the full two seconds here.
        return testing::pumpUntil([&] { return !sheet.isVisible(); }, std::chrono::seconds(2));
    }

    SourceMaterial canvas_;
};

TEST_F(CourseworkReviewViewTest, ANewItemIsAddedFromTheSavedFacts) {
    const CourseworkImportReview review = prepare();
    std::unique_ptr<CourseworkReviewView> sheet = open(review);
    EXPECT_EQ(sheet->windowTitle(), "Add Canvas Coursework");
    EXPECT_EQ(sheet->saveButton()->text(), "Add Coursework");
    EXPECT_TRUE(sheet->saveButton()->isEnabled());
    EXPECT_EQ(sheet->size(), QSize(620, 580));
    EXPECT_EQ(sheet->destinationLabel()->text(), "Fall 2026 · CS 161 · A");
    EXPECT_EQ(sheet->factsHeader()->text(), "Facts from saved Canvas revision 1");
    const QStringList texts = labelTexts(*sheet);
    EXPECT_TRUE(texts.contains("Problem Set 1"));
    EXPECT_TRUE(texts.contains("Assignment"));
    // The expected text comes from label() and not from a literal, so this checks that the
    // proposed deadline is shown, not how deadlines are written.
    EXPECT_TRUE(texts.contains(label(*review.proposed.due)));
    EXPECT_TRUE(texts.filter(QRegularExpression("^Previous")).isEmpty());

    sheet->readSourceButton()->click();
    EXPECT_EQ(model_->presentedCitation(), review.source);
    model_->setPresentedCitation(std::nullopt);
    ASSERT_NE(sheet->openInCanvasButton(), nullptr);
    sheet->openInCanvasButton()->click();
    ASSERT_EQ(host_.callsTo("openURL").size(), 1u);
    EXPECT_EQ(host_.callsTo("openURL").at(0).arguments.at(0), testing::kCanvasAssignmentURL);
    // The first click had no answer queued and succeeded; this one is refused. The sheet must
    // survive that, since the facts are still applied from it below.
    host_.openURLAnswers.push_back(false);  // no browser took it
    sheet->openInCanvasButton()->click();
    EXPECT_EQ(model_->errorMessage(), "The system could not open the page at canvas.zantic.edu.");
    model_->setErrorMessage(std::nullopt);

    ASSERT_TRUE(apply(*sheet));
    EXPECT_EQ(library_.storedCoursework(), std::vector<CourseworkItem>{review.proposed});
    // The test does not refresh the model itself, so the item being there shows that applying from
    // the sheet brought the model up to date.
    EXPECT_EQ(model_->state().coursework.size(), 1u);
    EXPECT_EQ(model_->notice(), "Saved Problem Set 1 to class coursework.");
}

TEST_F(CourseworkReviewViewTest, AnExistingItemShowsWhatIsRecordedAndTheSameFactsApplyAgain) {
    CourseworkService service(library_.repository());
    CourseworkItem applied = service.accept(prepare());
    // The student renamed the item and dropped its deadline meanwhile.
    applied.title = "PS1";
    applied.due = std::nullopt;
    // save takes the version the edit was based on and returns the item as stored. Keeping the
    // result matters, as the version check further down counts from it.
    applied = service.save(applied, applied.version);
    testing::refreshAndWait(*model_);

    const CourseworkImportReview review = prepare();
    std::unique_ptr<CourseworkReviewView> sheet = open(review);
    EXPECT_EQ(sheet->windowTitle(), "Review Canvas Coursework");
    EXPECT_EQ(sheet->saveButton()->text(), "Apply Reviewed Facts");
    const QStringList texts = labelTexts(*sheet);
    // The pattern matches both "Previous title" and "Previously recorded", and comparing the whole
    // list also fixes their order and rules out a third line.
    EXPECT_EQ(texts.filter(QRegularExpression("^Previous")),
              (QStringList{"Previous title: PS1", "Previously recorded: No deadline"}));
    ASSERT_TRUE(apply(*sheet));
    const CourseworkItem stored = library_.storedCoursework().at(0);
    EXPECT_EQ(stored.title, "Problem Set 1");
    // One step up means that title and deadline were restored in a single write.
    EXPECT_EQ(stored.version, applied.version + 1);

    // The same facts once more: already applied, nothing to write, and the sheet closes.
    std::unique_ptr<CourseworkReviewView> again = open(review);
    ASSERT_TRUE(apply(*again));
    // The whole item is compared, version included, so a second write of the same facts would show
    // up here.
    EXPECT_EQ(library_.storedCoursework().at(0), stored);
}

TEST_F(CourseworkReviewViewTest, ARefusalStaysInTheSheetInOrange) {
    const CourseworkImportReview review = prepare();
    // This import has to come after prepare(): the review then rests on a revision that is no
    // longer the newest, and applying it is a conflict.
    library_.importAssignment("Problem Set 1", testing::kCanvasDue, "A newer statement.");
    std::unique_ptr<CourseworkReviewView> sheet = open(review);
    EXPECT_FALSE(apply(*sheet));
    // The sentence is converted with its explicit length, so nothing depends on a terminating
    // zero.
    const QString conflict =
        QString::fromUtf8(kCourseworkConflictSentence.data(),
                          static_cast<qsizetype>(kCourseworkConflictSentence.size()));
    EXPECT_EQ(sheet->feedbackLabel()->text(), conflict);
    EXPECT_EQ(sheet->feedbackLabel()->accessibleName(), "Could not save coursework: " + conflict);
    EXPECT_TRUE(sheet->feedbackLabel()->isVisible());
    EXPECT_TRUE(library_.storedCoursework().empty());

    model_->setSelection(WorkspaceRoute::classDetail(testing::kTermlessClassID));
    // This review is freshly prepared, so the newer revision is not the cause this time. What
    // remains is that the selected class is not the assignment's.
    std::unique_ptr<CourseworkReviewView> elsewhere = open(prepare());
    EXPECT_FALSE(apply(*elsewhere));
    EXPECT_EQ(elsewhere->feedbackLabel()->text(),
              "Reopen this review from the assignment's class.");
    EXPECT_TRUE(library_.storedCoursework().empty());
    // Both refusals belong to their sheets; neither may also reach the model's alert.
    EXPECT_FALSE(model_->errorMessage());
}

TEST_F(CourseworkReviewViewTest, AFileAddressRecordedForTheAssignmentIsNeverOffered) {
    library_.update([](ContextState& state) {
        MaterialRevision unsafe = state.materialRevisions.back();
        unsafe.id = fixtures::uuid(97);
        // A new id, the next sequence number and the material's pointer together make this copy
        // the current revision, the one a review reads. Without the pointer the review would still
        // use the imported address.
        unsafe.sequence += 1;
        unsafe.importedSource->url = WebAddress{"file:///home/student/x.desktop"};
        state.materialRevisions.push_back(unsafe);
        state.materials.back().currentRevisionID = unsafe.id;
    });
    std::unique_ptr<CourseworkReviewView> sheet = open(prepare());
    EXPECT_EQ(sheet->openInCanvasButton(), nullptr);
    for (QPushButton* button : sheet->findChildren<QPushButton*>()) {
        EXPECT_NE(button->text(), "Open Assignment in Canvas");
        // Presses whatever else the sheet offers, so that no other button leads to the file
        // address either. Save and cancel are left out because they act on the sheet itself.
        if (button != sheet->saveButton() && button != sheet->cancelButton()) button->click();
    }
    EXPECT_TRUE(host_.callsTo("openURL").empty());
}

TEST_F(CourseworkReviewViewTest, TheDestinationFollowsTheLibraryAndIsEmptyWithoutTheClass) {
    std::unique_ptr<CourseworkReviewView> sheet = open(prepare());
    // The change is made while the sheet is open, and its destination goes from section A to B
    // after a refresh, so the label is not fixed when the sheet is built.
    library_.update([](ContextState& state) { state.classes.at(0).section = "B"; });
    testing::refreshAndWait(*model_);
    EXPECT_EQ(sheet->destinationLabel()->text(), "Fall 2026 · CS 161 · B");

    CourseworkImportReview elsewhere = prepare();
    // Points the proposal at a class id that the library does not hold. The destination's value is
    // then hidden, while its heading stays.
    elsewhere.proposed.classID = fixtures::uuid(98);
    std::unique_ptr<CourseworkReviewView> orphan = open(elsewhere);
    EXPECT_FALSE(orphan->destinationLabel()->isVisible());
    EXPECT_TRUE(labelTexts(*orphan).contains("Destination"));
}

class CourseworkReviewScreens : public CourseworkReviewViewTest,
                                public ::testing::WithParamInterface<bool> {};

TEST_P(CourseworkReviewScreens, Render) {
    const bool dark = GetParam();
    // Set before any sheet is opened, so both pictures are drawn in this look.
    const testing::ScopedLook desktop(dark);
    const std::string look = dark ? "dark" : "light";

    std::unique_ptr<CourseworkReviewView> fresh = open(prepare());
    testing::saveScreen(*fresh, "coursework-review-new-" + look);
    fresh.reset();

    CourseworkService service(library_.repository());
    CourseworkItem applied = service.accept(prepare());
    applied.title = "PS1 (draft notes)";
    applied = service.save(applied, applied.version);
    // Imported after the item was saved, so the item keeps the older facts and the review has
    // differences to show. The new deadline is 2026-10-15 03:59 UTC. The prepare() below must
    // follow this line to pick it up.
    library_.importAssignment("Problem Set 1", Instant::fromUnixSeconds(1792036740),
                              "Prove the master theorem; the deadline moved.");
    std::unique_ptr<CourseworkReviewView> existing = open(prepare());
    testing::saveScreen(*existing, "coursework-review-existing-" + look);
    existing.reset();
}

INSTANTIATE_TEST_SUITE_P(Looks, CourseworkReviewScreens, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "dark" : "light"; });

}  // namespace coursework_review_view_test
}  // namespace velto
