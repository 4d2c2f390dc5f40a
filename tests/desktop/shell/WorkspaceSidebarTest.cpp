// The sidebar as the student uses it: clicks, arrow keys, the badge, the archive switch and the
// context menus, on a real library.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QMenu>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <set>
#include <stdexcept>
#include <vector>

#include "Velto_Desktop/common/AnnouncedLabel.h"
#include "Velto_Desktop/common/ElidedLabel.h"
#include "Velto_Desktop/common/NavigationList.h"
#include "Velto_Desktop/common/RowList.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "Velto_Desktop/shell/WorkspaceSidebar.h"
#include "Velto_Desktop/shell/WorkspaceView.h"
#include "Velto_Desktop/shell/WorkspaceWindow.h"
#include "core/ContextRepository.h"
#include "tests/desktop/shell/EveryListTesting.h"
#include "tests/desktop/shell/WorkspaceWindowTesting.h"
#include "tests/support/DesktopTesting.h"
#include "tests/support/ModelFixtures.h"

namespace velto {
namespace workspace_sidebar_test {

using testing::EveryList;

const Uuid kTermID = fixtures::uuid(1);
const Uuid kClassID = fixtures::uuid(11);
const Uuid kProposalID = fixtures::uuid(31);

QStringList titles(QMenu& menu) {
    QStringList texts;
    for (QAction* action : menu.actions()) texts << (action->isSeparator() ? "—" : action->text());
    return texts;
}

QAction* item(QMenu& menu, const QString& text) {
    for (QAction* action : menu.actions())
        if (action->text() == text) return action;
    return nullptr;
}

class WorkspaceSidebarTest : public testing::WorkspaceWindowFixture<>, public ::testing::Test {
  protected:
    void SetUp() override {
        library_.update([](ContextState& state) {
            state.terms.push_back(fixtures::term(kTermID, "Fall 2026"));
            state.classes.push_back(fixtures::enrollment(kClassID, kTermID, "BIO 110"));
            state.proposals.push_back(fixtures::proposal(kProposalID, kClassID));
        });
        model_ = library_.startModel(host_);
        ASSERT_TRUE(showActiveWindow(WorkspaceWindow::kDefaultSize));
    }

