// The tray menu as plain items: the log entry for the page shown, the capture block for each
// state of the coordinator, and the commands its items run through the model's gate.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Velto_Desktop/model/MenuBarItems.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "tests/support/DesktopTesting.h"
#include "tests/support/ModelFixtures.h"

namespace velto {
namespace menu_bar_items_test {

using Kind = MenuBarItem::Kind;

// The items as lines: "[x] title" for an action (x when disabled), "- title" for a text line,
// "---" for a separator, "> title" for a submenu followed by its items indented.
std::vector<std::string> lines(const std::vector<MenuBarItem>& items,
                               const std::string& indent = "") {
    // Flattens the tree into one list so that a whole menu can be compared at once and a failure
    // prints readable lines.
    std::vector<std::string> result;
    for (const MenuBarItem& item : items) {
        switch (item.kind) {
            case Kind::action:
                result.push_back(indent + (item.enabled ? "[ ] " : "[x] ") + item.title);
                break;
            case Kind::text:
                result.push_back(indent + "- " + item.title);
                break;
            case Kind::separator:
                result.push_back(indent + "---");
                break;
            case Kind::submenu:
                // A disabled submenu starts with "x> ", which is how an empty class list shows up
                // in the expected lines.
                result.push_back(indent + (item.enabled ? "> " : "x> ") + item.title);
                // Each level adds four spaces to the indent it was given. The nested lines are a
                // temporary that lives for the whole loop, so they can be moved out.
                for (std::string& line : lines(item.items, indent + "    "))
                    result.push_back(std::move(line));
                break;
        }
    }
    return result;
}

ClassEnrollment classWith(std::uint64_t n, const std::string& code, const std::string& title) {
    // Only the course code is passed to the fixture, and the title is set afterwards, so the tests
    // control both parts of the display label.
    ClassEnrollment enrollment = fixtures::enrollment(fixtures::uuid(n), std::nullopt, code);
    enrollment.title = title;
    return enrollment;
}

TEST(MenuBarItemsTest, TheMenuFollowsThePageAndTheCapture) {
    const ClassEnrollment cs = classWith(1, "CS 101", "Data Structures");
    // Spaces and a line break count as a blank code, so the entry and the page's line read just
    // "Cell Biology".
    const ClassEnrollment blank = classWith(2, " \n ", "Cell Biology");
    // Code and title differ only in case. The label then shows the title alone, "bio 210", and not
    // both joined by a dot.
    const ClassEnrollment sameTitle = classWith(3, "BIO 210", "bio 210");

    struct Case {
        std::string name;
        // Filled in order with the class of the page shown, the visible classes and the capture
        // facts. Leaving the facts out gives "Capture has not been initialized."; default facts
        // give "Capture: idle".
        MenuBarSnapshot snapshot;
        std::vector<std::string> expected;
    };
    // The 187.6 seconds are cut to 187, that is 3 minutes and 7 seconds, shown as 03:07. The clock
    // and the stop item belong to recording only: finalizing carries 200 seconds and shows
    // neither. The line with the selected class appears only on a class page.
    const std::vector<Case> cases{
        {"no class page and no visible classes, before capture",
         {std::nullopt, {}, std::nullopt},
         {"[ ] Open Velto", "x> Log Class Context\u2026", "---", "[ ] Open Capture",
          "- Capture has not been initialized.", "---", "[ ] Back Up Library\u2026",
          "[ ] Quit Velto"}},
        {"no class page: one entry per visible class by its display label",
         {std::nullopt, {cs, blank, sameTitle}, CaptureMenuFacts{}},
         {"[ ] Open Velto", "> Log Class Context\u2026", "    [ ] CS 101 \u00b7 Data Structures",
          "    [ ] Cell Biology", "    [ ] bio 210", "---", "[ ] Open Capture", "- Capture: idle",
          "---", "[ ] Back Up Library\u2026", "[ ] Quit Velto"}},
        {"a class page whose course code is blank reads its title",
         {blank, {cs, blank}, std::nullopt},
         {"[ ] Open Velto", "[ ] Log in Cell Biology\u2026", "---", "[ ] Open Capture",
          "- Capture has not been initialized.", "- Selected class: Cell Biology", "---",
          "[ ] Back Up Library\u2026", "[ ] Quit Velto"}},
        {"recording for 187 s on a class page",
         {cs, {cs}, CaptureMenuFacts{CaptureState::recording, 187.6, std::nullopt}},
         {"[ ] Open Velto", "[ ] Log in CS 101\u2026", "---", "[ ] Open Capture",
          "- Capture: recording", "- 03:07", "[ ] Stop and Finalize Recording",
          "- Selected class: CS 101", "---", "[ ] Back Up Library\u2026", "[ ] Quit Velto"}},
        {"finalizing",
         {std::nullopt, {}, CaptureMenuFacts{CaptureState::finalizing, 200, std::nullopt}},
         {"[ ] Open Velto", "x> Log Class Context\u2026", "---", "[ ] Open Capture",
          "- Capture: finalizing", "- Finalizing recording\u2026", "---",
          "[ ] Back Up Library\u2026", "[ ] Quit Velto"}},
        {"blocked with a status message",
         {std::nullopt,
          {},
          CaptureMenuFacts{CaptureState::blocked, 0,
                           "The class list is missing valid Drive metadata."}},
         {"[ ] Open Velto", "x> Log Class Context\u2026", "---", "[ ] Open Capture",
          "- Capture: blocked", "- The class list is missing valid Drive metadata.", "---",
          "[ ] Back Up Library\u2026", "[ ] Quit Velto"}},
        {"asking for permission",
         {std::nullopt, {}, CaptureMenuFacts{CaptureState::requestingPermission, 0, std::nullopt}},
         {"[ ] Open Velto", "x> Log Class Context\u2026", "---", "[ ] Open Capture",
          "- Capture: requestingPermission", "---", "[ ] Back Up Library\u2026", "[ ] Quit Velto"}},
    };
    for (const Case& c : cases) {
        // Adds the case's name to a failure, which would otherwise show only two lists.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(lines(menuBarItems(c.snapshot)), c.expected);
    }
}

TEST(MenuBarItemsTest, ItemsCarryTheirCommandsAndClasses) {
    const ClassEnrollment cs = classWith(1, "CS 101", "Data Structures");
    // Ten items come out: open, the class submenu, a separator, open capture, the state, the clock
    // 00:05, stop, a separator, back up and quit. The indexes below count on this, and a class
    // page would add another line after stop.
    std::vector<MenuBarItem> items = menuBarItems(
        {std::nullopt, {cs}, CaptureMenuFacts{CaptureState::recording, 5, std::nullopt}});
    EXPECT_EQ(items.front().command, MenuBarCommand::openVelto);
    EXPECT_EQ(items[1].items.at(0).command, MenuBarCommand::logClass);
    // The entry carries the class id, so the command does not depend on which page is shown.
    EXPECT_EQ(items[1].items.at(0).classID, cs.id);
    EXPECT_EQ(items[3].command, MenuBarCommand::openCapture);
    EXPECT_EQ(items[6].command, MenuBarCommand::stopRecording);
    // Counted from the end, so extra lines in the capture block do not shift it.
    EXPECT_EQ(items[items.size() - 2].command, MenuBarCommand::backUpLibrary);
    EXPECT_EQ(items.back().command, MenuBarCommand::quit);
    EXPECT_EQ(items.back().shortcut, "Ctrl+Q");
}

class MenuBarCommandTest : public ::testing::Test {
  protected:
    testing::TemporaryLibrary library_;
    testing::FakeHost host_;
    // Declared last, so the model is destroyed before the host and the library it was started
    // with.
    std::unique_ptr<WorkspaceModel> model_;

