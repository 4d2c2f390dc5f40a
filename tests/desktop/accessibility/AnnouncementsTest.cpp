// Results and failures shown on a page or a sheet reach a screen reader as Orca hears them on
// Linux: an object with the notification role comes on the screen (Qt 6.4's bridge has no
// announcement event). A search's count, each time it is given, an address the web-link sheet
// cannot take, which is also read with its field, and an agent's proposals arriving; the
// window's notice each time it is given, also when it says what it said before; and a take,
// saved once it is in the library.
// More notices of the window are heard in SettingsWindowTest.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/ContextRepository.h"
#include "core/model/Agents.h"
#include "tests/desktop/accessibility/AccessibleApp.h"
#include "tests/desktop/accessibility/StudentLibrary.h"
#include "tests/support/PulseAudioServer.h"

namespace velto {
namespace announcements_test {

using testing::Accessible;
using testing::AccessibleApp;
using testing::announced;
using testing::EventLog;
using testing::shownControl;
using testing::waitFor;

const std::string kAddressHint = "Enter a full http:// or https:// website address.";

class AnnouncementsTest : public ::testing::Test {
  protected:
    testing::AppHome home_{"xcb"};
};

TEST_F(AnnouncementsTest, ASearchCountAndAnAddressTheSheetCannotTakeAreHeard) {
    testing::fillStudentLibrary(home_.library());
    AccessibleApp app(home_.library());
    ASSERT_TRUE(app.started());
    std::optional<Accessible> sections = testing::openStudentClass(app);
    ASSERT_TRUE(sections) << "the class page did not open";
    EventLog heard({"object:state-changed:showing"});

    // An address without its scheme: the hint is heard, and read as the field's description.
    ASSERT_TRUE(testing::chooseMenuItem(app, "Add Material", "Add Web Link…"));
    std::optional<Accessible> sheet = app.window("Add Web Link");
    ASSERT_TRUE(sheet);
    std::optional<Accessible> address = waitFor([&] {
        return sheet->find([](const Accessible& each) {
            return each.has(ATSPI_STATE_EDITABLE) && each.name() == "Website URL";
        });
    });
    ASSERT_TRUE(address);
    ASSERT_TRUE(address->setText("example.edu/reading"));
    EXPECT_TRUE(heard.waitFor(announced(kAddressHint))) << "heard:\n" << heard.lines();
    EXPECT_EQ(address->description(), kAddressHint);
    ASSERT_TRUE(address->setText("https://example.edu/reading"));
    EXPECT_TRUE(waitFor([&] { return address->description() != kAddressHint; }))
        << "a valid address is still described as a wrong one";
    std::optional<Accessible> cancel = sheet->find(shownControl("push button", "Cancel"));
    ASSERT_TRUE(cancel && cancel->activate());
    ASSERT_TRUE(app.windowCloses("Add Web Link"));

    // A search: its count is heard as it comes.
    std::optional<Accessible> search = sections->find(shownControl("page tab", "Search Sources"));
    ASSERT_TRUE(search && search->activate());
    std::optional<Accessible> query = waitFor([&] {
        return app.application().find([](const Accessible& each) {
            return each.has(ATSPI_STATE_EDITABLE) && each.name() == "Search Sources" &&
                   each.showing();
        });
    });
    ASSERT_TRUE(query && query->setText("decreases"));
    std::optional<Accessible> run = app.control("push button", "Search");
    heard.clear();
    ASSERT_TRUE(run && run->activate());
    EXPECT_TRUE(heard.waitFor(announced("Results 1\u20131 of 1"))) << "heard:\n" << heard.lines();

    // The search again: its count reads as the last one did, and is heard all the same.
    heard.clear();
    ASSERT_TRUE(run->activate());
    EXPECT_TRUE(heard.waitFor(announced("Results 1\u20131 of 1"))) << "heard:\n" << heard.lines();
}

// Proposals an agent stores while the app runs are heard at the refresh that brings them, once,
// together; those the library opened with, and a decision made elsewhere, are no news. The
// notice that tells of them is not shown before it has something to say.
TEST_F(AnnouncementsTest, ArrivingProposalsAreHeardOncePerRefresh) {
    testing::fillStudentLibrary(home_.library());
    EventLog heard({"object:state-changed:showing"});
    AccessibleApp app(home_.library());
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(app.control("list item", "Review Proposals, 1 pending"));

    // Another writer of the library, as the agent bridge is: each update is one refresh's news.
    ContextRepository writer(home_.library());
    const auto arrive = [&](std::vector<std::uint64_t> numbers) {
        writer.update([&](ContextState& state) {
            for (std::uint64_t n : numbers) {
                AgentProposal proposal =
                    fixtures::proposal(fixtures::uuid(200 + n), testing::kStudentClassID);
                proposal.title = Text("Arrival " + std::to_string(n));
                proposal.createdAt = Instant::now();
                state.proposals.push_back(proposal);
            }
        });
    };
    arrive({1});
    EXPECT_TRUE(heard.waitFor(announced("1 new proposal to review."))) << heard.lines();
    writer.update([](ContextState& state) {
        state.proposals.front().state = Text(kProposalRejected);
        state.proposals.front().reviewedAt = Instant::now();
    });
    ASSERT_TRUE(app.control("list item", "Review Proposals, 1 pending"));
    arrive({2, 3});
    EXPECT_TRUE(heard.waitFor(announced("2 new proposals to review."))) << heard.lines();
    ASSERT_TRUE(app.control("list item", "Review Proposals, 3 pending"));

    std::vector<std::string> arrivals;
    for (const EventLog::Event& each : heard.events())
        if (each.role == "notification" && each.detail1 == 1 &&
            each.name.find("to review") != std::string::npos)
            arrivals.push_back(each.name);
    EXPECT_EQ(arrivals,
              (std::vector<std::string>{"1 new proposal to review.", "2 new proposals to review."}))
        << heard.lines();
    // Nothing came on the screen as a notification with nothing to say, from the start on.
    for (const EventLog::Event& each : heard.events())
        EXPECT_FALSE(each.role == "notification" && each.detail1 == 1 && each.name.empty())
            << "a notification without a name was shown; heard:\n"
            << heard.lines();
}

// A second import of the feed the library already holds gives the notice the first gave, and
// it is heard again: the student pressed the button and is owed an answer each time.
TEST_F(AnnouncementsTest, TheSameNoticeGivenAgainIsHeardAgain) {
    const std::string alreadyImported = "This generation is already imported.";
    // The generation the library was filled from, synced into its own feed folder.
    testing::fillStudentLibrary(home_.library());
    std::filesystem::copy(home_.library().parent_path() / "Student Feed", home_.library() / "Feed",
                          std::filesystem::copy_options::recursive);
    AccessibleApp app(home_.library());
    ASSERT_TRUE(app.started());
    std::optional<Accessible> settingsLink = app.control("push button", "Settings");
    ASSERT_TRUE(settingsLink && settingsLink->activate());
    std::optional<Accessible> settings = app.window("Settings");
    ASSERT_TRUE(settings) << "Settings did not open";
    std::optional<Accessible> lectures = settings->find(shownControl("page tab", "Lectures"));
    ASSERT_TRUE(lectures && lectures->activate());
    std::optional<Accessible> importFeed = app.control("push button", "Import Latest Synced Feed");
    ASSERT_TRUE(importFeed);
    EventLog heard({"object:state-changed:showing"});
    const auto notice = [](const EventLog::Event& each) {
        return each.type == "object:state-changed:showing" && each.detail1 == 1 &&
               each.role == "notification";
    };

    // The first answer may be that the feed is being imported already (the poll that opens
    // the library reads the feed too); the student presses again until it is the import's own.
    std::optional<EventLog::Event> answer;
    for (int press = 0; press < 5 && !(answer && answer->name == alreadyImported); ++press) {
        heard.clear();
        ASSERT_TRUE(importFeed->activate());
        answer = heard.waitFor(notice);
        ASSERT_TRUE(answer) << "no notice was heard; heard:\n" << heard.lines();
    }
    ASSERT_EQ(answer->name, alreadyImported);

    heard.clear();
    ASSERT_TRUE(importFeed->activate());
    EXPECT_TRUE(heard.waitFor(announced(alreadyImported)))
        << "the second import's notice was not heard; heard:\n"
        << heard.lines();
}

class RecordingAnnouncementsTest : public AnnouncementsTest {
  protected:
    // A microphone of the test's own, the app's to record from.
    testing::PulseAudioServer sound_;
};

// The recording card says the state as it goes (recording, finalizing, idle again) and then
// what the student wants to know: the take is saved, and where.
TEST_F(RecordingAnnouncementsTest, ATakeIsHeardSavedOnceTheLibraryHoldsIt) {
    testing::fillStudentLibrary(home_.library());
    AccessibleApp app(home_.library());
    ASSERT_TRUE(app.started());
    std::optional<Accessible> start = testing::startRecordingOffered(app);
    ASSERT_TRUE(start) << "the class's Start Recording is missing or stays blocked";
    EventLog heard({"object:state-changed:showing"});
    ASSERT_TRUE(start->activate());
    ASSERT_TRUE(heard.waitFor(announced("Recording"))) << "heard:\n" << heard.lines();
    std::optional<Accessible> stop = app.control("push button", "Stop and Finalize");
    ASSERT_TRUE(stop && stop->activate());

    EXPECT_TRUE(
        heard.waitFor(announced("Recording finalized and saved in this class\u2019s Lectures."),
                      std::chrono::seconds(60)))
        << "the saved take was not heard; heard:\n"
        << heard.lines();
}

}  // namespace announcements_test
}  // namespace velto
