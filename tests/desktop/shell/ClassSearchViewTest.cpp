// The class page's Search Sources tab through the real window on a real library whose class
// has 95 passages about entropy and 50 about enthalpy: paging 40 at a time, a new text from the
// next offset, the scope changes that clear the page, the refused materials-only search, the
// scope summary, the omissions, opening a result, and what survives a visit to another class.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "Velto_Desktop/agents/SourceScopeControls.h"
#include "Velto_Desktop/classes/ClassContextView.h"
#include "Velto_Desktop/classes/ClassSearchView.h"
#include "Velto_Desktop/classes/CourseSectionPicker.h"
#include "Velto_Desktop/common/DatePicker.h"
#include "Velto_Desktop/common/DisclosureGroup.h"
#include "Velto_Desktop/common/RowList.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "Velto_Desktop/model/WorkspaceSearch.h"
#include "Velto_Desktop/shell/WorkspaceView.h"
#include "Velto_Desktop/shell/WorkspaceWindow.h"
#include "services/library/MaterialService.h"
#include "services/library/ProposalService.h"
#include "tests/desktop/shell/WorkspaceWindowTesting.h"
#include "tests/support/DesktopTesting.h"
#include "tests/support/FileTesting.h"
#include "tests/support/HeardAnnouncements.h"
#include "tests/support/HistoryTesting.h"
#include "tests/support/ModelFixtures.h"
#include "tests/support/RepositoryTesting.h"

