// The app's own commits meet another writer's at random moments: each round a new class is
// saved from its sheet and a pending proposal accepted or rejected, while another program
// (a repository of its own, on a thread) adds a class, retitles or rejects that proposal or
// proposes anew, and the model refreshes, each after a random wait of a few milliseconds. After
// every round: nothing lost (every write that said it landed is in the library, every one of
// the other writer's too), nothing told that did not happen (a save answered true, an
// "accepted" notice, each matches the library; a refusal shows a sentence and changed nothing),
// an acceptance acted on the proposal as the model showed it, and the model, refreshed, shows
// the library as stored. VELTO_FAULT_ROUNDS and VELTO_FAULT_SEED run more rounds or replay one.

#include <gtest/gtest.h>

#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "Velto_Desktop/agents/model/ProposalReview.h"
#include "Velto_Desktop/editors/model/ClassEditing.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "core/ContextRepository.h"
#include "core/model/Lookups.h"
#include "tests/support/DesktopTesting.h"
#include "tests/support/FaultRounds.h"
#include "tests/support/ModelFixtures.h"

namespace velto {
namespace own_commits_sequence_test {

using namespace std::chrono_literals;
using testing::FakeHost;
using testing::TemporaryLibrary;

const Uuid kClassID = fixtures::uuid(7);
constexpr int kProposedAtOnce = 400;
const std::string kAcceptedNotice = "Reviewed proposal saved to class history.";
const Text kPending(kProposalPending);
const Text kAccepted(kProposalAccepted);
const Text kRejected(kProposalRejected);

// What the other program does in a round.
enum class OtherWrite { nothing, addClass, retitleProposal, rejectProposal, propose };

// What the app does with the round's proposal.
enum class Decision { none, accept, reject };

struct Round {
    int number = 0;
    bool saveClass = false;
    Decision decision = Decision::none;
    OtherWrite other = OtherWrite::nothing;
    int appAfterMs = 0;
    int otherAfterMs = 0;
    std::optional<int> refreshAfterMs;
};

Text appClassTitle(int round) { return Text("App class " + std::to_string(round)); }
Text otherClassTitle(int round) { return Text("Other class " + std::to_string(round)); }
Text retitled(int round) { return Text("Retitled " + std::to_string(round)); }

std::size_t classesTitled(const ContextState& state, const Text& title) {
    return std::size_t(std::count_if(state.classes.begin(), state.classes.end(),
                                     [&](const ClassEnrollment& each) { return each.title == title; }));
}

class OwnCommitsSequenceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        library_.update([](ContextState& state) {
            state.classes.push_back(fixtures::enrollment(kClassID));
            proposeMore(state);
        });
        model_ = library_.startModel(host_);
        ASSERT_TRUE(model_->isReady());
    }

    ContextState stored() {
        library_.repository().refresh();
        return library_.repository().state();
    }

    // A pending proposal the model shows, chosen at random; more are proposed when few are left.
    std::optional<Uuid> shownPendingProposal(std::mt19937_64& random) {
        std::vector<Uuid> pending;
        for (const AgentProposal& each : model_->state().proposals)
            if (each.state == kPending) pending.push_back(each.id);
        if (pending.size() < 20) {
            library_.update([](ContextState& state) { proposeMore(state); });
            testing::refreshAndWait(*model_);
            return shownPendingProposal(random);
        }
        return pending[std::uniform_int_distribution<std::size_t>(0, pending.size() - 1)(random)];
    }

    static void proposeMore(ContextState& state) {
        for (int each = 0; each < kProposedAtOnce; ++each)
            state.proposals.push_back(fixtures::proposal(Uuid::random(), kClassID));
    }

    TemporaryLibrary library_;
    FakeHost host_;
    std::unique_ptr<WorkspaceModel> model_;
};