    WorkspaceSidebar& sidebar() const {
        return qobject_cast<WorkspaceView*>(window_->centralWidget())->sidebar();
    }
    QAbstractButton* row(const WorkspaceRoute& route) const { return sidebar().rowButton(route); }
    const SidebarItem& listed(const std::string& title) const {
        for (const SidebarItem& each : sidebar().items())
            if (each.title == title) return each;
        throw std::runtime_error("not listed: " + title);
    }
    std::unique_ptr<QMenu> menuOf(const std::string& title) {
        return std::unique_ptr<QMenu>(sidebar().contextMenu(listed(title)));
    }
};

TEST_F(WorkspaceSidebarTest, ClicksSelectAndArrowKeysMoveFromTheFocusedRow) {
    QTest::mouseClick(row(WorkspaceRoute::connections()), Qt::LeftButton);
    EXPECT_EQ(model_->selection(), WorkspaceRoute::connections());
    EXPECT_EQ(sidebar().focusedRoute(), WorkspaceRoute::connections());
    // Heard as the selected entry of one list, not as a checked box.
    QAccessibleInterface* heard =
        QAccessible::queryAccessibleInterface(row(WorkspaceRoute::connections()));
    EXPECT_EQ(heard->role(), QAccessible::ListItem);
    EXPECT_TRUE(heard->state().selected) << "heard as selected";
    EXPECT_FALSE(heard->state().checkable);
    EXPECT_FALSE(
        QAccessible::queryAccessibleInterface(row(WorkspaceRoute::welcome()))->state().selected);

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
    EXPECT_EQ(model_->selection(), WorkspaceRoute::classDetail(kClassID));
    EXPECT_TRUE(row(WorkspaceRoute::classDetail(kClassID))->hasFocus());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
    EXPECT_EQ(model_->selection(), WorkspaceRoute::universityConnections());

    // Return on a focused row opens its page, as a click does.
    row(WorkspaceRoute::capture())->setFocus(Qt::TabFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(model_->selection(), WorkspaceRoute::capture());

    QTest::mouseClick(row(WorkspaceRoute::welcome()), Qt::LeftButton);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
    EXPECT_EQ(model_->selection(), WorkspaceRoute::welcome()) << "no wrap at the top";
    EXPECT_TRUE(row(WorkspaceRoute::welcome())->hasFocus());

    // Focus elsewhere: the arrow keys are not the sidebar's.
    sidebar().settingsLink()->setFocus();
    EXPECT_EQ(sidebar().focusedRoute(), std::nullopt);
    EXPECT_FALSE(sidebar().move(1));
    EXPECT_EQ(model_->selection(), WorkspaceRoute::welcome());
}

// The focus ring moving from row to row paints again the row it leaves and the row it
// reaches, not every row: at 2,000 classes a Tab through the sidebar painted all of them.
TEST_F(WorkspaceSidebarTest, TheFocusRingPaintsOnlyTheRowsItLeavesAndReaches) {
    QAbstractButton* from = row(WorkspaceRoute::welcome());
    from->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    struct PaintCounter : QObject {
        std::set<QObject*> painted;
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (event->type() == QEvent::Paint) painted.insert(watched);
            return false;
        }
    } counter;
    std::vector<QAbstractButton*> shown;
    for (const SidebarItem& each : sidebar().items())
        if (each.route)
            if (QAbstractButton* button = row(*each.route); button && button->isVisible()) {
                button->installEventFilter(&counter);
                shown.push_back(button);
            }
    ASSERT_GE(shown.size(), 5u);

    QTest::keyClick(from, Qt::Key_Tab);
    QWidget* to = QApplication::focusWidget();
    ASSERT_NE(std::find(shown.begin(), shown.end(), to), shown.end()) << "Tab reached a row";
    QApplication::processEvents();
    EXPECT_EQ(counter.painted, (std::set<QObject*>{from, to}));
    for (QAbstractButton* button : shown) button->removeEventFilter(&counter);
}

TEST_F(WorkspaceSidebarTest, TheBadgeFollowsThePendingProposals) {
    QAbstractButton* review = row(WorkspaceRoute::review());
    EXPECT_EQ(review->accessibleName(), "Review Proposals, 1 pending");
    library_.update([](ContextState& state) { state.proposals.front().state = "accepted"; });
    testing::refreshAndWait(*model_);
    review = row(WorkspaceRoute::review());
    EXPECT_EQ(review->accessibleName(), "Review Proposals") << "no badge once none is pending";
    EXPECT_EQ(review->toolTip(), "Review Proposals");
}

// Proposals that arrive are told of by a notification off the screen, which goes once each of
// them is decided: a screen reader reading the window later finds no stale news in it.
TEST_F(WorkspaceSidebarTest, TheArrivalNoticeGoesOnceItsProposalsAreDecided) {
    auto* notice = sidebar().findChild<AnnouncedLabel*>();
    ASSERT_NE(notice, nullptr);
    EXPECT_FALSE(notice->isVisible()) << "the proposal the library opened with is no news";
    const Uuid firstID = fixtures::uuid(41);
    const Uuid secondID = fixtures::uuid(42);
    library_.update([&](ContextState& state) {
        state.proposals.push_back(fixtures::proposal(firstID, kClassID));
        state.proposals.push_back(fixtures::proposal(secondID, kClassID));
    });
    testing::refreshAndWait(*model_);
    EXPECT_TRUE(notice->isVisible());
    EXPECT_EQ(notice->text(), "2 new proposals to review.");

    const auto decide = [&](const Uuid& proposalID, std::string_view decision) {
        library_.update([&](ContextState& state) {
            for (AgentProposal& proposal : state.proposals)
                if (proposal.id == proposalID) proposal.state = Text(decision);
        });
        testing::refreshAndWait(*model_);
    };
    decide(firstID, kProposalAccepted);
    EXPECT_EQ(notice->text(), "2 new proposals to review.") << "one of them still waits";
    decide(secondID, kProposalRejected);
    EXPECT_FALSE(notice->isVisible());
    EXPECT_EQ(notice->text(), "");
    EXPECT_EQ(row(WorkspaceRoute::review())->accessibleName(), "Review Proposals, 1 pending")
        << "the older proposal waits on";
}

TEST_F(WorkspaceSidebarTest, TheArchiveSwitchAndTheTermMenuWriteWhatTheySay) {
    const SidebarItem& header = listed("Fall 2026");
    ASSERT_TRUE(header.isGroupHeader);
    auto menu = menuOf("Fall 2026");
    EXPECT_EQ(titles(*menu), (QStringList{"Edit Term…", "Archive Term"}));
    item(*menu, "Archive Term")->trigger();
    EXPECT_EQ(row(WorkspaceRoute::classDetail(kClassID)), nullptr) << "an archived term is hidden";

    auto* archived = sidebar().findChild<QCheckBox*>();
    ASSERT_NE(archived, nullptr);
    archived->click();
    EXPECT_TRUE(model_->showArchived());
    auto archivedMenu = menuOf("Fall 2026 \u00B7 Archived");
    EXPECT_EQ(titles(*archivedMenu), (QStringList{"Edit Term…", "Unarchive Term"}));

    item(*archivedMenu, "Edit Term…")->trigger();
    EXPECT_EQ(model_->editingTermID(), kTermID);
    EXPECT_EQ(model_->presentedEditor(), WorkspaceEditor(WorkspaceEditor::EditTerm{}));
}

// A term name wider than the sidebar ends in an ellipsis at a whole letter; the header keeps
// the whole name for its menu and for screen readers.
TEST_F(WorkspaceSidebarTest, ALongTermNameEndsInAnEllipsis) {
    const std::string name = "Fall 2026 Exchange Semester at the Faculty of Natural Sciences";
    library_.update([&](ContextState& state) { state.terms[0].name = name; });
    testing::refreshAndWait(*model_);
    QApplication::processEvents();
    ElidedLabel* header = nullptr;
    for (ElidedLabel* each : sidebar().findChildren<ElidedLabel*>())
        if (each->text().toStdString() == name) header = each;
    ASSERT_NE(header, nullptr);
    EXPECT_TRUE(header->shownText().endsWith(QStringLiteral("…")))
        << header->shownText().toStdString();
    EXPECT_LE(header->fontMetrics().horizontalAdvance(header->shownText()),
              header->contentsRect().width());
    testing::saveScreen(sidebar(), "sidebar-long-term-name");
}

// The selected Review Proposals row stays on one line whatever its count: its whole title at
// the usual width beside a count of one or two digits, and at the narrowest width a title cut
// to "…", never a second line or a clipped one (the render's layout check).
TEST_F(WorkspaceSidebarTest, TheReviewRowStaysOnOneLineBesideItsCount) {
    std::uint64_t stored = 1;
    for (const std::uint64_t pending : {9, 10, 99}) {
        library_.update([&](ContextState& state) {
            for (; stored < pending; ++stored)
                state.proposals.push_back(
                    fixtures::proposal(fixtures::uuid(100 + stored), kClassID));
        });
        testing::refreshAndWait(*model_);
        for (const int width : {WorkspaceSidebar::kDefaultWidth, WorkspaceSidebar::kMinimumWidth}) {
            SCOPED_TRACE(std::to_string(pending) + " pending at " + std::to_string(width));
            model_->setSelection(WorkspaceRoute::welcome());
            WorkspaceSidebar standing(*model_);
            standing.resize(width, 760);
            standing.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&standing));
            model_->setSelection(WorkspaceRoute::review());
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            QAbstractButton* review = standing.rowButton(WorkspaceRoute::review());
            EXPECT_EQ(review->accessibleName(),
                      "Review Proposals, " + QString::number(pending) + " pending");
            EXPECT_EQ(review->height(), standing.rowButton(WorkspaceRoute::capture())->height())
                << "one line, as tall as a row without a count";
            const QString shown = standing.shownTitle(WorkspaceRoute::review());
            if (width == WorkspaceSidebar::kDefaultWidth)
                EXPECT_EQ(shown, "Review Proposals");
            else
                EXPECT_TRUE(shown == "Review Proposals" || shown.endsWith(u'…'))
                    << shown.toStdString();
            testing::saveScreen(standing, "sidebar-review-selected-" + std::to_string(pending) +
                                              "-" + std::to_string(width));
        }
    }
}

