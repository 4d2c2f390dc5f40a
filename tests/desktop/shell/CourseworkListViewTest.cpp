// The Coursework tab as a standalone page over a real library: its header, empty state and
// rows, and what each of its buttons starts.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <functional>
#include <memory>

#include "Velto_Desktop/classes/CourseworkListView.h"
#include "Velto_Desktop/common/ShownOrder.h"
#include "Velto_Desktop/common/WorkspacePalette.h"
#include "Velto_Desktop/editors/CourseworkEditor.h"
#include "Velto_Desktop/editors/CourseworkReviewView.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "services/library/CourseworkService.h"
#include "tests/desktop/shell/EveryListTesting.h"
#include "tests/support/CourseworkLibrary.h"
#include "tests/support/DesktopTesting.h"
#include "tests/support/ScreenLooks.h"

namespace velto {
namespace coursework_list_view_test {

using testing::EveryList;
using testing::kCourseworkClassID;
using testing::nextTabStop;

// Finds a button by its accessible name, exactly spelled, and passes over hidden ones. isVisible()
// is false until the page itself is shown, so call show() first. Null means absent or hidden
// alike, which is why tests can use it to say that a row offers no such link.
QPushButton* buttonNamed(const QWidget& page, const QString& accessibleName) {
    for (QPushButton* button : page.findChildren<QPushButton*>())
        if (button->accessibleName() == accessibleName && button->isVisible()) return button;
    return nullptr;
}

// Hidden labels are collected too, unlike in buttonNamed, so finding a text here proves that a
// label holds it, not that it is on screen. A text that is missing is in no label at all.
QStringList labelTexts(const QWidget& widget) {
    QStringList texts;
    for (const QLabel* label : widget.findChildren<QLabel*>()) texts.push_back(label->text());
    return texts;
}

class CourseworkListViewTest : public ::testing::Test {
  protected:
    // The page is not built here: a test may first store items, then call show(). A fatal failure
    // in SetUp makes GoogleTest skip the test body, so no test goes on with a model that is not
    // ready.
    void SetUp() override {
        model_ = library_.startModel(host_);
        ASSERT_TRUE(model_->isReady());
        model_->setSelection(WorkspaceRoute::classDetail(kCourseworkClassID));
    }

    // Builds a new page over what the model holds now. The page has no window around it, so it
    // gets its palette and background fill here. The ASSERT at the end leaves only this helper;
    // the calling test goes on after it.
    void show() {
        page_ = std::make_unique<CourseworkListView>(*model_, kCourseworkClassID);
        page_->setPalette(WorkspacePalette::qtPalette(currentAppearance()));
        page_->setAutoFillBackground(true);
        page_->resize(900, 700);
        page_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(page_.get()));
    }
    // Replaces the class coursework of the whole library rather than adding to it, so an item left
    // out of the call is gone. The write goes past the model, which learns of it through the
    // refresh.
    void store(std::vector<CourseworkItem> items) {
        library_.update([&](ContextState& state) { state.coursework = std::move(items); });
        testing::refreshAndWait(*model_);
    }
    // A Canvas assignment whose facts were applied, and returned as stored.
    CourseworkItem applyCanvasAssignment() {
        const SourceMaterial canvas = library_.importAssignment();
        CourseworkService service(library_.repository());
        // The same two steps as a user's review: reviewCanvasMaterial prepares the facts from the
        // stored material, accept writes them. Both go through the service, so the model has to be
        // refreshed before a page can show the result.
        CourseworkItem applied = service.accept(service.reviewCanvasMaterial(canvas.id));
        testing::refreshAndWait(*model_);
        return applied;
    }
    // A row carries its item's id as its object name, which lets a test compare order without
    // reading titles. rows() holds the rows that are built, so this is the full list only while
    // the list is short.
    std::vector<std::string> shownIDs() {
        std::vector<std::string> ids;
        for (QWidget* row : page_->rows()) ids.push_back(row->objectName().toStdString());
        return ids;
    }

