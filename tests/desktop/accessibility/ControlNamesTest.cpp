// Every control the app shows, window by window, has a name and a role that says what it
// does, as a screen reader announces it: no unnamed buttons, fields or other stops of the
// keyboard, no navigation heard as check boxes, no clickable thing without a control's role, no
// menu button whose menu stays out of reach, no value hidden behind its caption, no disclosure
// that keeps its state to itself, no markup read out from a description. The listings of the
// windows are saved in build/screens/accessibility/.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <string>
#include <vector>

#include "tests/desktop/accessibility/AccessibleApp.h"
#include "tests/desktop/accessibility/StudentLibrary.h"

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

// The buttons of this app that show or hide a part of their window, by the start of their
// names; besides them, any button that talks of being expanded or collapsed is one.
const std::vector<std::string> kDisclosureNames = {"Scope: ",
                                                   "Show setup command for ",
                                                   "Show MCP JSON configuration for ",
                                                   "Processing and Publication Facts",
                                                   "Class Association History",
                                                   "Optional details",
                                                   "Show correction history for ",
                                                   "Hide correction history for "};

// Whether a text says "expanded" or "collapsed", in any letter case.
bool talksOfExpansion(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char each) { return char(std::tolower(each)); });
    return text.find("expanded") != std::string::npos ||
           text.find("collapsed") != std::string::npos;
}

bool isDisclosure(const Accessible& object, const std::string& role) {
    if (role != "push button" && role != "toggle button") return false;
    const std::string name = object.name();
    for (const std::string& start : kDisclosureNames)
        if (name.rfind(start, 0) == 0) return true;
    return talksOfExpansion(name) || talksOfExpansion(object.description());
}

// A short name without a letter or digit: a glyph that decorates ("✦", ">_"), not a text.
bool isDecoration(const std::string& name) {
    std::size_t characters = 0;
    for (unsigned char byte : name) {
        if (std::isalnum(byte)) return false;
        if ((byte & 0xC0) != 0x80) ++characters;
    }
    return characters > 0 && characters <= 3 && !trimmedEmpty(name);
}

bool hasMarkup(const std::string& text) {
    // A "<", maybe a "/", a letter, and later a ">": an opening or closing tag.
    for (std::size_t open = text.find('<'); open != std::string::npos;
         open = text.find('<', open + 1)) {
        std::size_t name = open + 1;
        if (name < text.size() && text[name] == '/') ++name;
        if (name < text.size() && std::isalpha(static_cast<unsigned char>(text[name])) &&
            text.find('>', name) != std::string::npos)
            return true;
    }
    return false;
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
    else if (object.has(ATSPI_STATE_FOCUSABLE) && trimmedEmpty(object.name()))
        faults.push_back(said + ": takes the keyboard's focus but has no name");
    // A label is read by its name: a caption put there in place of its text hides the value.
    // (Qt 6.4 gives labels no text interface, so the caption that labels it gives it away.)
    if (role == "label") {
        const std::string text = object.text();
        if (!trimmedEmpty(text) && object.name() != text)
            faults.push_back(said + ": shows \"" + text + "\" but is read by another name");
        for (const Accessible& caption : object.related(ATSPI_RELATION_LABELLED_BY))
            if (caption.name() == object.name())
                faults.push_back(said + ": a value read by the name of its caption");
    }
    // Qt names a combo box after its current choice; what it chooses comes from its label.
    if (role == "combo box" && object.related(ATSPI_RELATION_LABELLED_BY).empty())
        faults.push_back(said + ": not labelled by what it chooses");
    if (role == "label" && isDecoration(object.name()))
        faults.push_back(said + ": a decoration read out as text");
    if (isDisclosure(object, role) && !object.has(ATSPI_STATE_EXPANDABLE))
        faults.push_back(said + ": shows or hides a part but is not expandable");
    if (hasMarkup(object.description()))
        faults.push_back(said + ": markup in its description \"" + object.description() + "\"");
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
    if (window.roleName() != "frame" && window.roleName() != "dialog")
        faults.push_back("a window heard as a " + window.roleName() + ", not a frame or dialog");
    findFaults(window, "application", faults);
    std::string lines;
    for (const std::string& fault : faults) lines += "\n  " + fault;
    EXPECT_TRUE(faults.empty()) << window.name() << " (" << listingName << "):" << lines
                                << "\n\nThe window's tree:\n"
                                << listing;
}

class ControlNamesTest : public ::testing::Test {
  protected:
    // Presses the showing button, or chooses `item` of its menu, and waits for the sheet that
    // opens; lists the sheet, then cancels it.
    void expectSheetNamed(const AccessibleApp& app, const std::string& button,
                          const std::string& item, const std::string& title,
                          const std::string& listingName) {
        if (item.empty()) {
            std::optional<Accessible> opener = app.control("push button", button);
            ASSERT_TRUE(opener && opener->activate()) << button;
        } else {
            ASSERT_TRUE(testing::chooseMenuItem(app, button, item)) << button << " › " << item;
        }
        std::optional<Accessible> sheet = app.window(title);
        ASSERT_TRUE(sheet) << "the sheet \"" << title << "\" did not open";
        expectNamedControls(*sheet, listingName);
        std::optional<Accessible> cancel = sheet->find(shownControl("push button", "Cancel"));
        ASSERT_TRUE(cancel && cancel->activate()) << title;
        ASSERT_TRUE(app.windowCloses(title)) << title;
    }

    testing::AppHome home_{"xcb"};
};

