// The review sheet's texts and its apply step, on a real library with Canvas assignments
// imported as University Services imports them.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "Velto_Desktop/editors/model/CourseworkReviewing.h"
#include "Velto_Desktop/model/CalendarBridges.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "tests/support/CourseworkLibrary.h"

namespace velto {
namespace coursework_reviewing_test {

using testing::CourseworkLibrary;
using testing::FakeHost;
using testing::kCourseworkClassID;
using testing::kCourseworkTermID;
using testing::kTermlessClassID;

const std::string kConflict(kCourseworkConflictSentence);
const std::string kReopen = "Reopen this review from the assignment's class.";

class CourseworkReviewingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        canvas_ = library_.importAssignment();
        model_ = library_.startModel(host_);
        ASSERT_TRUE(model_->isReady());
        model_->setSelection(WorkspaceRoute::classDetail(kCourseworkClassID));
    }

    CourseworkImportReview prepare() {
        return CourseworkService(library_.repository()).reviewCanvasMaterial(canvas_.id);
    }
    CourseworkReviewing reviewing(CourseworkImportReview review) {
        return CourseworkReviewing(*model_, std::move(review));
    }

    CourseworkLibrary library_;
    SourceMaterial canvas_;
    FakeHost host_;
    std::unique_ptr<WorkspaceModel> model_;
};

TEST_F(CourseworkReviewingTest, ANewItemShowsTheCanvasFactsWithoutPreviousRows) {
    CourseworkReviewing sheet = reviewing(prepare());
    EXPECT_TRUE(sheet.addsItem());
    EXPECT_EQ(sheet.title(), "Add Canvas Coursework");
    EXPECT_EQ(sheet.saveLabel(), "Add Coursework");
    EXPECT_EQ(sheet.destination(), "Fall 2026 · CS 161 · A");
    EXPECT_EQ(sheet.factsHeader(), "Facts from saved Canvas revision 1");
    EXPECT_EQ(sheet.proposedKind(), "Assignment");
    EXPECT_EQ(sheet.proposedDeadline(),
              label(AcademicDeadline::timed(testing::kCanvasDue, "America/New_York")));
    EXPECT_FALSE(sheet.previousTitle());
    EXPECT_FALSE(sheet.previouslyRecorded());
    EXPECT_EQ(sheet.canvasAddress(), testing::kCanvasAssignmentURL);
}

TEST_F(CourseworkReviewingTest, AnExistingItemShowsWhatIsRecordedBesideTheFacts) {
    CourseworkImportReview review = prepare();
    CourseworkItem previous = review.proposed;
    review.previous = previous;
    review.proposed.due = std::nullopt;
    review.proposed.kind = "quiz";

    CourseworkReviewing unchangedTitle = reviewing(review);
    EXPECT_EQ(unchangedTitle.title(), "Review Canvas Coursework");
    EXPECT_EQ(unchangedTitle.saveLabel(), "Apply Reviewed Facts");
    EXPECT_EQ(unchangedTitle.proposedKind(), "Quiz");
    EXPECT_EQ(unchangedTitle.proposedDeadline(), "Canvas supplied no deadline");
    EXPECT_FALSE(unchangedTitle.previousTitle());
    EXPECT_EQ(unchangedTitle.previouslyRecorded(), "Previously recorded: " + label(*previous.due));

    struct Case {
        std::string previousTitle;
        std::string proposedTitle;
        std::optional<std::string> row;
    };
    const Case cases[] = {
        {"Problem Set 1", "Problem set 1", "Previous title: Problem Set 1"},
        {"Problem Set 1 ", "Problem Set 1", "Previous title: Problem Set 1 "},
        {"Caf\u00E9", "Cafe\u0301", std::nullopt},  // canonically the same text
    };
    for (const Case& c : cases) {
        review.previous->title = c.previousTitle;
        review.proposed.title = c.proposedTitle;
        review.previous->due = std::nullopt;
        CourseworkReviewing sheet = reviewing(review);
        const std::optional<QString> row = sheet.previousTitle();
        EXPECT_EQ(row ? std::optional(row->toStdString()) : std::nullopt, c.row) << c.previousTitle;
        EXPECT_EQ(sheet.previouslyRecorded(), "Previously recorded: No deadline");
    }
}

TEST_F(CourseworkReviewingTest, TheDestinationNamesTermCodeAndSectionThatExist) {
    struct Case {
        const char* what;
        std::function<void(ClassEnrollment&)> change;
        std::optional<QString> line;
    };
    const Case cases[] = {
        {"all three", [](ClassEnrollment&) {}, "Fall 2026 · CS 161 · A"},
        {"no term", [](ClassEnrollment& c) { c.termID = std::nullopt; }, "CS 161 · A"},
        {"no code, no section",
         [](ClassEnrollment& c) {
             c.courseCode = "";
             c.section = "";
         },
         "Fall 2026 · Algorithms"},
        {"blank code", [](ClassEnrollment& c) { c.courseCode = " \n"; },
         "Fall 2026 · Algorithms · A"},
        {"a section of blanks is shown", [](ClassEnrollment& c) { c.section = " "; },
         "Fall 2026 · CS 161 ·  "},
    };
    const CourseworkImportReview review = prepare();
    const ClassEnrollment original = model_->state().classes.at(0);
    for (const Case& c : cases) {
        library_.update([&](ContextState& state) {
            state.classes.at(0) = original;
            c.change(state.classes.at(0));
        });
        testing::refreshAndWait(*model_);
        EXPECT_EQ(reviewing(review).destination(), c.line) << c.what;
    }
    CourseworkImportReview elsewhere = review;
    elsewhere.proposed.classID = fixtures::uuid(98);
    EXPECT_EQ(reviewing(elsewhere).destination(), std::nullopt) << "a class not in the library";
}