    // The order of these members matters: they are destroyed from the last to the first, so the
    // page goes before the model it refers to, and the model before the host and library it was
    // started with.
    testing::CourseworkLibrary library_;
    testing::FakeHost host_;
    std::unique_ptr<WorkspaceModel> model_;
    std::unique_ptr<CourseworkListView> page_;
};

TEST_F(CourseworkListViewTest, AClassWithoutCourseworkShowsTheEmptyStateAndBothHeaderButtons) {
    show();
    EXPECT_TRUE(page_->showsEmptyState());
    EXPECT_TRUE(page_->rows().isEmpty());
    const QStringList texts = labelTexts(*page_);
    EXPECT_TRUE(texts.contains("Assignments, readings, and exams as class context"));
    EXPECT_TRUE(texts.contains("Keep Coursework in Context"));
    EXPECT_TRUE(texts.contains(
        "Save official dates, submission links, and progress. Date-only deadlines stay "
        "date-only."));

    // Neither button opens anything itself here; the page leaves a request in the model. This one
    // names the class and Canvas as the source, and the next click replaces it with a request for
    // new coursework.
    page_->universityServicesButton()->click();
    EXPECT_EQ(model_->presentedEditor(), WorkspaceEditor(WorkspaceEditor::UniversityServices{
                                             kCourseworkClassID, UniversitySource::canvas}));
    page_->addButton()->click();
    EXPECT_EQ(model_->presentedEditor(), WorkspaceEditor(WorkspaceEditor::NewCoursework{}));
}

TEST_F(CourseworkListViewTest, RowsFollowTheLibraryInTitleOrder) {
    CourseworkItem essay = fixtures::courseworkItem(fixtures::uuid(1), kCourseworkClassID, "Essay");
    CourseworkItem hw10 =
        fixtures::courseworkItem(fixtures::uuid(2), kCourseworkClassID, "Homework 10");
    // The small h and the number test the order together. Comparing plain characters would put
    // "Homework 10" before "homework 2", by the capital H and, with case ignored, by the digit 1.
    // The expected order ignores case and reads 2 as less than 10.
    CourseworkItem hw2 =
        fixtures::courseworkItem(fixtures::uuid(3), kCourseworkClassID, "homework 2");
    // By title this item would come first, so its absence from the rows shows that the page keeps
    // to its own class.
    CourseworkItem other =
        fixtures::courseworkItem(fixtures::uuid(4), testing::kTermlessClassID, "Aardvark");
    // Stored in an order that is not the title order, so the rows cannot pass by simply following
    // the library.
    store({hw10, hw2, other, essay});
    show();
    EXPECT_FALSE(page_->showsEmptyState());
    EXPECT_EQ(shownIDs(),
              (std::vector<std::string>{essay.id.string(), hw2.id.string(), hw10.id.string()}));

    // Another writer renames an item; the page follows once the model refreshes.
    library_.update([](ContextState& state) { state.coursework.at(0).title = "Appendix"; });
    testing::refreshAndWait(*model_);
    // hw10 was stored first, so it is the item at index 0 that was renamed. As "Appendix" it moves
    // from the last row to the first, and the other two keep their order.
    EXPECT_EQ(shownIDs(),
              (std::vector<std::string>{hw10.id.string(), essay.id.string(), hw2.id.string()}));
    EXPECT_TRUE(labelTexts(*page_).contains("Appendix"));
}

// Tab goes through a card as it shows: its Edit button, at the top beside the title, before the
// links below the card's facts. A link that comes to a card shown already takes that place too,
// by Qt's order of the card's controls and by Tab keys over the order shown.
TEST_F(CourseworkListViewTest, ACardsEditComesBeforeTheLinksBelowItInTheTabOrder) {
    const CourseworkItem essay =
        fixtures::courseworkItem(fixtures::uuid(1), kCourseworkClassID, "Essay");
    CourseworkItem lab = fixtures::courseworkItem(fixtures::uuid(2), kCourseworkClassID, "Lab");
    store({essay, lab});
    show();
    installTabOrderAsShown();
    // QApplication::focusWidget() gives null while no window of the application is active, and the
    // Tab key part below reads it.
    page_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(page_.get()));
    // The pointer is kept to compare with later lookups. The same button after the change means
    // that the card was updated in place, the case in which new links join a tab order that
    // already exists.
    QPushButton* editLab = buttonNamed(*page_, "Edit coursework Lab");
    ASSERT_NE(editLab, nullptr);

    // Another writer relates two readings and adds the submission link.
    const std::vector<Uuid> readings = library_.addMaterials(2, "Chapter");
    lab.relatedCitations =
        CourseworkService(library_.repository())
            .evidence({readings.begin(), readings.end()}, kCourseworkClassID, {});
    lab.submissionURL = "https://canvas.zantic.edu/courses/161/assignments/2";
    store({essay, lab});
    // Lets the events posted by the change run, layout among them, because positions are compared
    // below.
    QApplication::processEvents();
    QPushButton* submission = buttonNamed(*page_, "Submission link for Lab");
    ASSERT_NE(submission, nullptr);
    ASSERT_EQ(buttonNamed(*page_, "Edit coursework Lab"), editLab) << "the card was kept";
    QPushButton* editEssay = buttonNamed(*page_, "Edit coursework Essay");
    ASSERT_NE(editEssay, nullptr);
    // Both corners are mapped to the page, since the y() of a button counts from its own parent.
    // This checks the ground for the tab order expected below: Edit really is above the link.
    ASSERT_LT(editLab->mapTo(page_.get(), QPoint()).y(),
              submission->mapTo(page_.get(), QPoint()).y())
        << "Edit shows above the links";