// Whatever another writer changes, the sidebar is redrawn around the keyboard: the row that has
// it keeps it, the same widget, and no other control gets it on the way (a screen reader would
// say each one it passed).
TEST_F(WorkspaceSidebarTest, ARefreshMovesNoKeyboard) {
    const WorkspaceRoute bio = WorkspaceRoute::classDetail(kClassID);
    const Uuid artID = fixtures::uuid(12);
    std::uint64_t nextProposal = 100;
    const auto proposalsArrive = [&](int count) {
        return [&nextProposal, count](ContextState& state) {
            for (int n = 0; n < count; ++n)
                state.proposals.push_back(
                    fixtures::proposal(fixtures::uuid(nextProposal++), kClassID));
        };
    };
    struct Case {
        std::string change;
        WorkspaceRoute focused;
        std::function<void(ContextState&)> write;
        QString nameAfter;
    };
    const Case cases[] = {
        {"proposals arrive", WorkspaceRoute::review(), proposalsArrive(1),
         "Review Proposals, 2 pending"},
        {"proposals arrive", bio, proposalsArrive(2), "BIO 110, Introduction to Computer Science"},
        {"the count goes down", WorkspaceRoute::review(),
         [](ContextState& state) { state.proposals.front().state = Text(kProposalAccepted); },
         "Review Proposals, 3 pending"},
        {"the class is renamed", bio,
         [](ContextState& state) { state.classes.front().title = "Cell Biology"; },
         "BIO 110, Cell Biology"},
        {"a class is added above", bio,
         [&](ContextState& state) {
             state.classes.push_back(fixtures::enrollment(artID, kTermID, "ART 100"));
         },
         "BIO 110, Cell Biology"},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.change);
        const QPointer<QAbstractButton> focused = row(each.focused);
        focused->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(focused->hasFocus());
        EXPECT_EQ(testing::keyboardMovesWhile(library_, *model_, each.write),
                  std::vector<std::string>{});
        EXPECT_EQ(row(each.focused), focused.data()) << "the row was replaced";
        ASSERT_TRUE(focused);
        EXPECT_TRUE(focused->hasFocus());
        EXPECT_EQ(focused->accessibleName(), each.nameAfter);
    }
    // The row added above takes its place in the Tab order too.
    row(WorkspaceRoute::classDetail(artID))->setFocus(Qt::TabFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), row(bio));
}

