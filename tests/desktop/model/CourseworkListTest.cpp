// What the Coursework tab shows of each item and its two actions on the model, on a real
// library with a Canvas assignment.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Velto_Desktop/classes/model/CourseworkList.h"
#include "Velto_Desktop/model/CalendarBridges.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "services/library/CourseworkService.h"
#include "tests/support/CourseworkLibrary.h"

namespace velto {
namespace coursework_list_test {

using testing::CourseworkLibrary;
using testing::FakeHost;
using testing::kCourseworkClassID;
using testing::kTermlessClassID;

CourseworkItem item(std::uint64_t n, const std::string& title, Uuid classID = kCourseworkClassID) {
    return fixtures::courseworkItem(fixtures::uuid(n), classID, title);
}

class CourseworkListTest : public ::testing::Test {
  protected:
    void SetUp() override {
        model_ = library_.startModel(host_);
        ASSERT_TRUE(model_->isReady());
        list_ = std::make_unique<CourseworkList>(*model_, kCourseworkClassID);
    }

    void store(std::vector<CourseworkItem> items) {
        library_.update([&](ContextState& state) { state.coursework = items; });
        testing::refreshAndWait(*model_);
    }

    CourseworkLibrary library_;
    FakeHost host_;
    std::unique_ptr<WorkspaceModel> model_;
    std::unique_ptr<CourseworkList> list_;
};

TEST_F(CourseworkListTest, EntriesAreTheClassItemsByTitleAsTheFileManagerSortsThem) {
    store({item(1, "Homework 10"), item(2, "homework 2"), item(3, "Reading", kTermlessClassID),
           item(4, "Essay"), item(5, "Lab"), item(6, "lab"), item(7, "Homework 2")});
    CourseworkList list(*model_, kCourseworkClassID);
    std::vector<Uuid> order;
    for (const CourseworkItem& entry : list.entries()) order.push_back(entry.id);
    // Equal titles ("homework 2" and "Homework 2", "Lab" and "lab") keep their library order.
    EXPECT_EQ(order, (std::vector<Uuid>{fixtures::uuid(4), fixtures::uuid(2), fixtures::uuid(7),
                                        fixtures::uuid(1), fixtures::uuid(5), fixtures::uuid(6)}));
    EXPECT_TRUE(CourseworkList(*model_, fixtures::uuid(77)).entries().empty());
}

TEST(CourseworkListTexts, DoneMarksKindsStatusesAndDeadlines) {
    struct Case {
        const char* kind;
        const char* status;
        bool done;
        const char* line;
    };
    const Case cases[] = {
        {"assignment", "not_started", false, "Assignment · not started"},
        {"take_home", "in_progress", false, "Take_home · in progress"},
        {"exam", "completed", true, "Exam · completed"},
        {"quiz", "submitted", true, "Quiz · submitted"},
        {"project", "graded", true, "Project · graded"},
        {"reading", "Completed", false, "Reading · Completed"},
        {"lab report", "Graded_Late", false, "Lab Report · Graded Late"},
    };
    for (const Case& c : cases) {
        CourseworkItem entry = item(1, "Lab");
        entry.kind = c.kind;
        entry.status = c.status;
        EXPECT_EQ(CourseworkList::isDone(entry.status), c.done) << c.status;
        EXPECT_EQ(CourseworkList::kindAndStatus(entry).toStdString(), c.line);
    }

    CourseworkItem entry = item(1, "Lab");
    entry.due = std::nullopt;
    EXPECT_EQ(CourseworkList::deadline(entry), "No official deadline recorded");
    entry.due = AcademicDeadline::dateOnly({2026, 3, 5});
    EXPECT_EQ(CourseworkList::deadline(entry), "2026-03-05 · date only");
}

TEST_F(CourseworkListTest, OnlyHttpAndHttpsSubmissionLinksWithAHostAreOfferedAndOpened) {
    struct Case {
        std::optional<std::string> link;
        std::optional<std::string> offered;
    };
    const Case cases[] = {
        {"HTTPS://canvas.zantic.edu/courses/161", "https://canvas.zantic.edu/courses/161"},
        {"http://gradescope.example/s/9", "http://gradescope.example/s/9"},
        {"ftp://files.zantic.edu/hw.pdf", std::nullopt},
        {"mailto:ta@zantic.edu", std::nullopt},
        {"canvas.zantic.edu/courses/161", std::nullopt},
        {"", std::nullopt},
        {"https:", std::nullopt},
        {"https:///courses/161", std::nullopt},
        {"javascript://canvas.zantic.edu/%0aalert(1)", std::nullopt},
        {"file:///home/student/x.desktop", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        CourseworkItem entry = item(1, "Lab");
        entry.submissionURL = c.link ? std::optional<Text>(*c.link) : std::nullopt;
        EXPECT_EQ(CourseworkList::submissionLink(entry), c.offered) << c.link.value_or("none");
        list_->openSubmissionLink(entry);
    }
    // The browser received exactly the offered addresses, nothing else.
    std::vector<std::string> opened;
    for (const auto& call : host_.callsTo("openURL")) opened.push_back(call.arguments.at(0));
    EXPECT_EQ(opened, (std::vector<std::string>{"https://canvas.zantic.edu/courses/161",
                                                "http://gradescope.example/s/9"}));
}

TEST_F(CourseworkListTest, ReviewingSavedFactsPreparesAReviewOrReportsWhyNot) {
    const SourceMaterial canvas = library_.importAssignment();
    CourseworkService(library_.repository())
        .accept(CourseworkService(library_.repository()).reviewCanvasMaterial(canvas.id));
    testing::refreshAndWait(*model_);
    const CourseworkItem applied = model_->state().coursework.at(0);

    std::optional<CourseworkImportReview> review = list_->reviewSavedCanvasFacts(applied);
    ASSERT_TRUE(review);
    EXPECT_EQ(review->previous, applied);
    EXPECT_FALSE(model_->errorMessage());

    EXPECT_FALSE(list_->reviewSavedCanvasFacts(item(2, "Typed by hand"))) << "no source";
    EXPECT_FALSE(model_->errorMessage());

    // A source that is no Canvas import any more: the service's sentence in the alert.
    CourseworkItem stray = applied;
    stray.sourceCitation->sourceID = fixtures::uuid(404);
    EXPECT_FALSE(list_->reviewSavedCanvasFacts(stray));
    EXPECT_EQ(model_->errorMessage(), std::string(kReimportCourseworkSentence));

    list_->openCitation(*applied.sourceCitation);
    EXPECT_EQ(model_->presentedCitation(), applied.sourceCitation);
}

}  // namespace coursework_list_test
}  // namespace velto