    // From the card above: Lab's Edit, then its readings' links and its submission link; and so
    // still once the list orders its rows again, for a card that comes.
    const auto expectEditBeforeLinks = [&](const std::string& when,
                                           const std::function<QWidget*(QWidget*)>& next) {
        // The step is passed in as next, so the same walk serves for Qt's own chain and for real
        // key presses. Starting at the card above shows that Edit is the first stop on entering
        // Lab's card.
        EXPECT_EQ(next(editEssay), editLab) << when;
        std::vector<QWidget*> links;
        QWidget* stop = next(editLab);
        // Collects stops until one lies outside the card or there is none. The limit of 10 ends
        // the walk if focus should circle inside the card. Here it gives two readings and the
        // submission link, so 3, with the submission link last.
        for (; stop && editLab->parentWidget()->isAncestorOf(stop) && links.size() < 10;
             stop = next(stop))
            links.push_back(stop);
        ASSERT_EQ(links.size(), 3u) << when;
        EXPECT_EQ(links.back(), submission) << when;
    };
    // Sends a real Tab key and reports where the focus landed, so it also covers what handles the
    // key, not just the chain that Qt keeps. The result may be null.
    const auto tabKey = [](QWidget* from) {
        from->setFocus(Qt::TabFocusReason);
        QTest::keyClick(from, Qt::Key_Tab);
        return QApplication::focusWidget();
    };
    expectEditBeforeLinks("once the links came", nextTabStop);
    expectEditBeforeLinks("once the links came, by Tab", tabKey);
    // "Zeta" sorts after Lab, so the two older cards keep their places while the list puts its
    // rows in order again.
    store({essay, lab, fixtures::courseworkItem(fixtures::uuid(3), kCourseworkClassID, "Zeta")});
    QApplication::processEvents();
    ASSERT_EQ(buttonNamed(*page_, "Edit coursework Lab"), editLab) << "the card was kept";
    expectEditBeforeLinks("once another card came", nextTabStop);
    expectEditBeforeLinks("once another card came, by Tab", tabKey);
}

TEST_F(CourseworkListViewTest, ARowShowsItsFactsAndOnlyTheLinksItCanOpen) {
    // The markup in the title is there to be kept as typed: the label's text and the accessible
    // name of the link must both carry it letter for letter, neither escaped nor stripped.
    CourseworkItem item = fixtures::courseworkItem(fixtures::uuid(1), kCourseworkClassID,
                                                   "Midterm <b>review</b> & plan");
    item.kind = "take_home";
    item.status = "in_progress";
    item.due = AcademicDeadline::dateOnly({2026, 10, 20});
    // The scheme in capitals must still count as a web address. The row offers a link for it, and
    // the host is handed the address with "https" in small letters.
    item.submissionURL = "HTTPS://canvas.zantic.edu/courses/161/quizzes/2";
    item.relatedCitations = std::vector<SourceCitation>{};
    CourseworkItem ftp = fixtures::courseworkItem(fixtures::uuid(2), kCourseworkClassID, "Lab");
    ftp.submissionURL = "ftp://files.zantic.edu/lab";
    ftp.due = std::nullopt;
    store({item, ftp});
    show();

    const QStringList texts = labelTexts(*page_);
    EXPECT_TRUE(texts.contains("Midterm <b>review</b> & plan"));
    // The kind only gets a capital first letter and keeps its underscore, while the status has its
    // underscore turned into a space.
    EXPECT_TRUE(texts.contains("Take_home · in progress"));
    EXPECT_TRUE(texts.contains("2026-10-20 · date only"));
    EXPECT_TRUE(texts.contains("No official deadline recorded"));
    EXPECT_FALSE(texts.contains("Related class materials")) << "an empty list shows nothing";
    EXPECT_FALSE(texts.contains("Reviewed Canvas source"));
    // An ftp address gives no link button, though the row itself is shown. Its review button is
    // missing because no Canvas facts were applied to this item.
    EXPECT_EQ(buttonNamed(*page_, "Submission link for Lab"), nullptr);
    EXPECT_EQ(buttonNamed(*page_, "Review saved Canvas facts for Lab"), nullptr);

    QPushButton* link = buttonNamed(*page_, "Submission link for Midterm <b>review</b> & plan");
    ASSERT_NE(link, nullptr);
    link->click();
    ASSERT_EQ(host_.callsTo("openURL").size(), 1u);
    EXPECT_EQ(host_.callsTo("openURL").at(0).arguments.at(0),
              "https://canvas.zantic.edu/courses/161/quizzes/2");
    EXPECT_EQ(model_->errorMessage(), std::nullopt);
    // The fake host takes this queued answer for the next openURL call; the first click had none
    // queued and left no error. The message then names the host of the address, not its path.
    host_.openURLAnswers.push_back(false);  // no browser took it
    link->click();
    EXPECT_EQ(model_->errorMessage(), "The system could not open the page at canvas.zantic.edu.");
    model_->setErrorMessage(std::nullopt);

    // Edit opens the editor on that item as a sheet of the page; cancelling changes nothing.
    buttonNamed(*page_, "Edit coursework Lab")->click();
    ASSERT_NE(page_->editSheet(), nullptr);
    EXPECT_EQ(page_->editSheet()->titleField()->text(), "Lab");
    page_->editSheet()->cancelButton()->click();
    // The sheet goes away through the event loop, not within the click, so the test has to pump
    // events until the page no longer reports one.
    ASSERT_TRUE(testing::pumpUntil([&] { return page_->editSheet() == nullptr; }));
    EXPECT_EQ(page_->rows().size(), 2);
}

