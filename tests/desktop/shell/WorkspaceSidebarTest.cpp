// The sidebar as the student uses it: clicks, arrow keys, the badge, the archive switch and the
// context menus, on a real library.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QMenu>
#include <QTest>
#include <stdexcept>

#include "Velto_Desktop/common/ElidedLabel.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "Velto_Desktop/shell/WorkspaceSidebar.h"
#include "Velto_Desktop/shell/WorkspaceView.h"
#include "Velto_Desktop/shell/WorkspaceWindow.h"
#include "core/ContextRepository.h"
#include "tests/desktop/shell/WorkspaceWindowTesting.h"
#include "tests/support/DesktopTesting.h"
#include "tests/support/ModelFixtures.h"

namespace velto {
namespace workspace_sidebar_test {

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

TEST_F(WorkspaceSidebarTest, TheBadgeFollowsThePendingProposals) {
    QAbstractButton* review = row(WorkspaceRoute::review());
    EXPECT_EQ(review->accessibleName(), "Review Proposals, 1 pending");
    library_.update([](ContextState& state) { state.proposals.front().state = "accepted"; });
    testing::refreshAndWait(*model_);
    review = row(WorkspaceRoute::review());
    EXPECT_EQ(review->accessibleName(), "Review Proposals") << "no badge once none is pending";
    EXPECT_EQ(review->toolTip(), "Review Proposals");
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

// The selected Review Proposals row, its title in bold beside a count of two digits, shows its
// whole title at the sidebar's narrowest and usual widths.
TEST_F(WorkspaceSidebarTest, TheSelectedReviewRowShowsItsWholeTitleBesideItsCount) {
    library_.update([](ContextState& state) {
        for (std::uint64_t n = 0; n < 21; ++n)
            state.proposals.push_back(fixtures::proposal(fixtures::uuid(100 + n), kClassID));
    });
    testing::refreshAndWait(*model_);
    for (const int width : {WorkspaceSidebar::kMinimumWidth, WorkspaceSidebar::kDefaultWidth}) {
        model_->setSelection(WorkspaceRoute::welcome());
        WorkspaceSidebar standing(*model_);
        standing.resize(width, 760);
        standing.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&standing));
        model_->setSelection(WorkspaceRoute::review());
        EXPECT_EQ(standing.rowButton(WorkspaceRoute::review())->accessibleName(),
                  "Review Proposals, 22 pending");
        testing::saveScreen(standing, "sidebar-review-selected-" + std::to_string(width));
    }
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

}  // namespace workspace_sidebar_test
}  // namespace velto
