// The app's own commits meet other writers' at random moments. Each round a new class is saved
// from its sheet and a pending proposal accepted or rejected on the model's worker, while
// another program writes the library and the model refreshes, each after a random wait of a
// few milliseconds. The other program is a repository of its own on a thread (it adds a class,
// retitles or rejects the round's proposal, or proposes anew), or the real agent bridge
// proposing a note. After every round: nothing lost (every write said to have landed is in the
// library, the other program's too), nothing told that did not happen (a save answered true or
// an "accepted" notice matches the library and the page; a refusal shows a sentence and changed
// nothing), an acceptance acted on the proposal as the model showed it, and the model,
// refreshed, shows the library as stored. In some rounds the app restores a backup made just
// before it, in place, while its commits are on their way: what it told as saved is in the
// library the restore replaced, whose recovery copy keeps it, and none of it is in the restored
// library. VELTO_FAULT_ROUNDS and VELTO_FAULT_SEED run more rounds or replay a seed.

#include <gtest/gtest.h>

#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Velto_Desktop/agents/model/ProposalReview.h"
#include "Velto_Desktop/editors/model/ClassEditing.h"
#include "Velto_Desktop/model/LibraryTransfers.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "core/BackupExport.h"
#include "core/ContextRepository.h"
#include "core/Restore.h"
#include "core/model/Lookups.h"
#include "tests/support/BackupTesting.h"
#include "tests/support/BridgeProcess.h"
#include "tests/support/DesktopTesting.h"
#include "tests/support/FaultRounds.h"
#include "tests/support/ModelFixtures.h"

namespace velto {
namespace own_commits_sequence_test {

using namespace std::chrono_literals;
using testing::FakeHost;
using testing::TemporaryLibrary;

const Uuid kClassID = fixtures::uuid(7);
const Uuid kConnectionID = fixtures::uuid(0x2C);
const Uuid kGrantID = fixtures::uuid(0x2D);
constexpr int kProposedAtOnce = 400;
const std::string kAcceptedNotice = "Reviewed proposal saved to class history.";
const std::string kRestored =
    "Library restored after full payload validation. Agent grants require renewed setup.";
const std::string kLibraryChanged =
    "The library changed after restore was requested. Your newer work was preserved. Review it "
    "before restoring again.";
const Text kPending(kProposalPending);
const Text kAccepted(kProposalAccepted);
const Text kRejected(kProposalRejected);

// What the other program does in a round.
enum class OtherWrite { nothing, addClass, retitleProposal, rejectProposal, propose };

// What the app does with the round's proposal.
enum class Decision { none, accept, reject };

Text appClassTitle(int round) { return Text("App class " + std::to_string(round)); }
Text otherClassTitle(int round) { return Text("Other class " + std::to_string(round)); }
Text retitled(int round) { return Text("Retitled " + std::to_string(round)); }
Text bridgeNoteTitle(int round) { return Text("Bridge note " + std::to_string(round)); }

template <class Record>
std::size_t countTitled(const std::vector<Record>& records, const Text& title) {
    return std::size_t(std::count_if(records.begin(), records.end(),
                                     [&](const Record& each) { return each.title == title; }));
}

// The app's side of a round: its commands, their answers, and what the page showed.
struct AppRound {
    int number = 0;
    bool saveClass = false;
    Decision decision = Decision::none;
    std::optional<Uuid> proposalID;
    std::optional<ClassEditing> editing;
    std::vector<bool> saveAnswers;
    std::optional<Text> titleSeen;  // the proposal's title as the model showed it when decided
    // A backup to restore in place right after the commands, while their commits are on their
    // way, and the library it was made of.
    std::optional<std::filesystem::path> restoreFrom;
    ContextState backedUp;
    bool issued = false;
};

class OwnCommitsSequenceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        library_.update([](ContextState& state) {
            state.classes.push_back(fixtures::enrollment(kClassID));
            state.connections.push_back(fixtures::connection(kConnectionID));
            state.grants.push_back(fixtures::grant(kGrantID, kConnectionID, {kClassID}));
        });
        model_ = library_.startModel(host_);
        ASSERT_TRUE(model_->isReady());
        review_.emplace(*model_);
        QObject::connect(model_.get(), &WorkspaceModel::changed,
                         [this](WorkspaceModel::Field field) {
                             if (field == WorkspaceModel::Field::notice && model_->notice())
                                 noticesTold_.push_back(*model_->notice());
                         });
    }

