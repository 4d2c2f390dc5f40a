// The grant card's texts and its two writes over a real library: the proposal switches change
// one capability of the stored connection and nothing else (a client label a bridge records
// meanwhile survives), revocation sets the time once, and failures reach the error alert.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Velto_Desktop/agents/model/GrantCardModel.h"
#include "Velto_Desktop/model/DateLabels.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "core/ContextRepository.h"
#include "tests/support/DesktopTesting.h"
#include "tests/support/ModelFixtures.h"

namespace velto {
namespace grant_card_model_test {

// Numbers 1 to 10 name records that SetUp stores. Elsewhere 77 and 88 stand for deleted records,
// so no fixture record may take those numbers.
const Uuid kTermID = fixtures::uuid(1);
const Uuid kAlgorithms = fixtures::uuid(2);
const Uuid kReading = fixtures::uuid(3);
const Uuid kConnectionID = fixtures::uuid(10);
// Parsed from lower case with letters among the digits, so the upper case expected in the labels
// and the command shows a real conversion. The parse result is dereferenced unchecked, so the
// literal has to stay a valid UUID.
const Uuid kGrantID = *Uuid::parse("8d3e5b1a-7c2f-4e90-b6a4-1f0e9d8c7b6a");
const std::string kBridge = "/opt/velto/VeltoAgentBridge";

// A moment as every page shows it: abbreviated date, shortened time ("Dec 18, 2026, 4:22 AM").
QString asEverywhere(Instant moment) {
    // Expected times come from the same helper with fixed styles, so the time line cases check the
    // sentence around a moment and not the spelling of the date itself.
    return dateLabel(moment, DateLabelStyle::abbreviated, TimeLabelStyle::shortened);
}

// Turns the stored texts into plain strings for comparison with literals. Order and duplicates are
// kept, because the switch cases depend on both.
std::vector<std::string> names(const std::vector<Text>& capabilities) {
    return {capabilities.begin(), capabilities.end()};
}

// A ready model over a temporary library that holds one connection and one grant. Tests act from
// two sides: library_ writes and reads the stored records directly, while cards work through
// model_. A write therefore gets checked twice where it matters, once in the repository and once
// in the state the model shows.
class GrantCardModelTest : public ::testing::Test {
  protected:
    // The records are stored before the model starts, so its first load already contains them and
    // card() can take index 0 without a refresh.
    void SetUp() override {
        library_.update([](ContextState& state) {
            state.terms.push_back(fixtures::term(kTermID, "Fall 2026"));
            // The padding here and the blank name below are deliberate: the texts test expects "CS
            // 161" trimmed, and the title "Reading group: Proust" in place of the blank name.
            state.classes.push_back(fixtures::enrollment(kAlgorithms, kTermID, "  CS 161\n"));
            ClassEnrollment reading = fixtures::enrollment(kReading, std::nullopt, " ");
            reading.title = "Reading group: Proust";
            state.classes.push_back(reading);
            AgentConnection connection = fixtures::connection(kConnectionID, "Claude Duet");
            // With reading as the sole capability, both proposal switches start off, so a test
            // that turns one on sees a real change.
            connection.capabilities = {Text("read_context")};
            state.connections.push_back(connection);
            state.grants.push_back(fixtures::grant(kGrantID, kConnectionID, {kAlgorithms}));
        });
        model_ = library_.startModel(host_);
        // A fatal failure in SetUp keeps the test body from running, so no test goes on to use a
        // model that has no library.
        ASSERT_TRUE(model_->isReady());
    }

    // Refreshes first, so the result reflects writes that have already ended and not the state
    // this repository loaded earlier. It needs at least one connection: at(0) throws once the list
    // has been cleared.
    AgentConnection storedConnection() {
        library_.repository().refresh();
        return library_.repository().state().connections.at(0);
    }
    AgentGrant storedGrant() {
        library_.repository().refresh();
        return library_.repository().state().grants.at(0);
    }
    // A card over the records as the model shows them now.
    GrantCardModel card() {
        // Two calls without a refresh between them give two cards over the same records, which is
        // how the revocation test gets its stale card.
        return GrantCardModel(*model_, model_->state().connections.at(0),
                              model_->state().grants.at(0), kBridge);
    }
    // Writes past the model and then waits for its refresh. Without the wait, the next card()
    // could still be drawn from the previous case's capabilities.
    void storeCapabilities(std::vector<Text> capabilities) {
        library_.update([&](ContextState& state) {
            state.connections.at(0).capabilities = std::move(capabilities);
        });
        testing::refreshAndWait(*model_);
    }