TEST_F(CourseworkListViewTest, TheSavedCanvasFactsAreReviewedFromTheRow) {
    const CourseworkItem applied = applyCanvasAssignment();
    show();
    EXPECT_TRUE(labelTexts(*page_).contains("Reviewed Canvas source"));

    // The citation opens the reader through the model.
    QList<QAbstractButton*> citations;
    // The citation's button is recognised by the citation id in its object name. Exactly one is
    // expected, so a citation shown twice would fail as well.
    for (QAbstractButton* button : page_->findChildren<QAbstractButton*>())
        if (button->objectName() == QString::fromStdString(applied.sourceCitation->id.string()))
            citations.push_back(button);
    ASSERT_EQ(citations.size(), 1);
    citations.at(0)->click();
    EXPECT_EQ(model_->presentedCitation(), applied.sourceCitation);

    QPushButton* reviewButton = buttonNamed(*page_, "Review saved Canvas facts for Problem Set 1");
    ASSERT_NE(reviewButton, nullptr);
    reviewButton->click();
    ASSERT_NE(page_->reviewSheet(), nullptr);
    EXPECT_EQ(page_->reviewSheet()->windowTitle(), "Review Canvas Coursework");
    QTest::mouseClick(page_->reviewSheet()->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(testing::pumpUntil([&] { return page_->reviewSheet() == nullptr; }))
        << "the same facts apply again and the sheet closes";

    // A second item takes its facts from the same source: the service refuses to guess which
    // one the review would replace, and its sentence goes to the alert.
    library_.update([&](ContextState& state) {
        // The copy keeps the source citation of the first item and differs in id and title, and
        // that shared source is what makes the next review ambiguous.
        CourseworkItem copy = applied;
        copy.id = fixtures::uuid(77);
        copy.title = "Problem Set 1 (copy)";
        state.coursework.push_back(copy);
    });
    testing::refreshAndWait(*model_);
    QApplication::processEvents();
    // Names are matched whole, so this finds the first item's button and not that of "Problem Set
    // 1 (copy)".
    QPushButton* stale = buttonNamed(*page_, "Review saved Canvas facts for Problem Set 1");
    ASSERT_NE(stale, nullptr);
    stale->click();
    // The refusal comes while the review is being prepared, before there is a sheet to show it in.
    // That is why the sentence is looked for in the model.
    EXPECT_EQ(page_->reviewSheet(), nullptr);
    EXPECT_EQ(model_->errorMessage(), std::string(kCourseworkConflictSentence));
}

class CourseworkListScreens : public CourseworkListViewTest,
                              public ::testing::WithParamInterface<bool> {};

TEST_P(CourseworkListScreens, Render) {
    const bool dark = GetParam();
    // The look must be set before show(), which reads the current appearance when it gives the
    // page its palette.
    const testing::ScopedLook desktop(dark);
    const std::string look = dark ? "dark" : "light";

    show();
    testing::saveScreen(*page_, "coursework-list-empty-" + look);

    const std::vector<Uuid> readings = library_.addMaterials(2, "Chapter");
    applyCanvasAssignment();
    CourseworkService service(library_.repository());
    CourseworkItem essay = fixtures::courseworkItem(Uuid::random(), kCourseworkClassID,
                                                    "Essay: algorithms in daily life");
    essay.kind = "project";
    essay.status = "submitted";
    essay.due = AcademicDeadline::dateOnly({2026, 11, 2});
    essay.submissionURL = "https://canvas.zantic.edu/courses/161/assignments/9";
    essay.relatedCitations =
        service.evidence({readings.begin(), readings.end()}, kCourseworkClassID, {});
    CourseworkItem reading =
        fixtures::courseworkItem(Uuid::random(), kCourseworkClassID, "Reading: chapter 4");
    reading.kind = "reading";
    reading.status = "in_progress";
    reading.due = std::nullopt;
    // These two join the item applied from Canvas above, so the picture has three cards: one with
    // a Canvas source, one with readings and a submission link, and one without a deadline.
    library_.update([&](ContextState& state) {
        state.coursework.push_back(essay);
        state.coursework.push_back(reading);
    });
    testing::refreshAndWait(*model_);
    QApplication::processEvents();
    testing::saveScreen(*page_, "coursework-list-" + look);
    // The page belongs to the fixture and would otherwise outlive the local look set above.
    // Dropping it here destroys it while that look is still in force.
    page_.reset();
}

INSTANTIATE_TEST_SUITE_P(Looks, CourseworkListScreens, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "dark" : "light"; });