// The list's entries as assistive technology lists them.
std::vector<std::string> heardEntries(QWidget& aRow) {
    std::vector<std::string> entries;
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(&aRow)->parent();
    for (int index = 0; index < list->childCount(); ++index) {
        QAccessibleInterface* entry = list->child(index);
        if (entry->role() == QAccessible::ListItem)
            entries.push_back(entry->text(QAccessible::Name).toStdString());
    }
    return entries;
}

// Rows made after the list was (a class added above another, a class in a new term) are heard
// where they show, not after the rows that were there before them.
TEST_F(WorkspaceSidebarTest, TheListIsHeardInTheOrderItShows) {
    const Uuid springID = fixtures::uuid(2);
    library_.update([&](ContextState& state) {
        state.classes.push_back(fixtures::enrollment(fixtures::uuid(12), kTermID, "ART 100"));
        state.terms.push_back(fixtures::term(springID, "Spring 2027"));
        state.classes.push_back(fixtures::enrollment(fixtures::uuid(13), springID, "CHEM 120"));
    });
    testing::refreshAndWait(*model_);
    QApplication::processEvents();

    std::vector<std::string> shown;
    for (const SidebarItem& item : sidebar().items())
        if (item.kind == SidebarItem::Kind::row) shown.push_back(rowAccessibleText(item));
    ASSERT_EQ(shown.size(), 8u);
    EXPECT_EQ(heardEntries(*row(WorkspaceRoute::capture())), shown);
}

