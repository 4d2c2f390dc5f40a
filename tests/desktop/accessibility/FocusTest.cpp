// Where the keyboard goes, as a screen reader hears it: when the control that has it goes
// away (Start becomes Stop, a decided proposal leaves the list, Attach has nothing left to
// attach, a grant is revoked, linked audio is loaded), it moves straight to the control that
// took its place or the nearest sensible one, and the move is heard with nothing in between;
// after a decision it never lands on another decision. At start-up, after a sheet that made a
// class (on the new class's row) and after a file panel it is on a control of the window that
// has it. And the order of
// Tab stops of the sidebar, the home page and a class's Materials page, saved as
// build/screens/accessibility/tab-order-*.txt: every stop is named, the sidebar's in reading
// order.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/ContextRepository.h"
#include "services/feed/FeedImporter.h"
#include "services/retrieval/CitationLink.h"
#include "tests/desktop/accessibility/AccessibleApp.h"
#include "tests/desktop/accessibility/StudentLibrary.h"
#include "tests/support/AudioFixtures.h"
#include "tests/support/FeedFixture.h"
#include "tests/support/HistoryTesting.h"
#include "tests/support/PulseAudioServer.h"

namespace velto {
namespace focus_test {

using testing::Accessible;
using testing::AccessibleApp;
using testing::announced;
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

// Waits for the keyboard to arrive at `successor`, and fails naming any other object it arrived
// at first, except a stand-in that `onTheWay` accepts (one that holds it while the successor
// cannot).
::testing::AssertionResult goesStraightTo(
    EventLog& heard, const std::string& successor,
    const std::function<bool(const EventLog::Event&)>& onTheWay = nullptr,
    std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    if (!heard.waitFor(focusedOn(successor), timeout))
        return ::testing::AssertionFailure()
               << "the keyboard never arrived at \"" << successor << "\"; heard:\n"
               << heard.lines();
    for (const EventLog::Event& each : heard.events()) {
        if (each.type != kFocused || each.detail1 != 1) continue;
        if (each.name == successor) break;
        if (onTheWay && onTheWay(each)) continue;
        return ::testing::AssertionFailure()
               << "on its way to \"" << successor << "\" the keyboard passed " << each.role << " \""
               << each.name << "\"; heard:\n"
               << heard.lines();
    }
    return ::testing::AssertionSuccess();
}

// The control that has the keyboard now (not a window), once one has.
std::optional<Accessible> keyboardHolder(const AccessibleApp& app) {
    return waitFor([&] {
        return app.application().find([](const Accessible& each) {
            return each.has(ATSPI_STATE_FOCUSED) && each.showing() && each.roleName() != "frame" &&
                   each.roleName() != "dialog";
        });
    });
}

// The showing editable field named `name`, once it is there.
std::optional<Accessible> field(const Accessible& within, const std::string& name) {
    return waitFor([&] { return within.find(testing::editableField(name)); });
}

// The showing push button whose name starts with `start`, once it is there.
std::optional<Accessible> buttonNamedFrom(const AccessibleApp& app, const std::string& start) {
    return waitFor([&] {
        return app.application().find([&](const Accessible& each) {
            return each.roleName() == "push button" && each.showing() &&
                   startsWith(each.name(), start);
        });
    });
}

// Moves the keyboard to `control` through its action, as a screen reader's focus command does.
void focus(EventLog& heard, const Accessible& control) {
    if (control.has(ATSPI_STATE_FOCUSED)) return;
    ASSERT_TRUE(control.act("SetFocus")) << control.name();
    ASSERT_TRUE(heard.waitFor(focusedOn(control.name()))) << control.name() << "\n"
                                                          << heard.lines();
}

// Presses Tab and waits for the control heard taking the keyboard, if any.
std::optional<EventLog::Event> pressTab(EventLog& heard) {
    heard.clear();
    testing::pressKey("Tab");
    return heard.waitFor(
        [](const EventLog::Event& each) { return each.type == kFocused && each.detail1 == 1; },
        std::chrono::seconds(5));
}

// The stops Tab visits from where the keyboard is, each as "role \"name\"", until it comes
// back to the first or `limit` stops; saved for people to read as tab-order-<name>.txt.
std::vector<std::string> tabOrder(EventLog& heard, const std::string& listingName, int limit = 40) {
    std::vector<std::string> stops;
    for (int press = 0; press < limit; ++press) {
        const std::optional<EventLog::Event> arrived = pressTab(heard);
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

TEST_F(FocusTest, AtStartTheKeyboardIsOnThePagesRowAndTabGoesDownTheSidebar) {
    testing::fillStudentLibrary(home_.library());
    AccessibleApp app(home_.library());
    ASSERT_TRUE(app.started());
    std::optional<Accessible> holder = keyboardHolder(app);
    ASSERT_TRUE(holder) << "no control has the keyboard at start";
    EXPECT_EQ(holder->roleName() + " \"" + holder->name() + "\"", "list item \"Class Library\"");

    EventLog heard({kFocused});
    const std::vector<std::string> stops = tabOrder(heard, "sidebar", 9);
    const std::vector<std::string> sidebar = {
        "list item \"Capture\"",
        "list item \"Connections\"",
        "list item \"" + std::string(testing::kStudentClassRow) + "\"",
        "list item \"Agent Connections\"",
        "list item \"Review Proposals, 1 pending\"",
        "push button \"Settings\"",
        "push button \"Add\"",
        "check box \"Archived\""};
    ASSERT_EQ(stops.size(), sidebar.size() + 1);
    EXPECT_EQ(std::vector<std::string>(stops.begin(), stops.end() - 1), sidebar);
    // Then into the page, not back up the sidebar.
    EXPECT_NE(stops.back(), "list item \"Class Library\"");
}

// Types `text` as a person does, a key at a time, in the window that has the X server's
// keyboard.
void typeText(const std::string& text) {
    testing::xdotool({"type", "--delay", "40", text});
}

// In the "Add a Class" sheet `opener` opened, types a name and saves it with Return: the
// keyboard goes straight from the sheet to the new class's row.
void nameTheClassInItsSheet(const AccessibleApp& app, EventLog& heard, const char* opener) {
    std::optional<Accessible> sheet = app.window("Add a Class");
    ASSERT_TRUE(sheet) << opener << " opened no sheet";
    ASSERT_TRUE(heard.waitFor(focusedOn("Class Name"))) << heard.lines();
    std::optional<Accessible> name = field(*sheet, "Class Name");
    ASSERT_TRUE(name);
    typeText("World Fiction");
    ASSERT_TRUE(waitFor([&] { return name->text() == "World Fiction"; })) << name->text();

    heard.clear();
    testing::pressKey("Return");
    ASSERT_TRUE(app.windowCloses("Add a Class")) << "Return did not save the class";
    EXPECT_TRUE(goesStraightTo(heard, "World Fiction"));
}

// Makes a class from the empty home page by keyboard alone: the keyboard then goes straight
// from the sheet to the class's row.
void makeAClassByKeyboard(const AccessibleApp& app) {
    EventLog heard({kFocused});
    std::optional<Accessible> newClass = app.control("push button", "New Class\u2026");
    ASSERT_TRUE(newClass) << "the empty home page offers no New Class…";
    focus(heard, *newClass);
    testing::pressKey("space");
    nameTheClassInItsSheet(app, heard, "Space on New Class…");
}

TEST_F(FocusTest, AClassMadeFromTheHomePageTakesTheKeyboardToItsRow) {
    AccessibleApp app(home_.library());
    ASSERT_TRUE(app.started());
    makeAClassByKeyboard(app);
}

// Adds a class with Ctrl+Shift+N typed on the sidebar's "Class Library" row, which stays: the
// keyboard then goes straight from the sheet to the new class's row, not back to "Class
// Library", where the next Return would leave the class's page.
void addAClassByShortcut(const AccessibleApp& app) {
    EventLog heard({kFocused});
    std::optional<Accessible> library = app.control("list item", "Class Library");
    ASSERT_TRUE(library);
    focus(heard, *library);
    testing::pressKey("ctrl+shift+n");
    nameTheClassInItsSheet(app, heard, "Ctrl+Shift+N");
}

TEST_F(FocusTest, AClassAddedWithTheShortcutTakesTheKeyboardToItsRow) {
    AccessibleApp app(home_.library());
    ASSERT_TRUE(app.started());
    addAClassByShortcut(app);
}

TEST_F(FocusTest, AttachLeavesTheKeyboardInTheEntryAndTheCitationsKeptAreHeard) {
    testing::fillStudentLibrary(home_.library());
    std::string link;
    {
        ContextRepository repository(home_.library());
        const MaterialRevision notes = testing::addTextMaterial(
            repository, testing::kStudentClassID, fixtures::uuid(60), fixtures::uuid(61),
            "Thermodynamics handout", "Entropy never decreases in an isolated system.");
        link = CitationLink::url(
            testing::wholeCitation(testing::kStudentClassID, notes, "Thermodynamics handout"));
    }
    AccessibleApp app(home_.library());
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(testing::openStudentClass(app)) << "the class page did not open";
    testing::pressKey("ctrl+j");
    std::optional<Accessible> sheet = app.window("Log Class Context");
    ASSERT_TRUE(sheet) << "Ctrl+J opened no history entry";
    const std::string linkField = "Paste an velto:// citation link";
    std::optional<Accessible> pasted = field(*sheet, linkField);
    ASSERT_TRUE(pasted && pasted->setText(link));
    std::optional<Accessible> attach = sheet->find(shownControl("push button", "Attach"));
    ASSERT_TRUE(attach && waitFor([&] { return attach->has(ATSPI_STATE_ENABLED); }));

    EventLog heard({kFocused, "object:state-changed:showing"});
    focus(heard, *attach);
    heard.clear();
    testing::pressKey("space");
    EXPECT_TRUE(goesStraightTo(heard, linkField));
    EXPECT_TRUE(
        heard.waitFor(announced("1 exact source citation(s) will be retained with this entry.")))
        << "what Attach did was not heard; heard:\n"
        << heard.lines();
    // A second Space goes into the field: the entry, its citation with it, stays open.
    testing::pressKey("space");
    EXPECT_TRUE(waitFor([&] { return pasted->text() == " "; })) << "\"" << pasted->text() << "\"";
    EXPECT_TRUE(sheet->showing()) << "the second Space cancelled the entry";
}

TEST_F(FocusTest, AfterARevocationTheKeyboardStaysOnTheRevokedGrant) {
    testing::fillStudentLibrary(home_.library());
    AccessibleApp app(home_.library());
    ASSERT_TRUE(app.started());
    std::optional<Accessible> page = app.control("list item", "Agent Connections");
    ASSERT_TRUE(page && page->activate());
    const std::string revokeFor = "Revoke access for ";
    std::optional<Accessible> revoke = buttonNamedFrom(app, revokeFor);
    ASSERT_TRUE(revoke) << "the grant offers no revocation";
    const std::string grant = revoke->name().substr(revokeFor.size());
    EventLog heard({kFocused});
    focus(heard, *revoke);
    testing::pressKey("space");
    std::optional<Accessible> confirm = app.control("push button", "Revoke Access");
    ASSERT_TRUE(confirm) << "Revoke… asked nothing";

    heard.clear();
    ASSERT_TRUE(confirm->activate());
    EXPECT_TRUE(goesStraightTo(heard, grant + ", Revoked"));
    // Heard as a part of the page, not as a window of its own.
    std::optional<EventLog::Event> card = heard.waitFor(focusedOn(grant + ", Revoked"));
    EXPECT_EQ(card ? card->role : "", "panel");
}

// With a window manager, as on every desktop: it gives the focus back to the window a panel
// was over as the panel closes, as soon as it can.
class WindowManagerFocusTest : public FocusTest {
  protected:
    void SetUp() override {
        windowManager_.emplace(
            testing::ChildProcess::start("/usr/bin/openbox", {"--startup", "/bin/echo managing"}));
        // (Its own messages come first.)
        std::optional<std::string> line;
        do {
            line = windowManager_->readLine();
        } while (line && *line != "managing");
        ASSERT_TRUE(line) << "openbox did not start";
    }
    void TearDown() override {
        if (!windowManager_) return;
        windowManager_->kill(SIGTERM);
        windowManager_->wait();
    }

    std::optional<testing::ChildProcess> windowManager_;
};

// As on a desktop, where the window manager gives the window the focus back itself, as soon as
// the sheet closes.
TEST_F(WindowManagerFocusTest, AClassMadeFromTheHomePageTakesTheKeyboardToItsRow) {
    AccessibleApp app(home_.library());
    ASSERT_TRUE(app.started());
    makeAClassByKeyboard(app);
}

TEST_F(WindowManagerFocusTest, AClassAddedWithTheShortcutTakesTheKeyboardToItsRow) {
    AccessibleApp app(home_.library());
    ASSERT_TRUE(app.started());
    addAClassByShortcut(app);
}

// A file panel accepted while it still shows the completions of the typed name: a window manager
// fast enough gives the window the focus back before the popup has gone, which Qt lets pass.
// Whether it is fast enough is a matter of timing, so three imports, each of which must leave
// the keyboard where it was and the window taking keys.
TEST_F(WindowManagerFocusTest, AFilePanelHandsTheKeyboardBackToTheControlThatOpenedIt) {
    testing::fillStudentLibrary(home_.library());
    AccessibleApp app(home_.library());
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(testing::openStudentClass(app)) << "the class page did not open";
    std::optional<Accessible> row = app.control("list item", testing::kStudentClassRow);
    ASSERT_TRUE(row && waitFor([&] { return row->has(ATSPI_STATE_FOCUSED); }));
    std::optional<Accessible> window = app.window("Velto");
    ASSERT_TRUE(window);
    EventLog heard({kFocused, "object:state-changed:showing"});

    for (const char* file : {"notes-1.txt", "notes-2.txt", "notes-3.txt"}) {
        SCOPED_TRACE(file);
        const std::filesystem::path notes = home_.library().parent_path() / file;
        std::ofstream(notes) << "Entropy never decreases.";
        heard.clear();
        testing::pressKey("ctrl+i");
        std::optional<Accessible> panel = app.window("Add Materials to CS 101");
        ASSERT_TRUE(panel) << "Ctrl+I opened no file panel";
        std::optional<Accessible> name = field(*panel, "File name:");
        ASSERT_TRUE(name && heard.waitFor(focusedOn("File name:"))) << heard.lines();
        // Typed as a person types it: the panel offers the matching names in a popup list,
        // still open when Return is pressed.
        typeText(notes.string());
        const auto completionsShown = [&] {
            bool shown = false;
            for (const EventLog::Event& each : heard.events())
                if (each.type == "object:state-changed:showing" && each.role == "list" &&
                    each.name.empty())
                    shown = each.detail1 == 1;
            return shown;
        };
        ASSERT_TRUE(waitFor([&] { return name->text() == notes.string() && completionsShown(); }))
            << "no completions offered for \"" << name->text() << "\"";

        heard.clear();
        testing::pressKey("Return");
        ASSERT_TRUE(app.windowCloses("Add Materials to CS 101"));
        EXPECT_TRUE(goesStraightTo(heard, testing::kStudentClassRow));
        ASSERT_TRUE(waitFor([&] { return window->has(ATSPI_STATE_ACTIVE); }))
            << "the window the panel was over takes no keys";
    }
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
    std::optional<Accessible> start = testing::startRecordingOffered(app);
    ASSERT_TRUE(start) << "the class's Start Recording is missing or stays blocked";

    EventLog heard(
        {kFocused, "object:state-changed:showing", "object:property-change:accessible-name"});
    focus(heard, *start);
    heard.clear();
    ASSERT_TRUE(start->activate());
    // While the microphone is asked for, the status line holds the keyboard and says so (its
    // name is the status as the event is read).
    EXPECT_TRUE(goesStraightTo(heard, "Stop and Finalize", [](const EventLog::Event& each) {
        return each.role == "notification";
    }));
    // The status is heard once, as the keyboard reaches it: not announced on the way as well.
    const std::vector<EventLog::Event> events = heard.events();
    const auto statusFocused =
        std::find_if(events.begin(), events.end(), [](const EventLog::Event& each) {
            return each.type == kFocused && each.detail1 == 1 && each.role == "notification";
        });
    for (auto each = events.begin(); statusFocused != events.end() && each != statusFocused; ++each)
        EXPECT_FALSE(each->type == "object:state-changed:showing" && each->detail1 == 1 &&
                     each->role == "notification")
            << "\"" << each->name << "\" was announced before the keyboard reached it; heard:\n"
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
    EXPECT_TRUE(goesStraightTo(heard, "Start recording for CS 101",
                               focusedOn("Saving recording\u2026"), std::chrono::seconds(60)));
}

// A library whose class has the lecture, linked to `audio`, a real recording of it.
void fillLectureWithLinkedAudio(const std::filesystem::path& root,
                                const std::filesystem::path& audio) {
    testing::writeSineM4a(audio, 2.0);
    ContextRepository repository(root);
    repository.update([&](ContextState& state) {
        state.terms.push_back(fixtures::term(testing::kStudentTermID));
        state.classes.push_back(
            fixtures::enrollment(testing::kStudentClassID, testing::kStudentTermID));
    });
    testing::FeedFixture feed;
    FeedRecording& recording = feed.addTranscribedRecording(testing::kStudentLecture);
    recording.sizeBytes = std::filesystem::file_size(audio);
    recording.sha256 = Text(testing::sha256OfFile(audio));
    feed.attachPayload(
        recording, encodeJson(testing::FeedFixture::payloadFor(recording, testing::feedCues(3))));
    const std::filesystem::path feedFolder = root.parent_path() / "Lecture Feed";
    feed.write(feedFolder);
    FeedImporter(repository).importGeneration(feedFolder);
    repository.update([&](ContextState& state) {
        state.recordings.at(0).classID = testing::kStudentClassID;
        state.recordings.at(0).localAudioPath = Text(audio.string());
    });
}

TEST_F(RecordingFocusTest, LoadingLinkedAudioHandsTheKeyboardToPlay) {
    fillLectureWithLinkedAudio(home_.library(), home_.library().parent_path() / "lecture.m4a");
    AccessibleApp app(home_.library());
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(testing::openStudentLecture(app)) << "the lecture is not listed";
    std::optional<Accessible> load = app.control("push button", "Load Linked Audio");
    ASSERT_TRUE(load) << "the linked audio is not offered";

    EventLog heard({kFocused});
    focus(heard, *load);
    heard.clear();
    testing::pressKey("space");
    // The busy indicator holds the keyboard while the file is verified.
    EXPECT_TRUE(goesStraightTo(heard, "Play " + std::string(testing::kStudentLecture),
                               focusedOn("Verifying local audio")));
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
    std::optional<Accessible> accept = decision("Accept proposal ");
    ASSERT_TRUE(accept);
    focus(heard, *accept);
    heard.clear();
    ASSERT_TRUE(accept->activate());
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

    // Rejecting the last one leaves no card: the keyboard goes straight to the switch of
    // reviewed ones.
    std::optional<Accessible> reject = decision("Reject proposal ");
    ASSERT_TRUE(reject);
    focus(heard, *reject);
    heard.clear();
    ASSERT_TRUE(reject->activate());
    EXPECT_TRUE(goesStraightTo(heard, "Show Reviewed"));
}

// Another writer changes the pending proposal whose Accept has the keyboard (a bridge writing
// its text anew): the card shows the new text around its decisions, and a screen reader hears no
// control come into focus, the keyboard staying on Accept.
TEST_F(ProposalFocusTest, APendingProposalChangedElsewhereKeepsTheKeyboardOnAccept) {
    testing::fillStudentLibrary(home_.library());
    AccessibleApp app(home_.library());
    ASSERT_TRUE(app.started());
    std::optional<Accessible> review = app.control("list item", "Review Proposals, 1 pending");
    ASSERT_TRUE(review && review->activate());
    std::optional<Accessible> accept = buttonNamedFrom(app, "Accept proposal ");
    ASSERT_TRUE(accept);
    EventLog heard({kFocused});
    focus(heard, *accept);
    heard.clear();

    ContextRepository writer(home_.library());
    writer.update([](ContextState& state) {
        state.proposals.front().title = "Summary of lecture 3, revised";
        state.proposals.front().body = "Recursion needs a base case and a smaller problem.";
    });
    ASSERT_TRUE(buttonNamedFrom(app, "Accept proposal Summary of lecture 3, revised"))
        << "the change never showed";
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    testing::takeInBusMessages();
    std::vector<std::string> reached;
    for (const EventLog::Event& each : heard.events())
        if (each.detail1 == 1) reached.push_back(each.role + " \"" + each.name + "\"");
    EXPECT_EQ(reached, std::vector<std::string>{}) << "heard:\n" << heard.lines();
    EXPECT_TRUE(accept->has(ATSPI_STATE_FOCUSED)) << "the keyboard left Accept";
}

// While an agent proposes and another writer renames or adds a class, the sidebar is redrawn
// around the keyboard: a screen reader hears no control come into focus on the way, on the
// Review Proposals row or on a class's row, only the row's new name.
TEST_F(ProposalFocusTest, ChangesFromOtherWritersMoveNoKeyboardInTheSidebar) {
    testing::fillStudentLibrary(home_.library());
    AccessibleApp app(home_.library());
    ASSERT_TRUE(app.started());
    ContextRepository writer(home_.library());
    std::uint64_t nextProposal = 200;
    const auto proposalsArrive = [&](int count) {
        return [&, count] {
            writer.update([&](ContextState& state) {
                for (int n = 0; n < count; ++n) {
                    AgentProposal proposal = fixtures::proposal(fixtures::uuid(nextProposal++),
                                                                testing::kStudentClassID);
                    proposal.createdAt = Instant::now();
                    state.proposals.push_back(proposal);
                }
            });
        };
    };
    struct Step {
        std::string change;
        std::string focusedRow;  // as it is named before the change
        std::function<void()> write;
        std::string shownAfter;  // the row that shows once the change is in
    };
    const Step steps[] = {
        {"a proposal arrives", "Review Proposals, 1 pending", proposalsArrive(1),
         "Review Proposals, 2 pending"},
        {"two proposals arrive", "Review Proposals, 2 pending", proposalsArrive(2),
         "Review Proposals, 4 pending"},
        {"two proposals arrive", testing::kStudentClassRow, proposalsArrive(2),
         "Review Proposals, 6 pending"},
        {"the class is renamed", testing::kStudentClassRow,
         [&] {
             writer.update([](ContextState& state) { state.classes.front().title = "Algorithms"; });
         },
         "CS 101, Algorithms"},
        {"a class is added", "CS 101, Algorithms",
         [&] {
             writer.update([](ContextState& state) {
                 state.classes.push_back(
                     fixtures::enrollment(fixtures::uuid(5), testing::kStudentTermID, "ART 100"));
             });
         },
         "ART 100, Introduction to Computer Science"},
    };
    EventLog heard({kFocused});
    for (const Step& step : steps) {
        SCOPED_TRACE(step.change + " with the keyboard on \"" + step.focusedRow + "\"");
        std::optional<Accessible> row = app.control("list item", step.focusedRow);
        ASSERT_TRUE(row);
        focus(heard, *row);
        heard.clear();
        step.write();
        ASSERT_TRUE(app.control("list item", step.shownAfter)) << "the change never showed";
        // Events the redraw gave are on the bus by now.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        testing::takeInBusMessages();
        std::vector<std::string> reached;
        for (const EventLog::Event& each : heard.events())
            if (each.detail1 == 1) reached.push_back(each.role + " \"" + each.name + "\"");
        EXPECT_EQ(reached, std::vector<std::string>{}) << "heard:\n" << heard.lines();
    }
}

// The stops Tab visits from the control that has the keyboard, named `start`, until it comes
// back to it: each as "role \"name\"", "(nothing heard)" for a Tab that no control was heard
// taking. With `app`, each stop is also the one the app's tree says has the keyboard, as a screen
// reader that asks is told: "(the tree says ...)" after it when not.
std::vector<std::string> goRound(EventLog& heard, const std::string& start,
                                 const AccessibleApp* app = nullptr, int limit = 60) {
    std::vector<std::string> stops;
    for (int press = 0; press < limit; ++press) {
        const std::optional<EventLog::Event> arrived = pressTab(heard);
        if (!arrived) {
            stops.push_back("(nothing heard)");
            continue;
        }
        if (arrived->name == start) return stops;
        stops.push_back(arrived->role + " \"" + arrived->name + "\"");
        if (!app) continue;
        // A list that takes the keyboard is heard with the item it is on; the tree finds the
        // list first.
        const std::optional<Accessible> holder = keyboardHolder(*app);
        const std::string told = holder ? holder->name() : std::string();
        const bool listOfTheItem = arrived->role == "list item" && holder &&
                                   holder->roleName() == "list" &&
                                   holder->find(testing::shownControl("list item", arrived->name));
        if (told != arrived->name && !listOfTheItem)
            stops.back() += " (the tree says \"" + told + "\")";
    }
    stops.push_back("(never back at \"" + start + "\")");
    return stops;
}

// The stops of `stops` that match `role`.
std::vector<std::string> stopsOfRole(const std::vector<std::string>& stops,
                                     const std::string& role) {
    std::vector<std::string> found;
    for (const std::string& stop : stops)
        if (startsWith(stop, role + " \"")) found.push_back(stop);
    return found;
}

// The Lectures tab with a lecture's detail, gone round from the sidebar's first row three times
// by real Tab keys: the same stops each time, every one heard with a name, the tab row once, and
// the page's own in the order they show before the round goes back to the sidebar.
TEST_F(FocusTest, TheLecturesTabIsGoneRoundTheSameWayEveryTimeWithEveryStopNamed) {
    testing::fillStudentLibrary(home_.library());
    AccessibleApp app(home_.library());
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(testing::openStudentLecture(app)) << "the lecture did not open";
    ASSERT_TRUE(app.control("push button", "Choose Local Audio\u2026")) << "no lecture detail";
    EventLog heard({kFocused});
    std::optional<Accessible> library = app.control("list item", "Class Library");
    ASSERT_TRUE(library);
    focus(heard, *library);

    const std::vector<std::string> first = goRound(heard, "Class Library", &app);
    for (int time = 2; time <= 3; ++time)
        EXPECT_EQ(goRound(heard, "Class Library"), first) << "time " << time << " round";
    std::string listing;
    for (std::size_t index = 0; index < first.size(); ++index)
        listing += std::to_string(index + 1) + ". " + first[index] + "\n";
#ifdef VELTO_SCREENS_DIR
    const std::filesystem::path folder = testing::builtPath(VELTO_SCREENS_DIR) / "accessibility";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "tab-order-lectures.txt") << listing;
#endif
    SCOPED_TRACE("the round:\n" + listing);
    for (const std::string& stop : first) {
        EXPECT_EQ(stop.find("\"\""), std::string::npos) << "a stop heard with no name";
        EXPECT_FALSE(startsWith(stop, "(")) << stop;
        EXPECT_EQ(stop.find("(the tree says"), std::string::npos)
            << "a screen reader asking what has the keyboard is told another control";
    }
    EXPECT_EQ(stopsOfRole(first, "page tab"), std::vector<std::string>{"page tab \"Lectures\""})
        << "the tab row is one stop, its selected tab";
    // The page's controls in the order they show: its header, the list, then the detail beside
    // it, top to bottom.
    const std::string lecture = testing::kStudentLecture;
    const std::vector<std::string> shown = {
        "page tab \"Lectures\"",
        "check box \"Unassigned\"",
        "push button \"Import Feed\"",
        "push button \"Review class association for " + lecture + "\"",
        "push button \"Choose Local Audio\u2026\"",
        "combo box \"Current accepted revision\"",
        "push button \"Citation actions for " + lecture + " at 00:00\"",
    };
    std::size_t from = 0;
    for (const std::string& stop : shown) {
        const auto at = std::find(first.begin() + std::ptrdiff_t(from), first.end(), stop);
        ASSERT_NE(at, first.end()) << stop << " is not where it shows";
        from = std::size_t(at - first.begin()) + 1;
    }
}

// An empty Lectures tab's feed import, started from its button by the keyboard and a folder
// typed into the panel: while the import runs the button is disabled, and the keyboard waits
// on the page (on "Unassigned") rather than on the sidebar, where a Space would leave the page;
// then it is back on the button.
TEST_F(FocusTest, AFeedImportStartedFromItsButtonKeepsTheKeyboardOnThePage) {
    testing::fillStudentLibrary(home_.library());
    {
        // The class has no lecture (its one is unassigned): the tab offers the import alone.
        ContextRepository repository(home_.library());
        repository.update(
            [](ContextState& state) { state.recordings.at(0).classID = std::nullopt; });
    }
    const std::filesystem::path feedFolder = home_.library().parent_path() / "Newer Feed";
    testing::FeedFixture feed("generation-2",
                              Instant{testing::kFeedExportedAt.secondsSinceReferenceDate + 86'400});
    feed.addTranscribedRecording("CS101_2025-10-02_0905.m4a");
    feed.write(feedFolder);
    AccessibleApp app(home_.library());
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(testing::openStudentClassSection(app, "Lectures"));
    std::optional<Accessible> import = app.control("push button", "Import Feed");
    ASSERT_TRUE(import);
    EventLog heard({kFocused});
    focus(heard, *import);

    heard.clear();
    ASSERT_TRUE(testing::chooseMenuItem(app, "Import Feed", "Choose Feed Folder\u2026"));
    std::optional<Accessible> panel = app.window("Choose Desktop Snapshot Feed");
    ASSERT_TRUE(panel) << "no folder panel";
    std::optional<Accessible> name = field(*panel, "Directory:");
    ASSERT_TRUE(name && heard.waitFor(focusedOn("Directory:"))) << heard.lines();
    ASSERT_TRUE(name->setText(feedFolder.string()));
    heard.clear();
    testing::pressKey("Return");
    ASSERT_TRUE(app.windowCloses("Choose Desktop Snapshot Feed"));

    // The import is over once the library holds the new lecture and the button is back.
    ASSERT_TRUE(waitFor([&] {
        ContextRepository repository(home_.library());
        return repository.state().recordings.size() == 2;
    })) << "the feed was not imported";
    ASSERT_TRUE(waitFor([&] { return import->has(ATSPI_STATE_ENABLED); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    for (const EventLog::Event& each : heard.events()) {
        if (each.type != kFocused || each.detail1 != 1) continue;
        EXPECT_TRUE(each.name == "Import Feed" || each.name == "Unassigned")
            << "the keyboard went to " << each.role << " \"" << each.name << "\" off the page\n"
            << heard.lines();
    }
    // Still on the class's page.
    EXPECT_TRUE(app.control("page tab list", "Class sections"));
    std::optional<Accessible> holder = keyboardHolder(app);
    ASSERT_TRUE(holder);
    EXPECT_EQ(holder->name(), "Import Feed");
}

// The class page's tab row through real keys: Tab reaches it on the selected tab and leaves it
// for the page from there; the arrows, Home and End choose the tab, which is heard selected.
TEST_F(FocusTest, TheClassPagesTabRowIsOneStopWhoseKeysChooseTheTab) {
    testing::fillStudentLibrary(home_.library());
    AccessibleApp app(home_.library());
    ASSERT_TRUE(app.started());
    EventLog heard({kFocused});
    std::optional<Accessible> sections = testing::openStudentClass(app);
    ASSERT_TRUE(sections) << "the class page did not open";
    ASSERT_TRUE(heard.waitFor(focusedOn(testing::kStudentClassRow)));

    const auto press = [&](const std::string& key) -> std::string {
        heard.clear();
        testing::pressKey(key);
        const std::optional<EventLog::Event> arrived = heard.waitFor(
            [](const EventLog::Event& each) { return each.type == kFocused && each.detail1 == 1; },
            std::chrono::seconds(5));
        return arrived ? arrived->role + " \"" + arrived->name + "\"" : "(nothing heard)";
    };
    std::string stop;
    for (int tab = 0; tab < 20 && !startsWith(stop, "page tab"); ++tab) stop = press("Tab");
    ASSERT_EQ(stop, "page tab \"Materials\"");
    const std::string intoThePage = press("Tab");
    EXPECT_FALSE(startsWith(intoThePage, "page tab")) << intoThePage;
    EXPECT_EQ(press("shift+Tab"), "page tab \"Materials\"");

    const struct {
        const char* key;
        const char* tab;
    } steps[] = {
        {"Right", "History"}, {"End", "Capture"}, {"Home", "Materials"}, {"Left", "Capture"}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.key);
        EXPECT_EQ(press(step.key), "page tab \"" + std::string(step.tab) + "\"");
        std::optional<Accessible> chosen =
            sections->find(testing::shownControl("page tab", step.tab));
        ASSERT_TRUE(chosen);
        EXPECT_TRUE(waitFor([&] { return chosen->has(ATSPI_STATE_SELECTED); }));
    }
    // Still one stop: Tab leaves the row from the tab chosen, and comes back to it.
    EXPECT_FALSE(startsWith(press("Tab"), "page tab"));
    EXPECT_EQ(press("shift+Tab"), "page tab \"Capture\"");
}

}  // namespace focus_test
}  // namespace velto