    // How the rounds ended, printed with the test's output.
    void TearDown() override {
        for (const auto& [what, count] : tally_) std::cout << "  " << count << " x " << what << "\n";
        std::cout << std::flush;
    }

    ContextState stored() {
        library_.repository().refresh();
        return library_.repository().state();
    }

    // The pending proposals the model shows that `eligible` takes.
    std::vector<Uuid> shownPending(const std::function<bool(const AgentProposal&)>& eligible) {
        std::vector<Uuid> pending;
        for (const AgentProposal& each : model_->state().proposals)
            if (each.state == kPending && eligible(each)) pending.push_back(each.id);
        return pending;
    }

    // A round's commands from the event loop after `afterMs`, and the model's refresh after its
    // own wait when one is chosen.
    void startApp(AppRound& app, int afterMs, std::optional<int> refreshAfterMs) {
        model_->setErrorMessage(std::nullopt);
        model_->setNotice(std::nullopt);
        noticesTold_.clear();
        QTimer::singleShot(afterMs, [this, &app] {
            if (app.saveClass) {
                app.editing.emplace(*model_, std::nullopt);
                app.editing->draft.title = appClassTitle(app.number);
                app.editing->save([&app](bool saved) { app.saveAnswers.push_back(saved); });
            }
            if (app.proposalID) {
                if (const AgentProposal* shown = findByID(model_->state().proposals, *app.proposalID))
                    app.titleSeen = shown->title;
                if (app.decision == Decision::accept) review_->accept(*app.proposalID);
                if (app.decision == Decision::reject) review_->reject(*app.proposalID);
            }
            if (app.restoreFrom) {
                model_->transfers().setRestoreURL(*app.restoreFrom);
                model_->transfers().restoreBackup();
            }
            app.issued = true;
        });
        if (refreshAfterMs) QTimer::singleShot(*refreshAfterMs, [this] { model_->refresh(); });
    }

    bool appEnded(const AppRound& app) const {
        return app.issued && (!app.proposalID || !review_->deciding(*app.proposalID)) &&
               (!app.editing || !app.editing->saving()) && !model_->libraryWorkRunning() &&
               !model_->transfers().transfer();
    }

    bool told(const std::string& notice) const {
        return std::find(noticesTold_.begin(), noticesTold_.end(), notice) != noticesTold_.end();
    }

    // What the app said of its commands is what the library holds and the page shows.
    void checkApp(const AppRound& app, const ContextState& library) {
        if (app.saveClass) {
            ASSERT_EQ(app.saveAnswers.size(), 1u);
            const std::size_t expected = app.saveAnswers[0] ? 1u : 0u;
            ++tally_[app.saveAnswers[0] ? "class saved" : "class refused"];
            EXPECT_EQ(countTitled(library.classes, appClassTitle(app.number)), expected);
            EXPECT_EQ(countTitled(model_->state().classes, appClassTitle(app.number)), expected)
                << "the page the sheet returns to shows what it saved";
            if (!app.saveAnswers[0]) {
                EXPECT_TRUE(model_->errorMessage());
            }
        }
        if (!app.proposalID) return;
        const AgentProposal* proposal = findByID(library.proposals, *app.proposalID);
        ASSERT_NE(proposal, nullptr);
        const ActivityEntry* entry = findByID(library.activities, *app.proposalID);
        const bool acceptedNotice = told(kAcceptedNotice);
        if (app.decision != Decision::none) {
            ++tally_[std::string(app.decision == Decision::accept ? "accept" : "reject") +
                     (proposal->state == kPending ? ", still pending" : ", now ") +
                     (proposal->state == kPending ? std::string() : std::string(proposal->state))];
        }
        if (app.decision != Decision::accept) {
            EXPECT_NE(proposal->state, kAccepted);
            EXPECT_EQ(entry, nullptr);
        }
        if (app.decision == Decision::accept) {
            if (proposal->state == kAccepted) {
                ASSERT_NE(entry, nullptr);
                EXPECT_EQ(std::optional<Text>(entry->title), app.titleSeen)
                    << "accepted as the page showed it";
                EXPECT_TRUE(acceptedNotice);
                EXPECT_FALSE(model_->errorMessage());
                EXPECT_NE(findByID(model_->state().activities, *app.proposalID), nullptr)
                    << "the page shows the entry the notice tells of";
            } else {
                EXPECT_EQ(entry, nullptr);
                EXPECT_FALSE(acceptedNotice);
                EXPECT_TRUE(model_->errorMessage()) << "a refused acceptance says why";
            }
        }
        if (app.decision == Decision::reject && proposal->state == kPending) {
            EXPECT_TRUE(model_->errorMessage()) << "a refused rejection says why";
        }
    }

