// Where the keyboard goes, as a screen reader hears it: when the control that has it goes
// away (Start becomes Stop, a decided proposal leaves the list), it moves to the control that
// took its place or the nearest sensible one, and the move is heard; after a decision it never
// lands on another decision. And the order of Tab stops of the home page and of a class's
// Materials page, saved as build/screens/accessibility/tab-order-*.txt: every stop is named.

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/desktop/accessibility/AccessibleApp.h"
#include "tests/desktop/accessibility/StudentLibrary.h"
#include "tests/support/PulseAudioServer.h"

namespace velto {
namespace focus_test {

using testing::Accessible;
using testing::AccessibleApp;
using testing::EventLog;
using testing::shownControl;
using testing::startsWith;
using testing::waitFor;

const std::string kFocused = "object:state-changed:focused";

// The keyboard arrived at an object named `name` (from its start with `prefix`).
std::function<bool(const EventLog::Event&)> focusedOn(std::string name, bool prefix = false) {
    return [name = std::move(name), prefix](const EventLog::Event& each) {
        return each.type == kFocused && each.detail1 == 1 &&
               (prefix ? startsWith(each.name, name) : each.name == name);
    };
}

// Moves the keyboard to `control` through its action, as a screen reader's focus command does.
void focus(EventLog& heard, const Accessible& control) {
    ASSERT_TRUE(control.act("SetFocus")) << control.name();
    ASSERT_TRUE(heard.waitFor(focusedOn(control.name()))) << control.name() << "\n"
                                                          << heard.lines();
}

// The stops Tab visits from where the keyboard is, each as "role \"name\"", until it comes
// back to the first or `limit` stops; saved for people to read as tab-order-<name>.txt.
std::vector<std::string> tabOrder(EventLog& heard, const std::string& listingName, int limit = 40) {
    std::vector<std::string> stops;
    for (int press = 0; press < limit; ++press) {
        heard.clear();
        testing::pressKey("Tab");
        const std::optional<EventLog::Event> arrived = heard.waitFor(
            [](const EventLog::Event& each) { return each.type == kFocused && each.detail1 == 1; },
            std::chrono::seconds(5));
        if (!arrived) {
            stops.push_back("(Tab was heard going nowhere)");
            break;
        }
        const std::string stop = arrived->role + " \"" + arrived->name + "\"";
        if (!stops.empty() && stop == stops.front()) break;
        stops.push_back(stop);
    }
#ifdef VELTO_SCREENS_DIR
    std::ofstream listing(testing::builtPath(VELTO_SCREENS_DIR) / "accessibility" /
                          ("tab-order-" + listingName + ".txt"));
    for (std::size_t index = 0; index < stops.size(); ++index)
        listing << index + 1 << ". " << stops[index] << "\n";
#endif
    return stops;
}

// Whether the listing has a label read as a time ("00:07") and described as `description`.
bool readsAsATime(const std::string& listing, const std::string& description) {
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t name = line.find("label \"");
        if (name == std::string::npos || line.find("(" + description + ")") == std::string::npos)
            continue;
        const std::string time = line.substr(name + 7, 6);
        const auto digit = [](char each) { return std::isdigit(static_cast<unsigned char>(each)); };
        if (time.size() == 6 && digit(time[0]) && digit(time[1]) && time[2] == ':' &&
            digit(time[3]) && digit(time[4]) && time[5] == '"')
            return true;
    }
    return false;
}

class FocusTest : public ::testing::Test {
  protected:
    testing::AppHome home_{"xcb"};
};

TEST_F(FocusTest, EveryTabStopOfTheHomeAndMaterialsPagesIsNamed) {
    testing::fillStudentLibrary(home_.library());
    AccessibleApp app(home_.library());
    ASSERT_TRUE(app.started());
    EventLog heard({kFocused});

    std::optional<Accessible> library = app.control("list item", "Class Library");
    ASSERT_TRUE(library);
    focus(heard, *library);
    const std::vector<std::string> home = tabOrder(heard, "home");
    // The class's row opens its Materials page, and keeps the keyboard as a click would.
    ASSERT_TRUE(testing::openStudentClass(app)) << "the class page did not open";
    ASSERT_TRUE(heard.waitFor(focusedOn(testing::kStudentClassRow)));
    const std::vector<std::string> materials = tabOrder(heard, "materials");

    for (const auto& [page, stops] : {std::pair{"home", home}, std::pair{"materials", materials}}) {
        ASSERT_GE(stops.size(), 4u) << page;
        for (const std::string& stop : stops)
            EXPECT_EQ(stop.find("\"\""), std::string::npos) << page << ": an unnamed stop";
    }
    // Into the page and on to the material's own controls.
    EXPECT_NE(std::find(materials.begin(), materials.end(), "push button \"Add Material\""),
              materials.end());
    EXPECT_NE(
        std::find(materials.begin(), materials.end(), "push button \"Read Handout 1, revision 1\""),
        materials.end());
}

class RecordingFocusTest : public ::testing::Test {
  protected:
    // A microphone of the test's own; declared first, so that the app's home is the test's.
    testing::PulseAudioServer sound_;
    testing::AppHome home_{"xcb"};
};

TEST_F(RecordingFocusTest, StartAndStopHandTheKeyboardToTheirSuccessor) {
    testing::fillStudentLibrary(home_.library());
    AccessibleApp app(home_.library());
    ASSERT_TRUE(app.started());
    std::optional<Accessible> sections = testing::openStudentClass(app);
    ASSERT_TRUE(sections) << "the class page did not open";
    std::optional<Accessible> capture = sections->find(shownControl("page tab", "Capture"));
    ASSERT_TRUE(capture && capture->activate());
    std::optional<Accessible> start = app.control("push button", "Start recording for CS 101");
    ASSERT_TRUE(start) << "no Start Recording";
    ASSERT_TRUE(waitFor([&] { return start->has(ATSPI_STATE_ENABLED); }))
        << "recording stays blocked";

    EventLog heard(
        {kFocused, "object:state-changed:showing", "object:property-change:accessible-name"});
    focus(heard, *start);
    ASSERT_TRUE(start->activate());
    EXPECT_TRUE(heard.waitFor(focusedOn("Stop and Finalize")))
        << "the keyboard did not go to Stop; heard:\n"
        << heard.lines();
    EXPECT_TRUE(heard.waitFor([](const EventLog::Event& each) {
        return each.detail1 == 1 && each.role == "notification" && each.name == "Recording";
    })) << "the recording's status was not heard";

    // The card while it records, as a screen reader reads it: the time is read as the time.
    std::optional<Accessible> stop = app.control("push button", "Stop and Finalize");
    ASSERT_TRUE(stop);
    std::optional<Accessible> card = stop->parent();
    ASSERT_TRUE(card);
    ASSERT_TRUE(waitFor([&] {
        return card->find([](const Accessible& each) {
            return each.description() == "Recorded time" && each.name() >= "00:01";
        });
    })) << "no second recorded";
    const std::string listing = testing::saveTreeListing(*card, "capture-card-recording");
    EXPECT_TRUE(readsAsATime(listing, "Recorded time")) << listing;
    EXPECT_EQ(listing.find("label \"Recorded time\""), std::string::npos) << listing;

    // Hidden buttons are not renamed as the seconds go by.
    heard.clear();
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    testing::takeInBusMessages();
    for (const EventLog::Event& each : heard.events())
        EXPECT_FALSE(each.type == "object:property-change:accessible-name" &&
                     each.role == "push button")
            << "renamed while recording: " << each.name;

    heard.clear();
    ASSERT_TRUE(stop->activate());
    EXPECT_TRUE(heard.waitFor(focusedOn("Start recording for CS 101"), std::chrono::seconds(60)))
        << "the keyboard did not come back to Start; heard:\n"
        << heard.lines();
}

class ProposalFocusTest : public FocusTest {};

TEST_F(ProposalFocusTest, AfterADecisionTheKeyboardIsOnNoOtherDecision) {
    testing::fillStudentLibrary(home_.library(), 2);
    AccessibleApp app(home_.library());
    ASSERT_TRUE(app.started());
    std::optional<Accessible> review = app.control("list item", "Review Proposals, 2 pending");
    ASSERT_TRUE(review && review->activate());
    EventLog heard({kFocused});

    auto decision = [&](const std::string& start) {
        return waitFor([&] {
            return app.application().find([&](const Accessible& each) {
                return each.roleName() == "push button" && each.showing() &&
                       startsWith(each.name(), start);
            });
        });
    };
    std::optional<Accessible> reject = decision("Reject proposal ");
    ASSERT_TRUE(reject);
    focus(heard, *reject);
    heard.clear();
    ASSERT_TRUE(reject->activate());
    const std::optional<EventLog::Event> landed = heard.waitFor(
        [](const EventLog::Event& each) { return each.type == kFocused && each.detail1 == 1; });
    ASSERT_TRUE(landed) << "the keyboard went nowhere";
    EXPECT_EQ(landed->role, "panel") << landed->name;
    EXPECT_TRUE(startsWith(landed->name, "Proposal ")) << landed->name;
    EXPECT_EQ(landed->description, "Recursion needs a base case.")
        << "the card's body is read with its name";
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    testing::takeInBusMessages();
    for (const EventLog::Event& each : heard.events())
        EXPECT_FALSE(each.detail1 == 1 &&
                     (startsWith(each.name, "Reject") || startsWith(each.name, "Accept")))
            << "the keyboard passed a decision: " << each.name << "\n"
            << heard.lines();

    // Accepting the last one leaves no card: the keyboard goes to the switch of reviewed ones.
    std::optional<Accessible> accept = decision("Accept proposal ");
    ASSERT_TRUE(accept);
    focus(heard, *accept);
    heard.clear();
    ASSERT_TRUE(accept->activate());
    EXPECT_TRUE(heard.waitFor(focusedOn("Show Reviewed")))
        << "the keyboard did not go to Show Reviewed; heard:\n"
        << heard.lines();
}

}  // namespace focus_test
}  // namespace velto
