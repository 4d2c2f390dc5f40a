// The home page on a real library: the first steps of an empty or archived library, the tiles,
// the header's buttons and what a recent material opens.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QContextMenuEvent>
#include <QImage>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "Velto_Desktop/common/RowList.h"
#include "Velto_Desktop/common/WorkspacePalette.h"
#include "Velto_Desktop/model/DateLabels.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "Velto_Desktop/shell/WelcomeView.h"
#include "Velto_Desktop/shell/WorkspaceWindow.h"
#include "core/ContextRepository.h"
#include "services/retrieval/CitationLink.h"
#include "tests/desktop/shell/EveryListTesting.h"
#include "tests/desktop/shell/WorkspaceWindowTesting.h"
#include "tests/support/DesktopTesting.h"
#include "tests/support/ModelFixtures.h"
#include "tests/support/RepositoryTesting.h"

namespace velto {
namespace welcome_view_test {

using testing::EveryList;

// Writes a library state, opens the page on it, acts on the page by clicks, keys or accessible
// actions, and reads the outcome from the model, the repository or the widgets. open() stores the
// state before the model starts; later changes go through the library as another writer's and
// reach the page by a refresh. Widgets are looked up again after a change, because the page may
// have replaced them, and a pointer held across a refresh is there to prove that the widget was
// kept. Material number n has the id uuid(100 + n), and numbered classes have uuid(1000 + n). At
// the end the term's tiles also run through the tests shared by every list.
const Uuid kTermID = fixtures::uuid(1);
const Uuid kClassID = fixtures::uuid(11);
const Uuid kSecondClassID = fixtures::uuid(12);

// Gathers the labels at any depth below the widget. Visibility is judged relative to that widget,
// so a label counts unless it or something between the two is hidden.
QStringList labelTexts(const QWidget& widget) {
    QStringList texts;
    for (const QLabel* label : widget.findChildren<QLabel*>())
        if (label->isVisibleTo(&widget)) texts << label->text();
    return texts;
}

// Uses the same visibility rule as labelTexts, so a button the page keeps but hides is not
// counted.
QList<QPushButton*> shownButtons(const QWidget& widget) {
    QList<QPushButton*> buttons;
    for (QPushButton* button : widget.findChildren<QPushButton*>())
        if (button->isVisibleTo(&widget)) buttons << button;
    return buttons;
}

class WelcomeViewTest : public testing::WorkspaceWindowFixture<>, public ::testing::Test {
  protected:
    // The window goes first because its page works on the model; the other way round, live widgets
    // would be left with a model already destroyed. Both go while the fixture's library still
    // exists.
    void TearDown() override {
        window_.reset();
        model_.reset();
    }

    void open(const std::function<void(ContextState&)>& change) {
        // Stored before the model starts, so the first page shown already has the change and no
        // refresh is needed.
        library_.update(change);
        model_ = library_.startModel(host_);
        ASSERT_TRUE(showWindow(QSize(1260, 820)));
    }

    // Looks the page up on each call, so a replaced page is not held on to. It throws when there
    // is none, which googletest reports as a failure, and so the helpers below need no null check.
    WelcomeView& page() const {
        auto* found = window_->findChild<WelcomeView*>();
        if (!found) throw std::runtime_error("the home page is not shown");
        return *found;
    }
    // The part of the page with this name, when the page shows it.
    template <typename Widget = QWidget>
    Widget* named(const char* name) const {
        // A part that exists but is hidden gives null just like a missing one, so comparing with
        // nullptr checks that the user does not see it.
        Widget* found = page().findChild<Widget*>(QString::fromLatin1(name));
        return found && found->isVisibleTo(&page()) ? found : nullptr;
    }
    // Returns every tile widget that exists below the page, shown or not. The large-library test
    // relies on this to count how many tiles have been made.
    std::vector<HomeClassTile*> tiles() const {
        std::vector<HomeClassTile*> result;
        for (HomeClassTile* tile : page().findChildren<HomeClassTile*>()) result.push_back(tile);
        return result;
    }
    // Matches by the class's id, not by place. Null means no tile has been made for the class: it
    // is not on the page, or its row is still too far from the visible ones.
    HomeClassTile* tile(const Uuid& classID) const {
        for (HomeClassTile* each : tiles())
            if (each->enrollment().id == classID) return each;
        return nullptr;
    }
    // A row's object name is "recent:" followed by the material's id. The temporary string lives
    // until the call is over, so its c_str() stays valid for the lookup.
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
    const QList<QPushButton*> buttons = shownButtons(*card);
    ASSERT_EQ(buttons.size(), 1);
    EXPECT_EQ(buttons[0]->text(), "New Class…");
    EXPECT_EQ(named("recentMaterials"), nullptr);

