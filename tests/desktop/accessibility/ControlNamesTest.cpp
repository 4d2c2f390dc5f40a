// Every control the app shows, window by window, has a name and a role that says what it
// does, as a screen reader announces it: no unnamed buttons or fields, no navigation heard as
// check boxes, no clickable thing without a control's role, no menu button whose menu stays
// out of reach. The listings of the windows are saved in build/screens/accessibility/.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "tests/desktop/accessibility/AccessibleApp.h"

namespace velto {
namespace control_names_test {

using testing::Accessible;
using testing::AccessibleApp;
using testing::shownControl;
using testing::waitFor;

// Roles of the things a user acts on or types into: each needs a name to be told apart.
const std::set<std::string> kControlRoles = {
    "push button", "toggle button", "check box",    "radio button", "combo box",
    "menu item",   "list item",     "page tab",     "link",         "spin button",
    "slider",      "entry",         "password text"};
// Roles that say nothing of what a thing does when it can be acted on.
const std::set<std::string> kSilentRoles = {"filler", "unknown", "panel",
                                            "label",  "image",   "redundant object"};

bool trimmedEmpty(const std::string& text) {
    return text.find_first_not_of(" \t\n") == std::string::npos;
}

bool isTextField(const Accessible& object) {
    return object.has(ATSPI_STATE_EDITABLE) &&
           (object.roleName() == "text" || object.roleName() == "entry" ||
            object.roleName() == "password text");
}

// Three or more showing check boxes (or toggle buttons) side by side of which exactly one is
// checked behave as one choice, the way a navigation list or a row of tabs does, yet a screen
// reader hears independent switches. Their names, when that is so.
std::vector<std::string> choiceOfOneHeardAsBoxes(const std::vector<Accessible>& siblings) {
    std::vector<std::string> names;
    int checked = 0;
    for (const Accessible& each : siblings) {
        if (!each.showing()) continue;
        if (each.roleName() != "check box" && each.roleName() != "toggle button") continue;
        names.push_back(each.name());
        if (each.has(ATSPI_STATE_CHECKED)) ++checked;
    }
    if (names.size() < 3 || checked != 1) names.clear();
    return names;
}

// The faults of one showing object under a parent with role `parentRole`, as lines to read.
void findFaults(const Accessible& object, const std::string& parentRole,
                std::vector<std::string>& faults) {
    if (!object.showing()) return;
    const std::string role = object.roleName();
    const std::string said = role + " \"" + object.name() + "\"";
    std::vector<std::string> actions = object.actions();
    std::erase(actions, std::string("SetFocus"));

    if ((kControlRoles.contains(role) || isTextField(object)) && trimmedEmpty(object.name()))
        faults.push_back(said + ": no name");
    if ((role == "check box" || role == "toggle button") &&
        (parentRole == "list" || parentRole == "page tab list"))
        faults.push_back(said + ": an entry of a navigation list heard as a " + role);
    if (kSilentRoles.contains(role) && !actions.empty())
        faults.push_back(said + ": acts on \"" + actions.front() + "\" but says it is a " + role);
    // (A menu bar's items rightly open their menus with ShowMenu alone.)
    if (role == "push button" && actions == std::vector<std::string>{"ShowMenu"})
        faults.push_back(said + ": a menu button without a press that opens its menu");
    const std::vector<Accessible> children = object.children();
    std::vector<std::string> oneOfMany = choiceOfOneHeardAsBoxes(children);
    if (!oneOfMany.empty()) {
        std::string names;
        for (const std::string& name : oneOfMany) names += " \"" + name + "\"";
        faults.push_back("check boxes" + names +
                         ": one is checked at a time, as entries of a navigation list are");
    }
    for (const Accessible& child : children) findFaults(child, role, faults);
}

// Lists the window for people to read, then expects no faults in it.
void expectNamedControls(const Accessible& window, const std::string& listingName) {
    const std::string listing = testing::saveTreeListing(window, listingName);
    std::vector<std::string> faults;
    findFaults(window, "application", faults);
    std::string lines;
    for (const std::string& fault : faults) lines += "\n  " + fault;
    EXPECT_TRUE(faults.empty()) << window.name() << " (" << listingName << "):" << lines
                                << "\n\nThe window's tree:\n"
                                << listing;
}

class ControlNamesTest : public ::testing::Test {
  protected:
    testing::AppHome home_{"xcb"};
};

TEST_F(ControlNamesTest, EveryShowingControlInEveryWindowSaysWhatItIsAndDoes) {
    testing::fillLibrary(home_.library());
    AccessibleApp app(home_.library());
    ASSERT_TRUE(app.started()) << "the app never showed its window in the tree";
    std::optional<Accessible> main = app.window("Velto");
    ASSERT_TRUE(main);
    ASSERT_TRUE(waitFor([&] {
        return main->find([](const Accessible& each) { return each.name() == "Class Library"; });
    })) << "the sidebar never showed";
    expectNamedControls(*main, "home-page");

    // A class page, in each of its sections; its sidebar row is the fourth (after the fixed
    // pages), heard as a list item or, where navigation is broken, a check box.
    std::vector<Accessible> rows;
    main->collect(
        [](const Accessible& each) {
            return each.showing() &&
                   (each.roleName() == "list item" || each.roleName() == "check box") &&
                   each.name() != "Archived";
        },
        rows);
    ASSERT_GE(rows.size(), 4u);
    ASSERT_TRUE(rows[3].activate());
    std::optional<Accessible> sections = app.control("page tab list", "Class sections");
    ASSERT_TRUE(sections) << "the class page did not open";
    expectNamedControls(*main, "class-page");
    for (const char* section : {"History", "Coursework", "Search Sources", "Lectures", "Capture"}) {
        std::optional<Accessible> tab = sections->find(shownControl("page tab", section));
        ASSERT_TRUE(tab && tab->activate()) << section;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        expectNamedControls(*main, std::string("class-page-") + section);
    }

    // A sheet: the new class editor, from the Add menu.
    std::optional<Accessible> add = app.control("push button", "Add");
    ASSERT_TRUE(add && add->activate());
    std::optional<Accessible> newClass =
        waitFor([&] { return add->find(shownControl("menu item", "New Class…")); });
    ASSERT_TRUE(newClass && newClass->activate());
    std::optional<Accessible> sheet = app.window("Add a Class");
    ASSERT_TRUE(sheet) << "the class sheet did not open";
    expectNamedControls(*sheet, "class-sheet");
    std::optional<Accessible> cancel = sheet->find(shownControl("push button", "Cancel"));
    ASSERT_TRUE(cancel && cancel->activate());
    ASSERT_TRUE(app.windowCloses("Add a Class"));

    // The agent pages and the grant sheet.
    for (const char* page : {"Agent Connections", "Review Proposals", "Capture", "Connections"}) {
        std::optional<Accessible> row = app.control("list item", page);
        ASSERT_TRUE(row && row->activate()) << page;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        expectNamedControls(*main, std::string("page-") + page);
    }
    std::optional<Accessible> agents = app.control("list item", "Agent Connections");
    ASSERT_TRUE(agents && agents->activate());
    std::optional<Accessible> newGrant = app.control("push button", "New Local Agent Grant…");
    ASSERT_TRUE(newGrant && newGrant->activate());
    std::optional<Accessible> grantSheet = app.window("Create Scoped Agent Access");
    ASSERT_TRUE(grantSheet) << "the grant sheet did not open";
    expectNamedControls(*grantSheet, "grant-sheet");
    // The source scope is one choice of two: heard as radio buttons, not as two switches.
    for (const char* scope : {"All Class Context", "Selected Materials Only"})
        EXPECT_TRUE(grantSheet->find(shownControl("radio button", scope))) << scope;
    cancel = grantSheet->find(shownControl("push button", "Cancel"));
    ASSERT_TRUE(cancel && cancel->activate());

    // The settings window.
    std::optional<Accessible> settingsLink = app.control("push button", "Settings");
    ASSERT_TRUE(settingsLink && settingsLink->activate());
    std::optional<Accessible> settings = app.window("Settings");
    ASSERT_TRUE(settings);
    expectNamedControls(*settings, "settings");
}

}  // namespace control_names_test
}  // namespace velto
