// The home page on a real library: the first steps of an empty or archived library, the tiles,
// the header's buttons and what a recent material opens.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <cstdio>

#include "Velto_Desktop/model/DateLabels.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "Velto_Desktop/shell/WelcomeView.h"
#include "Velto_Desktop/shell/WorkspaceWindow.h"
#include "core/ContextRepository.h"
#include "services/retrieval/CitationLink.h"
#include "tests/desktop/shell/WorkspaceWindowTesting.h"
#include "tests/support/DesktopTesting.h"
#include "tests/support/ModelFixtures.h"
#include "tests/support/RepositoryTesting.h"

namespace velto {
namespace welcome_view_test {

const Uuid kTermID = fixtures::uuid(1);
const Uuid kClassID = fixtures::uuid(11);
const Uuid kSecondClassID = fixtures::uuid(12);

QStringList labelTexts(const QWidget& widget) {
    QStringList texts;
    for (const QLabel* label : widget.findChildren<QLabel*>())
        if (label->isVisibleTo(&widget)) texts << label->text();
    return texts;
}

class WelcomeViewTest : public testing::WorkspaceWindowFixture<>, public ::testing::Test {
  protected:
    void TearDown() override {
        window_.reset();
        model_.reset();
    }

    void open(const std::function<void(ContextState&)>& change) {
        library_.update(change);
        model_ = library_.startModel(host_);
        ASSERT_TRUE(showWindow(QSize(1260, 820)));
    }

