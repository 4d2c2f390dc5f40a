// The review before a class-context export, in the real window over a real library, with the
// folder choice answered by the fake host: what the export receives for each scope, when the
// review closes, the refusals, and a fresh review each time. Also its pictures.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Velto_Desktop/agents/ContextExportView.h"
#include "Velto_Desktop/agents/SourceScopeControls.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "Velto_Desktop/shell/Presenter.h"
#include "Velto_Desktop/shell/ScopedWorkspaceView.h"
#include "Velto_Desktop/shell/WorkspaceWindow.h"
#include "services/bundles/ContextBundleManifest.h"
#include "tests/desktop/shell/WorkspaceWindowTesting.h"
#include "tests/support/DesktopTesting.h"
#include "tests/support/FileTesting.h"
#include "tests/support/ModelFixtures.h"
#include "tests/support/RepositoryTesting.h"
#include "tests/support/ScreenLooks.h"

namespace velto {
namespace context_export_view_test {

const Uuid kTermID = fixtures::uuid(1);
const Uuid kClassID = fixtures::uuid(2);
const Uuid kOtherClassID = fixtures::uuid(3);
// Not part of openLibrary(): a test adds this class, without materials, and deletes it again.
const Uuid kEmptyClassID = fixtures::uuid(4);

// A class with three materials whose file-manager title order ("Syllabus", "week 2",
// "Week 10") differs from their library order and from their id order, and a material of
// another class.
class ContextExportFixture : public testing::WorkspaceWindowFixture<> {
  protected:
    void openLibrary() {
        ContextRepository& repository = library_.repository();
        // The number sets the id: 1 ends in 65 hex and 3 in 67. So id order is Syllabus, Week 10,
        // week 2; library order is Week 10, week 2, Syllabus; title order is Syllabus, week 2,
        // Week 10. A list sorted the wrong way cannot pass by luck. Changing a title or number can
        // undo that.
        const auto week10 = testing::storeTitledMaterial(repository, kClassID, 3, "Week 10");
        const auto week2 = testing::storeTitledMaterial(repository, kClassID, 9, "week 2");
        const auto syllabus = testing::storeTitledMaterial(repository, kClassID, 1, "Syllabus");
        const auto other = testing::storeTitledMaterial(repository, kOtherClassID, 5, "Elsewhere");
        library_.update([&](ContextState& state) {
            state.terms.push_back(fixtures::term(kTermID, "Fall 2026"));
            ClassEnrollment course = fixtures::enrollment(kClassID, kTermID, "CS 161");
            course.title = "Design and Analysis of Algorithms";
            state.classes.push_back(course);
            state.classes.push_back(fixtures::enrollment(kOtherClassID, kTermID, "BIO 110"));
            // The other class's material goes into the same lists, so a review or export that
            // forgot to filter by class would show four instead of three.
            for (const auto& each : {week10, week2, syllabus, other}) {
                state.materials.push_back(each.material);
                state.materialRevisions.push_back(each.revision);
            }
        });
        week10_ = week10.material.id;
        week2_ = week2.material.id;
        syllabus_ = syllabus.material.id;
        // Comes last, so the model starts on a library that already holds the classes and
        // materials.
        ASSERT_TRUE(openWorkspace());
    }

    ScopedWorkspaceView& root() const {
        return *qobject_cast<ScopedWorkspaceView*>(window_->centralWidget());
    }

    // The review the export command opens, once it is on the screen.
    ContextExportView* openReview(Uuid classID) {
        // Sets the class in the model; the sheet itself appears later through the event loop,
        // hence the wait.
        model_->exportContextBundle(classID);
        return waitForReview();
    }
    // Returns null if the sheet does not appear or is not exposed in time, so callers must check
    // the result before using it.
    ContextExportView* waitForReview() {
        if (!testing::pumpUntil([&] { return root().contextExportSheet() != nullptr; }))
            return nullptr;
        ContextExportView* review = root().contextExportSheet();
        if (!QTest::qWaitForWindowExposed(review)) return nullptr;
        return review;
    }

