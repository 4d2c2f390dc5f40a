// Dates typed into the real app with real keys, the whole date as the field shows it: a
// coursework deadline and a term's dates are stored as typed (read back from the library), and
// Tab takes the keyboard out of the field, as a screen reader hears it.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

#include "core/ContextRepository.h"
#include "platform/Calendar.h"
#include "tests/desktop/accessibility/AccessibleApp.h"
#include "tests/desktop/accessibility/StudentLibrary.h"

namespace velto {
namespace typed_dates_test {

using testing::Accessible;
using testing::AccessibleApp;
using testing::EventLog;
using testing::shownControl;
using testing::waitFor;

// Both the subscription and the event filters in typeWhole use this one string. Such an event
// carries detail1 1 when a control gains the focus and 0 when it loses it, so the filters ask for
// 1.
const std::string kFocused = "object:state-changed:focused";

class TypedDatesTest : public ::testing::Test {
  protected:
    // Gives the keyboard to the date field `name` and types `text` over all of it, a key at a
    // time, then presses Tab: the keyboard leaves the field for the next control.
    void typeWhole(const AccessibleApp& app, const std::string& name, const std::string& text) {
        std::optional<Accessible> field = app.control("spin button", name);
        ASSERT_TRUE(field) << "no date field " << name;
        // Listening starts before the focus is asked for, so an event that comes at once is not
        // missed.
        EventLog heard({kFocused});
        // (Tab from the field before may have brought it there already.)
        if (!field->has(ATSPI_STATE_FOCUSED)) {
            // Asked only of a field without the focus: one that has it would send no new event,
            // and the wait below would fail. The wait matters because xdotool's keys go to
            // whatever holds the keyboard.
            ASSERT_TRUE(field->act("SetFocus"));
            ASSERT_TRUE(heard.waitFor([&](const EventLog::Event& each) {
                return each.type == kFocused && each.detail1 == 1 && each.name == name;
            })) << heard.lines();
        }
        // Selects the date already shown, so the first typed character replaces it instead of
        // adding to it.
        testing::pressKey("ctrl+a");
        testing::xdotool({"type", "--delay", "40", text});
        // Drops the focus events heard so far, so that only one that comes after this point can
        // count as Tab's.
        heard.clear();
        testing::pressKey("Tab");
        EXPECT_TRUE(heard.waitFor([&](const EventLog::Event& each) {
            return each.type == kFocused && each.detail1 == 1 && each.name != name;
        })) << "Tab did not leave "
            << name << "; heard:\n"
            << heard.lines();
        // Read after the field has lost the keyboard, so a text rewritten on leaving it would fail
        // here too.
        EXPECT_EQ(field->text(), text) << "the field does not show what was typed";
    }

    // Opens the library folder anew on each call, so the tests see what the app wrote to disk, not
    // what it shows. The state is returned by value because the repository ends with this
    // statement.
    ContextState stored() { return ContextRepository(home_.library()).state(); }

