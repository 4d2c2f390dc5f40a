// What a screen reader reads of the parts of a page and of a sheet's fields: a page's title is
// a heading of level 1 and each part of it one of level 2 (screen readers list and jump by
// them), and decoration is not read out; a sheet over its window is modal; a date field reads as
// the date it shows, and moving between its parts (year, month, day) with the arrow keys says
// where the keyboard is; a
// field's hint is read with the field; the fields of an agent's entry read its invisible
// characters as marks.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/ContextRepository.h"
#include "tests/desktop/accessibility/AccessibleApp.h"
#include "tests/desktop/accessibility/StudentLibrary.h"

namespace velto {
namespace headings_and_fields_test {

using testing::Accessible;
using testing::AccessibleApp;
using testing::EventLog;
using testing::pressKey;
using testing::shownControl;
using testing::startsWith;
using testing::waitFor;

// Expects a showing heading named `name` of `level` under `within`.
void expectHeading(const Accessible& within, const std::string& name, const std::string& level) {
    std::optional<Accessible> heading =
        waitFor([&] { return within.find(shownControl("heading", name)); });
    ASSERT_TRUE(heading) << "no heading \"" << name << "\"";
    EXPECT_EQ(heading->attribute("level"), level) << name;
}

// Activates the showing control of `role` named `name`; false when it is not there.
bool press(const AccessibleApp& app, const std::string& role, const std::string& name) {
    std::optional<Accessible> control = app.control(role, name);
    return control && control->activate();
}

class HeadingsAndFieldsTest : public ::testing::Test {
  protected:
    // The Settings window, once it shows.
    std::optional<Accessible> openSettings(const AccessibleApp& app) {
        if (!press(app, "push button", "Settings")) return std::nullopt;
        return app.window("Settings");
    }