// ---- The list as every list

// Thirty items, more than the page shows; the changes come from another writer.
// A class of 600 items: the tab builds the rows near its view, however many the class has.
TEST_F(CourseworkListViewTest, ALongListBuildsOnlyTheRowsNearItsView) {
    std::vector<CourseworkItem> items;
    for (std::uint64_t n = 0; n < 600; ++n) {
        items.push_back(fixtures::courseworkItem(fixtures::uuid(500 + n), kCourseworkClassID,
                                                 "Problem set " + std::to_string(n)));
    }
    store(std::move(items));
    show();
    testing::settleLists();
    // count() covers the whole list, while rows() holds the widgets that were built. The limit of
    // 60 is a loose one, a tenth of the items, so it does not depend on exact row heights.
    EXPECT_EQ(page_->rowList()->count(), 600u);
    EXPECT_LT(page_->rows().size(), 60);
}

// Lets the shared EveryList tests run on this tab. The base brings the library and the model; this
// class adds the items, the page, and how a record of this list is removed.
class CourseworkListUnderTest : public testing::ListOnLibrary<testing::CourseworkLibrary> {
  public:
    // The items are written before the model starts, so it has them from the beginning without a
    // refresh. The page comes last because it needs the running model.
    CourseworkListUnderTest() {
        library_.update([](ContextState& state) {
            for (int n = 0; n < 30; ++n) {
                // The numbers are padded to two digits, so title order is number order under any
                // comparison: "Problem set 07" comes before "Problem set 10", and the item made
                // from n stands at index n.
                state.coursework.push_back(fixtures::courseworkItem(
                    fixtures::uuid(500 + std::uint64_t(n)), kCourseworkClassID,
                    "Problem set " + std::string(n < 10 ? "0" : "") + std::to_string(n)));
            }
        });
        startModel();
        model_->setSelection(WorkspaceRoute::classDetail(kCourseworkClassID));
        page_ = std::make_unique<CourseworkListView>(*model_, kCourseworkClassID);
        showActive(*page_, QSize(900, 600));
    }

    RowList& list() override { return *page_->rowList(); }
    // The proposal goes to a class this page does not show, so the library changes while the
    // list's own items stay the same.
    void changeElsewhere() override { proposeInto(testing::kTermlessClassID); }
    void removeRecord(std::size_t index) override {
        // The index is a position in the shown list, which need not match the order in the
        // library. It is therefore turned into an id first, and the write erases by that id.
        const Uuid gone = recordAt(index);
        write([&](ContextState& state) {
            std::erase_if(state.coursework,
                          [&](const CourseworkItem& item) { return item.id == gone; });
        });
    }

  private:
    // As a member of the derived class, the page is destroyed before the base's model, which it
    // refers to.
    std::unique_ptr<CourseworkListView> page_;
};

INSTANTIATE_TEST_SUITE_P(Coursework, EveryList,
                         ::testing::Values(testing::ListCase{
                             "Coursework",
                             [] { return std::make_unique<CourseworkListUnderTest>(); }}),
                         testing::listCaseName);

}  // namespace coursework_list_view_test
}  // namespace velto