    WelcomeView& page() const {
        auto* found = window_->findChild<WelcomeView*>();
        if (!found) throw std::runtime_error("the home page is not shown");
        return *found;
    }
    template <typename Widget = QWidget>
    Widget* named(const char* name) const {
        return page().findChild<Widget*>(QString::fromLatin1(name));
    }
    std::vector<HomeClassTile*> tiles() const {
        std::vector<HomeClassTile*> result;
        for (HomeClassTile* tile : page().findChildren<HomeClassTile*>()) result.push_back(tile);
        return result;
    }
    HomeClassTile* tile(const Uuid& classID) const {
        for (HomeClassTile* each : tiles())
            if (each->enrollment().id == classID) return each;
        return nullptr;
    }
    QAbstractButton* recentRow(const Uuid& materialID) const {
        return named<QAbstractButton>(("recent:" + materialID.string()).c_str());
    }
};

TEST_F(WelcomeViewTest, EmptyLibraryOffersOnlyTheFirstClass) {
    open([](ContextState&) {});

    EXPECT_EQ(named("homeSummary"), nullptr);
    EXPECT_EQ(named("newClass"), nullptr) << "the header has no button of its own";
    QWidget* card = named("emptyLibrary");
    ASSERT_NE(card, nullptr);
    EXPECT_TRUE(labelTexts(*card).contains("Add your first class"));
    const QList<QPushButton*> buttons = card->findChildren<QPushButton*>();
    ASSERT_EQ(buttons.size(), 1);
    EXPECT_EQ(buttons[0]->text(), "New Class…");
    EXPECT_EQ(named("recentMaterials"), nullptr);

    QTest::mouseClick(buttons[0], Qt::LeftButton);
    EXPECT_EQ(model_->presentedEditor(), WorkspaceEditor(WorkspaceEditor::NewClass{}));
}

TEST_F(WelcomeViewTest, AllArchivedShowsTheSecondCardAndItsButtonRevealsTheGrid) {
    const fixtures::MaterialWithRevision syllabus =
        testing::storeTitledMaterial(library_.repository(), kClassID, 1, "Syllabus");
    open([&](ContextState& state) {
        for (Uuid id : {kClassID, kSecondClassID}) {
            ClassEnrollment enrollment = fixtures::enrollment(id, std::nullopt, "BIO 110");
            enrollment.archived = true;
            state.classes.push_back(enrollment);
        }
        state.materials.push_back(syllabus.material);
        state.materialRevisions.push_back(syllabus.revision);
    });

    QWidget* card = named("emptyLibrary");
    ASSERT_NE(card, nullptr);
    EXPECT_TRUE(labelTexts(*card).contains("Your classes are archived"));
    EXPECT_TRUE(labelTexts(*card).contains(
        "Show archived classes to revisit their materials and lectures."));
    EXPECT_EQ(card->findChildren<QPushButton*>().size(), 2);
    EXPECT_TRUE(tiles().empty());
    EXPECT_EQ(named("recentMaterials"), nullptr) << "materials of hidden classes are not listed";

    QTest::mouseClick(named<QPushButton>("showArchivedClasses"), Qt::LeftButton);

    EXPECT_TRUE(model_->showArchived());
    EXPECT_EQ(named("emptyLibrary"), nullptr);
    ASSERT_EQ(tiles().size(), 2u);
    for (HomeClassTile* each : tiles()) EXPECT_EQ(each->detailText(), "Archived");
    ASSERT_NE(named<QLabel>("homeSummary"), nullptr);
    EXPECT_EQ(named<QLabel>("homeSummary")->text(), "2 classes · 1 material");
    EXPECT_NE(named("recentMaterials"), nullptr);
}

TEST_F(WelcomeViewTest, TilesShowTheCodeOrTheBookAndOpenTheirClass) {
    std::vector<fixtures::MaterialWithRevision> materials;
    for (std::uint64_t n : {1, 2})
        materials.push_back(
            testing::storeTitledMaterial(library_.repository(), fixtures::uuid(13), n, "Lab"));
    open([&](ContextState& state) {
        state.terms.push_back(fixtures::term(kTermID, "Fall 2026"));
        ClassEnrollment blank = fixtures::enrollment(kClassID, kTermID, "  ");
        blank.title = "Reading group";
        ClassEnrollment sameAsTitle =
            fixtures::enrollment(kSecondClassID, kTermID, "LINEAR ALGEBRA");
        sameAsTitle.title = "Linear Algebra";
        ClassEnrollment coded = fixtures::enrollment(fixtures::uuid(13), kTermID, "BIO 110");
        coded.title = "Cell Biology";
        state.classes = {blank, sameAsTitle, coded};
        for (const fixtures::MaterialWithRevision& each : materials) {
            state.materials.push_back(each.material);
            state.materialRevisions.push_back(each.revision);
        }
    });

    const struct {
        Uuid classID;
        bool code;
        const char* tooltip;
        const char* detail;
    } cases[] = {
        {kClassID, false, "Open Reading group", "0 materials"},
        {kSecondClassID, false, "Open Linear Algebra", "0 materials"},
        {fixtures::uuid(13), true, "Open BIO 110 · Cell Biology", "2 materials"},
    };
    for (const auto& each : cases) {
        HomeClassTile* shown = tile(each.classID);
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->showsCourseCode(), each.code) << each.tooltip;
        EXPECT_EQ(shown->toolTip(), QString::fromUtf8(each.tooltip));
        EXPECT_EQ(shown->detailText(), QString::fromUtf8(each.detail));
    }
    EXPECT_EQ(named<QLabel>("homeSummary")->text(), "3 classes · 2 materials");
    EXPECT_EQ(page().columnCount(), 4);
    EXPECT_NEAR(tile(kClassID)->width(), tile(kSecondClassID)->width(), 1)
        << "three classes on a four-column page get three equal columns";
    EXPECT_GT(tile(kClassID)->width(), 194 + 50);