    // Closing may delete the review, so a QPointer watches it, and hidden counts as closed too.
    // After this call the caller's own pointer may dangle and must not be used.
    bool closes(ContextExportView* review) {
        QPointer<ContextExportView> open = review;
        return testing::pumpUntil([&] { return open.isNull() || !open->isVisible(); });
    }

    // Queues one answer for the fake host and must run before the click that asks for a folder.
    // With nothing queued the choice counts as cancelled, which one test uses on purpose. The
    // returned path is where the bundle is then read.
    std::filesystem::path answerFolderChoice(const std::string& name) {
        const std::filesystem::path destination = library_.folder() / name;
        host_.saveChoices.push_back(DesktopHost::SaveChoice{destination, false});
        return destination;
    }

    static ContextBundleManifest manifestOf(const std::filesystem::path& bundle) {
        return decodeBundleManifest(testing::readFile(bundle / "manifest.json"));
    }

    Uuid week10_, week2_, syllabus_;
};

class ContextExportViewTest : public ContextExportFixture, public ::testing::Test {
  protected:
    // If opening the library fails fatally here, GoogleTest skips the test body, so tests can use
    // the window and model unchecked.
    void SetUp() override { openLibrary(); }
};

TEST_F(ContextExportViewTest, AllClassContextExportsWithoutMaterialsOrBoundsAndCloses) {
    ContextExportView* review = openReview(kClassID);
    ASSERT_NE(review, nullptr);
    EXPECT_EQ(review->windowTitle(), "Review Context to Share");
    EXPECT_EQ(review->size(), QSize(620, 580));
    EXPECT_EQ(review->saveButton()->text(), "Choose Export Folder…");
    EXPECT_EQ(review->heading()->text(), "CS 161 · Design and Analysis of Algorithms");
    std::vector<Uuid> order;
    for (const SourceMaterial& material : review->materials()) order.push_back(material.id);
    EXPECT_EQ(order, (std::vector<Uuid>{syllabus_, week2_, week10_}))
        << "the class's materials in file-manager title order";
    EXPECT_EQ(review->scopeSummary()->text(),
              "All source types in this class, within any selected time range.");
    EXPECT_EQ(review->windowSummary()->text(), "No source time limit.");
    ASSERT_TRUE(review->saveButton()->isEnabled());

    const std::filesystem::path bundle = answerFolderChoice("All Context");
    QTest::mouseClick(review->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(closes(review));
    // Both sides must let go of the review: the model's class id and the window's sheet.
    EXPECT_EQ(model_->presentedContextExportClassID(), std::nullopt);
    EXPECT_EQ(root().contextExportSheet(), nullptr);
    const ContextBundleManifest manifest = manifestOf(bundle);
    // An export of everything records no material list and no bounds, instead of listing the three
    // materials it happened to find.
    EXPECT_EQ(manifest.materialIDs, std::nullopt);
    EXPECT_EQ(manifest.eventFrom, std::nullopt);
    EXPECT_EQ(manifest.eventUntil, std::nullopt);
    // The count comes from the manifest, so the notice is held to what was really written; the
    // check below then pins it to the class's three materials.
    EXPECT_EQ(model_->notice(), "Exported " + std::to_string(manifest.sources.size()) +
                                    " source(s) in the reviewed scope. Sending the snapshot to an "
                                    "agent is a separate step.");
    EXPECT_EQ(manifest.sources.size(), 3u);
    EXPECT_EQ(model_->errorMessage(), std::nullopt);
}

TEST_F(ContextExportViewTest, TwoChosenMaterialsAndEqualBoundsReachTheExportExactly) {
    ContextExportView* review = openReview(kClassID);
    ASSERT_NE(review, nullptr);
    SourceScopeControls& controls = review->controls();
    controls.materialsOnlySegment()->click();
    EXPECT_FALSE(review->saveButton()->isEnabled()) << "no material chosen yet";
    EXPECT_EQ(review->scopeSummary()->text(), "0 selected material(s); no notes or lectures.");
    // Rows follow the title order, so 2 is Week 10 and 0 is Syllabus. They are ticked in reverse,
    // yet the manifest must list Syllabus first: its order does not depend on the clicks.
    controls.rowCheckBox(2)->click();  // Week 10
    controls.rowCheckBox(0)->click();  // Syllabus
    EXPECT_EQ(review->scopeSummary()->text(), "2 selected material(s); no notes or lectures.");
    controls.timeLimitToggle()->click();
    // Both pickers get the same moment, two minutes before the one shown: 10:00 would become 9:58
    // in each. The window is then a single instant, the narrowest that is not reversed.
    const QDateTime minute = controls.untilPicker()->dateTime().addSecs(-120);
    controls.untilPicker()->setDateTime(minute);
    controls.fromPicker()->setDateTime(minute);
    EXPECT_EQ(review->scope().eventFrom, review->scope().eventUntil);
    // The dates depend on when the test runs, so just the fixed parts of the sentence are checked.
    EXPECT_TRUE(review->windowSummary()->text().endsWith("."));
    EXPECT_TRUE(review->windowSummary()->text().contains(" through "));
    ASSERT_TRUE(review->saveButton()->isEnabled()) << "equal bounds are a valid window";

    const std::filesystem::path bundle = answerFolderChoice("Two Materials");
    QTest::mouseClick(review->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(closes(review));
    const ContextBundleManifest manifest = manifestOf(bundle);
    // Ids 00000000-0000-4000-8000-000000000065 (Syllabus) and ...067 (Week 10).
    EXPECT_EQ(manifest.materialIDs, (std::vector<Uuid>{syllabus_, week10_}));
    // Both must be present before they are dereferenced below; reading an empty optional is
    // undefined.
    ASSERT_TRUE(manifest.eventFrom && manifest.eventUntil);
    EXPECT_EQ(*manifest.eventFrom, *manifest.eventUntil);
}

TEST_F(ContextExportViewTest, ACancelledFolderChoiceKeepsTheReviewAndCancelStartsAFreshOne) {
    ContextExportView* review = openReview(kClassID);
    ASSERT_NE(review, nullptr);
    review->controls().materialsOnlySegment()->click();
    review->controls().rowCheckBox(1)->click();
    // Copied after leaving the default scope, so a review that was reset by the cancelled choice
    // would no longer equal it.
    const ContextScopeDraft reviewed = review->scope();

    QTest::mouseClick(review->saveButton(), Qt::LeftButton);  // no folder: the panel cancelled
    // Nothing is expected to happen, so there is no condition to pump for; the fixed wait gives a
    // wrong close or alert time to appear.
    QTest::qWait(50);
    // Compares pointers: it must be the very same review, not one that closed and opened again.
    ASSERT_EQ(root().contextExportSheet(), review);
    EXPECT_TRUE(review->isVisible());
    EXPECT_EQ(review->scope(), reviewed);
    EXPECT_EQ(model_->presentedContextExportClassID(), kClassID);
    // Cancelling is not an error, so there is neither a message in the model nor an alert in the
    // window.
    EXPECT_EQ(model_->errorMessage(), std::nullopt);
    EXPECT_EQ(root().presenter().errorAlert(), nullptr);
    // Shows that the click did ask for a folder; without it, a button that did nothing would pass
    // as well.
    EXPECT_EQ(host_.callsTo("chooseSaveLocation").size(), 1u);

    QTest::mouseClick(review->cancelButton(), Qt::LeftButton);
    ASSERT_TRUE(closes(review));
    EXPECT_EQ(model_->presentedContextExportClassID(), std::nullopt);

    ContextExportView* fresh = openReview(kClassID);
    ASSERT_NE(fresh, nullptr);
    // The cancelled review had materials-only set and one row ticked, so these defaults prove that
    // its draft was not carried over.
    EXPECT_FALSE(fresh->scope().materialsOnly);
    EXPECT_TRUE(fresh->scope().materialIDs.empty());
    EXPECT_FALSE(fresh->scope().timeLimited);
}

TEST_F(ContextExportViewTest, AClassThatIsGoneOffersNothingAndCannotBeExported) {
    // Sets the id directly instead of using the export command, with an id that no class in the
    // library has.
    model_->setPresentedContextExportClassID(fixtures::uuid(99));
    ContextExportView* review = waitForReview();
    ASSERT_NE(review, nullptr);
    EXPECT_EQ(review->heading()->text(), "Class unavailable");
    EXPECT_TRUE(review->materials().empty());
    EXPECT_FALSE(review->saveButton()->isEnabled());
    // Return normally presses a dialog's default button. With saving disabled it must not reach
    // the folder choice either.
    QTest::keyClick(review, Qt::Key_Return);
    EXPECT_TRUE(host_.callsTo("chooseSaveLocation").empty());

    // A class deleted while its review is open: the heading follows and saving stops.
    model_->setPresentedContextExportClassID(std::nullopt);
    ASSERT_TRUE(closes(review));
    library_.update([](ContextState& state) {
        state.classes.push_back(fixtures::enrollment(kEmptyClassID, kTermID, "MATH 54"));
    });
    // The model has to know the new class before its review is opened, or the heading would
    // already say it is unavailable.
    testing::refreshAndWait(*model_);
    ContextExportView* other = openReview(kEmptyClassID);
    ASSERT_NE(other, nullptr);
    // A class without materials can still be exported in the all-context scope; an empty list
    // blocks saving only when materials alone were asked for.
    EXPECT_TRUE(other->saveButton()->isEnabled());
    library_.update([](ContextState& state) {
        std::erase_if(state.classes, [](const auto& each) { return each.id == kEmptyClassID; });
    });
    testing::refreshAndWait(*model_);
    // The open review follows the model by itself: the test neither closes nor reopens it.
    EXPECT_EQ(other->heading()->text(), "Class unavailable");
    EXPECT_FALSE(other->saveButton()->isEnabled());
}

class ContextExportScreensTest : public ContextExportFixture,
                                 public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override { openLibrary(); }
    // `desktop_` belongs to this class and would be destroyed before the base fixture's members.
    // Closing the window here keeps the look in place for as long as the window lives, and the
    // window goes before the model it uses.
    void TearDown() override {
        window_.reset();
        model_.reset();
    }
    // The look is part of the file name, as in "export-review-all-context-dark", so the two runs
    // do not overwrite each other's pictures. The short wait lets the last change be painted.
    void shoot(QWidget& review, const std::string& state) {
        QTest::qWait(30);
        testing::saveScreen(review, "export-review-" + state + (GetParam() ? "-dark" : "-light"));
    }
    // Built before SetUp() opens the window, so the window starts in the right look.
    testing::ScopedLook desktop_{GetParam()};
};

TEST_P(ContextExportScreensTest, AllContextAndChosenMaterialsWithAReversedWindow) {
    ContextExportView* review = openReview(kClassID);
    ASSERT_NE(review, nullptr);
    shoot(*review, "all-context");
    SourceScopeControls& controls = review->controls();
    controls.materialsOnlySegment()->click();
    // With a material chosen, the reversed window is the one thing wrong in this picture.
    controls.rowCheckBox(0)->click();
    controls.timeLimitToggle()->click();
    // Two days after the end, so the range is reversed and the warning must show.
    controls.fromPicker()->setDateTime(controls.untilPicker()->dateTime().addDays(2));
    EXPECT_TRUE(controls.reversedWindowWarning()->isVisible());
    shoot(*review, "materials-window");
    // A second click on the same row unticks it, which leaves materials-only with nothing chosen.
    controls.rowCheckBox(0)->click();
    EXPECT_TRUE(controls.chooseMaterialWarning()->isVisible());
    shoot(*review, "no-material");
}

INSTANTIATE_TEST_SUITE_P(Looks, ContextExportScreensTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             // Turns the flag into a readable test name: true runs as "dark" and
                             // false as "light".
                             return std::string(info.param ? "dark" : "light");
                         });

}  // namespace context_export_view_test
}  // namespace velto