TEST_F(ControlNamesTest, EveryShowingControlInEveryWindowSaysWhatItIsAndDoes) {
    testing::fillStudentLibrary(home_.library());
    AccessibleApp app(home_.library());
    ASSERT_TRUE(app.started()) << "the app never showed its window in the tree";
    std::optional<Accessible> main = app.window("Velto");
    ASSERT_TRUE(main);
    ASSERT_TRUE(waitFor([&] {
        return main->find([](const Accessible& each) { return each.name() == "Class Library"; });
    })) << "the sidebar never showed";
    expectNamedControls(*main, "home-page");
    // Page titles and the sidebar's group headers are headings, which a screen reader moves by.
    for (const char* heading : {"Class library", "Spring 2025", "Agent Access"})
        EXPECT_TRUE(main->find(shownControl("heading", heading))) << heading;

    // A class page, in each of its sections; its sidebar row is the fourth (after the fixed
    // pages), heard as a list item or, where navigation is broken, a check box. (The home page's
    // tiles are list items too.)
    std::optional<Accessible> sidebar = main->find(shownControl("list", "Sidebar"));
    ASSERT_TRUE(sidebar) << "the sidebar is not one list";
    std::vector<Accessible> rows;
    sidebar->collect(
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
    // The export review, from the class's actions.
    expectSheetNamed(app, "Class actions", "Export Class Context…", "Review Context to Share",
                     "export-review");

    for (const char* section : {"History", "Coursework", "Search Sources", "Lectures", "Capture"}) {
        std::optional<Accessible> tab = sections->find(shownControl("page tab", section));
        ASSERT_TRUE(tab && tab->activate()) << section;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        expectNamedControls(*main, std::string("class-page-") + section);
        if (std::string(section) == "History") {
            expectSheetNamed(app, "Log an Entry…", "", "Log Class Context", "history-entry-sheet");
        } else if (std::string(section) == "Coursework") {
            expectSheetNamed(app, "Add Coursework…", "", "Add Coursework Context",
                             "coursework-sheet");
        } else if (std::string(section) == "Search Sources") {
            std::optional<Accessible> scope = waitFor([&] {
                return main->find([](const Accessible& each) {
                    return each.name().rfind("Scope: ", 0) == 0 && each.showing();
                });
            });
            ASSERT_TRUE(scope && !scope->has(ATSPI_STATE_EXPANDED)) << "no scope to open";
            ASSERT_TRUE(scope->activate());
            // (Qt 6.4's bridge sends no event for it; the state is there to be read.)
            EXPECT_TRUE(waitFor([&] { return scope->has(ATSPI_STATE_EXPANDED); }));
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            expectNamedControls(*main, "class-page-Search Sources-scope");
        } else if (std::string(section) == "Lectures") {
            std::optional<Accessible> lecture = app.control("list item", testing::kStudentLecture);
            ASSERT_TRUE(lecture && lecture->activate()) << "the lecture is not listed";
            ASSERT_TRUE(waitFor([&] {
                return main->find([](const Accessible& each) {
                    return each.name().rfind("Processing and Publication Facts", 0) == 0 &&
                           each.showing();
                });
            })) << "the lecture's detail did not open";
            expectNamedControls(*main, "class-page-Lectures-detail");
        }
    }

    // A sheet: the new class editor, from the Add menu.
    expectSheetNamed(app, "Add", "New Class…", "Add a Class", "class-sheet");

    // The agent pages and the grant sheet.
    const std::pair<const char*, const char*> pages[] = {
        {"Agent Connections", "Choose what your agents can see."},
        {"Review Proposals, 1 pending", "Review Agent Proposals"},
        {"Capture", "Capture"},
        {"Connections", "Connections"}};
    for (const auto& [page, title] : pages) {
        std::optional<Accessible> row = app.control("list item", page);
        ASSERT_TRUE(row && row->activate()) << page;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        expectNamedControls(*main, std::string("page-") + page);
        EXPECT_TRUE(main->find(shownControl("heading", title))) << page << ": " << title;
    }
    std::optional<Accessible> agents = app.control("list item", "Agent Connections");
    ASSERT_TRUE(agents && agents->activate());
    for (const char* disclosure : {"Show setup command for ", "Show MCP JSON configuration for "}) {
        std::optional<Accessible> toggle = waitFor([&] {
            return main->find([&](const Accessible& each) {
                return each.name().rfind(disclosure, 0) == 0 && each.showing();
            });
        });
        ASSERT_TRUE(toggle && toggle->activate()) << disclosure;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    expectNamedControls(*main, "page-Agent Connections-open card");
    std::optional<Accessible> newGrant = app.control("push button", "New Local Agent Grant…");
    ASSERT_TRUE(newGrant && newGrant->activate());
    std::optional<Accessible> grantSheet = app.window("Create Scoped Agent Access");
    ASSERT_TRUE(grantSheet) << "the grant sheet did not open";
    expectNamedControls(*grantSheet, "grant-sheet");
    // The source scope is one choice of two: heard as radio buttons, not as two switches.
    for (const char* scope : {"All Class Context", "Selected Materials Only"})
        EXPECT_TRUE(grantSheet->find(shownControl("radio button", scope))) << scope;
    std::optional<Accessible> cancel = grantSheet->find(shownControl("push button", "Cancel"));
    ASSERT_TRUE(cancel && cancel->activate());

    // The settings window, tab by tab.
    std::optional<Accessible> settingsLink = app.control("push button", "Settings");
    ASSERT_TRUE(settingsLink && settingsLink->activate());
    std::optional<Accessible> settings = app.window("Settings");
    ASSERT_TRUE(settings);
    expectNamedControls(*settings, "settings");
    for (const char* tab : {"Terms", "Lectures"}) {
        std::optional<Accessible> button = settings->find(shownControl("page tab", tab));
        ASSERT_TRUE(button && button->activate()) << tab;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        expectNamedControls(*settings, std::string("settings-") + tab);
    }
}

}  // namespace control_names_test
}  // namespace velto