// A row that goes with the keyboard on it (its class archived by another writer) hands it
// straight to the nearest row that stays, below it.
TEST_F(WorkspaceSidebarTest, ARowThatGoesHandsTheKeyboardToTheNextRow) {
    row(WorkspaceRoute::classDetail(kClassID))->setFocus(Qt::TabFocusReason);
    const std::vector<std::string> moves = testing::keyboardMovesWhile(
        library_, *model_, [](ContextState& state) { state.classes.front().archived = true; });
    EXPECT_EQ(moves, std::vector<std::string>{"Agent Connections"});
    EXPECT_EQ(sidebar().focusedRoute(), WorkspaceRoute::connections());
}

// Classes another writer removes, the one with the keyboard and the one below it: the keyboard
// goes straight to the nearest row that stays below them, and no control on the way (the other
// removed row) is heard getting it.
TEST_F(WorkspaceSidebarTest, RemovedClassesHandTheKeyboardToTheNearestKeptRowBelow) {
    const Uuid chemID = fixtures::uuid(13);
    const Uuid dramaID = fixtures::uuid(14);
    const Uuid econID = fixtures::uuid(15);
    library_.update([&](ContextState& state) {
        state.classes.push_back(fixtures::enrollment(fixtures::uuid(12), kTermID, "ART 100"));
        state.classes.push_back(fixtures::enrollment(chemID, kTermID, "CHEM 120"));
        state.classes.push_back(fixtures::enrollment(dramaID, kTermID, "DRAMA 130"));
        state.classes.push_back(fixtures::enrollment(econID, kTermID, "ECON 140"));
    });
    testing::refreshAndWait(*model_);
    QApplication::processEvents();
    const WorkspaceRoute chem = WorkspaceRoute::classDetail(chemID);
    const WorkspaceRoute econ = WorkspaceRoute::classDetail(econID);
    ASSERT_NE(row(econ), nullptr);
    const QString econName = row(econ)->accessibleName();
    row(chem)->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(sidebar().focusedRoute(), chem);

    const std::vector<std::string> moves =
        testing::keyboardMovesWhile(library_, *model_, [&](ContextState& state) {
            std::erase_if(state.classes, [&](const ClassEnrollment& each) {
                return each.id == chemID || each.id == dramaID;
            });
        });
    EXPECT_EQ(moves, std::vector<std::string>{econName.toStdString()});
    EXPECT_EQ(QApplication::focusWidget(), row(econ));
    EXPECT_EQ(sidebar().focusedRoute(), econ);
}