namespace velto {
namespace class_search_view_test {

const Uuid kTermID = fixtures::uuid(1);
const Uuid kClassID = fixtures::uuid(11);
const Uuid kOtherClassID = fixtures::uuid(12);

// Text that the extraction cuts into `passages` passages of 4,096 bytes, each holding
// `sentence` once, far from the cuts.
std::string passages(std::size_t count, const std::string& sentence) {
    std::string block(4'096, ' ');
    block.replace(2'000, sentence.size(), sentence);
    std::string text;
    for (std::size_t n = 0; n < count; ++n) text += block;
    return text;
}

class ClassSearchViewTest : public testing::WorkspaceWindowFixture<>, public ::testing::Test {
  protected:
    void SetUp() override {
        library_.update([](ContextState& state) {
            state.terms.push_back(fixtures::term(kTermID, "Fall 2026"));
            state.classes.push_back(fixtures::enrollment(kClassID, kTermID, "CHEM 131"));
            state.classes.push_back(fixtures::enrollment(kOtherClassID, kTermID, "BIO 110"));
        });
        addMaterial("Week 10", passages(95, "entropy rises."));
        addMaterial("Week 9", passages(50, "enthalpy falls."));
        addMaterial("Syllabus", "Office hours on Fridays.");
        model_ = library_.startModel(host_);
        ASSERT_TRUE(model_->isReady());
        ASSERT_TRUE(showActiveWindow(QSize(1100, 800)));
        openSearchTab();
    }

    void addMaterial(const std::string& title, const std::string& text) {
        const std::filesystem::path file = library_.folder() / (title + ".txt");
        testing::writeFile(file, text);
        MaterialService(library_.repository())
            .importMaterial(file, kClassID, Text(title), "document");
    }

    void openSearchTab() {
        model_->setSelection(WorkspaceRoute::classDetail(kClassID));
        auto& view = *qobject_cast<WorkspaceView*>(window_->centralWidget());
        auto* page = qobject_cast<ClassContextView*>(view.page());
        ASSERT_NE(page, nullptr);
        QTest::mouseClick(page->picker().tab(CourseSection::search), Qt::LeftButton);
        search_ = qobject_cast<ClassSearchView*>(page->tabPage());
        ASSERT_NE(search_, nullptr);
    }

    // Types into the search field as the student does: replacing what is there.
    void type(const QString& text) const {
        search_->searchField()->selectAll();
        QTest::keyClicks(search_->searchField(), text);
    }
    QString paging() const {
        return search_->pagingRow()->isVisibleTo(search_) ? search_->pagingText()->text()
                                                          : QString();
    }
    bool showsAskFirst() const { return search_->shownResultsArea() == search_->askFirstPanel(); }
    void expandScope() const {
        if (!search_->showScope())
            QTest::mouseClick(search_->scopeGroup()->header(), Qt::LeftButton);
    }

    ClassSearchView* search_ = nullptr;
};

TEST_F(ClassSearchViewTest, PagesOfFortyWithPreviousAndNext) {
    EXPECT_TRUE(showsAskFirst());
    EXPECT_EQ(paging(), QString()) << "no paging row before a search";
    EXPECT_FALSE(search_->omissionsGroup()->isVisibleTo(search_));

    type(QStringLiteral("entropy"));
    QTest::mouseClick(search_->searchButton(), Qt::LeftButton);
    EXPECT_EQ(paging(), QStringLiteral("Results 1\u201340 of 95"));
    EXPECT_EQ(search_->resultList()->count(), 40u);
    EXPECT_FALSE(search_->previousButton()->isEnabled());
    EXPECT_TRUE(search_->nextButton()->isEnabled());
    testing::saveScreen(*window_, "class-search-results");

    QTest::mouseClick(search_->nextButton(), Qt::LeftButton);
    EXPECT_EQ(paging(), QStringLiteral("Results 41\u201380 of 95"));
    EXPECT_TRUE(search_->previousButton()->isEnabled());
    QTest::mouseClick(search_->nextButton(), Qt::LeftButton);
    EXPECT_EQ(paging(), QStringLiteral("Results 81\u201395 of 95"));
    EXPECT_EQ(search_->resultList()->count(), 15u);
    EXPECT_FALSE(search_->nextButton()->isEnabled()) << "the last page";

    QTest::mouseClick(search_->previousButton(), Qt::LeftButton);
    EXPECT_EQ(paging(), QStringLiteral("Results 41\u201380 of 95"));
    QTest::mouseClick(search_->previousButton(), Qt::LeftButton);
    EXPECT_EQ(model_->search().offset(), 0);
    EXPECT_EQ(paging(), QStringLiteral("Results 1\u201340 of 95"));
    EXPECT_FALSE(search_->previousButton()->isEnabled());
    EXPECT_EQ(model_->errorMessage(), std::nullopt);
}

TEST_F(ClassSearchViewTest, ANewTextPagesOnFromNextAndSearchStartsAgain) {
    type(QStringLiteral("entropy"));
    QTest::keyClick(search_->searchField(), Qt::Key_Return);
    EXPECT_EQ(paging(), QStringLiteral("Results 1\u201340 of 95"));

    // Editing the text leaves the page as it is, until the next search.
    type(QStringLiteral("enthalpy"));
    EXPECT_EQ(model_->search().text(), "enthalpy");
    EXPECT_EQ(paging(), QStringLiteral("Results 1\u201340 of 95"));
    QTest::mouseClick(search_->nextButton(), Qt::LeftButton);
    EXPECT_EQ(paging(), QStringLiteral("Results 41\u201350 of 50"));

    QTest::keyClick(search_->searchField(), Qt::Key_Return);
    EXPECT_EQ(paging(), QStringLiteral("Results 1\u201340 of 50"));
    QTest::mouseClick(search_->nextButton(), Qt::LeftButton);
    QTest::mouseClick(search_->searchButton(), Qt::LeftButton);
    EXPECT_EQ(paging(), QStringLiteral("Results 1\u201340 of 50"));

    // A text that matches nothing: the no-results view names it, no paging row.
    type(QStringLiteral("<b>phlogiston</b>"));
    QTest::mouseClick(search_->searchButton(), Qt::LeftButton);
    EXPECT_EQ(search_->shownResultsArea(), search_->noResultsPanel());
    EXPECT_EQ(paging(), QString());
    const QList<QLabel*> labels = search_->noResultsPanel()->findChildren<QLabel*>();
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [](QLabel* label) {
        return label->text() == QStringLiteral("No Results for \u201C<b>phlogiston</b>\u201D") &&
               label->textFormat() == Qt::PlainText;
    }));
}

// Each window shown while a page of results comes: none but the workspace's own, which
// keeps the keyboard's window.
class WindowsShown : public QObject {
  public:
    WindowsShown() { qApp->installEventFilter(this); }
    std::vector<std::string> names;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && watched->isWidgetType() &&
            static_cast<QWidget*>(watched)->isWindow())
            names.push_back(watched->metaObject()->className());
        return false;
    }
};