TEST_F(CourseworkReviewingTest, OnlyAnHttpsCanvasAddressThatPassesTheWebRuleIsOffered) {
    struct Case {
        std::string address;
        std::optional<std::string> offered;
    };
    const Case cases[] = {
        {"HTTPS://canvas.zantic.edu/a/1", "HTTPS://canvas.zantic.edu/a/1"},
        {"http://canvas.zantic.edu/a/1", std::nullopt},
        {"file:///home/student/x.desktop", std::nullopt},
        {"https://student:secret@canvas.zantic.edu/a/1", std::nullopt},
        {"https://canvas.zantic.edu/a b", std::nullopt},
        {"javascript:alert(1)", std::nullopt},
    };
    CourseworkImportReview review = prepare();
    for (const Case& c : cases) {
        review.sourceURL = WebAddress{c.address};
        EXPECT_EQ(reviewing(review).canvasAddress(), c.offered) << c.address;
    }

    // A revision whose import record holds a file address, added by a repository update: the
    // library accepts it, the review carries it, and the sheet does not offer it.
    library_.update([](ContextState& state) {
        MaterialRevision unsafe = state.materialRevisions.back();
        unsafe.id = fixtures::uuid(97);
        unsafe.sequence += 1;
        unsafe.importedSource->url = WebAddress{"file:///home/student/x.desktop"};
        state.materialRevisions.push_back(unsafe);
        state.materials.back().currentRevisionID = unsafe.id;
    });
    CourseworkImportReview unsafe = prepare();
    EXPECT_EQ(unsafe.sourceURL.absoluteString, "file:///home/student/x.desktop");
    EXPECT_FALSE(reviewing(unsafe).canvasAddress());
}

TEST_F(CourseworkReviewingTest, ApplyingStoresTheFactsOnceAndTheSameFactsAgainSucceed) {
    const CourseworkImportReview review = prepare();
    CourseworkReviewing sheet = reviewing(review);
    ASSERT_TRUE(sheet.accept()) << sheet.feedback().value_or("");
    EXPECT_EQ(library_.storedCoursework(), std::vector<CourseworkItem>{review.proposed});
    EXPECT_EQ(model_->state().coursework.size(), 1u) << "the model refreshed";

    CourseworkReviewing again = reviewing(review);
    EXPECT_TRUE(again.accept());
    CourseworkReviewing fresh = reviewing(prepare());
    EXPECT_FALSE(fresh.addsItem());
    EXPECT_TRUE(fresh.accept());
    EXPECT_EQ(library_.storedCoursework(), std::vector<CourseworkItem>{review.proposed});
}

// The facts are stored and the refresh after it fails (no lock can be taken then): the sheet
// closes all the same and the model alone reports the failed refresh.
TEST_F(CourseworkReviewingTest, AnApplyWhoseRefreshFailsStillClosesTheSheet) {
    const std::filesystem::path lock = library_.root() / "transaction.lock";
    const CourseworkImportReview review = prepare();
    CourseworkReviewing sheet = reviewing(review);
    sheet.afterCommit = [&] {
        std::filesystem::remove(lock);
        std::filesystem::create_directory(lock);
    };
    EXPECT_TRUE(sheet.accept());
    EXPECT_FALSE(sheet.feedback());
    ASSERT_TRUE(model_->errorMessage());
    EXPECT_NE(model_->errorMessage()->find("could not be refreshed"), std::string::npos);
    std::filesystem::remove(lock);
    EXPECT_EQ(library_.storedCoursework(), std::vector<CourseworkItem>{review.proposed});
}

TEST_F(CourseworkReviewingTest, ANewerRevisionOrAnotherClassPageRefusesTheApply) {
    const CourseworkImportReview review = prepare();
    library_.importAssignment("Problem Set 1", testing::kCanvasDue, "Prove it again.");
    CourseworkReviewing outdated = reviewing(review);
    EXPECT_FALSE(outdated.accept());
    EXPECT_EQ(outdated.feedback(), kConflict);
    EXPECT_TRUE(library_.storedCoursework().empty());

    const std::optional<WorkspaceRoute> elsewhere[] = {
        WorkspaceRoute::classDetail(kTermlessClassID), WorkspaceRoute::welcome(), std::nullopt};
    for (const std::optional<WorkspaceRoute>& route : elsewhere) {
        model_->setSelection(route);
        CourseworkReviewing sheet = reviewing(prepare());
        EXPECT_FALSE(sheet.accept());
        EXPECT_EQ(sheet.feedback(), kReopen);
        EXPECT_FALSE(model_->errorMessage());
    }
    EXPECT_TRUE(library_.storedCoursework().empty());
}

}  // namespace coursework_reviewing_test
}  // namespace velto