// A refresh leaves the list where the student scrolled it, however far from the selected row:
// only a new selection brings its row into view.
TEST_F(WorkspaceSidebarTest, ARefreshLeavesTheListWhereItWasScrolled) {
    library_.update([](ContextState& state) {
        for (int n = 0; n < 40; ++n) {
            char code[16];
            std::snprintf(code, sizeof code, "CS %03d", n);
            state.classes.push_back(
                fixtures::enrollment(fixtures::uuid(1000 + std::uint64_t(n)), kTermID, code));
        }
    });
    testing::refreshAndWait(*model_);
    QApplication::processEvents();
    QScrollBar* bar = testing::scrollAreaAround(sidebar().rowList())->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    bar->setValue(bar->maximum());
    const int scrolled = bar->value();

    library_.update([](ContextState& state) {
        state.proposals.push_back(fixtures::proposal(fixtures::uuid(900), kClassID));
    });
    testing::refreshAndWait(*model_);
    QApplication::processEvents();
    EXPECT_EQ(bar->value(), scrolled) << "the list went back to the selected row";

    model_->setSelection(WorkspaceRoute::capture());
    QApplication::processEvents();
    QWidget* viewport = testing::scrollAreaAround(sidebar().rowList())->viewport();
    QAbstractButton* capture = row(WorkspaceRoute::capture());
    EXPECT_TRUE(
        viewport->rect().contains(QRect(capture->mapTo(viewport, QPoint()), capture->size())))
        << "a new selection shows its row";
}

// A library of a thousand classes in two terms: the sidebar makes the rows near its view, as
// any long list, and every other row when it is wanted.
TEST_F(WorkspaceSidebarTest, ManyClassesMakeOnlyTheRowsNearTheView) {
    const Uuid springID = fixtures::uuid(2);
    library_.update([&](ContextState& state) {
        state.terms.push_back(fixtures::term(springID, "Spring 2027"));
        for (int n = 0; n < 1000; ++n) {
            char code[16];
            std::snprintf(code, sizeof code, "CS %03d", n);
            state.classes.push_back(fixtures::enrollment(fixtures::uuid(1000 + std::uint64_t(n)),
                                                         n < 500 ? kTermID : springID, code));
        }
    });
    testing::refreshAndWait(*model_);
    QApplication::processEvents();
    RowList& list = sidebar().rowList();
    ASSERT_GT(list.count(), 1000u);
    EXPECT_LT(list.builtCount(), 100u);

    // Each line is as high as it was reckoned before it was made: the scroll bar holds still
    // all the way to the end.
    QScrollArea* area = testing::scrollAreaAround(list);
    QScrollBar* bar = area->verticalScrollBar();
    const int reckoned = bar->maximum();
    for (int step = 1; step <= 20; ++step) {
        bar->setValue(reckoned * step / 20);
        QApplication::processEvents();
    }
    EXPECT_EQ(bar->maximum(), reckoned);
    EXPECT_LT(list.builtCount(), 100u) << "rows far from the view are let go";

    const auto inView = [&](const QWidget* row) {
        return row && area->viewport()->rect().contains(
                          QRect(row->mapTo(area->viewport(), QPoint()), row->size()));
    };
    const std::vector<SidebarItem>& items = sidebar().items();
    const auto termHeader = [](const SidebarItem& item) {
        return item.kind == SidebarItem::Kind::header && item.term;
    };
    const auto firstTerm = std::find_if(items.begin(), items.end(), termHeader);
    const auto secondTerm = std::find_if(firstTerm + 1, items.end(), termHeader);
    ASSERT_TRUE(secondTerm != items.end() && secondTerm + 1 != items.end());
    const WorkspaceRoute lastOfFirstTerm = (secondTerm - 1)->route.value();
    const WorkspaceRoute firstOfSecondTerm = (secondTerm + 1)->route.value();

    // A page chosen elsewhere (a tile of the home page) brings its row, made now, into view,
    // marked as the one shown.
    bar->setValue(0);
    QApplication::processEvents();
    model_->setSelection(lastOfFirstTerm);
    QApplication::processEvents();
    auto* chosen = dynamic_cast<NavigationEntry*>(row(lastOfFirstTerm));
    ASSERT_TRUE(inView(chosen));
    EXPECT_TRUE(chosen->isCurrent());

    // Down from a term's last row, with the view scrolled away from it, crosses the next
    // heading to a row not made yet.
    chosen->setFocus(Qt::TabFocusReason);
    bar->setValue(bar->maximum());
    QApplication::processEvents();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    EXPECT_EQ(model_->selection(), firstOfSecondTerm);
    QAbstractButton* next = row(firstOfSecondTerm);
    ASSERT_NE(next, nullptr);
    EXPECT_TRUE(next->hasFocus());
    EXPECT_TRUE(inView(next));
}