    // After a restore in place that went through: what the app told as saved is in the library
    // the restore replaced (its recovery copy), and none of the round's commands is in the
    // restored library, which holds the round's records as the backup did.
    void checkRestoredRound(const AppRound& app, const ContextState& restored) {
        ++tally_["restored in place"];
        std::vector<std::string> copies =
            testing::entriesStartingWith(library_.root() / "backups", kRecoveryCopyPrefix);
        std::erase_if(copies,
                      [this](const std::string& name) { return copiesSeen_.contains(name); });
        ASSERT_EQ(copies.size(), 1u) << "one recovery copy, of the library the restore read";
        copiesSeen_.insert(copies[0]);
        const ContextState replaced = decodeLibraryDocument(
            testing::readFile(library_.root() / "backups" / copies[0] / "context.json"));
        if (app.saveClass) {
            ASSERT_EQ(app.saveAnswers.size(), 1u);
            EXPECT_EQ(countTitled(replaced.classes, appClassTitle(app.number)),
                      app.saveAnswers[0] ? 1u : 0u)
                << "a class told as saved is in the library the restore replaced";
            EXPECT_EQ(countTitled(restored.classes, appClassTitle(app.number)), 0u);
        }
        const AgentProposal* before = findByID(replaced.proposals, *app.proposalID);
        const AgentProposal* after = findByID(restored.proposals, *app.proposalID);
        const AgentProposal* backedUp = findByID(app.backedUp.proposals, *app.proposalID);
        ASSERT_NE(before, nullptr);
        ASSERT_NE(after, nullptr);
        ASSERT_NE(backedUp, nullptr);
        if (told(kAcceptedNotice)) {
            EXPECT_EQ(before->state, kAccepted) << "an acceptance told is in the recovery copy";
            EXPECT_NE(findByID(replaced.activities, *app.proposalID), nullptr);
        }
        if (app.decision == Decision::reject && !model_->errorMessage()) {
            EXPECT_EQ(before->state, kRejected) << "a rejection is in the recovery copy";
        }
        EXPECT_EQ(after->state, backedUp->state) << "no decision comes back after the restore";
        EXPECT_EQ(findByID(restored.activities, *app.proposalID) != nullptr,
                  findByID(app.backedUp.activities, *app.proposalID) != nullptr);
    }

    // The model, refreshed, shows the library as stored.
    void checkModelShowsTheLibrary() {
        testing::refreshAndWait(*model_);
        EXPECT_EQ(model_->state(), stored());
    }

    TemporaryLibrary library_;
    FakeHost host_;
    std::unique_ptr<WorkspaceModel> model_;
    std::optional<ProposalReview> review_;
    std::map<std::string, int> tally_;
    std::vector<std::string> noticesTold_;  // in the round, in order
    std::set<std::string> copiesSeen_;      // recovery copies of earlier rounds
    testing::TempDirectory backups_{"velto-round-backups"};
};