    // The click only asks the model for the editor, so the request is read there and not from an
    // open sheet.
    QTest::mouseClick(buttons[0], Qt::LeftButton);
    EXPECT_EQ(model_->presentedEditor(), WorkspaceEditor(WorkspaceEditor::NewClass{}));
}

TEST_F(WelcomeViewTest, AllArchivedShowsTheSecondCardAndItsButtonRevealsTheGrid) {
    // This stores the payloads and hands back the two records; they join the library when the
    // change below adds them to the state.
    const fixtures::MaterialWithRevision syllabus =
        testing::storeTitledMaterial(library_.repository(), kClassID, 1, "Syllabus");
    open([&](ContextState& state) {
        for (Uuid id : {kClassID, kSecondClassID}) {
            // Both classes have the same code, so from here on only the id tells them apart.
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
    EXPECT_EQ(shownButtons(*card).size(), 2);
    // The two classes are in the library, but while archived ones are hidden they get no tile.
    EXPECT_TRUE(tiles().empty());
    EXPECT_EQ(named("recentMaterials"), nullptr) << "materials of hidden classes are not listed";

    QPushButton* showArchived = named<QPushButton>("showArchivedClasses");
    // Pressed from the keyboard, because the button disappears together with its card and the page
    // then has to find the focus a new place.
    showArchived->setFocus(Qt::TabFocusReason);
    QTest::keyClick(showArchived, Qt::Key_Space);

    EXPECT_TRUE(model_->showArchived());
    EXPECT_EQ(named("emptyLibrary"), nullptr);
    ASSERT_EQ(tiles().size(), 2u);
    EXPECT_EQ(window_->focusWidget(), tile(kClassID))
        << "the keyboard goes from the button to the first of the tiles it showed";
    for (HomeClassTile* each : tiles()) EXPECT_EQ(each->detailText(), "Archived");
    ASSERT_NE(named<QLabel>("homeSummary"), nullptr);
    // With archived classes shown their material counts too, and a count of one takes the
    // singular.
    EXPECT_EQ(named<QLabel>("homeSummary")->text(), "2 classes · 1 material");
    EXPECT_NE(named("recentMaterials"), nullptr);
}

TEST_F(WelcomeViewTest, TilesShowTheCodeOrTheBookAndOpenTheirClass) {
    // Both materials belong to the third class, so its tile says "2 materials" while the other two
    // say "0 materials".
    std::vector<fixtures::MaterialWithRevision> materials;
    for (std::uint64_t n : {1, 2})
        materials.push_back(
            testing::storeTitledMaterial(library_.repository(), fixtures::uuid(13), n, "Lab"));
    open([&](ContextState& state) {
        state.terms.push_back(fixtures::term(kTermID, "Fall 2026"));
        // A code of nothing but spaces counts as no code, so the tile and its tooltip fall back on
        // the title.
        ClassEnrollment blank = fixtures::enrollment(kClassID, kTermID, "  ");
        blank.title = "Reading group";
        // A code that differs from the title only in case would say the same thing twice, so the
        // tile treats it as having none: "LINEAR ALGEBRA" beside "Linear Algebra" gives the
        // tooltip "Open Linear Algebra".
        ClassEnrollment sameAsTitle =
            fixtures::enrollment(kSecondClassID, kTermID, "LINEAR ALGEBRA");
        sameAsTitle.title = "Linear Algebra";
        ClassEnrollment coded = fixtures::enrollment(fixtures::uuid(13), kTermID, "BIO 110");
        coded.title = "Cell Biology";
        // The assignment replaces the whole list, so these three are the library's only classes
        // and the summary can be checked exactly.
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
        // The tooltip differs in every case, so it names the failing one in the message.
        EXPECT_EQ(shown->showsCourseCode(), each.code) << each.tooltip;
        EXPECT_EQ(shown->toolTip(), QString::fromUtf8(each.tooltip));
        EXPECT_EQ(shown->detailText(), QString::fromUtf8(each.detail));
    }
    EXPECT_EQ(named<QLabel>("homeSummary")->text(), "3 classes · 2 materials");
    // Holds for the 1260-pixel window that open() shows; a narrower one could have fewer columns.
    EXPECT_EQ(page().columnCount(), 4);
    EXPECT_NEAR(tile(kClassID)->width(), tile(kSecondClassID)->width(), 1)
        << "three classes on a four-column page get three equal columns";
    // Three tiles share the width of four columns, so each must come out wider than 244 pixels
    // instead of leaving the fourth column empty.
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
    // Cleared so that the second button is tried from a state with no editor presented.
    model_->setPresentedEditor(std::nullopt);
    QTest::mouseClick(named<QPushButton>("agentConnections"), Qt::LeftButton);
    EXPECT_EQ(model_->selection(), WorkspaceRoute::connections());
}

TEST_F(WelcomeViewTest, TileMenuStartsWithOpenClass) {
    open([](ContextState& state) {
        state.classes.push_back(fixtures::enrollment(kClassID, std::nullopt, "BIO 110"));
    });
    // The menu is handed to the caller, so the test owns it and deletes it at the end of the
    // scope.
    std::unique_ptr<QMenu> menu(tile(kClassID)->contextMenu());
    ASSERT_FALSE(menu->actions().isEmpty());
    EXPECT_EQ(menu->actions().first()->text(), "Open Class");
    // Triggers the action directly, without showing the menu; the next test goes through a real
    // popup.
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
    // Even rounds archive and odd ones unarchive, so round 0 starts from an active class and round
    // 9 leaves it active again. Each round works on what the page made of the one before.
    for (int round = 0; round < 10; ++round) {
        const bool archive = round % 2 == 0;
        // Fetched anew each round, since the previous choice may have replaced the tile.
        HomeClassTile* shown = tile(kClassID);
        ASSERT_NE(shown, nullptr) << "round " << round;
        const QPoint inside = shown->rect().center();
        // The event takes the position twice, in the tile's coordinates and in the screen's, where
        // the popup is placed.
        QContextMenuEvent request(QContextMenuEvent::Mouse, inside, shown->mapToGlobal(inside));
        QApplication::sendEvent(shown, &request);
        // The tile is the menu's parent while it is open, which is how the test finds it, and also
        // why deleting the tile too early would take the menu with it.
        QMenu* menu = shown->findChild<QMenu*>();
        ASSERT_NE(menu, nullptr);
        ASSERT_TRUE(testing::pumpUntil([&] { return menu->isVisible(); }));
        // Stays null when the menu offers the opposite choice, for example "Archive Class" for a
        // class already archived, and the assertion below then names the round.
        QAction* choice = nullptr;
        for (QAction* action : menu->actions())
            if (action->text() == (archive ? "Archive Class" : "Unarchive Class")) choice = action;
        ASSERT_NE(choice, nullptr) << "round " << round;
        // Runs after the archive: only when the choice's menu (which owns the action) is
        // still there once the page has rebuilt. Checked here as well as by the allocator,
        // since the memory Qt's own code touches after a deletion goes unseen by sanitizers.
        bool menuOutlivedTheChoice = false;
        // Qt calls slots in the order they were connected, so this one comes after those the
        // action already had. The menu is its context object: if the menu is deleted in between,
        // the connection goes with it and the flag stays false.
        QObject::connect(choice, &QAction::triggered, menu,
                         [&menuOutlivedTheChoice] { menuOutlivedTheChoice = true; });
        // The action's rectangle is in the menu's own coordinates, which are also those the mouse
        // functions expect.
        const QPoint target = menu->actionGeometry(choice).center();
        // The pointer moves onto the entry before the click, as a user's would, so the menu has it
        // as its current entry when the button goes down.
        QTest::mouseMove(menu, target);
        QTest::mouseClick(menu, Qt::LeftButton, {}, target);
        EXPECT_TRUE(menuOutlivedTheChoice) << "round " << round;
        // Lets the events queued by the choice run before the repository and the new tile are
        // read.
        QApplication::processEvents();
        library_.repository().refresh();
        ASSERT_EQ(library_.repository().state().classes.size(), 1u);
        EXPECT_EQ(library_.repository().state().classes[0].archived, archive) << "round " << round;
        ASSERT_NE(tile(kClassID), nullptr);
        // Compares two truth values, so it fails both when an archived class lacks the word and
        // when an active one still shows it.
        EXPECT_EQ(tile(kClassID)->detailText() == "Archived", archive) << "round " << round;
    }
}

TEST_F(WelcomeViewTest, RecentMaterialOpensItsCurrentRevisionOrElseItsClass) {
    fixtures::MaterialWithRevision scan =
        testing::storeTitledMaterial(library_.repository(), kClassID, 1, "Scan");
    // Without extracted text the revision still has its original payload, and that is enough for
    // the row to open it.
    scan.revision.text.reset();
    fixtures::MaterialWithRevision unrevised =
        testing::storeTitledMaterial(library_.repository(), kClassID, 2, "Draft");
    // The second material names no current revision and none is added for it below, so its row has
    // nothing to cite.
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
    // Copied, because the presented citation is cleared before the second click and its id is
    // compared afterwards.
    const SourceCitation first = *model_->presentedCitation();
    EXPECT_EQ(first.payloadSHA256, scan.revision.original.sha256);
    EXPECT_EQ(first.revisionID, scan.revision.id);
    EXPECT_EQ(first.label, "Scan · revision 1");
    model_->setPresentedCitation(std::nullopt);
    // The same row is clicked again to show that the citation's id is not made anew for each
    // click.
    QTest::mouseClick(recentRow(scan.material.id), Qt::LeftButton);
    ASSERT_TRUE(model_->presentedCitation());
    EXPECT_EQ(model_->presentedCitation()->id, first.id) << "the same citation each time";
    model_->setPresentedCitation(std::nullopt);

    QTest::mouseClick(recentRow(unrevised.material.id), Qt::LeftButton);
    // Both halves matter: no citation is presented, and the click still leads somewhere, to the
    // material's class.
    EXPECT_FALSE(model_->presentedCitation());
    EXPECT_EQ(model_->selection(), WorkspaceRoute::classDetail(kClassID));
}

// A recent material's day is written as every page writes an abbreviated date, in the same
// locale ("Dec 15, 2026" where the scope controls show "Dec 15, 2026, 6:19 PM"), not in another
// library's idea of the locale's long date.
TEST_F(WelcomeViewTest, ARecentMaterialsDayIsTheAbbreviatedDateOfTheOtherPages) {
    fixtures::MaterialWithRevision notes =
        testing::storeTitledMaterial(library_.repository(), kClassID, 1, "Notes");
    // Instant counts seconds from the start of 2001: the 9,479 days to 15 December 2026 make
    // 818,985,600, and 18 hours 19 minutes add 65,940.
    const Instant created = Instant{819'051'540.0};  // 2026-12-15 18:19 UTC
    notes.material.createdAt = created;
    open([&](ContextState& state) {
        state.classes.push_back(fixtures::enrollment(kClassID, std::nullopt, "BIO 110"));
        state.materials = {notes.material};
        state.materialRevisions = {notes.revision};
    });
    QAbstractButton* row = recentRow(notes.material.id);
    ASSERT_NE(row, nullptr);
    // The expected text comes from the function the other pages use, not from a fixed string, so
    // the test holds in whatever locale and time zone it runs.
    const QString day = dateLabel(created, DateLabelStyle::abbreviated, TimeLabelStyle::omitted);
    EXPECT_TRUE(labelTexts(*row).contains(day))
        << labelTexts(*row).join(" | ").toStdString() << " has no " << day.toStdString();
    EXPECT_TRUE(
        dateLabel(created, DateLabelStyle::abbreviated, TimeLabelStyle::shortened).startsWith(day))
        << "the scope controls' date begins with the same day";
}

// Whatever on the page takes the keyboard shows it has it: a class tile and a recent material
// draw the accent ring while they hold it, and not before.
TEST_F(WelcomeViewTest, ATileOrARecentMaterialWithTheKeyboardShowsItsRing) {
    fixtures::MaterialWithRevision notes =
        testing::storeTitledMaterial(library_.repository(), kClassID, 1, "Notes");
    open([&](ContextState& state) {
        state.classes.push_back(fixtures::enrollment(kClassID, std::nullopt, "BIO 110"));
        state.materials = {notes.material};
        state.materialRevisions = {notes.revision};
    });
    // A widget has the keyboard only in the active window, so the focus checks below would fail
    // without this wait.
    window_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    // The pixels of the page's accent colour a widget shows.
    const auto accentPixels = [](QWidget& widget) {
        // grab() paints the widget afresh into a picture, so it shows the focus of this moment,
        // whatever has reached the screen.
        const QImage picture = widget.grab().toImage();
        const QRgb accent = WorkspacePalette::accent().rgb();
        int count = 0;
        // The mask drops the alpha byte, so only the colours are compared. The match is exact:
        // pixels that antialiasing blends with the background do not count.
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                if ((picture.pixel(x, y) & RGB_MASK) == (accent & RGB_MASK)) ++count;
        return count;
    };
    const struct {
        const char* what;
        QAbstractButton* control;
    } cases[] = {
        {"a class tile", tile(kClassID)},
        {"a recent material", recentRow(notes.material.id)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NE(c.control, nullptr);
        // Counted before the focus is given: it proves that the accent pixels found afterwards
        // belong to the ring and not to the control's usual look. For the recent material the
        // keyboard is still on the tile at this point.
        EXPECT_EQ(accentPixels(*c.control), 0);
        c.control->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(c.control->hasFocus());
        // More than twenty pixels rules out a few stray ones without fixing the ring's exact width
        // or shape.
        EXPECT_GT(accentPixels(*c.control), 20);
    }
}

TEST_F(WelcomeViewTest, RefreshThatChangesNothingKeepsTheTiles) {
    open([](ContextState& state) {
        state.classes.push_back(fixtures::enrollment(kClassID, std::nullopt, "BIO 110"));
    });
    // Kept to compare addresses: a rebuilt page would have another tile for the same class.
    HomeClassTile* before = tile(kClassID);
    testing::refreshAndWait(*model_);
    QApplication::processEvents();
    EXPECT_EQ(tile(kClassID), before);

    // Without this second half the test would also pass if a refresh never reached the page at
    // all.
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
    // The payloads are stored right away, when this function is called, while the records wait in
    // the returned change. It captures them by value, so it can be run later, on any state.
    fixtures::MaterialWithRevision added =
        testing::storeTitledMaterial(repository, classID, n, "Notes " + std::to_string(n));
    // Sets the creation time the recent list sorts by, so that a test decides the order itself.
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
    // Material n is created at second n, so the first is the oldest. The list holds five, which
    // leaves 106 down to 102 and drops 101.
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
    // Each recent material is an item of the list, heard with its place in it: "2 of 5".
    testing::expectPlacesAndCount(*named("recentMaterials")->findChild<RowList*>());

    // Second 50 is later than all six, so 107 goes to the top and the five become 107 to 103, with
    // 102 falling off the end.
    library_.update(materialAdding(library_.repository(), kSecondClassID, 7, 50));
    testing::refreshAndWait(*model_);
    EXPECT_EQ(named<QLabel>("homeSummary")->text(), "2 classes · 7 materials");
    EXPECT_EQ(tile(kSecondClassID)->detailText(), "1 material");
    EXPECT_NE(recentRow(fixtures::uuid(107)), nullptr) << "the newest, of the other class";
    EXPECT_EQ(recentRow(fixtures::uuid(102)), nullptr) << "pushed out of the five";
    testing::saveScreen(*window_, "home-recent-materials-after-refresh");

    // Archived by the other writer while this page hides archived classes: the class and its one
    // material leave both counts, and 102 comes back into the free fifth place.
    library_.update([](ContextState& state) {
        for (ClassEnrollment& enrollment : state.classes)
            if (enrollment.id == kSecondClassID) enrollment.archived = true;
    });
    testing::refreshAndWait(*model_);
    EXPECT_EQ(named<QLabel>("homeSummary")->text(), "1 class · 6 materials");
    EXPECT_EQ(recentRow(fixtures::uuid(107)), nullptr) << "an archived class's material";
    EXPECT_NE(recentRow(fixtures::uuid(102)), nullptr);
    // Counts every button in the section, so it would also catch a leftover row of the archived
    // class.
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
            // "CS 000" to "CS 599" take six characters and the terminator, well within the
            // sixteen.
            char code[16];
            std::snprintf(code, sizeof code, "CS %03d", int(n));
            state.classes.push_back(
                fixtures::enrollment(fixtures::uuid(1000 + n), std::nullopt, code));
        }
    });
    EXPECT_EQ(named<QLabel>("homeSummary")->text(), "600 classes · 0 materials");
    // Counts the widgets made so far, not the classes: the summary above already says 600 while
    // only the tiles near the visible rows exist.
    const std::size_t first = tiles().size();
    EXPECT_GT(first, 8u) << "the rows on screen have their tiles";
    EXPECT_LT(first, 120u) << "the rows far below have none yet";
    ASSERT_NE(tile(fixtures::uuid(1000)), nullptr);
    // This is class 595, in the last row but one, so a tile for it at this point would mean that
    // the page builds far beyond what it shows.
    EXPECT_EQ(tile(fixtures::uuid(1000 + kClasses - 5)), nullptr);
    // Four columns put 600 classes into 150 rows. The scroll range is the content's height less
    // the visible part, so a bound of 100 tile heights leaves room for that part and still proves
    // that rows without tiles take up their height.
    EXPECT_GT(page().verticalScrollBar()->maximum(), 100 * HomeClassTile::tileHeight())
        << "the page is as tall as all its rows";

    // Scrolling to the end makes the last rows, in their places and their order.
    page().verticalScrollBar()->setValue(page().verticalScrollBar()->maximum());
    QCoreApplication::processEvents();  // new tiles are shown and placed on the next turn
    HomeClassTile* last = tile(fixtures::uuid(1000 + kClasses - 1));
    ASSERT_NE(last, nullptr);
    EXPECT_TRUE(last->isVisibleTo(&page()));
    // Four places before the last: 599 and 595 both leave 3 when divided by 4, so both stand in
    // the fourth column, one row apart.
    HomeClassTile* before = tile(fixtures::uuid(1000 + kClasses - 5));
    ASSERT_NE(before, nullptr);
    EXPECT_EQ(before->x(), last->x()) << "one column, four columns to a row";
    EXPECT_LT(before->y(), last->y());
    // The jump to the end must not make the tiles of the rows it passed over; 600 would mean it
    // had.
    EXPECT_LT(tiles().size(), 250u);
    testing::saveScreen(*window_, "home-large-library-end");

    QTest::mouseClick(last, Qt::LeftButton);
    EXPECT_EQ(model_->selection(),
              WorkspaceRoute::classDetail(fixtures::uuid(1000 + kClasses - 1)));
}

// The classes of a library of `count` classes coded "CS 000" onwards, the first `inFall` of
// them in Fall 2026 and the rest in Spring 2027.
void addNumberedClasses(ContextState& state, int count, int inFall) {
    state.terms.push_back(fixtures::term(kTermID, "Fall 2026"));
    state.terms.push_back(fixtures::term(fixtures::uuid(2), "Spring 2027"));
    // Class n gets the id uuid(1000 + n) and a code from the same number. With a count of 12 and 8
    // in Fall, CS 000 to CS 007 are in Fall and CS 008 to CS 011 in Spring, so the numbers also
    // follow the order of the terms on the page.
    for (int n = 0; n < count; ++n) {
        char code[16];
        std::snprintf(code, sizeof code, "CS %03d", n);
        state.classes.push_back(fixtures::enrollment(fixtures::uuid(1000 + std::uint64_t(n)),
                                                     n < inFall ? kTermID : fixtures::uuid(2),
                                                     code));
    }
}

// Whatever another writer changes, the page is brought up to date around the keyboard: the tile
// that has it keeps it, the same widget, and no other control gets it on the way (a screen
// reader would say each one it passed).
TEST_F(WelcomeViewTest, ARefreshMovesNoKeyboard) {
    // Fifth after CS 000, so it is among the eight in Fall, with classes on both sides and another
    // term below it.
    const Uuid cs005 = fixtures::uuid(1005);
    open([](ContextState& state) { addNumberedClasses(state, 12, 8); });
    window_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    // Gives each added material a number of its own; a repeated one would repeat the material's
    // id. It advances while the cases are being built, so CS 005 gets material 1 and CS 010
    // material 2.
    std::uint64_t nextMaterial = 1;
    auto materialOf = [&](const Uuid& classID) {
        return materialAdding(library_.repository(), classID, nextMaterial++, 10.0);
    };
    auto rename = [](const Uuid& classID, const char* title) {
        // The change runs after rename() has returned, so it holds copies of the id and the
        // pointer; the titles passed are literals and outlive it.
        return [classID, title](ContextState& state) {
            for (ClassEnrollment& enrollment : state.classes)
                if (enrollment.id == classID) enrollment.title = title;
        };
    };
    struct Case {
        std::string change;
        std::function<void(ContextState&)> write;
        QString description;  // what the focused tile says under its title then
    };
    // The cases run in order on one library, each on top of the last. That is why the focused tile
    // still says "1 material" in the later cases: its material arrived in the third.
    const Case cases[] = {
        {"another class is renamed", rename(fixtures::uuid(1009), "Compilers"), "0 materials"},
        {"its own class is renamed", rename(cs005, "Operating Systems"), "0 materials"},
        {"a material comes into its class", materialOf(cs005), "1 material"},
        {"a material comes into another class", materialOf(fixtures::uuid(1010)), "1 material"},
        {"a class is added above it",
         [](ContextState& state) {
             state.classes.push_back(
                 fixtures::enrollment(fixtures::uuid(1100), kTermID, "ART 100"));
         },
         "1 material"},
        {"a term with a class is added above",
         [](ContextState& state) {
             // Put at the front of the terms, so its heading and tile push everything below them
             // down, including the tile that has the keyboard.
             AcademicTerm summer = fixtures::term(fixtures::uuid(3), "Summer 2026");
             state.terms.insert(state.terms.begin(), summer);
             state.classes.push_back(
                 fixtures::enrollment(fixtures::uuid(1101), summer.id, "ART 200"));
         },
         "1 material"},
    };
    // Turns null if the page deletes the tile, so the checks below can tell a kept tile from a new
    // one for the same class.
    const QPointer<HomeClassTile> focused = tile(cs005);
    ASSERT_TRUE(focused);
    focused->setFocus(Qt::TabFocusReason);
    for (const Case& each : cases) {
        SCOPED_TRACE(each.change);
        // Checked before the change as well, so that a loss of focus is blamed on the case that
        // caused it.
        ASSERT_TRUE(focused->hasFocus());
        // Makes the change, refreshes, and names the controls the keyboard went to meanwhile. The
        // empty list is stricter than checking the focus afterwards: a detour that ended on the
        // right tile would also fail.
        EXPECT_EQ(testing::keyboardMovesWhile(library_, *model_, each.write),
                  std::vector<std::string>{});
        EXPECT_EQ(tile(cs005), focused.data()) << "the tile was replaced";
        ASSERT_TRUE(focused);
        EXPECT_TRUE(focused->hasFocus());
        EXPECT_EQ(focused->accessibleDescription(), each.description);
    }
    // The kept widgets must also have taken the new titles; a page that simply left its tiles
    // alone would pass the loop's focus checks but fail here.
    EXPECT_EQ(focused->accessibleName(), "CS 005 · Operating Systems");
    EXPECT_EQ(tile(fixtures::uuid(1009))->accessibleName(), "CS 009 · Compilers");
}

// The recent materials are kept across a refresh too: the row with the keyboard keeps it while
// its material stays among the five, and hands it to its neighbour when newer ones push it out.
TEST_F(WelcomeViewTest, TheRecentMaterialsKeepTheKeyboardThroughARefresh) {
    std::vector<std::function<void(ContextState&)>> five;
    // Created at seconds 1 to 5, so the list reads 105, 104, 103, 102, 101 and is full: the next
    // material has to push one out.
    for (std::uint64_t n = 1; n <= 5; ++n)
        five.push_back(materialAdding(library_.repository(), kClassID, n, double(n)));
    open([&](ContextState& state) {
        state.classes.push_back(fixtures::enrollment(kClassID, std::nullopt, "BIO 110"));
        for (const auto& add : five) add(state);
    });
    window_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));

    // The middle row: after material 6 comes in it moves from third to fourth place, so it has to
    // be moved as a widget and not just left where it was.
    const QPointer<QAbstractButton> third = recentRow(fixtures::uuid(103));
    ASSERT_TRUE(third);
    third->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(testing::keyboardMovesWhile(library_, *model_,
                                          materialAdding(library_.repository(), kClassID, 6, 50)),
              std::vector<std::string>{});
    ASSERT_TRUE(third) << "the row was replaced";
    EXPECT_EQ(recentRow(fixtures::uuid(103)), third.data());
    EXPECT_TRUE(third->hasFocus());

    // With 101 gone, 102 is the last of the five and the next to be pushed out.
    QAbstractButton* last = recentRow(fixtures::uuid(102));
    ASSERT_TRUE(last);
    last->setFocus(Qt::TabFocusReason);
    // Material 7 leaves 107 to 103, so the focused row's material is off the list. The keyboard
    // makes exactly one move, to 103, the new last row; a second entry here would mean that it
    // stopped elsewhere on the way.
    EXPECT_EQ(testing::keyboardMovesWhile(library_, *model_,
                                          materialAdding(library_.repository(), kClassID, 7, 60)),
              std::vector<std::string>{"Notes 3"})
        << "the last row's material pushed out: the row above takes the keyboard";
}

// A tile is an item of its term's list, named by its class and telling its count, whose first
// action opens the class, as a click does; a recent material is an item of its list too.
TEST_F(WelcomeViewTest, TilesAndRecentMaterialsAreHeardAsListItemsThatOpen) {
    const fixtures::MaterialWithRevision syllabus =
        testing::storeTitledMaterial(library_.repository(), kClassID, 1, "Syllabus");
    open([&](ContextState& state) {
        state.terms.push_back(fixtures::term(kTermID, "Fall 2026"));
        state.classes.push_back(fixtures::enrollment(kClassID, kTermID, "BIO 110"));
        state.classes.push_back(fixtures::enrollment(kSecondClassID, kTermID, "CS 161"));
        state.materials.push_back(syllabus.material);
        state.materialRevisions.push_back(syllabus.revision);
    });
    // Qt keeps and owns the interface, so the test does not delete it. It is what a screen reader
    // is given for the tile.
    QAccessibleInterface* heard = QAccessible::queryAccessibleInterface(tile(kSecondClassID));
    EXPECT_EQ(heard->role(), QAccessible::ListItem);
    EXPECT_EQ(heard->text(QAccessible::Name), "CS 161 · Introduction to Computer Science");
    EXPECT_EQ(heard->text(QAccessible::Description), "0 materials");
    // The tile's parent is its term's list, which carries the term's name and its number of
    // classes, so a listener learns the group as well as the tile.
    QAccessibleInterface* list = heard->parent();
    EXPECT_EQ(list->role(), QAccessible::List);
    EXPECT_EQ(list->text(QAccessible::Name), "Fall 2026");
    EXPECT_EQ(list->text(QAccessible::Description), "2 classes");
    // Asserted, since the calls below go through this pointer and then take the first of its
    // action names.
    ASSERT_TRUE(heard->actionInterface());
    ASSERT_FALSE(heard->actionInterface()->actionNames().isEmpty());
    EXPECT_EQ(heard->actionInterface()->actionNames().front(),
              QAccessibleActionInterface::pressAction());
    heard->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(model_->selection(), WorkspaceRoute::classDetail(kSecondClassID));
    // Back to the home page, since the action has just gone to the class and the recent row is
    // looked up on the page next.
    model_->setSelection(WorkspaceRoute::welcome());

    QAccessibleInterface* recent =
        QAccessible::queryAccessibleInterface(recentRow(syllabus.material.id));
    EXPECT_EQ(recent->role(), QAccessible::ListItem);
    EXPECT_EQ(recent->text(QAccessible::Name), "Syllabus");
    EXPECT_EQ(recent->parent()->text(QAccessible::Name), "Recent materials");
    // Goes through the accessible action and must end in the same citation that a click presents.
    recent->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    ASSERT_TRUE(model_->presentedCitation());
    EXPECT_EQ(model_->presentedCitation()->revisionID, syllabus.revision.id);
    model_->setPresentedCitation(std::nullopt);

    // Return opens an item with the keyboard, as in any list; Enter of the keypad too.
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        // Whether the key should open the item. Return with Control must do nothing, so the item
        // has to look at the modifiers, yet the keypad's Enter comes with a modifier of its own
        // and still counts.
        bool opens;
    } keys[] = {{Qt::Key_Return, Qt::NoModifier, true},
                {Qt::Key_Enter, Qt::KeypadModifier, true},
                {Qt::Key_Return, Qt::ControlModifier, false}};
    for (const auto& each : keys) {
        QTest::keyClick(tile(kSecondClassID), each.key, each.modifiers);
        // Compares "it opened" with "it should", so a single line covers the keys that open and
        // the one that must not.
        EXPECT_EQ(model_->selection() == WorkspaceRoute::classDetail(kSecondClassID), each.opens)
            << QKeySequence(each.key | each.modifiers).toString().toStdString();
        // Reset after every key: otherwise the class opened by the case before would make Control
        // with Return look as if it had opened it too.
        model_->setSelection(WorkspaceRoute::welcome());
        QTest::keyClick(recentRow(syllabus.material.id), each.key, each.modifiers);
        EXPECT_EQ(model_->presentedCitation().has_value(), each.opens)
            << QKeySequence(each.key | each.modifiers).toString().toStdString();
        model_->setPresentedCitation(std::nullopt);
    }
}

// Tab goes down the page as it reads, also through the tiles of a long library made as the
// page scrolled: the header's button, every tile of each term in turn, the recent materials,
// the link to the agents.
TEST_F(WelcomeViewTest, TabWalksThePageInTheOrderItReads) {
    const fixtures::MaterialWithRevision syllabus =
        testing::storeTitledMaterial(library_.repository(), fixtures::uuid(1000), 1, "Syllabus");
    open([&](ContextState& state) {
        // Ninety classes in Fall and forty in Spring, numbered across both terms, so the expected
        // order is simply 0 to 129. The page is long enough for tiles to be made while scrolling.
        addNumberedClasses(state, 130, 90);
        state.materials.push_back(syllabus.material);
        state.materialRevisions.push_back(syllabus.revision);
    });
    window_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    // Far down and back: the tiles made on the way join the order where they show.
    page().verticalScrollBar()->setValue(page().verticalScrollBar()->maximum());
    QApplication::processEvents();
    page().verticalScrollBar()->setValue(0);
    QApplication::processEvents();

    // What a control is called: its accessible name, else its text.
    auto called = [](QWidget* control) {
        // Null for a control that is not a button; such a control is then known by its accessible
        // name alone, even if that is empty.
        auto* button = qobject_cast<QAbstractButton*>(control);
        const QString name = control->accessibleName();
        return (name.isEmpty() && button ? button->text() : name).toStdString();
    };
    // The walk starts on the header's button, which is therefore not in the list; the first Tab
    // must reach CS 000.
    named<QPushButton>("newClass")->setFocus(Qt::TabFocusReason);
    std::vector<std::string> walked;
    // 130 tiles, the recent material and the link to the agents make 132 stops. The last press
    // leaves them and its result is dropped below.
    for (int press = 0; press < 133; ++press) {
        // Sent to whatever has the focus now, so every step starts from where the one before
        // really ended.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        walked.push_back(called(QApplication::focusWidget()));
    }
    std::vector<std::string> expected;
    for (int n = 0; n < 130; ++n) {
        // The label takes 42 bytes, the middle dot counting as two in UTF-8, so it fits with its
        // terminator.
        char label[64];
        std::snprintf(label, sizeof label, "CS %03d · Introduction to Computer Science", n);
        expected.push_back(label);
    }
    expected.push_back("Syllabus");
    expected.push_back("Agent connections");
    walked.pop_back();  // past the page
    EXPECT_EQ(walked, expected);
}

// The terms' tiles are one list to the list keys: End from the first tile of the first term goes to
// the page's last tile, of the last term, and Home back; Page Down from a term's last line goes on
// into the next term.
TEST_F(WelcomeViewTest, EndAndHomeGoToTheEndsOfThePageFromAnyTerm) {
    // Fall has CS 000 to CS 119 and Spring CS 120 to CS 160, so End must cross from one term's
    // list into the other's.
    open([](ContextState& state) { addNumberedClasses(state, 161, 120); });
    window_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    const auto focusedClass = [] {
        auto* focused = qobject_cast<HomeClassTile*>(QApplication::focusWidget());
        // The first six characters of the name are the code, as in "CS 160"; any other focused
        // control gives "no tile", which makes a failure readable.
        return focused ? focused->accessibleName().left(6).toStdString() : "no tile";
    };
    tile(fixtures::uuid(1000))->setFocus(Qt::TabFocusReason);
    // The last tile is far below the visible rows and may not exist yet, so the key has to have it
    // made before it can take the keyboard.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_End);
    EXPECT_EQ(focusedClass(), "CS 160");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Home);
    EXPECT_EQ(focusedClass(), "CS 000");
    // From the first term's last line, a screenful on is in the next term.
    tile(fixtures::uuid(1000))->setFocus(Qt::TabFocusReason);
    // Tiles far from the visible rows are not made, so this one is revealed before it is looked
    // up. Index 119 is the last of Fall's 120, counted from zero, and with four columns it ends
    // the thirtieth row.
    page().tileList(0)->reveal(119);
    tile(fixtures::uuid(1119))->setFocus(Qt::TabFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageDown);
    // Asks only whether the second term's list holds the focus, not which tile, since how far a
    // page reaches depends on the height of the view.
    EXPECT_EQ(page().tileList(1)->indexOfRowHolding(QApplication::focusWidget()).has_value(), true)
        << focusedClass();
}