    // Members are destroyed in reverse order, so the model goes first, while the host and the
    // library it was started with still exist. Keep model_ last.
    testing::TemporaryLibrary library_;
    testing::FakeHost host_;
    std::unique_ptr<WorkspaceModel> model_;
};

// Each case runs the full cycle: store a list, draw a card from it, flip one switch, wait, then
// compare the repository and the model's state with the expected list.
TEST_F(GrantCardModelTest, ASwitchChangesOnlyItsCapability) {
    struct Case {
        std::vector<Text> stored;
        const char* name;
        bool on;
        std::vector<std::string> expected;
    };
    // Turning a capability on appends it at the end if it is missing and leaves the list as it is
    // otherwise, so existing order is kept. Turning it off removes every occurrence: from
    // read_context, propose_note, propose_study_log, propose_note the fourth case ends with
    // read_context, propose_study_log.
    const Case cases[] = {
        {{"read_context"}, "propose_note", true, {"read_context", "propose_note"}},
        {{"read_context", "propose_note"}, "propose_note", true, {"read_context", "propose_note"}},
        {{"propose_note", "read_context", "propose_study_log"},
         "propose_study_log",
         true,
         {"propose_note", "read_context", "propose_study_log"}},
        {{"read_context", "propose_note", "propose_study_log", "propose_note"},
         "propose_note",
         false,
         {"read_context", "propose_study_log"}},
        {{"read_context"}, "propose_study_log", false, {"read_context"}},
        {{"propose_study_log"}, "propose_note", true, {"propose_study_log", "propose_note"}},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(std::string(each.name) + (each.on ? " on" : " off"));
        storeCapabilities(each.stored);
        GrantCardModel shown = card();
        // Before the flip the card has to agree with the stored list, so the expectation is
        // computed from that list and needs no column of its own.
        EXPECT_EQ(shown.capability(each.name), std::find(each.stored.begin(), each.stored.end(),
                                                         Text(each.name)) != each.stored.end());
        // storeCapabilities has just made a write of its own, so the revision is read afresh here,
        // right before the flip, to count the card's write alone.
        library_.repository().refresh();
        const std::uint64_t revision = library_.repository().state().revision;
        shown.setCapability(each.name, each.on);
        // The write runs on a worker. Reading the library or the model before this wait would race
        // with it.
        testing::waitForLibraryWork(*model_);
        EXPECT_EQ(names(storedConnection().capabilities), each.expected);
        // This holds for every case, including those whose list stays the same, such as turning on
        // propose_note when it is already there: the flip still commits once, and it never takes
        // two transactions.
        EXPECT_EQ(library_.repository().state().revision, revision + 1) << "one transaction";
        EXPECT_EQ(names(model_->state().connections.at(0).capabilities), each.expected)
            << "the model refreshed";
        EXPECT_FALSE(model_->errorMessage());
    }
}

// The card's records are older than the library's when the switch is flipped. Writing the card's
// whole connection back would erase the client label and the verification time, so the change has
// to be applied to the record as stored at that moment.
TEST_F(GrantCardModelTest, ASwitchKeepsWhatABridgeRecordedMeanwhile) {
    GrantCardModel shown = card();  // drawn before the bridge's write
    // No model refresh is requested after this update, unlike in storeCapabilities, so that the
    // card keeps working from its older records.
    library_.update([](ContextState& state) {
        state.connections.at(0).clientVersion = Text("claude-duet 2.1");
        state.connections.at(0).verifiedAt = testing::kLaunchMoment;
    });
    shown.setCapability("propose_note", true);
    testing::waitForLibraryWork(*model_);
    const AgentConnection stored = storedConnection();
    EXPECT_EQ(stored.clientVersion, std::optional<Text>("claude-duet 2.1"));
    EXPECT_EQ(stored.verifiedAt, testing::kLaunchMoment);
    EXPECT_EQ(names(stored.capabilities),
              (std::vector<std::string>{"read_context", "propose_note"}));
}

// Two cards drawn from the same active grant revoke it one after the other. The first sets the
// time, the second must leave it alone, and neither may touch another field or the connection.
TEST_F(GrantCardModelTest, RevokingSetsTheTimeOnceAndNothingElse) {
    const AgentGrant before = storedGrant();
    const AgentConnection connectionBefore = storedConnection();
    GrantCardModel first = card();
    GrantCardModel stale = card();  // a second card drawn before the refresh
    first.revoke();
    testing::waitForLibraryWork(*model_);
    const AgentGrant revoked = storedGrant();
    ASSERT_TRUE(revoked.revokedAt);
    // The test can't know the exact moment of revocation, so it takes the stored one into a copy
    // of the earlier grant. Equality then proves that every other field is unchanged.
    AgentGrant expected = before;
    expected.revokedAt = revoked.revokedAt;
    EXPECT_EQ(revoked, expected);
    EXPECT_EQ(storedConnection(), connectionBefore);
    EXPECT_FALSE(model_->state().grants.at(0).isActive()) << "the model refreshed";

    // This card was drawn while the grant was still active. The stored record has to decide, or a
    // second click would move the revocation to a later time.
    stale.revoke();
    testing::waitForLibraryWork(*model_);
    EXPECT_EQ(storedGrant().revokedAt, revoked.revokedAt) << "the first revocation time stays";
    EXPECT_FALSE(model_->errorMessage());
}

// Deleting the records while a card is still on screen is not treated as an error: both writes
// find nothing to change, recreate nothing and leave the alert empty.
TEST_F(GrantCardModelTest, VanishedRecordsChangeNothingAndSayNothing) {
    GrantCardModel shown = card();
    library_.update([](ContextState& state) {
        state.grants.clear();
        state.connections.clear();
    });
    // The comma operator finishes the refresh before the state is read, and the state is copied
    // into a value, so the later refresh can't change what the lists are compared with.
    const ContextState before = (library_.repository().refresh(), library_.repository().state());
    shown.setCapability("propose_note", true);
    testing::waitForLibraryWork(*model_);
    shown.revoke();
    testing::waitForLibraryWork(*model_);
    library_.repository().refresh();
    // Whole lists are compared because they are empty here; storedConnection() and storedGrant()
    // would throw at index 0.
    EXPECT_EQ(library_.repository().state().connections, before.connections);
    EXPECT_EQ(library_.repository().state().grants, before.grants);
    EXPECT_FALSE(model_->errorMessage());
}

// Both writes are made to fail in turn. Each has to raise an error message, the switch has to fall
// back to the stored value, and the library must be unchanged afterwards.
TEST_F(GrantCardModelTest, AFailedWriteShowsItsSentenceAndChangesNothing) {
    GrantCardModel shown = card();
    // The lock file must be a regular file: a folder in its place fails every transaction.
    const std::filesystem::path lock = library_.root() / "transaction.lock";
    // The folder can't be created while a file holds the name, so the lock file goes first.
    std::filesystem::remove(lock);
    std::filesystem::create_directory(lock);
    shown.setCapability("propose_note", true);
    testing::waitForLibraryWork(*model_);
    // An assertion and not an expectation, because the next line dereferences the message.
    ASSERT_TRUE(model_->errorMessage());
    EXPECT_FALSE(model_->errorMessage()->empty());
    EXPECT_FALSE(shown.capability("propose_note")) << "the switch shows the records again";
    // Clears the first failure, so that the message found after revoke() can only come from the
    // revocation.
    model_->setErrorMessage(std::nullopt);
    shown.revoke();
    testing::waitForLibraryWork(*model_);
    EXPECT_TRUE(model_->errorMessage());
    // The folder is empty, so the plain remove is enough. It goes before the records are read
    // back, which leaves the library's lock path free again.
    std::filesystem::remove(lock);
    EXPECT_EQ(names(storedConnection().capabilities), (std::vector<std::string>{"read_context"}));
    EXPECT_TRUE(storedGrant().isActive());
}

// A switch flipped again before its first write ended: the card shows the last flip while the
// writes run on the worker, they land in turn (the last flip is the one stored), and the card
// hears once, when the last one has ended, that it may show its records again.
TEST_F(GrantCardModelTest, FlipsQueueAndTheSwitchShowsTheLastWhileTheyRun) {
    // Propose_note goes off, on, off: the card answers true after the first flip and false after
    // the second, before either write has been waited for. Afterwards the library and the model
    // both hold read_context alone.
    GrantCardModel shown = card();
    // The callbacks capture this counter by reference, so it has to outlive the queued writes; the
    // wait below ends them before the test returns.
    int ended = 0;
    shown.setCapability("propose_note", true, [&ended] { ++ended; });
    EXPECT_TRUE(shown.capability("propose_note"));
    shown.setCapability("propose_note", false, [&ended] { ++ended; });
    EXPECT_FALSE(shown.capability("propose_note"));
    EXPECT_TRUE(shown.capability("read_context")) << "the others as the records say";
    testing::waitForLibraryWork(*model_);
    // Two flips each passed a callback, yet the count is 1 and not 2: the card is told once the
    // queue is empty. A call after the first write would let it show that write's value while the
    // second was still running.
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(names(storedConnection().capabilities), (std::vector<std::string>{"read_context"}));
    EXPECT_EQ(names(model_->state().connections.at(0).capabilities),
              (std::vector<std::string>{"read_context"}));
    EXPECT_FALSE(shown.capability("propose_note"));
}

// The fixture can't serve here, since it insists on a ready model. A regular file where the
// library folder should be leaves this model without a repository, and both card writes then have
// to return quietly.
TEST(GrantCardWithoutLibraryTest, WritesNothingWithoutARepository) {
    testing::FakeHost host;
    testing::TemporaryLibrary library;
    // The stream below creates the file but not its folders, so these must exist first.
    std::filesystem::create_directories(library.folder());
    // The unnamed stream closes at the end of this statement, so the file is complete before the
    // model starts.
    std::ofstream(library.root()) << "not a library";
    WorkspaceModel model(host, library.launch());
    model.init();
    ASSERT_EQ(model.repository(), nullptr);
    // A failed start may have left its own message. Clearing it makes the last expectation speak
    // for the card alone.
    model.setErrorMessage(std::nullopt);
    GrantCardModel shown(model, fixtures::connection(kConnectionID),
                         fixtures::grant(kGrantID, kConnectionID, {}), kBridge);
    shown.setCapability("propose_note", false);
    shown.revoke();
    EXPECT_FALSE(model.errorMessage());
}

// Every case draws a card from a grant built in memory, while class names and material titles are
// looked up in the state published to the model.
TEST_F(GrantCardModelTest, TextsNameScopeTimeAndCapabilities) {
    const Instant from{794'000'000.0};
    const Instant until{795'000'000.0};
    struct Case {
        const char* why;
        std::vector<Uuid> classes;
        std::optional<std::vector<Uuid>> materials;
        std::optional<Instant> from;
        std::optional<Instant> until;
        QString classesLine;
        QString materialScope;
        // None and empty differ: none means the grant doesn't restrict materials, an empty text
        // means it does but no selected material still has a title to show.
        std::optional<QString> titles;
        QString timeLine;
    };
    const QString all = QStringLiteral("All class source types");
    // The scope line counts the selected identifiers and the titles line looks them up. In the
    // third case 101, 88 and 102 give a count of 3, but 88 has no record, so two titles remain:
    // "Week 2, Syllabus".
    const Case cases[] = {
        {"class with term, class without",
         {kAlgorithms, kReading},
         std::nullopt,
         std::nullopt,
         std::nullopt,
         "CS 161 · Fall 2026, Reading group: Proust",
         all,
         std::nullopt,
         "No source time limit"},
        {"a deleted class is left out",
         {fixtures::uuid(77), kReading},
         std::nullopt,
         std::nullopt,
         std::nullopt,
         "Reading group: Proust",
         all,
         std::nullopt,
         "No source time limit"},
        {"deleted materials counted, not titled",
         {kAlgorithms},
         std::vector<Uuid>{fixtures::uuid(101), fixtures::uuid(88), fixtures::uuid(102)},
         std::nullopt,
         std::nullopt,
         "CS 161 · Fall 2026",
         "Selected materials only: 3. Notes and lecture transcripts excluded.",
         "Week 2, Syllabus",
         "No source time limit"},
        {"all materials deleted",
         {kAlgorithms},
         std::vector<Uuid>{fixtures::uuid(88)},
         std::nullopt,
         std::nullopt,
         "CS 161 · Fall 2026",
         "Selected materials only: 1. Notes and lecture transcripts excluded.",
         "",
         "No source time limit"},
        {"only an end",
         {kAlgorithms},
         std::nullopt,
         std::nullopt,
         until,
         "CS 161 · Fall 2026",
         all,
         std::nullopt,
         "Source time: unbounded start through " + asEverywhere(until)},
        {"only a start",
         {kAlgorithms},
         std::nullopt,
         from,
         std::nullopt,
         "CS 161 · Fall 2026",
         all,
         std::nullopt,
         "Source time: " + asEverywhere(from) + " through unbounded end"},
        {"both",
         {kAlgorithms},
         std::nullopt,
         from,
         until,
         "CS 161 · Fall 2026",
         all,
         std::nullopt,
         "Source time: " + asEverywhere(from) + " through " + asEverywhere(until)},
    };
    // Works on a copy that is published straight to the model. The materials never reach the
    // library, which keeps the setup to what the card's lookups need.
    ContextState document = model_->state();
    document.materials.push_back(
        fixtures::material(kAlgorithms, fixtures::uuid(101), fixtures::uuid(201), "Week 2")
            .material);
    // No title is passed, so this material takes the fixture's default, which the third case
    // expects as "Syllabus".
    document.materials.push_back(
        fixtures::material(kAlgorithms, fixtures::uuid(102), fixtures::uuid(202)).material);
    model_->publishState(document);
    for (const Case& each : cases) {
        SCOPED_TRACE(each.why);
        AgentGrant grant = fixtures::grant(kGrantID, kConnectionID, each.classes);
        grant.allowedMaterialIDs = each.materials;
        grant.eventFrom = each.from;
        grant.eventUntil = each.until;
        GrantCardModel shown(*model_, document.connections.at(0), grant, kBridge);
        EXPECT_EQ(shown.classesLine(), each.classesLine);
        EXPECT_EQ(shown.materialScopeLine(), each.materialScope);
        EXPECT_EQ(shown.materialTitlesLine(), each.titles);
        EXPECT_EQ(shown.timeLine(), each.timeLine);
    }
}

// One card is followed through three sets of records: an ordinary one, a connection name that is
// too long, and a revoked grant.
TEST_F(GrantCardModelTest, NamesTheGrantInLabelsAndTheSetUpTexts) {
    AgentConnection connection = model_->state().connections.at(0);
    connection.capabilities = {Text("read_context"), Text("propose_study_log")};
    GrantCardModel shown(*model_, connection, model_->state().grants.at(0), kBridge);
    EXPECT_EQ(shown.statusLabel(), "Access Active");
    EXPECT_EQ(shown.capabilitiesLine(), "Capabilities: read_context, propose_study_log");
    // The first eight digits of the identifier in upper case. The labels below carry them so that
    // two grants of the same client can be told apart.
    EXPECT_EQ(shown.shortGrantID(), "8D3E5B1A");
    EXPECT_EQ(shown.accessibleName("Revoke access for "),
              "Revoke access for Claude Duet, grant 8D3E5B1A");
    EXPECT_EQ(shown.confirmationTitle(), "Revoke future access for Claude Duet, grant 8D3E5B1A?");
    // The expected command puts plain quotes round this path, which holds as long as the temporary
    // folder has no apostrophe; one would be escaped in the real command.
    const std::string root = library_.root().string();
    EXPECT_EQ(shown.command(), "'" + kBridge + "' --root '" + root +
                                   "' --grant 8D3E5B1A-7C2F-4E90-B6A4-1F0E9D8C7B6A");
    ASSERT_TRUE(shown.configurationText());
    EXPECT_NE(shown.configurationText()->find("\"Claude Duet\""), std::string::npos);

    // A name the configuration refuses withholds only the JSON.
    connection.name = Text(std::string(129, 'n'));
    // The same card takes new records, so its texts must be derived from the current ones and not
    // kept from construction.
    shown.setRecords(connection, model_->state().grants.at(0));
    EXPECT_FALSE(shown.configurationText());
    // The two extra characters are the quotes round the bridge path.
    EXPECT_EQ(shown.command().substr(0, kBridge.size() + 2), "'" + kBridge + "'");

    AgentGrant revoked = model_->state().grants.at(0);
    // Changed in a local copy alone: the model's grant is still active, so the label must come
    // from the records handed to the card.
    revoked.revokedAt = testing::kLaunchMoment;
    shown.setRecords(connection, revoked);
    EXPECT_EQ(shown.statusLabel(), "Revoked");
}

// The blank at the end of the folder name is the point. The JSON is withheld for such a path,
// while the shell command can still carry it inside quotes.
TEST(GrantCardLibraryPathTest, ALibraryPathEndingInABlankWithholdsTheJson) {
    testing::FakeHost host;
    testing::TemporaryLibrary scratch;
    const std::filesystem::path root = scratch.folder() / "Library ";
    LaunchEnvironment launch =
        testing::testLaunch({"--profile-root", root.string()}, {}, scratch.folder() / "home");
    launch.temporaryFolder = scratch.folder();
    WorkspaceModel model(host, launch);
    model.init();
    // Makes sure the launch kept the blank. Had it been trimmed on the way in, the missing JSON
    // would say nothing about such paths.
    ASSERT_EQ(model.rootURL(), root);
    GrantCardModel shown(model, fixtures::connection(kConnectionID),
                         fixtures::grant(kGrantID, kConnectionID, {}), kBridge);
    EXPECT_FALSE(shown.configurationText());
    EXPECT_NE(shown.command().find("--root '" + root.string() + "' --grant"), std::string::npos);
}

}  // namespace grant_card_model_test
}  // namespace velto