// Picks a round's choices.
class Choices {
  public:
    explicit Choices(std::uint64_t seed) : random_(seed) {}
    bool chance(int percent) { return below(100) < percent; }
    int below(int bound) { return std::uniform_int_distribution<int>(0, bound - 1)(random_); }
    int waitMs() { return below(21); }
    std::optional<int> maybeWaitMs() { return chance(50) ? std::optional<int>(waitMs()) : std::nullopt; }
    Uuid oneOf(const std::vector<Uuid>& ids) { return ids[std::size_t(below(int(ids.size())))]; }

  private:
    std::mt19937_64 random_;
};

TEST_F(OwnCommitsSequenceTest, AnotherRepositoryWritingWhileTheAppCommitsLosesNothing) {
    const testing::FaultRounds plan = testing::faultRounds(150);
    Choices choices(plan.seed);
    for (int number = 0; number < plan.rounds; ++number) {
        SCOPED_TRACE("round " + std::to_string(number) + " of seed " + std::to_string(plan.seed));
        std::vector<Uuid> pending = shownPending([](const AgentProposal&) { return true; });
        if (pending.size() < 20) {
            library_.update([](ContextState& state) {
                for (int each = 0; each < kProposedAtOnce; ++each)
                    state.proposals.push_back(fixtures::proposal(Uuid::random(), kClassID));
            });
            testing::refreshAndWait(*model_);
            pending = shownPending([](const AgentProposal&) { return true; });
        }
        AppRound app;
        app.number = number;
        app.saveClass = choices.chance(60);
        app.decision = Decision(choices.below(3));
        app.proposalID = choices.oneOf(pending);
        const Uuid proposalID = *app.proposalID;
        OtherWrite other = OtherWrite(choices.below(5));
        const int otherAfterMs = choices.waitMs();
        const Uuid proposedID = Uuid::random();
        if (choices.chance(20)) {
            // The restore meets the app's own commits alone: another writer's commit would
            // refuse it, or land on the restored library.
            other = OtherWrite::nothing;
            app.restoreFrom = backups_.path() / ("round-" + std::to_string(number));
            exportBackup(library_.repository(), *app.restoreFrom, false);
            app.backedUp = stored();
        }

        // The other program's write, after its wait, on a thread of its own.
        std::atomic<bool> otherDone{false};
        std::atomic<bool> otherRejected{false};
        std::string otherFailure;
        std::thread writer([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(otherAfterMs));
            if (app.restoreFrom) {
                otherDone = true;
                return;
            }
            try {
                ContextRepository repository(library_.root());
                repository.update([&](ContextState& state) {
                    AgentProposal* proposal = findByID(state.proposals, proposalID);
                    switch (other) {
                        case OtherWrite::nothing:
                            break;
                        case OtherWrite::addClass: {
                            ClassEnrollment added = fixtures::enrollment(Uuid::random());
                            added.title = otherClassTitle(number);
                            state.classes.push_back(added);
                            break;
                        }
                        case OtherWrite::retitleProposal:
                            if (proposal) proposal->title = retitled(number);
                            break;
                        case OtherWrite::rejectProposal:
                            otherRejected = proposal && proposal->state == kPending;
                            if (otherRejected) proposal->state = kRejected;
                            break;
                        case OtherWrite::propose:
                            state.proposals.push_back(fixtures::proposal(proposedID, kClassID));
                            break;
                    }
                });
            } catch (const std::exception& error) {
                otherFailure = error.what();
            }
            otherDone = true;
        });
        startApp(app, choices.waitMs(), choices.maybeWaitMs());
        ASSERT_TRUE(testing::pumpUntil([&] { return otherDone && appEnded(app); }, 30s));
        writer.join();
        ASSERT_EQ(otherFailure, "");

        // The other program's write is never lost.
        const ContextState library = stored();
        const AgentProposal* proposal = findByID(library.proposals, proposalID);
        ASSERT_NE(proposal, nullptr);
        if (other == OtherWrite::addClass) {
            EXPECT_EQ(countTitled(library.classes, otherClassTitle(number)), 1u);
        }
        if (other == OtherWrite::retitleProposal) {
            EXPECT_EQ(proposal->title, retitled(number));
        }
        if (otherRejected) {
            EXPECT_EQ(proposal->state, kRejected);
        }
        if (other == OtherWrite::propose) {
            EXPECT_NE(findByID(library.proposals, proposedID), nullptr);
        }
        if (app.restoreFrom) {
            EXPECT_FALSE(told(kLibraryChanged)) << "the app's own commits never refuse its restore";
        }
        if (app.restoreFrom && told(kRestored)) {
            checkRestoredRound(app, library);
        } else {
            if (app.restoreFrom) ++tally_["restore refused: " + model_->notice().value_or("")];
            checkApp(app, library);
        }
        checkModelShowsTheLibrary();
        if (::testing::Test::HasFailure()) break;
    }
}