    void SetUp() override {
        // The class is written before the model starts, so its first state already holds it and no
        // refresh is needed.
        library_.update([](ContextState& state) {
            state.classes.push_back(fixtures::enrollment(fixtures::uuid(1)));
        });
        model_ = library_.startModel(host_);
    }
};

TEST_F(MenuBarCommandTest, LoggingOpensTheClassPageThenItsStudyNoteEditor) {
    MenuBarSnapshot snapshot = menuBarSnapshot(*model_);
    // Checked first because the submenu entry taken below exists only if there is a visible class.
    ASSERT_EQ(snapshot.visibleClasses.size(), 1u);
    // No capture is set up in this fixture, so the snapshot holds no facts at all, which is
    // different from idle.
    EXPECT_EQ(snapshot.capture, std::nullopt);
    // Index 1 is the class submenu, as no class page is selected yet.
    performMenuBarCommand(*model_, menuBarItems(snapshot)[1].items.at(0));
    // The command does not finish within the call, so the test runs the event loop until the
    // editor appears.
    ASSERT_TRUE(testing::pumpUntil([&] { return model_->presentedEditor().has_value(); }));
    EXPECT_EQ(model_->selection(), WorkspaceRoute::classDetail(fixtures::uuid(1)));
    EXPECT_EQ(model_->presentedEditor(), WorkspaceEditor(WorkspaceEditor::NewActivity{}));

    // With the editor open, the gate refuses the next log and changes nothing else.
    model_->setSelection(WorkspaceRoute::welcome());
    // Takes the class id directly, without a menu item, and is held back by the same open editor.
    showLog(*model_, fixtures::uuid(1));
    // The condition is never true, so this runs events for the full 50 ms and gives a command that
    // was wrongly accepted time to act.
    testing::pumpUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_EQ(model_->selection(), WorkspaceRoute::welcome());
    // The notice must exist before it is searched. Only part of its sentence is compared, the part
    // naming the refused command.
    ASSERT_TRUE(model_->notice());
    EXPECT_NE(model_->notice()->find("before choosing Log Class Context"), std::string::npos);
}

}  // namespace menu_bar_items_test
}  // namespace velto