    QTest::mouseClick(tile(fixtures::uuid(13)), Qt::LeftButton);
    EXPECT_EQ(model_->selection(), WorkspaceRoute::classDetail(fixtures::uuid(13)));
}

TEST_F(WelcomeViewTest, HeaderAndLinkButtonsSetTheNavigation) {
    open([](ContextState& state) {
        state.classes.push_back(fixtures::enrollment(kClassID, std::nullopt, "BIO 110"));
    });
    QTest::mouseClick(named<QPushButton>("newClass"), Qt::LeftButton);
    EXPECT_EQ(model_->presentedEditor(), WorkspaceEditor(WorkspaceEditor::NewClass{}));
    model_->setPresentedEditor(std::nullopt);
    QTest::mouseClick(named<QPushButton>("agentConnections"), Qt::LeftButton);
    EXPECT_EQ(model_->selection(), WorkspaceRoute::connections());
}

TEST_F(WelcomeViewTest, TileMenuStartsWithOpenClass) {
    open([](ContextState& state) {
        state.classes.push_back(fixtures::enrollment(kClassID, std::nullopt, "BIO 110"));
    });
    std::unique_ptr<QMenu> menu(tile(kClassID)->contextMenu());
    ASSERT_FALSE(menu->actions().isEmpty());
    EXPECT_EQ(menu->actions().first()->text(), "Open Class");
    menu->actions().first()->trigger();
    EXPECT_EQ(model_->selection(), WorkspaceRoute::classDetail(kClassID));
}

// The tile's own menu archives and unarchives its class: the page rebuilds while the menu is
// still delivering the choice, so neither the old tile nor its menu may go before it returns.
TEST_F(WelcomeViewTest, ATileMenuArchivesAndUnarchivesItsClassAgainAndAgain) {
    open([](ContextState& state) {
        state.classes.push_back(fixtures::enrollment(kClassID, std::nullopt, "BIO 110"));
    });
    model_->setShowArchived(true);  // the archived class keeps its tile
    for (int round = 0; round < 10; ++round) {
        const bool archive = round % 2 == 0;
        HomeClassTile* shown = tile(kClassID);
        ASSERT_NE(shown, nullptr) << "round " << round;
        const QPoint inside = shown->rect().center();
        QContextMenuEvent request(QContextMenuEvent::Mouse, inside, shown->mapToGlobal(inside));
        QApplication::sendEvent(shown, &request);
        QMenu* menu = shown->findChild<QMenu*>();
        ASSERT_NE(menu, nullptr);
        ASSERT_TRUE(testing::pumpUntil([&] { return menu->isVisible(); }));
        QAction* choice = nullptr;
        for (QAction* action : menu->actions())
            if (action->text() == (archive ? "Archive Class" : "Unarchive Class")) choice = action;
        ASSERT_NE(choice, nullptr) << "round " << round;
        // Runs after the archive: only when the choice's menu (which owns the action) is
        // still there once the page has rebuilt. Checked here as well as by the allocator,
        // since the memory Qt's own code touches after a deletion goes unseen by sanitizers.
        bool menuOutlivedTheChoice = false;
        QObject::connect(choice, &QAction::triggered, menu,
                         [&menuOutlivedTheChoice] { menuOutlivedTheChoice = true; });
        const QPoint target = menu->actionGeometry(choice).center();
        QTest::mouseMove(menu, target);
        QTest::mouseClick(menu, Qt::LeftButton, {}, target);
        EXPECT_TRUE(menuOutlivedTheChoice) << "round " << round;
        QApplication::processEvents();
        library_.repository().refresh();
        ASSERT_EQ(library_.repository().state().classes.size(), 1u);
        EXPECT_EQ(library_.repository().state().classes[0].archived, archive) << "round " << round;
        ASSERT_NE(tile(kClassID), nullptr);
        EXPECT_EQ(tile(kClassID)->detailText() == "Archived", archive) << "round " << round;
    }
}

TEST_F(WelcomeViewTest, RecentMaterialOpensItsCurrentRevisionOrElseItsClass) {
    fixtures::MaterialWithRevision scan =
        testing::storeTitledMaterial(library_.repository(), kClassID, 1, "Scan");
    scan.revision.text.reset();
    fixtures::MaterialWithRevision unrevised =
        testing::storeTitledMaterial(library_.repository(), kClassID, 2, "Draft");
    unrevised.material.currentRevisionID.reset();
    open([&](ContextState& state) {
        state.classes.push_back(fixtures::enrollment(kClassID, std::nullopt, "BIO 110"));
        state.materials = {scan.material, unrevised.material};
        state.materialRevisions = {scan.revision};
    });

    QAbstractButton* scanRow = recentRow(scan.material.id);
    ASSERT_NE(scanRow, nullptr);
    EXPECT_EQ(scanRow->toolTip(), "Open Scan in BIO 110");
    QTest::mouseClick(scanRow, Qt::LeftButton);
    ASSERT_TRUE(model_->presentedCitation());
    const SourceCitation first = *model_->presentedCitation();
    EXPECT_EQ(first.payloadSHA256, scan.revision.original.sha256);
    EXPECT_EQ(first.revisionID, scan.revision.id);
    EXPECT_EQ(first.label, "Scan · revision 1");
    model_->setPresentedCitation(std::nullopt);
    QTest::mouseClick(recentRow(scan.material.id), Qt::LeftButton);
    ASSERT_TRUE(model_->presentedCitation());
    EXPECT_EQ(model_->presentedCitation()->id, first.id) << "the same citation each time";
    model_->setPresentedCitation(std::nullopt);

    QTest::mouseClick(recentRow(unrevised.material.id), Qt::LeftButton);
    EXPECT_FALSE(model_->presentedCitation());
    EXPECT_EQ(model_->selection(), WorkspaceRoute::classDetail(kClassID));
}

// A recent material's day is written as every page writes an abbreviated date, in the same
// locale ("Dec 15, 2026" where the scope controls show "Dec 15, 2026, 6:19 PM"), not in another
// library's idea of the locale's long date.
TEST_F(WelcomeViewTest, ARecentMaterialsDayIsTheAbbreviatedDateOfTheOtherPages) {
    fixtures::MaterialWithRevision notes =
        testing::storeTitledMaterial(library_.repository(), kClassID, 1, "Notes");
    const Instant created = Instant{819'051'540.0};  // 2026-12-15 18:19 UTC
    notes.material.createdAt = created;
    open([&](ContextState& state) {
        state.classes.push_back(fixtures::enrollment(kClassID, std::nullopt, "BIO 110"));
        state.materials = {notes.material};
        state.materialRevisions = {notes.revision};
    });
    QAbstractButton* row = recentRow(notes.material.id);
    ASSERT_NE(row, nullptr);
    const QString day = dateLabel(created, DateLabelStyle::abbreviated, TimeLabelStyle::omitted);
    EXPECT_TRUE(labelTexts(*row).contains(day))
        << labelTexts(*row).join(" | ").toStdString() << " has no " << day.toStdString();
    EXPECT_TRUE(
        dateLabel(created, DateLabelStyle::abbreviated, TimeLabelStyle::shortened).startsWith(day))
        << "the scope controls' date begins with the same day";
}

TEST_F(WelcomeViewTest, RefreshThatChangesNothingKeepsTheTiles) {
    open([](ContextState& state) {
        state.classes.push_back(fixtures::enrollment(kClassID, std::nullopt, "BIO 110"));
    });
    HomeClassTile* before = tile(kClassID);
    testing::refreshAndWait(*model_);
    QApplication::processEvents();
    EXPECT_EQ(tile(kClassID), before);

    library_.update([](ContextState& state) {
        state.classes.push_back(fixtures::enrollment(kSecondClassID, std::nullopt, "CS 161"));
    });
    testing::refreshAndWait(*model_);
    EXPECT_NE(tile(kSecondClassID), nullptr) << "a second writer's class appears on refresh";
}

// A material of `classID` added at `seconds`, its payloads stored, and the revision it names.
std::function<void(ContextState&)> materialAdding(ContextRepository& repository,
                                                  const Uuid& classID, std::uint64_t n,
                                                  double seconds) {
    fixtures::MaterialWithRevision added =
        testing::storeTitledMaterial(repository, classID, n, "Notes " + std::to_string(n));
    added.material.createdAt = Instant{seconds};
    return [added](ContextState& state) {
        state.materials.push_back(added.material);
        state.materialRevisions.push_back(added.revision);
    };
}

// The counts and the newest materials come from the index the model keeps per revision: a
// change another writer made shows on the next refresh, and a class archived there takes its
// materials off the page.
TEST_F(WelcomeViewTest, CountsAndRecentMaterialsFollowEveryNewRevision) {
    std::vector<std::function<void(ContextState&)>> six;
    for (std::uint64_t n = 1; n <= 6; ++n)
        six.push_back(materialAdding(library_.repository(), kClassID, n, double(n)));
    open([&](ContextState& state) {
        state.classes.push_back(fixtures::enrollment(kClassID, std::nullopt, "BIO 110"));
        state.classes.push_back(fixtures::enrollment(kSecondClassID, std::nullopt, "CS 161"));
        for (const auto& add : six) add(state);
    });
    EXPECT_EQ(named<QLabel>("homeSummary")->text(), "2 classes · 6 materials");
    EXPECT_EQ(tile(kClassID)->detailText(), "6 materials");
    EXPECT_EQ(tile(kSecondClassID)->detailText(), "0 materials");
    EXPECT_EQ(recentRow(fixtures::uuid(101)), nullptr) << "the oldest of six is not listed";
    EXPECT_NE(recentRow(fixtures::uuid(102)), nullptr);

    library_.update(materialAdding(library_.repository(), kSecondClassID, 7, 50));
    testing::refreshAndWait(*model_);
    EXPECT_EQ(named<QLabel>("homeSummary")->text(), "2 classes · 7 materials");
    EXPECT_EQ(tile(kSecondClassID)->detailText(), "1 material");
    EXPECT_NE(recentRow(fixtures::uuid(107)), nullptr) << "the newest, of the other class";
    EXPECT_EQ(recentRow(fixtures::uuid(102)), nullptr) << "pushed out of the five";
    testing::saveScreen(*window_, "home-recent-materials-after-refresh");

    library_.update([](ContextState& state) {
        for (ClassEnrollment& enrollment : state.classes)
            if (enrollment.id == kSecondClassID) enrollment.archived = true;
    });
    testing::refreshAndWait(*model_);
    EXPECT_EQ(named<QLabel>("homeSummary")->text(), "1 class · 6 materials");
    EXPECT_EQ(recentRow(fixtures::uuid(107)), nullptr) << "an archived class's material";
    EXPECT_NE(recentRow(fixtures::uuid(102)), nullptr);
    const QList<QAbstractButton*> rows = named("recentMaterials")->findChildren<QAbstractButton*>();
    ASSERT_EQ(rows.size(), 5);
    EXPECT_EQ(rows.front()->objectName(),
              "recent:" + QString::fromStdString(fixtures::uuid(106).string()))
        << "newest first";
}

TEST_F(WelcomeViewTest, AVeryLargeLibraryMakesOnlyTheTilesNearTheVisibleRows) {
    constexpr std::uint64_t kClasses = 600;
    open([](ContextState& state) {
        for (std::uint64_t n = 0; n < kClasses; ++n) {
            char code[16];
            std::snprintf(code, sizeof code, "CS %03d", int(n));
            state.classes.push_back(
                fixtures::enrollment(fixtures::uuid(1000 + n), std::nullopt, code));
        }
    });
    EXPECT_EQ(named<QLabel>("homeSummary")->text(), "600 classes · 0 materials");
    const std::size_t first = tiles().size();
    EXPECT_GT(first, 8u) << "the rows on screen have their tiles";
    EXPECT_LT(first, 120u) << "the rows far below have none yet";
    ASSERT_NE(tile(fixtures::uuid(1000)), nullptr);
    EXPECT_EQ(tile(fixtures::uuid(1000 + kClasses - 1)), nullptr);
    EXPECT_GT(page().verticalScrollBar()->maximum(), 100 * HomeClassTile::tileHeight())
        << "the page is as tall as all its rows";

    // Scrolling to the end makes the last rows, in their places and their order.
    page().verticalScrollBar()->setValue(page().verticalScrollBar()->maximum());
    QCoreApplication::processEvents();  // new tiles are shown and placed on the next turn
    HomeClassTile* last = tile(fixtures::uuid(1000 + kClasses - 1));
    ASSERT_NE(last, nullptr);
    EXPECT_TRUE(last->isVisibleTo(&page()));
    HomeClassTile* before = tile(fixtures::uuid(1000 + kClasses - 5));
    ASSERT_NE(before, nullptr);
    EXPECT_EQ(before->x(), last->x()) << "one column, four columns to a row";
    EXPECT_LT(before->y(), last->y());
    EXPECT_LT(tiles().size(), 250u);
    testing::saveScreen(*window_, "home-large-library-end");

    QTest::mouseClick(last, Qt::LeftButton);
    EXPECT_EQ(model_->selection(),
              WorkspaceRoute::classDetail(fixtures::uuid(1000 + kClasses - 1)));
}

}  // namespace welcome_view_test
}  // namespace velto