// ---- The tiles as every list

// 161 classes in two terms, more than the page shows: the list of Fall's 120. The changes come
// from another writer.
class HomeTilesUnderTest : public testing::ListOnLibrary<> {
  public:
    // The order matters: the classes are stored before the model starts, and the page needs the
    // running model. The page is shown by itself, without the workspace window around it.
    HomeTilesUnderTest() {
        library_.update([](ContextState& state) { addNumberedClasses(state, 161, 120); });
        startModel();
        page_ = std::make_unique<WelcomeView>(*model_);
        showActive(*page_, QSize(1000, 700));
    }

    // The first term's list, so indexes 0 to 119 stand for CS 000 to CS 119.
    RowList& list() override { return *page_->tileList(0); }
    // Class 150 is in the second term, so the library changes and the page refreshes while no
    // record of the list under test is touched.
    void changeElsewhere() override {
        // A proposal into a class.
        proposeInto(fixtures::uuid(1000 + 150));
    }
    void removeRecord(std::size_t index) override {
        // The index is turned into an id before the write, so the class is removed by what it is
        // and not by its place in the stored list.
        const Uuid gone = recordAt(index);
        write([&](ContextState& state) {
            std::erase_if(state.classes,
                          [&](const ClassEnrollment& enrollment) { return enrollment.id == gone; });
        });
    }

  private:
    // A member of the derived class, so it is destroyed before the model in the base that it works
    // on.
    std::unique_ptr<WelcomeView> page_;
};

// Runs the shared list tests on these tiles. The case carries a function that makes the library
// and page, not a finished one, so setting up the case builds no widgets by itself.
INSTANTIATE_TEST_SUITE_P(HomeTiles, EveryList,
                         ::testing::Values(testing::ListCase{
                             "HomeTiles", [] { return std::make_unique<HomeTilesUnderTest>(); }}),
                         testing::listCaseName);

}  // namespace welcome_view_test
}  // namespace velto