    // "xcb" replaces AppHome's default "offscreen": xdotool's keys need a window on an X display.
    // As a member it outlives the app each test starts.
    testing::AppHome home_{"xcb"};
};

TEST_F(TypedDatesTest, ADeadlineTypedWholeIsStoredAsTyped) {
    testing::fillStudentLibrary(home_.library());
    AccessibleApp app(home_.library());
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(testing::openStudentClassSection(app, "Coursework"));
    std::optional<Accessible> add = app.control("push button", "Add Coursework…");
    ASSERT_TRUE(add && add->activate());
    std::optional<Accessible> sheet = app.window("Add Coursework Context");
    ASSERT_TRUE(sheet) << "the sheet did not open";
    std::optional<Accessible> title =
        waitFor([&] { return sheet->find(testing::editableField("Title")); });
    ASSERT_TRUE(title && title->setText("Problem Set 9"));

    // "Exact Time", two choices down the Deadline picker, two Tab stops after the title.
    ASSERT_TRUE(title->act("SetFocus"));
    // Found by the choice it shows now, so this comes before the keys change it. The same handle
    // then reads "Exact Time".
    std::optional<Accessible> deadline =
        waitFor([&] { return sheet->find(shownControl("combo box", "Unknown / None")); });
    ASSERT_TRUE(deadline);
    for (const char* key : {"Tab", "Tab", "Down", "Down"}) testing::pressKey(key);
    ASSERT_TRUE(waitFor([&] { return deadline->name() == "Exact Time"; }))
        << testing::saveTreeListing(*sheet, "coursework-sheet-typed");
    typeWhole(app, "Due", "2027-01-20 23:59");

    std::optional<Accessible> save = sheet->find(shownControl("push button", "Save"));
    ASSERT_TRUE(save && waitFor([&] { return save->has(ATSPI_STATE_ENABLED); }));
    ASSERT_TRUE(save->activate());
    // The library is read only once the sheet has closed, as the click on Save returns without
    // waiting for that.
    ASSERT_TRUE(app.windowCloses("Add Coursework Context"));

    const ContextState state = stored();
    // Searched by title because fillStudentLibrary has already stored a coursework item.
    const auto item = std::find_if(
        state.coursework.begin(), state.coursework.end(),
        [](const CourseworkItem& each) { return each.title == Text("Problem Set 9"); });
    ASSERT_NE(item, state.coursework.end()) << "the item was not saved";
    ASSERT_TRUE(item->due);
    const auto* timed = std::get_if<AcademicDeadline::Timed>(&item->due->value);
    ASSERT_NE(timed, nullptr) << "not an exact deadline";
    EXPECT_EQ(timed->timeZoneID, AcademicTerm::defaultTimeZoneID);
    // The deadline is kept as an instant with a zone, so it is turned back into that zone's clock
    // time before comparing: 2027-01-20 23:59 must come back as those numbers, with 0 seconds.
    const std::optional<WallClockTime> reading =
        wallClockTimeOf(timed->instant, timed->timeZoneID.str());
    ASSERT_TRUE(reading);
    EXPECT_EQ(*reading, (WallClockTime{2027, 1, 20, 23, 59, 0}));
}

TEST_F(TypedDatesTest, ATermsDatesTypedWholeAreStoredAsTyped) {
    // Starts on a library folder that nothing has filled, since a term needs no class.
    AccessibleApp app(home_.library());
    ASSERT_TRUE(app.started());
    std::optional<Accessible> settingsButton = app.control("push button", "Settings");
    ASSERT_TRUE(settingsButton && settingsButton->activate());
    ASSERT_TRUE(app.window("Settings")) << "Settings did not open";
    std::optional<Accessible> terms = app.control("page tab", "Terms");
    ASSERT_TRUE(terms && terms->activate());
    std::optional<Accessible> create = app.control("push button", "Create a Term…");
    ASSERT_TRUE(create && create->activate());
    std::optional<Accessible> sheet = app.window("New Academic Term");
    ASSERT_TRUE(sheet) << "the sheet did not open";
    std::optional<Accessible> name =
        waitFor([&] { return sheet->find(testing::editableField("Term Name")); });
    ASSERT_TRUE(name && name->setText("Spring 2031"));
    std::optional<Accessible> withDates = sheet->find(shownControl("check box", "Add Term Dates"));
    ASSERT_TRUE(withDates && withDates->activate());

    // Tab out of "Starts" may land on "Ends", in which case the second call finds its field
    // already focused and goes straight to typing.
    typeWhole(app, "Starts", "2031-01-20");
    typeWhole(app, "Ends", "2031-05-16");

    std::optional<Accessible> save = sheet->find(shownControl("push button", "Save"));
    ASSERT_TRUE(save && waitFor([&] { return save->has(ATSPI_STATE_ENABLED); }));
    ASSERT_TRUE(save->activate());
    ASSERT_TRUE(app.windowCloses("New Academic Term"));

    const ContextState state = stored();
    const auto term =
        std::find_if(state.terms.begin(), state.terms.end(),
                     [](const AcademicTerm& each) { return each.name == Text("Spring 2031"); });
    ASSERT_NE(term, state.terms.end()) << "the term was not saved";
    // A term's dates are plain calendar days, so they are compared directly, with no time zone to
    // convert from.
    EXPECT_EQ(term->startDate, (LocalDate{2031, 1, 20}));
    EXPECT_EQ(term->endDate, (LocalDate{2031, 5, 16}));
}

}  // namespace typed_dates_test
}  // namespace velto