TEST_F(WorkspaceSidebarTest, ContextMenusOfThePages) {
    struct Case {
        std::string row;
        QStringList items;
    };
    const Case cases[] = {
        {"Class Library",
         {"Open Class Library", "—", "New Class…", "New Term…", "—", "Show Archived"}},
        {"Capture", {"Open Capture"}},
        {"Connections", {"Manage Connections"}},
        {"Agent Connections", {"Open Agent Connections", "New Local Agent Grant…"}},
        {"Review Proposals", {"Review Proposals", "Open Agent Connections"}},
        {"Agent Access", {}},
        {"BIO 110",
         {"Open Class", "—", "Edit Class…", "New Note…", "Import Material…",
          "Set Up Google Drive Folder", "Export Class Context…", "—", "Archive Class"}},
    };
    for (const Case& each : cases) EXPECT_EQ(titles(*menuOf(each.row)), each.items) << each.row;

    auto grant = menuOf("Agent Connections");
    item(*grant, "New Local Agent Grant…")->trigger();
    EXPECT_EQ(model_->selection(), WorkspaceRoute::connections());
    EXPECT_EQ(model_->presentedEditor(), WorkspaceEditor(WorkspaceEditor::NewAgentGrant{}));
    model_->setPresentedEditor(std::nullopt);

    auto library = menuOf("Class Library");
    item(*library, "Show Archived")->trigger();
    EXPECT_TRUE(model_->showArchived());
    item(*library, "New Term…")->trigger();
    EXPECT_EQ(model_->presentedEditor(), WorkspaceEditor(WorkspaceEditor::NewTerm{}));
}

// ---- The sidebar as every list

// Sixty classes in one term, more than the sidebar shows, scrolled to the middle of them, where
// a row's neighbours are classes too; the changes come from another writer.
class SidebarUnderTest : public testing::ListOnLibrary<> {
  public:
    SidebarUnderTest() {
        library_.update([](ContextState& state) {
            state.terms.push_back(fixtures::term(kTermID, "Fall 2026"));
            for (int n = 0; n < 60; ++n) {
                char code[16];
                std::snprintf(code, sizeof code, "CS %03d", n);
                state.classes.push_back(
                    fixtures::enrollment(fixtures::uuid(1000 + std::uint64_t(n)), kTermID, code));
            }
        });
        startModel();
        sidebar_ = std::make_unique<WorkspaceSidebar>(*model_);
        showActive(*sidebar_, QSize(WorkspaceSidebar::kDefaultWidth, 600));
        QScrollBar* bar = testing::scrollAreaAround(list())->verticalScrollBar();
        bar->setValue(bar->maximum() / 2);
        QApplication::processEvents();
    }

    RowList& list() override { return sidebar_->rowList(); }
    void changeElsewhere() override {
        // A proposal arrives, which the Review Proposals row counts, and a class far from the
        // view is renamed.
        write([](ContextState& state) {
            state.proposals.push_back(
                fixtures::proposal(fixtures::uuid(900), fixtures::uuid(1000)));
            state.classes.back().title = "Compilers";
        });
    }
    void removeRecord(std::size_t index) override {
        const Uuid gone = sidebar_->items().at(index).route->classID().value();
        write([&](ContextState& state) {
            std::erase_if(state.classes,
                          [&](const ClassEnrollment& enrollment) { return enrollment.id == gone; });
        });
    }

  private:
    std::unique_ptr<WorkspaceSidebar> sidebar_;
};

INSTANTIATE_TEST_SUITE_P(Sidebar, EveryList,
                         ::testing::Values(testing::ListCase{
                             "Sidebar", [] { return std::make_unique<SidebarUnderTest>(); }}),
                         testing::listCaseName);

}  // namespace workspace_sidebar_test
}  // namespace velto