TEST_F(ClassSearchViewTest, APageOfResultsShowsNoWindowOfItsOwn) {
    type(QStringLiteral("entropy"));
    WindowsShown shown;
    QTest::mouseClick(search_->searchButton(), Qt::LeftButton);
    QTest::mouseClick(search_->nextButton(), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(paging(), QStringLiteral("Results 41\u201380 of 95"));
    EXPECT_EQ(shown.names, std::vector<std::string>{});
    EXPECT_TRUE(window_->isActiveWindow());
}

TEST_F(ClassSearchViewTest, EveryScopeChangeClearsThePageAtOnce) {
    expandScope();
    SourceScopeControls* controls = search_->scopeControls();
    auto shiftedBy = [](QDateTimeEdit* picker) {
        return [picker] { picker->setDateTime(picker->dateTime().addSecs(-3'600)); };
    };
    const struct {
        const char* change;
        std::function<void()> before;  // on the model, before the search
        std::function<void()> act;     // through the controls, after it
    } changes[] = {
        {"materials only", [] {}, [&] { controls->materialsOnlySegment()->click(); }},
        {"a material chosen",
         [&] {
             model_->search().setMaterialsOnly(true);
             model_->search().setSelectedMaterialIDs({controls->materials().front().id});
         },
         [&] { controls->rowCheckBox(1)->click(); }},
        {"the start, time limit off", [] {}, shiftedBy(controls->fromPicker())},
        {"the end, time limit off", [] {}, shiftedBy(controls->untilPicker())},
        {"the time limit", [] {}, [&] { controls->timeLimitToggle()->click(); }},
        {"the start, time limit on",
         [&] {
             // A window around the imports, which happened after the model's launch moment.
             model_->search().setEventUntil(
                 Instant{Instant::now().secondsSinceReferenceDate + 3'600});
             model_->search().setTimeLimited(true);
         },
         shiftedBy(controls->fromPicker())},
    };
    const Instant from = model_->search().eventFrom();
    const Instant until = model_->search().eventUntil();
    for (const auto& each : changes) {
        SCOPED_TRACE(each.change);
        model_->search().setEventFrom(from);
        model_->search().setEventUntil(until);
        model_->search().setMaterialsOnly(false);
        model_->search().setTimeLimited(false);
        model_->search().setSelectedMaterialIDs({});
        each.before();
        model_->search().setText("e");
        QTest::mouseClick(search_->searchButton(), Qt::LeftButton);
        ASSERT_TRUE(model_->search().hasRun());
        ASSERT_FALSE(model_->search().results().empty());

        each.act();
        EXPECT_FALSE(model_->search().hasRun());
        EXPECT_TRUE(model_->search().results().empty());
        EXPECT_EQ(model_->search().total(), 0);
        EXPECT_TRUE(showsAskFirst());
        EXPECT_EQ(paging(), QString());
        EXPECT_EQ(model_->search().text(), "e") << "the text stays";
    }
}

// A page of results cleared, however it goes (another page chosen, the scope changed), is not
// heard on its way out: no count of an empty page, and no "No Results" for a search that did
// not run.
TEST_F(ClassSearchViewTest, AClearedPageIsNotHeardAsASearchsOutcome) {
    const struct {
        const char* clearedBy;
        std::function<void()> clear;
    } ways[] = {
        {"another class",
         [&] { model_->setSelection(WorkspaceRoute::classDetail(kOtherClassID)); }},
        {"the home page", [&] { model_->setSelection(WorkspaceRoute::welcome()); }},
        {"the time limit",
         [&] {
             expandScope();
             search_->scopeControls()->timeLimitToggle()->click();
         }},
    };
    for (const auto& each : ways) {
        SCOPED_TRACE(each.clearedBy);
        openSearchTab();
        type(QStringLiteral("entropy"));
        QTest::mouseClick(search_->searchButton(), Qt::LeftButton);
        ASSERT_FALSE(model_->search().results().empty());
        testing::HeardAnnouncements heard;
        each.clear();
        QApplication::processEvents();
        EXPECT_EQ(heard.messages(), std::vector<std::string>{});
    }
}

// The time window's ends are searched with as they show: while From shows a date it refused,
// no search runs (however it is asked for) and the page of the date it last took goes; its
// sentence is shown, and heard for the search refused, the scope opening to show it. A date
// it takes then searches from that date.
TEST_F(ClassSearchViewTest, ARefusedDateInTheWindowRunsNoSearchAndSaysWhy) {
    DatePicker* from = search_->scopeControls()->fromPicker();
    const auto refusal = [from] {
        auto* label = from->parentWidget()->findChild<DateRefusalLabel*>();
        return label && label->isVisible() ? label->text() : QString();
    };
    const auto returnIn = [](QWidget* control) {
        return [control] {
            control->setFocus(Qt::OtherFocusReason);
            QTest::keyClick(control, Qt::Key_Return);
        };
    };
    const struct {
        const char* searchedBy;
        bool scopeClosed;
        std::function<void()> search;
    } ways[] = {
        {"Return in the date field", false, returnIn(from)},
        {"Return in the search field", false, returnIn(search_->searchField())},
        {"the Search button", false, [&] { search_->searchButton()->click(); }},
        {"the Search button, the scope closed", true, [&] { search_->searchButton()->click(); }},
    };
    // On a whole minute, as the field shows it.
    const QDateTime shownStart = QDateTime::fromString(
        from->dateTime().toString(from->displayFormat()), from->displayFormat());
    const Instant windowStart = Instant::fromUnixSeconds(double(shownStart.toSecsSinceEpoch()));
    const QString takenText = from->dateTime().addDays(-1).toString(from->displayFormat());
    const Instant taken = Instant::fromUnixSeconds(
        double(QDateTime::fromString(takenText, from->displayFormat()).toSecsSinceEpoch()));
    for (const auto& each : ways) {
        SCOPED_TRACE(each.searchedBy);
        // A window around the imports, which happened after the model's launch moment.
        model_->search().setEventFrom(windowStart);
        model_->search().setEventUntil(Instant{Instant::now().secondsSinceReferenceDate + 3'600});
        model_->search().setTimeLimited(true);
        expandScope();
        type(QStringLiteral("e"));
        QTest::mouseClick(search_->searchButton(), Qt::LeftButton);
        ASSERT_FALSE(model_->search().results().empty());

        from->setFocus(Qt::TabFocusReason);
        QTest::keyClicks(from, "2031-13-45 09:30");
        if (each.searchedBy != std::string_view("Return in the date field")) {
            search_->searchField()->setFocus(Qt::TabFocusReason);
            ASSERT_FALSE(refusal().isEmpty()) << "refused as the keyboard left";
        }
        if (each.scopeClosed) search_->scopeGroup()->setExpanded(false);
        testing::HeardAnnouncements heard;
        each.search();
        QApplication::processEvents();
        EXPECT_FALSE(model_->search().hasRun());
        EXPECT_TRUE(model_->search().results().empty()) << "no page of the date last taken";
        EXPECT_EQ(model_->search().eventFrom(), windowStart) << "the date last taken stays";
        EXPECT_EQ(from->textEditor()->text(), QStringLiteral("2031-13-45 09:30"));
        EXPECT_TRUE(search_->showScope());
        EXPECT_TRUE(
            refusal().startsWith(QStringLiteral("\u201C2031-13-45 09:30\u201D is not a date")))
            << refusal().toStdString();
        EXPECT_EQ(heard.messages(), std::vector<std::string>{refusal().toStdString()});

        from->setFocus(Qt::TabFocusReason);
        QTest::keyClicks(from, takenText);
        each.search();
        QApplication::processEvents();
        EXPECT_EQ(refusal(), QString());
        EXPECT_EQ(model_->search().eventFrom(), taken);
        EXPECT_TRUE(model_->search().hasRun());
        EXPECT_FALSE(model_->search().results().empty());
    }
}

TEST_F(ClassSearchViewTest, MaterialsOnlyWithNoneChosenIsRefusedAndLeavesThePage) {
    expandScope();
    search_->scopeControls()->materialsOnlySegment()->click();
    type(QStringLiteral("entropy"));
    QTest::mouseClick(search_->searchButton(), Qt::LeftButton);
    EXPECT_EQ(model_->errorMessage(), "Choose at least one material, or select all class context.");
    EXPECT_FALSE(model_->search().hasRun());
    EXPECT_TRUE(showsAskFirst());
    model_->setErrorMessage(std::nullopt);
}

TEST_F(ClassSearchViewTest, ScopeSummaryAndTheMaterialsOfferedByTitle) {
    EXPECT_EQ(search_->scopeGroup()->title(),
              QStringLiteral("Scope: CHEM 131 \u00B7 all source types \u00B7 all times"));
    expandScope();
    SourceScopeControls* controls = search_->scopeControls();
    controls->materialsOnlySegment()->click();
    QApplication::processEvents();
    std::vector<std::string> offered;
    for (const SourceMaterial& material : controls->materials()) offered.push_back(material.title);
    EXPECT_EQ(offered, (std::vector<std::string>{"Syllabus", "Week 9", "Week 10"}));
    ASSERT_EQ(controls->builtRowCount(), 3);
    for (int row = 0; row < 3; ++row) controls->rowCheckBox(row)->click();
    controls->timeLimitToggle()->click();
    EXPECT_EQ(search_->scopeGroup()->title(),
              QStringLiteral("Scope: CHEM 131 \u00B7 3 selected material(s) \u00B7 time limited"));
    testing::saveScreen(*window_, "class-search-scope");
}

TEST_F(ClassSearchViewTest, OmissionsAreCountedAndListedAndAResultOpensItsPassage) {
    // A material whose extracted text went missing from the library folder is left out.
    addMaterial("Lost handout", "entropy, once");
    const SourceMaterial lost = library_.repository().state().materials.back();
    for (const MaterialRevision& revision : library_.repository().state().materialRevisions)
        if (revision.id == lost.currentRevisionID)
            std::filesystem::remove(testing::blobPath(library_.root(), *revision.text));
    testing::refreshAndWait(*model_);
    type(QStringLiteral("entropy"));
    QTest::mouseClick(search_->searchButton(), Qt::LeftButton);
    ASSERT_EQ(model_->search().omissions().size(), 1u);
    DisclosureGroup* omissions = search_->omissionsGroup();
    EXPECT_TRUE(omissions->isVisibleTo(search_));
    EXPECT_FALSE(omissions->isExpanded());
    EXPECT_EQ(omissions->title(), QStringLiteral("1 source omission(s)"));
    QTest::mouseClick(omissions->header(), Qt::LeftButton);
    const QList<QLabel*> lines = omissions->content()->findChildren<QLabel*>();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines.front()->text().toStdString(), model_->search().omissions().front());
    testing::saveScreen(*window_, "class-search-omissions");

    const SourceCitation second = model_->search().results()[1].citation;
    QTest::mouseClick(search_->resultRows()[1], Qt::LeftButton, {}, QPoint(4, 4));
    EXPECT_EQ(model_->presentedCitation(), second);
    model_->setPresentedCitation(std::nullopt);
}

// Each search's count is heard once, as it comes, even when it reads like the last one's, also
// after a search that found nothing or a page cleared by a new scope; a result is heard by its
// material's title with the passage that matched. The tab shown again, by another tab and back,
// says nothing it said before.
TEST_F(ClassSearchViewTest, EachSearchsCountIsHeardOnceEvenWhenItReadsLikeTheLast) {
    addMaterial("Civil service", "The Pendleton Act reformed the civil service.");
    addMaterial("Schools", "The Freedmen Bureau opened schools across the South.");
    addMaterial("Land", "The Homestead Act granted land to settlers.");
    testing::refreshAndWait(*model_);
    testing::HeardAnnouncements heard;
    const std::string oneResult = "Results 1\u20131 of 1";
    struct Case {
        QString text;
        QString title;          // of the one result; none when nothing is found
        bool newScope = false;  // the page is cleared by a scope changed before the search
    };
    const Case cases[] = {
        {"Pendleton", "Civil service"},
        {"Freedmen", "Schools"},
        {"Homestead", "Land"},
        {"Homestead", "Land"},  // the same search again: the student is owed its answer
        {"Homestead", "Land", true},
        {"Carpetbaggers", ""},
        {"Pendleton", "Civil service"},  // after none: the count comes back, as news
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.text.toStdString());
        if (each.newScope) {
            model_->search().setMaterialsOnly(true);
            model_->search().setMaterialsOnly(false);
            ASSERT_EQ(paging(), QString());
        }
        heard.clear();
        type(each.text);
        QTest::mouseClick(search_->searchButton(), Qt::LeftButton);
        QApplication::processEvents();
        if (each.title.isEmpty()) {
            EXPECT_EQ(heard.messages(),
                      std::vector<std::string>{"No Results for \u201C" + each.text.toStdString() +
                                               "\u201D"});
            continue;
        }
        EXPECT_EQ(heard.messages(), std::vector<std::string>{oneResult});
        ASSERT_EQ(search_->resultRows().size(), 1u);
        QAccessibleInterface* row = QAccessible::queryAccessibleInterface(search_->resultRows()[0]);
        EXPECT_EQ(row->text(QAccessible::Name), each.title);
        EXPECT_TRUE(row->text(QAccessible::Description).contains(each.text))
            << row->text(QAccessible::Description).toStdString();
    }

    // Another tab and back, as the arrow keys pass along the tab row: the same page, unheard.
    heard.clear();
    auto& view = *qobject_cast<WorkspaceView*>(window_->centralWidget());
    auto* page = qobject_cast<ClassContextView*>(view.page());
    page->picker().select(CourseSection::coursework);
    page->picker().select(CourseSection::search);
    QApplication::processEvents();
    search_ = qobject_cast<ClassSearchView*>(page->tabPage());
    ASSERT_NE(search_, nullptr);
    EXPECT_EQ(paging().toStdString(), oneResult);
    EXPECT_EQ(heard.messages(), std::vector<std::string>{});
}

// An excerpt longer than six lines shows six whole lines, the last ending in "…": never a line
// cut through its letters.
TEST_F(ClassSearchViewTest, ALongExcerptShowsSixWholeLinesEndingInAnEllipsis) {
    std::string prose;
    for (int n = 0; n < 40; ++n)
        prose += "Phase changes absorb or release latent heat at constant temperature. ";
    addMaterial("Phase changes", prose + "Sublimation skips the liquid. " + prose);
    testing::refreshAndWait(*model_);
    type(QStringLiteral("sublimation"));
    QTest::mouseClick(search_->searchButton(), Qt::LeftButton);
    ASSERT_EQ(search_->resultRows().size(), 1u);
    auto* excerpt = search_->resultRows()[0]->findChild<QLabel*>(QStringLiteral("excerpt"));
    ASSERT_NE(excerpt, nullptr);
    const QString whole = QString::fromStdString(model_->search().results()[0].excerpt.str());
    ASSERT_TRUE(testing::pumpUntil([&] { return excerpt->text().endsWith(QStringLiteral("…")); }))
        << excerpt->text().toStdString();
    EXPECT_TRUE(whole.startsWith(excerpt->text().chopped(1).trimmed()));
    EXPECT_EQ(excerpt->height(), excerpt->heightForWidth(excerpt->width())) << "whole lines";
    const int lineSpacing = excerpt->fontMetrics().lineSpacing();
    EXPECT_GE(excerpt->height(), 6 * lineSpacing) << "six lines";
    EXPECT_LT(excerpt->height(), 7 * lineSpacing) << "no more";
    testing::saveScreen(*window_, "class-search-long-excerpt");
}

// A passage of a history entry an agent wrote shows its title, excerpt and the agent's name
// with their invisible characters as marks, as the History tab shows them.
TEST_F(ClassSearchViewTest, AnAgentsEntryShowsItsInvisibleCharactersAsMarks) {
    ProposalService proposals(library_.repository());
    const AgentProposal proposal = proposals.propose(ProposalRequest{
        .classID = kClassID,
        .agentIdentity = "Claude\u200B",
        .title = "Invoice \u202Egnp.exe\u202C end",
        .body = "Sublimation \u2066skips\u2069 the liquid.",
        .kind = ProposalKind::note,
        .idempotencyKey = "sublimation",
    });
    proposals.accept(proposal.id);
    testing::refreshAndWait(*model_);
    type(QStringLiteral("sublimation"));
    QTest::mouseClick(search_->searchButton(), Qt::LeftButton);
    ASSERT_EQ(search_->resultRows().size(), 1u);
    QWidget* row = search_->resultRows()[0];
    QStringList shown;
    for (const QLabel* label : row->findChildren<QLabel*>()) shown << label->text();
    const QString title = QStringLiteral("Invoice ⟨U+202E⟩gnp.exe⟨U+202C⟩ end");
    EXPECT_EQ(row->accessibleName(), title);
    EXPECT_TRUE(shown.contains(title)) << shown.join(" | ").toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("Sublimation ⟨U+2066⟩skips⟨U+2069⟩ the liquid.")));
    EXPECT_TRUE(shown.contains(QStringLiteral("Agent artifact: Claude⟨U+200B⟩")));
}

// The whole row is the button: a click on the excerpt, or on the free space beside its text,
// opens the passage as a click on the title does; selecting excerpt text with the mouse opens
// nothing, and the row opens from the keyboard too.
TEST_F(ClassSearchViewTest, ARowOpensFromItsExcerptAndFromTheKeyboard) {
    type(QStringLiteral("entropy"));
    QTest::mouseClick(search_->searchButton(), Qt::LeftButton);
    ASSERT_GE(search_->resultRows().size(), 2u);
    QWidget* row = search_->resultRows()[1];
    auto* excerpt = row->findChild<QLabel*>(QStringLiteral("excerpt"));
    ASSERT_NE(excerpt, nullptr);
    const SourceCitation second = model_->search().results()[1].citation;

    for (const QPoint& point :
         {QPoint(6, 6), QPoint(excerpt->width() / 2, excerpt->height() - 3)}) {
        QTest::mouseClick(excerpt, Qt::LeftButton, {}, point);
        EXPECT_TRUE(testing::pumpUntil([&] { return model_->presentedCitation() == second; }))
            << "clicked at " << point.x() << "," << point.y();
        // The student closes the reader before the next click.
        model_->setPresentedCitation(std::nullopt);
        ASSERT_TRUE(testing::pumpUntil([] { return !QApplication::activeModalWidget(); }));
        // Far enough apart not to make a double click, which selects a word.
        QTest::qWait(QApplication::doubleClickInterval() + 100);
    }

    // A press that ends with text selected (a drag across it, for copying) opens nothing.
    QTest::mousePress(excerpt, Qt::LeftButton, {}, QPoint(6, 6));
    excerpt->setSelection(0, 4);
    QTest::mouseRelease(excerpt, Qt::LeftButton, {}, QPoint(40, 6));
    QApplication::processEvents();
    EXPECT_EQ(model_->presentedCitation(), std::nullopt);

    row->setFocus();
    QTest::keyClick(row, Qt::Key_Space);
    EXPECT_TRUE(testing::pumpUntil([&] { return model_->presentedCitation() == second; }));
    model_->setPresentedCitation(std::nullopt);
}

// Return and keypad Enter do what the control with the keyboard says: in the search field (or a
// check box of the scope) they search from the first page; on "Next" and "Previous" they turn the
// page; on a result, or its excerpt, they open it, and the page stays as it was, unheard. A
// Return over the whole tab searched again from every one of them, the page back to the first.
TEST_F(ClassSearchViewTest, ReturnDoesWhatTheFocusedControlSays) {
    const auto press = [](QWidget* control, Qt::Key key) {
        control->setFocus(Qt::TabFocusReason);
        EXPECT_EQ(QApplication::focusWidget(), control);
        QTest::keyClick(control, key, key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        QApplication::processEvents();
    };
    // The window is in front again once the reader closes, as a window manager puts it.
    const auto closeReader = [this] {
        model_->setPresentedCitation(std::nullopt);
        ASSERT_TRUE(testing::pumpUntil([] { return !QApplication::activeModalWidget(); }));
        window_->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    };
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        SCOPED_TRACE(key == Qt::Key_Enter ? "Enter" : "Return");
        type(QStringLiteral("entropy"));
        press(search_->searchField(), key);
        EXPECT_EQ(paging().toStdString(), "Results 1\u201340 of 95");

        press(search_->nextButton(), key);
        EXPECT_EQ(paging().toStdString(), "Results 41\u201380 of 95");

        for (const bool onExcerpt : {false, true}) {
            SCOPED_TRACE(onExcerpt ? "on its excerpt" : "on the result");
            const std::size_t index = onExcerpt ? 2 : 1;
            ASSERT_GT(search_->resultRows().size(), index);
            QWidget* row = search_->resultRows()[index];
            const SourceCitation shown = model_->search().results()[index].citation;
            testing::HeardAnnouncements heard;
            press(onExcerpt ? row->findChild<QLabel*>(QStringLiteral("excerpt")) : row, key);
            EXPECT_TRUE(testing::pumpUntil([&] { return model_->presentedCitation() == shown; }));
            EXPECT_EQ(model_->search().offset(), 40) << "the page stays";
            EXPECT_EQ(heard.messages(), std::vector<std::string>{}) << "no search heard again";
            closeReader();
        }

        press(search_->previousButton(), key);
        EXPECT_EQ(paging().toStdString(), "Results 1\u201340 of 95");
        press(search_->nextButton(), key);
        expandScope();
        press(search_->scopeControls()->timeLimitToggle(), key);
        EXPECT_EQ(paging().toStdString(), "Results 1\u201340 of 95") << "a new search";
        EXPECT_FALSE(model_->search().timeLimited()) << "a check box is set by Space alone";
        search_->scopeGroup()->setExpanded(false);
    }
}

TEST_F(ClassSearchViewTest, AnotherClassResetsTheScopeAndPageButKeepsTheText) {
    expandScope();
    model_->search().setTimeLimited(true);
    type(QStringLiteral("enthalpy"));
    QTest::mouseClick(search_->searchButton(), Qt::LeftButton);
    ASSERT_TRUE(model_->search().hasRun());

    model_->setSelection(WorkspaceRoute::classDetail(kOtherClassID));
    openSearchTab();
    EXPECT_EQ(search_->searchField()->text(), QStringLiteral("enthalpy"));
    EXPECT_FALSE(search_->showScope());
    EXPECT_FALSE(model_->search().timeLimited());
    EXPECT_FALSE(model_->search().materialsOnly());
    EXPECT_TRUE(showsAskFirst());
    EXPECT_EQ(search_->scopeGroup()->title(),
              QStringLiteral("Scope: CHEM 131 \u00B7 all source types \u00B7 all times"));
}

}  // namespace class_search_view_test
}  // namespace velto
