// The app's navigation lists and menu buttons as assistive technology meets them: a list
// whose entries open their page and are selected one at a time (never check boxes that toggle),
// and menu buttons whose action opens a menu that is in the tree with its items.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/desktop/accessibility/AccessibleApp.h"

namespace velto {
namespace navigation_and_menus_test {

using testing::Accessible;
using testing::AccessibleApp;
using testing::anyControl;
using testing::shownControl;
using testing::waitFor;

// The names of the showing entries of a navigation list that are selected, and of those that
// are not entries at all but check boxes.
struct ListEntries {
    // Names of the showing entries that carry the selected state, in child order. Each is also in
    // all, so an empty list here means that no entry is selected, not that there are none.
    std::vector<std::string> selected;
    // Collected whatever role the caller asks for, so a list built from the wrong kind of control
    // shows up here by name.
    std::vector<std::string> checkBoxes;
    // In the order of the list's children, which is why the tests may pick an entry by its place.
    std::vector<std::string> all;
};

// Takes one reading of the direct children and does not wait. A result is out of date once
// something is activated, so checks after an action go through onlySelected, which reads again.
ListEntries entriesOf(const Accessible& list, const std::string& entryRole) {
    ListEntries entries;
    for (const Accessible& child : list.children()) {
        // What is in the tree but hidden does not count, so the sizes the tests expect are those
        // of the entries on screen.
        if (!child.showing()) continue;
        // This comes before the role filter below. Otherwise entries that had become check boxes
        // would be dropped unnamed, and only a short count would tell of it.
        if (child.roleName() == "check box" || child.roleName() == "toggle button")
            entries.checkBoxes.push_back(child.name());
        if (child.roleName() != entryRole) continue;
        entries.all.push_back(child.name());
        if (child.has(ATSPI_STATE_SELECTED)) entries.selected.push_back(child.name());
    }
    return entries;
}

// Waits until exactly `name` is the selected entry of the list.
bool onlySelected(const Accessible& list, const std::string& entryRole, const std::string& name) {
    // The whole vector is compared, so the wait goes on while nothing is selected and while an
    // earlier entry is still selected beside the new one: {"Search Sources", "History"} is not
    // {"History"}. The list is read afresh on each try.
    return waitFor([&] { return entriesOf(list, entryRole).selected == std::vector{name}; });
}

// Activates an entry by its first (default) action, which must open its page, not toggle it.
void open(const Accessible& list, const std::string& entryRole, const std::string& name) {
    // A failed ASSERT leaves only this helper, not the test that called it. Callers therefore
    // follow it with a check of their own on what the entry opened or selected.
    std::optional<Accessible> entry = list.find(shownControl(entryRole, name));
    ASSERT_TRUE(entry) << name << " is not an entry of " << list.name();
    const std::vector<std::string> actions = entry->actions();
    ASSERT_FALSE(actions.empty()) << name << " offers no action";
    EXPECT_EQ(actions.front(), "Press") << name << ": the default action opens the page";
    // Toggle is refused anywhere among the actions, not only as the default one.
    EXPECT_EQ(std::count(actions.begin(), actions.end(), "Toggle"), 0) << name;
    ASSERT_TRUE(entry->activate()) << name;
}

class NavigationAndMenusTest : public ::testing::Test {
  protected:
    // GoogleTest builds a new fixture for each test, so each has its own home. The app is a local
    // of the test body and is gone before this home is.
    testing::AppHome home_{"xcb"};
};

TEST_F(NavigationAndMenusTest, SidebarAndClassSectionsAreListsWhoseEntriesOpenTheirPage) {
    testing::fillLibrary(home_.library());
    AccessibleApp app(home_.library());
    ASSERT_TRUE(app.started()) << "the app never showed its window in the tree";

    std::optional<Accessible> sidebar = app.control("list", "Sidebar");
    ASSERT_TRUE(sidebar) << "the sidebar is not one navigation list";
    ListEntries rows = entriesOf(*sidebar, "list item");
    EXPECT_EQ(rows.checkBoxes, std::vector<std::string>{}) << "navigation heard as check boxes";
    // This must stop the test, since the class's row is taken below as rows.all[3], the fourth
    // entry.
    ASSERT_EQ(rows.all.size(), 6u);
    EXPECT_EQ(rows.all.front(), "Class Library");
    EXPECT_EQ(rows.selected, std::vector<std::string>{"Class Library"});

    // The class's row opens the class page, and it alone is selected afterwards.
    const std::string classRow = rows.all[3];
    open(*sidebar, "list item", classRow);
    EXPECT_TRUE(onlySelected(*sidebar, "list item", classRow));
    std::optional<Accessible> sections = app.control("page tab list", "Class sections");
    ASSERT_TRUE(sections) << "the class page did not open";

    open(*sections, "page tab", "Search Sources");
    EXPECT_TRUE(onlySelected(*sections, "page tab", "Search Sources"));
    // A second move along the row shows that the tab chosen before gives up its selection.
    open(*sections, "page tab", "History");
    EXPECT_TRUE(onlySelected(*sections, "page tab", "History"));

    open(*sidebar, "list item", "Agent Connections");
    EXPECT_TRUE(onlySelected(*sidebar, "list item", "Agent Connections"));
    // The absence is waited for because the sidebar's selection may change before the old page has
    // left the tree.
    EXPECT_TRUE(waitFor([&] {
        return !app.application().find(shownControl("page tab list", "Class sections"));
    })) << "the class page is still shown";
}

TEST_F(NavigationAndMenusTest, SettingsTabsAreOneRowOfPageTabs) {
    AccessibleApp app(home_.library());
    ASSERT_TRUE(app.started()) << "the app never showed its window in the tree";
    std::optional<Accessible> settingsLink = app.control("push button", "Settings");
    ASSERT_TRUE(settingsLink);
    ASSERT_TRUE(settingsLink->activate());
    std::optional<Accessible> settings = app.window("Settings");
    ASSERT_TRUE(settings) << "the settings window did not open";
    // A control has the keyboard only in the active window, and the end of this test asks for
    // exactly that of a tab.
    ASSERT_TRUE(waitFor([&] { return settings->has(ATSPI_STATE_ACTIVE); }));
    std::optional<Accessible> tabs =
        settings->find(shownControl("page tab list", "Settings sections"));
    ASSERT_TRUE(tabs) << "the settings tabs are not one row of page tabs";
    ListEntries entries = entriesOf(*tabs, "page tab");
    EXPECT_EQ(entries.checkBoxes, std::vector<std::string>{}) << "tabs heard as toggle buttons";
    // The names are read from the row instead of being written here. The test needs only two tabs,
    // with the first one selected when the window opens.
    ASSERT_GE(entries.all.size(), 2u);
    EXPECT_EQ(entries.selected, std::vector<std::string>{entries.all.front()});
    open(*tabs, "page tab", entries.all[1]);
    EXPECT_TRUE(onlySelected(*tabs, "page tab", entries.all[1]));
    // The keyboard goes on from the tab chosen, as after a click.
    EXPECT_TRUE(waitFor([&] {
        return tabs->find(shownControl("page tab", entries.all[1]))->has(ATSPI_STATE_FOCUSED);
    })) << "the chosen tab does not have the keyboard";
    // A control that toggled would be switched off by this press, leaving no tab selected.
    open(*tabs, "page tab", entries.all[1]);
    EXPECT_TRUE(onlySelected(*tabs, "page tab", entries.all[1])) << "a second press keeps it";
}

// Opens the menu of a menu button by its default action and returns the names of the menu's
// showing items; closes it again by the same action.
std::vector<std::string> menuItemsOf(const Accessible& button) {
    // ASSERT cannot be used in a function that returns a value, so each failure is recorded with
    // EXPECT and the list so far is returned, empty if no menu opened.
    std::vector<std::string> items;
    const std::vector<std::string> actions = button.actions();
    EXPECT_FALSE(actions.empty()) << button.name() << " offers no action";
    if (actions.empty()) return items;
    EXPECT_EQ(actions.front(), "Press") << button.name();
    EXPECT_TRUE(button.activate()) << button.name();
    // The menu has to be a direct child of its button and showing; one that is in the tree but
    // closed is passed over.
    std::optional<Accessible> menu = waitFor([&]() -> std::optional<Accessible> {
        for (const Accessible& child : button.children())
            if ((child.roleName() == "popup menu" || child.roleName() == "menu") && child.showing())
                return child;
        return std::nullopt;
    });
    EXPECT_TRUE(menu) << "the menu of " << button.name() << " is not in the tree once open";
    if (!menu) return items;
    EXPECT_EQ(menu->name(), button.name()) << "the open menu is named after its button";
    // Only showing children with the role of a menu item are named, so a child of another role
    // does not appear in the lists the tests compare.
    for (const Accessible& item : menu->children())
        if (item.roleName() == "menu item" && item.showing()) items.push_back(item.name());
    // The menu has to be closed before returning, because the same action opens and closes it: a
    // caller that presses the button next would otherwise shut the menu it means to open.
    button.activate();
    EXPECT_TRUE(waitFor([&] { return !menu->showing(); })) << button.name() << " stays open";
    return items;
}

TEST_F(NavigationAndMenusTest, EveryMenuButtonOpensItsMenuInTheTree) {
    testing::fillLibrary(home_.library());
    AccessibleApp app(home_.library());
    ASSERT_TRUE(app.started()) << "the app never showed its window in the tree";

    std::optional<Accessible> add = app.control("push button", "Add");
    ASSERT_TRUE(add);
    EXPECT_EQ(menuItemsOf(*add), (std::vector<std::string>{"New Class…", "New Term…"}));

    std::optional<Accessible> sidebar = app.control("list", "Sidebar");
    ASSERT_TRUE(sidebar);
    std::vector<Accessible> rows;
    // Here the rows themselves are kept, not their names, because one of them is activated next.
    // The size check guards rows[3].
    sidebar->collect([](const Accessible& each) { return each.roleName() == "list item"; }, rows);
    ASSERT_EQ(rows.size(), 6u);
    ASSERT_TRUE(rows[3].activate());
    ASSERT_TRUE(app.control("page tab list", "Class sections")) << "the class page did not open";

    std::optional<Accessible> classActions = app.control("push button", "Class actions");
    ASSERT_TRUE(classActions);
    EXPECT_FALSE(menuItemsOf(*classActions).empty()) << "built as it opens, yet empty";

    std::optional<Accessible> addMaterial = app.control("push button", "Add Material");
    ASSERT_TRUE(addMaterial);
    EXPECT_EQ(menuItemsOf(*addMaterial),
              (std::vector<std::string>{"Import Files…", "Add Web Link…"}));

    // The rest of the button's name varies with the material, so only its beginning is compared;
    // rfind with position 0 matches nowhere else. The first such row will do.
    std::optional<Accessible> rowActions = waitFor([&] {
        return app.application().find([](const Accessible& each) {
            return each.roleName() == "push button" &&
                   each.name().rfind("Actions for material ", 0) == 0 && each.showing();
        });
    });
    ASSERT_TRUE(rowActions) << "no material row offers its actions";
    EXPECT_FALSE(menuItemsOf(*rowActions).empty());

    std::optional<Accessible> sections = app.control("page tab list", "Class sections");
    ASSERT_TRUE(sections);
    // Looked for inside the class's tab row, so that nothing else called Lectures can be taken for
    // it.
    std::optional<Accessible> lectures = sections->find(shownControl("page tab", "Lectures"));
    ASSERT_TRUE(lectures && lectures->activate());
    std::optional<Accessible> importFeed = app.control("push button", "Import Feed");
    ASSERT_TRUE(importFeed);
    EXPECT_EQ(menuItemsOf(*importFeed),
              (std::vector<std::string>{"Import Latest Synced Generation", "Choose Feed Folder…"}));

    std::optional<Accessible> connections = sidebar->find(shownControl("list item", "Connections"));
    ASSERT_TRUE(connections && connections->activate());
    std::optional<Accessible> openForClass = app.control("push button", "Open for Class…");
    ASSERT_TRUE(openForClass);
    EXPECT_EQ(menuItemsOf(*openForClass).size(), 1u) << "one item for the one class";

    // An item chosen through the tree does what it says and closes its menu.
    ASSERT_FALSE(menuItemsOf(*add).empty());
    // menuItemsOf has just closed this menu, so this press opens it. It is left open, as the item
    // chosen has to close it.
    ASSERT_TRUE(add->activate());
    std::optional<Accessible> newClass =
        waitFor([&] { return add->find(shownControl("menu item", "New Class…")); });
    ASSERT_TRUE(newClass);
    ASSERT_TRUE(newClass->activate());
    EXPECT_TRUE(app.window("Add a Class")) << "the item did not open its sheet";
    EXPECT_TRUE(waitFor([&] {
        // anyControl finds the item whether it shows or not. The check relies on the item staying
        // under its button once the menu is closed, and asks only that it no longer shows.
        return !add->find(anyControl("menu item", "New Class…"))->showing();
    })) << "the menu stays open over the sheet";
}

}  // namespace navigation_and_menus_test
}  // namespace velto
