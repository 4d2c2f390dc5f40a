// A new student's first hour, done as assistive technology does it: every step through the
// accessibility tree's actions and editable text, never a pointer position or a key press.
// A class, a web link, a search, an agent grant, a proposal the real bridge makes under that
// grant and the student accepts, then quit and relaunch: everything is still there.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/ContextRepository.h"
#include "tests/desktop/accessibility/AccessibleApp.h"
#include "tests/support/BridgeToolSession.h"

namespace velto {
namespace first_hour_journey_test {

using testing::Accessible;
using testing::AccessibleApp;
using testing::anyControl;
using testing::shownControl;
using testing::waitFor;

const std::string kClassName = "World Fiction";
const std::string kLinkTitle = "Reading list for the novels";
const std::string kNoteTitle = "Compare the two narrators";

// The showing editable field named `name`.
std::optional<Accessible> field(const Accessible& within, const std::string& name) {
    return within.find(testing::editableField(name));
}

// Runs the default action of the showing control; false when it is not there.
bool press(const std::optional<Accessible>& control) {
    return control && control->activate();
}

// Sets the fields of a sheet through editable text and saves it; false (with the cause) when a
// step fails. The sheet's Save button must follow what its fields hold, however the text got
// there.
bool fillAndSave(const AccessibleApp& app, const std::string& sheetTitle,
                 const std::vector<std::pair<std::string, std::string>>& values,
                 const std::string& saveName = "Save") {
    std::optional<Accessible> sheet = app.window(sheetTitle);
    EXPECT_TRUE(sheet) << "the sheet \"" << sheetTitle << "\" did not open";
    if (!sheet) return false;
    for (const auto& [name, value] : values) {
        std::optional<Accessible> input = field(*sheet, name);
        EXPECT_TRUE(input) << sheetTitle << ": no field named \"" << name << "\"";
        if (!input) return false;
        EXPECT_TRUE(input->setText(value)) << sheetTitle << ": " << name;
        EXPECT_EQ(input->text(), value) << sheetTitle << ": " << name;
    }
    std::optional<Accessible> save = sheet->find(anyControl("push button", saveName));
    EXPECT_TRUE(save) << sheetTitle << ": no " << saveName << " button";
    if (!save) return false;
    const bool enabled =
        waitFor([&] { return save->has(ATSPI_STATE_ENABLED); }, std::chrono::seconds(3));
    if (!enabled) {
        ADD_FAILURE() << sheetTitle << ": " << saveName
                      << " stayed disabled after the fields were set through "
                      << "AT-SPI EditableText: the editor follows only typed edits, not what "
                      << "its fields hold (text set by assistive technology never reaches it)";
        return false;
    }
    EXPECT_TRUE(press(save)) << sheetTitle;
    EXPECT_TRUE(app.windowCloses(sheetTitle)) << sheetTitle << " stays open after Save";
    return true;
}

// The only showing object named `name` below the main window, once there.
std::optional<Accessible> shownNamed(const AccessibleApp& app, const std::string& name,
                                     std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    return waitFor(
        [&] {
            return app.application().find([&](const Accessible& each) {
                return each.name() == name && each.showing() && each.roleName() != "frame";
            });
        },
        timeout);
}

std::optional<Accessible> namedFrom(const AccessibleApp& app, const std::string& prefix) {
    return waitFor([&] {
        return app.application().find([&](const Accessible& each) {
            return each.name().rfind(prefix, 0) == 0 && each.showing();
        });
    });
}

class FirstHourJourneyTest : public ::testing::Test {
  protected:
    ContextState stored() {
        ContextRepository repository(home_.library());
        return repository.state();
    }