TEST_F(OwnCommitsSequenceTest, NothingIsLostOrToldThatDidNotHappen) {
    const testing::FaultRounds plan = testing::faultRounds(150);
    std::mt19937_64 random(plan.seed);
    ProposalReview review(*model_);
    auto chance = [&random](int percent) {
        return std::uniform_int_distribution<int>(0, 99)(random) < percent;
    };
    auto wait = [&random] { return std::uniform_int_distribution<int>(0, 20)(random); };

    for (int number = 0; number < plan.rounds; ++number) {
        SCOPED_TRACE("round " + std::to_string(number) + " of seed " + std::to_string(plan.seed));
        Round round{.number = number,
                    .saveClass = chance(60),
                    .decision = Decision(std::uniform_int_distribution<int>(0, 2)(random)),
                    .other = OtherWrite(std::uniform_int_distribution<int>(0, 4)(random)),
                    .appAfterMs = wait(),
                    .otherAfterMs = wait(),
                    .refreshAfterMs = std::nullopt};
        if (chance(50)) round.refreshAfterMs = wait();
        const std::optional<Uuid> proposalID = shownPendingProposal(random);
        ASSERT_TRUE(proposalID);
        const Uuid proposedID = Uuid::random();
        model_->setErrorMessage(std::nullopt);
        model_->setNotice(std::nullopt);

        // The other program's write, after its wait, on a thread of its own.
        std::atomic<bool> otherDone{false};
        std::atomic<bool> otherRejected{false};
        std::string otherFailure;
        std::thread other([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(round.otherAfterMs));
            try {
                ContextRepository writer(library_.root());
                writer.update([&](ContextState& state) {
                    AgentProposal* proposal = findByID(state.proposals, *proposalID);
                    switch (round.other) {
                        case OtherWrite::nothing: break;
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

        // The app's commands and refresh, each after its wait, from the event loop.
        std::optional<ClassEditing> editing;
        std::vector<bool> saveAnswers;
        std::optional<Text> titleSeen;
        bool commandsIssued = false;
        QTimer::singleShot(round.appAfterMs, [&] {
            if (round.saveClass) {
                editing.emplace(*model_, std::nullopt);
                editing->draft.title = appClassTitle(number);
                editing->save([&saveAnswers](bool saved) { saveAnswers.push_back(saved); });
            }
            if (const AgentProposal* shown = findByID(model_->state().proposals, *proposalID))
                titleSeen = shown->title;
            if (round.decision == Decision::accept) review.accept(*proposalID);
            if (round.decision == Decision::reject) review.reject(*proposalID);
            commandsIssued = true;
        });
        if (round.refreshAfterMs)
            QTimer::singleShot(*round.refreshAfterMs, [&] { model_->refresh(); });

        ASSERT_TRUE(testing::pumpUntil(
            [&] {
                return commandsIssued && otherDone && !review.deciding(*proposalID) &&
                       (!editing || !editing->saving()) && !model_->libraryWorkRunning();
            },
            30s));
        other.join();
        ASSERT_EQ(otherFailure, "");
        const ContextState library = stored();
        const AgentProposal* proposal = findByID(library.proposals, *proposalID);
        ASSERT_NE(proposal, nullptr);

        // The other program's write is never lost.
        if (round.other == OtherWrite::addClass) {
            EXPECT_EQ(classesTitled(library, otherClassTitle(number)), 1u);
        }
        if (round.other == OtherWrite::retitleProposal) {
            EXPECT_EQ(proposal->title, retitled(number));
        }
        if (otherRejected) {
            EXPECT_EQ(proposal->state, kRejected);
        }
        if (round.other == OtherWrite::propose) {
            EXPECT_NE(findByID(library.proposals, proposedID), nullptr);
        }

        // The class sheet's answer is what the library holds.
        if (round.saveClass) {
            ASSERT_EQ(saveAnswers.size(), 1u);
            EXPECT_EQ(classesTitled(library, appClassTitle(number)), saveAnswers[0] ? 1u : 0u);
            // The page it returns to shows what the sheet saved.
            EXPECT_EQ(classesTitled(model_->state(), appClassTitle(number)),
                      saveAnswers[0] ? 1u : 0u);
            if (!saveAnswers[0]) {
                EXPECT_TRUE(model_->errorMessage());
            }
        }

        // A decision told as made was made, on the proposal as shown; one refused changed nothing.
        const ActivityEntry* entry = findByID(library.activities, *proposalID);
        const bool acceptedNotice = model_->notice() == kAcceptedNotice;
        switch (round.decision) {
            case Decision::none:
                EXPECT_NE(proposal->state, kAccepted);
                EXPECT_EQ(entry, nullptr);
                break;
            case Decision::accept:
                if (proposal->state == kAccepted) {
                    ASSERT_NE(entry, nullptr);
                    EXPECT_EQ(std::optional<Text>(entry->title), titleSeen);
                    EXPECT_TRUE(acceptedNotice);
                    EXPECT_NE(findByID(model_->state().activities, *proposalID), nullptr)
                        << "the model shows the entry the notice tells of";
                    EXPECT_FALSE(model_->errorMessage());
                } else {
                    EXPECT_EQ(entry, nullptr);
                    EXPECT_FALSE(acceptedNotice);
                    EXPECT_TRUE(model_->errorMessage()) << "a refused acceptance says why";
                }
                break;
            case Decision::reject:
                EXPECT_NE(proposal->state, kAccepted);
                EXPECT_EQ(entry, nullptr);
                if (proposal->state == kPending) {
                    EXPECT_TRUE(model_->errorMessage()) << "a refused rejection says why";
                }
                break;
        }

        // The model, refreshed, shows the library as stored.
        testing::refreshAndWait(*model_);
        EXPECT_EQ(model_->state(), stored());
        if (::testing::Test::HasFailure()) break;
    }
}

}  // namespace own_commits_sequence_test
}  // namespace velto