// The real bridge proposes a note each round while the app decides one the bridge proposed
// before (as the student reviews what the agent wrote) and saves a class: a note the bridge
// said it proposed is in the library whatever the app committed meanwhile.
TEST_F(OwnCommitsSequenceTest, TheBridgeProposingWhileTheAppDecidesLosesNothing) {
    const testing::FaultRounds plan = testing::faultRounds(150);
    Choices choices(plan.seed);
    testing::BridgeProcess bridge(
        std::vector<std::string>{"--root", library_.root().string(), "--grant", kGrantID.string()});
    int nextID = 1;
    auto call = [&](const std::string& method, const nlohmann::json& params) {
        bridge.write(
            nlohmann::json{
                {"jsonrpc", "2.0"}, {"id", nextID++}, {"method", method}, {"params", params}}
                .dump() +
            "\n");
        const std::string line = bridge.readLine();
        if (line.empty()) throw std::runtime_error("the bridge stopped answering");
        return nlohmann::json::parse(line);
    };
    call("initialize", {{"protocolVersion", "2025-06-18"}});

    for (int number = 0; number < plan.rounds; ++number) {
        SCOPED_TRACE("round " + std::to_string(number) + " of seed " + std::to_string(plan.seed));
        const std::vector<Uuid> proposedByTheBridge = shownPending(
            [](const AgentProposal& each) { return each.title.starts_with("Bridge note "); });
        AppRound app;
        app.number = number;
        app.saveClass = choices.chance(60);
        if (!proposedByTheBridge.empty()) {
            // Every round decides one, so that the connection's waiting room never fills.
            app.decision = choices.chance(50) ? Decision::accept : Decision::reject;
            app.proposalID = choices.oneOf(proposedByTheBridge);
        }
        const int bridgeAfterMs = choices.waitMs();

        std::atomic<bool> bridgeDone{false};
        std::optional<bool> bridgeSaidProposed;
        std::string bridgeFailure;
        std::string refusal;
        std::thread agent([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(bridgeAfterMs));
            try {
                const nlohmann::json reply =
                    call("tools/call", {{"name", "propose_note"},
                                        {"arguments",
                                         {{"class_id", kClassID.string()},
                                          {"title", bridgeNoteTitle(number)},
                                          {"body", "Written while the app commits."},
                                          {"idempotency_key", "note-" + std::to_string(number)}}}});
                bridgeSaidProposed = !reply.at("result").at("isError").get<bool>();
                if (!*bridgeSaidProposed) refusal = reply.at("result").dump();
            } catch (const std::exception& error) {
                bridgeFailure = error.what();
            }
            bridgeDone = true;
        });
        startApp(app, choices.waitMs(), choices.maybeWaitMs());
        ASSERT_TRUE(testing::pumpUntil([&] { return bridgeDone && appEnded(app); }, 30s));
        agent.join();
        ASSERT_EQ(bridgeFailure, "");
        ASSERT_TRUE(bridgeSaidProposed);
        ++tally_[*bridgeSaidProposed ? "note proposed by the bridge"
                                     : "note refused by the bridge: " + refusal.substr(0, 160)];

        const ContextState library = stored();
        EXPECT_EQ(countTitled(library.proposals, bridgeNoteTitle(number)),
                  *bridgeSaidProposed ? 1u : 0u)
            << "a note is in the library exactly when the bridge said it proposed it";
        checkApp(app, library);
        checkModelShowsTheLibrary();
        if (::testing::Test::HasFailure()) break;
    }
}

}  // namespace own_commits_sequence_test
}  // namespace velto