    testing::AppHome home_{"xcb"};
};

TEST_F(FirstHourJourneyTest, EveryStepThroughTheAccessibilityTreeAndTheDataOutlivesARelaunch) {
    const auto started = std::chrono::steady_clock::now();
    auto app = std::make_unique<AccessibleApp>(home_.library());
    ASSERT_TRUE(app->started()) << "the app never showed its window in the tree";

    // A class, from the sidebar's Add menu.
    ASSERT_TRUE(testing::chooseMenuItem(*app, "Add", "New Class…"))
        << "the Add menu did not offer New Class…";
    ASSERT_TRUE(fillAndSave(*app, "Add a Class", {{"Class Name", kClassName}}));
    std::optional<Accessible> classRow = app->control("list item", kClassName);
    ASSERT_TRUE(classRow) << "the class is not in the sidebar";
    ASSERT_EQ(stored().classes.size(), 1u);
    const Uuid classID = stored().classes.front().id;
    ASSERT_TRUE(press(classRow));
    std::optional<Accessible> sections = app->control("page tab list", "Class sections");
    ASSERT_TRUE(sections) << "the class page did not open";

    // A material: a web link, from the Add Material menu.
    ASSERT_TRUE(testing::chooseMenuItem(*app, "Add Material", "Add Web Link…"))
        << "the Add Material menu did not offer Add Web Link…";
    ASSERT_TRUE(
        fillAndSave(*app, "Add Web Link",
                    {{"Title", kLinkTitle}, {"Website URL", "https://example.edu/reading"}}));
    ASSERT_TRUE(namedFrom(*app, "Read " + kLinkTitle)) << "the material is not on the page";

    // A search of the class's sources.
    ASSERT_TRUE(press(sections->find(shownControl("page tab", "Search Sources"))));
    std::optional<Accessible> query = waitFor(
        [&] { return field(app->application(), "Search Sources"); }, std::chrono::seconds(3));
    ASSERT_TRUE(query) << "no field named \"Search Sources\"";
    ASSERT_TRUE(query->setText("novels"));
    std::optional<Accessible> search = app->control("push button", "Search");
    ASSERT_TRUE(search);
    EXPECT_TRUE(waitFor([&] { return search->has(ATSPI_STATE_ENABLED); }, std::chrono::seconds(3)))
        << "Search stayed disabled after the query was set through EditableText";
    press(search);
    if (!shownNamed(*app, kLinkTitle)) {
        const bool ranWithQuery =
            app->application()
                .find(shownControl("label", "No Results for \u201Cnovels\u201D"))
                .has_value();
        ADD_FAILURE() << (ranWithQuery ? "the search for \"novels\" did not find the web link"
                                       : "the query set through EditableText never reached the "
                                         "search: the field follows only typed edits");
    }

    // An agent grant that may propose, from the Agent Connections page.
    ASSERT_TRUE(press(app->control("list item", "Agent Connections")));
    ASSERT_TRUE(press(app->control("push button", "New Local Agent Grant…")));
    std::optional<Accessible> grantSheet = app->window("Create Scoped Agent Access");
    ASSERT_TRUE(grantSheet) << "the grant sheet did not open";
    std::optional<Accessible> allowed = waitFor([&] {
        return grantSheet->find([&](const Accessible& each) {
            return each.roleName() == "check box" && each.showing() &&
                   each.name().find(kClassName) != std::string::npos;
        });
    });
    ASSERT_TRUE(allowed) << "the class is not offered in the grant sheet";
    if (!allowed->has(ATSPI_STATE_CHECKED)) {
        ASSERT_TRUE(allowed->act("Toggle"));
    }
    std::optional<Accessible> proposals =
        grantSheet->find(shownControl("check box", "Allow proposals for notes and study logs"));
    ASSERT_TRUE(proposals);
    if (!proposals->has(ATSPI_STATE_CHECKED)) {
        ASSERT_TRUE(proposals->act("Toggle"));
    }
    ASSERT_TRUE(fillAndSave(*app, "Create Scoped Agent Access", {{"Client Name", "Study Buddy"}},
                            "Create Grant"));
    const ContextState granted = stored();
    ASSERT_EQ(granted.grants.size(), 1u) << "the grant was not stored";
    const Uuid grantID = granted.grants.front().id;
    ASSERT_EQ(granted.connections.size(), 1u);
    EXPECT_EQ(granted.connections.front().name.str(), "Study Buddy")
        << "the grant stored another client name than the one set through EditableText: the "
           "sheet follows only typed edits";

    // The grant's launch command, as the page shows it, starts the real bridge (through a
    // shell, as an MCP client runs it); the bridge proposes a note and the student accepts it.
    ASSERT_TRUE(press(namedFrom(*app, "Show setup command for ")));
    std::optional<Accessible> command = namedFrom(*app, "'");
    ASSERT_TRUE(command) << "the launch command is not shown";
    const std::string launch = command->name();
    EXPECT_NE(launch.find("/VeltoAgentBridge' --root "), std::string::npos) << launch;
    EXPECT_NE(launch.find(" --grant " + grantID.string()), std::string::npos) << launch;
    {
        testing::ToolSession bridge({"-c", launch}, "/bin/sh");
        const JSONValue reply = bridge.success("propose_note", {{"class_id", classID.string()},
                                                                {"title", kNoteTitle},
                                                                {"body", "Who tells it better?"},
                                                                {"idempotency_key", "first-hour"},
                                                                {"citations", JSONValue::array()}});
        ASSERT_FALSE(reply.is_null()) << "the bridge refused the proposal";
    }
    std::optional<Accessible> review =
        app->control("list item", "Review Proposals, 1 pending", std::chrono::seconds(30));
    ASSERT_TRUE(review) << "the proposal is not counted in the sidebar";
    ASSERT_TRUE(press(review));
    ASSERT_TRUE(press(namedFrom(*app, "Accept proposal " + kNoteTitle)))
        << "the proposal offers no accept button";
    EXPECT_TRUE(app->control("list item", "Review Proposals")) << "still counted as pending";

    // Quit from the File menu, as the menu bar offers it, and start again.
    std::optional<Accessible> quit = app->application().find(anyControl("menu item", "Quit Velto"));
    ASSERT_TRUE(quit) << "the File menu offers no Quit";
    ASSERT_TRUE(quit->activate());
    EXPECT_EQ(app->process().exitCodeWithin(testing::kAppTimeout), 0);
    app = std::make_unique<AccessibleApp>(home_.library());
    ASSERT_TRUE(app->started()) << "the app did not come back";

    ASSERT_TRUE(press(app->control("list item", kClassName))) << "the class is gone";
    sections = app->control("page tab list", "Class sections");
    ASSERT_TRUE(sections);
    EXPECT_TRUE(namedFrom(*app, "Read " + kLinkTitle)) << "the material is gone";
    ASSERT_TRUE(press(sections->find(shownControl("page tab", "History"))));
    EXPECT_TRUE(namedFrom(*app, kNoteTitle)) << "the accepted note is not in the history";
    const ContextState state = stored();
    EXPECT_EQ(state.classes.size(), 1u);
    EXPECT_EQ(state.materials.size(), 1u);
    EXPECT_EQ(state.grants.size(), 1u);

    std::cout << "journey took "
              << std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() -
                                                                  started)
                     .count()
              << " s\n";
}

}  // namespace first_hour_journey_test
}  // namespace velto