    testing::AppHome home_{"xcb"};
};

// A student's first hour, by its headings: the home page, the new class's page (its materials,
// its capture), and the parts of each tab of Settings; the sheet that makes the class is modal.
TEST_F(HeadingsAndFieldsTest, EachPageIsHeadedByLevelsAndASheetIsModal) {
    AccessibleApp app(home_.library());
    ASSERT_TRUE(app.started());
    std::optional<Accessible> workspace = app.window("Velto");
    ASSERT_TRUE(workspace);
    expectHeading(*workspace, "Class library", "1");
    expectHeading(*workspace, "Add your first class", "2");
    // The sidebar's app icon is decoration beside the app's name, not an image to read out.
    std::optional<Accessible> unnamedImage = workspace->find([](const Accessible& each) {
        return each.roleName() == "image" && each.name().empty() && each.showing();
    });
    EXPECT_FALSE(unnamedImage) << testing::saveTreeListing(*workspace, "home-empty");

    ASSERT_TRUE(press(app, "push button", "New Class…"));
    std::optional<Accessible> sheet = app.window("Add a Class");
    ASSERT_TRUE(sheet) << "the sheet did not open";
    EXPECT_EQ(sheet->roleName(), "dialog");
    EXPECT_TRUE(sheet->has(ATSPI_STATE_MODAL)) << "a sheet over its window is not modal";
    std::optional<Accessible> name = waitFor([&] {
        return sheet->find([](const Accessible& each) {
            return each.has(ATSPI_STATE_EDITABLE) && each.name() == "Class Name";
        });
    });
    ASSERT_TRUE(name && name->setText("Organic Chemistry"));
    std::optional<Accessible> save = sheet->find(shownControl("push button", "Save"));
    ASSERT_TRUE(save && waitFor([&] { return save->has(ATSPI_STATE_ENABLED); }));
    ASSERT_TRUE(save->activate());
    ASSERT_TRUE(app.windowCloses("Add a Class"));

    expectHeading(*workspace, "Add your first material", "2");
    ASSERT_TRUE(press(app, "page tab", "Capture"));
    expectHeading(*workspace, "Record a lecture", "2");

    std::optional<Accessible> settings = openSettings(app);
    ASSERT_TRUE(settings) << "Settings did not open";
    expectHeading(*settings, "Local Context Library", "2");
    expectHeading(*settings, "Backup and Recovery", "2");
    // (The class's page has tabs of the same names.)
    const auto tab = [&](const std::string& name) {
        std::optional<Accessible> found = settings->find(shownControl("page tab", name));
        return found && found->activate();
    };
    ASSERT_TRUE(tab("Terms"));
    expectHeading(*settings, "Academic Terms", "2");
    ASSERT_TRUE(tab("Lectures"));
    expectHeading(*settings, "Optional Lecture Feed", "2");
    expectHeading(*settings, "Capture", "2");
}

// The new term's sheet: its time zone is read with its hint; its start date reads as the date,
// not as a number, the arrow keys through its parts say which part the keyboard is on, and Tab
// leaves it for the next field.
TEST_F(HeadingsAndFieldsTest, ADateFieldReadsAsItsDateAndSaysWhichPartTheArrowsReach) {
    AccessibleApp app(home_.library());
    ASSERT_TRUE(app.started());
    std::optional<Accessible> settings = openSettings(app);
    ASSERT_TRUE(settings) << "Settings did not open";
    ASSERT_TRUE(press(app, "page tab", "Terms"));
    ASSERT_TRUE(press(app, "push button", "Create a Term…"));
    std::optional<Accessible> sheet = app.window("New Academic Term");
    ASSERT_TRUE(sheet) << "the sheet did not open";
    EXPECT_TRUE(sheet->has(ATSPI_STATE_MODAL)) << "a sheet over its window is not modal";

    std::optional<Accessible> zone = sheet->find([](const Accessible& each) {
        return each.has(ATSPI_STATE_EDITABLE) && each.name() == "University Time Zone";
    });
    ASSERT_TRUE(zone);
    EXPECT_TRUE(startsWith(zone->description(), "Use an IANA identifier such as"))
        << zone->description();

    std::optional<Accessible> withDates = sheet->find(shownControl("check box", "Add Term Dates"));
    ASSERT_TRUE(withDates && withDates->activate());
    std::optional<Accessible> starts = app.control("spin button", "Starts");
    ASSERT_TRUE(starts) << testing::saveTreeListing(*sheet, "new-term-sheet");
    const std::string date = starts->text();
    ASSERT_EQ(date.size(), 10u) << date;
    EXPECT_EQ(date.substr(4, 1) + date.substr(7, 1), "--") << date;
    AtspiValue* value = atspi_accessible_get_value_iface(starts->raw());
    EXPECT_EQ(value, nullptr) << "a date read as a number";
    if (value) g_object_unref(value);

    EventLog heard(
        {"object:state-changed:focused", "object:property-change:accessible-description"});
    ASSERT_TRUE(starts->act("SetFocus"));
    ASSERT_TRUE(heard.waitFor([](const EventLog::Event& each) {
        return each.type == "object:state-changed:focused" && each.detail1 == 1 &&
               each.name == "Starts";
    })) << heard.lines();
    EXPECT_TRUE(startsWith(starts->description(), "Year ")) << starts->description();
    for (const std::string part : {"Month ", "Day "}) {
        heard.clear();
        pressKey("Right");
        EXPECT_TRUE(heard.waitFor([&](const EventLog::Event& each) {
            return each.type == "object:property-change:accessible-description" &&
                   each.name == "Starts" && startsWith(each.description, part);
        })) << "Right to the "
            << part << "was not heard; heard:\n"
            << heard.lines();
    }
    heard.clear();
    pressKey("Tab");
    EXPECT_TRUE(heard.waitFor([](const EventLog::Event& each) {
        return each.type == "object:state-changed:focused" && each.detail1 == 1 &&
               each.name == "Ends";
    })) << "Tab did not go on to Ends; heard:\n"
        << heard.lines();
}

// "Correct…" on an accepted agent note: its fields read the agent's direction override,
// zero-width space, escape, delete and blank fillers as marks, as the history shows them, so
// that what a screen reader reads of a field (and what the student saves) is what it shows.
TEST_F(HeadingsAndFieldsTest, TheCorrectionOfAnAgentNoteReadsItsInvisibleCharactersAsMarks) {
    testing::fillStudentLibrary(home_.library());
    {
        ContextRepository repository(home_.library());
        ActivityEntry note =
            fixtures::activity(testing::kStudentClassID, fixtures::uuid(70), fixtures::uuid(71),
                               "Pay acc\u200Bount 42\x1B[0m now\x7F.\u3164\u115F")
                .entry;
        note.kind = "agent_note";
        note.agentIdentity = Text("Claude\u3164Desktop");
        note.title = Text("Invoice \u202Egnp.exe\u202C");
        testing::storeEntry(repository, note);
    }
    AccessibleApp app(home_.library());
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(testing::openStudentClassSection(app, "History")) << "no History section";
    std::optional<Accessible> correct = waitFor([&] {
        return app.application().find([](const Accessible& each) {
            return each.roleName() == "push button" && each.showing() &&
                   startsWith(each.name(), "Correct history entry Invoice ");
        });
    });
    ASSERT_TRUE(correct && correct->activate()) << "the agent note has no Correct button";
    std::optional<Accessible> sheet = app.window("Correct History Entry");
    ASSERT_TRUE(sheet) << "Correct opened no sheet";

    const auto fieldText = [&](const std::string& name) {
        std::optional<Accessible> field =
            waitFor([&] { return sheet->find(testing::editableField(name)); });
        return field ? field->text() : "(no field " + name + ")";
    };
    EXPECT_EQ(fieldText("Title"), "Invoice \u27E8U+202E\u27E9gnp.exe\u27E8U+202C\u27E9");
    EXPECT_EQ(fieldText("Entry text"),
              "Pay acc\u27E8U+200B\u27E9ount 42\u27E8U+001B\u27E9[0m now\u27E8U+007F\u27E9."
              "\u27E8U+3164\u27E9\u27E8U+115F\u27E9");
    EXPECT_EQ(fieldText("Agent Identity"), "Claude\u27E8U+3164\u27E9Desktop");
}

// The transcript is a list named by its lecture that tells how many lines it holds, each line
// an item named by its time and what was said.
TEST_F(HeadingsAndFieldsTest, ALecturesTranscriptIsAListNamedByItsLecture) {
    testing::fillStudentLibrary(home_.library());
    AccessibleApp app(home_.library());
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(testing::openStudentLecture(app)) << "the lecture is not listed";

    const std::string name = std::string("Transcript of ") + testing::kStudentLecture;
    std::optional<Accessible> transcript = app.control("list", name);
    ASSERT_TRUE(transcript) << "no list named \"" << name << "\"";
    EXPECT_EQ(transcript->description(), "3 lines");
    const std::vector<Accessible> lines = transcript->children();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front().roleName(), "list item");
    EXPECT_EQ(lines.front().name(), "00:00, Cue 0 about entropy.");
}

// The sidebar is a list that says how many entries it holds (its term headings are none of
// them), and each entry where it stands among them ("2 of 5"); the class's lectures say how many
// they are.
// What each list item among `list`'s children says of its place: "3 of 70".
std::vector<std::string> placesOfItems(const Accessible& list) {
    std::vector<std::string> places;
    for (const Accessible& child : list.children())
        if (child.roleName() == "list item")
            places.push_back(child.attribute("posinset") + " of " + child.attribute("setsize"));
    return places;
}

std::vector<std::string> placesFromOneTo(std::size_t count) {
    std::vector<std::string> places;
    for (std::size_t place = 1; place <= count; ++place)
        places.push_back(std::to_string(place) + " of " + std::to_string(count));
    return places;
}

TEST_F(HeadingsAndFieldsTest, TheSidebarAndTheLecturesSayHowManyTheyHoldAndWhereEachEntryIs) {
    testing::fillStudentLibrary(home_.library());
    AccessibleApp app(home_.library());
    ASSERT_TRUE(app.started());
    std::optional<Accessible> sidebar = app.control("list", "Sidebar");
    ASSERT_TRUE(sidebar) << "no list named \"Sidebar\"";
    bool headed = false;
    for (const Accessible& child : sidebar->children())
        headed = headed || child.roleName() == "heading";
    EXPECT_TRUE(headed) << "the class's term heads its entry";
    const std::vector<std::string> places = placesOfItems(*sidebar);
    ASSERT_GT(places.size(), 1u);
    EXPECT_EQ(places, placesFromOneTo(places.size()));
    EXPECT_EQ(sidebar->description(), std::to_string(places.size()) + " entries");

    // A list Qt's item view shows tells its items' places as the app's own lists do.
    ASSERT_TRUE(testing::openStudentClassSection(app, "Lectures"));
    std::optional<Accessible> lectures = app.control("list", "Lectures");
    ASSERT_TRUE(lectures) << "no list named \"Lectures\"";
    EXPECT_EQ(lectures->description(), "1 lecture");
    EXPECT_EQ(placesOfItems(*lectures), placesFromOneTo(1));
}

}  // namespace headings_and_fields_test
}  // namespace velto
