// Which pending proposals a refreshed library document brings as news: once each, never those
// the library opened with, never a decision.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Velto_Desktop/agents/model/ProposalArrivals.h"
#include "Velto_Desktop/model/MirrorIndex.h"
#include "core/model/Agents.h"
#include "tests/support/ModelFixtures.h"

namespace velto {
namespace proposal_arrivals_test {

// The pending proposals of a document whose proposals are numbered `n` with their states, as
// the review lists them.
std::vector<Uuid> document(
    const std::vector<std::pair<std::uint64_t, std::string_view>>& proposals) {
    // The same number gives the same proposal id in each call, so separately built documents can
    // be compared as successive states of one library.
    auto state = std::make_shared<ContextState>();
    for (const auto& [n, stateText] : proposals) {
        AgentProposal proposal = fixtures::proposal(fixtures::uuid(n), fixtures::uuid(1));
        // The text is stored as spelt, which lets a row use a state such as "Pending" that differs
        // from the constant only by its capital.
        proposal.state = Text(stateText);
        state->proposals.push_back(proposal);
    }
    // Only ids are returned, so a decided proposal has to be dropped here: whoever takes the list
    // can no longer see its state.
    return MirrorIndex(state).reviewProposalIDs(false);
}

TEST(ProposalArrivalsTest, EachPendingProposalIsNewsOnceAfterTheFirstDocument) {
    constexpr std::string_view pending = kProposalPending;
    constexpr std::string_view accepted = kProposalAccepted;
    // The rows are one history, not separate cases: each count depends on the ids in the rows
    // before it, so reordering or inserting a row can change later counts. Where 10 arrives, the
    // list goes from 2, 3 to 10, 2. Both hold two ids, so comparing lengths would miss the
    // arrival. When 3 then comes back it counts 0, because it was news earlier.
    const struct {
        const char* what;
        std::vector<Uuid> state;
        std::size_t arrived;
    } refreshes[] = {
        {"the library opens with two waiting", document({{1, pending}, {2, pending}}), 0},
        {"the same document again", document({{1, pending}, {2, pending}}), 0},
        {"one arrives", document({{1, pending}, {2, pending}, {3, pending}}), 1},
        {"one is decided", document({{1, accepted}, {2, pending}, {3, pending}}), 0},
        {"one arrives where a decided one was", document({{10, pending}, {2, pending}}), 1},
        {"one arrives where a pending one was", document({{11, pending}, {2, pending}}), 1},
        {"the decided one is back in its place",
         document({{1, accepted}, {2, pending}, {3, pending}}), 0},
        {"two arrive at once, one already decided",
         document({{1, accepted},
                   {2, pending},
                   {3, pending},
                   {4, pending},
                   {5, "rejected"},
                   {6, pending}}),
         2},
        {"the refresh after lists the same", document({{2, pending}, {4, pending}, {6, pending}}),
         0},
        {"a proposal seen before, pending again", document({{1, pending}, {2, pending}}), 0},
        {"a state spelt otherwise is not pending", document({{7, "Pending"}}), 0},
    };
    // One object takes every row, as it must remember ids that have since left the list.
    ProposalArrivals arrivals;
    for (const auto& refresh : refreshes)
        EXPECT_EQ(arrivals.take(refresh.state), refresh.arrived) << refresh.what;

    // After a reset the next document is a starting point again: 8 was never seen, yet it counts
    // 0, and only 9 after it is news.
    arrivals.reset();
    EXPECT_EQ(arrivals.take(document({{8, pending}})), 0u) << "another library opened";
    EXPECT_EQ(arrivals.take(document({{8, pending}, {9, pending}})), 1u);
}

// What was said of the last arrivals holds while one of them still waits for review.
TEST(ProposalArrivalsTest, TheLastArrivalsArePendingUntilEachIsDecided) {
    constexpr std::string_view pending = kProposalPending;
    constexpr std::string_view accepted = kProposalAccepted;
    ProposalArrivals arrivals;
    EXPECT_EQ(arrivals.take(document({{1, pending}})), 0u);
    EXPECT_FALSE(arrivals.lastArrivalsPending(document({{1, pending}})))
        << "those the library opened with were never news";
    // An assertion that stops the test, since the rows below rest on 2 and 3 being the last
    // arrivals.
    ASSERT_EQ(arrivals.take(document({{1, pending}, {2, pending}, {3, pending}})), 2u);
    const struct {
        const char* what;
        std::vector<Uuid> state;
        bool pending;
    } decisions[] = {
        {"both wait", document({{1, pending}, {2, pending}, {3, pending}}), true},
        {"one accepted", document({{1, pending}, {2, accepted}, {3, pending}}), true},
        {"both decided, an older one waits",
         document({{1, pending}, {2, accepted}, {3, "rejected"}}), false},
        {"both gone from the document", document({{1, pending}}), false},
    };
    for (const auto& decision : decisions) {
        // A take that brings nothing new must leave the last arrivals as they were; otherwise the
        // second row, where only 3 still waits, would answer false.
        EXPECT_EQ(arrivals.take(decision.state), 0u) << decision.what;
        EXPECT_EQ(arrivals.lastArrivalsPending(decision.state), decision.pending) << decision.what;
    }
    // Proposal 4 now replaces 2 and 3 as the last arrivals.
    ASSERT_EQ(arrivals.take(document({{1, pending}, {4, pending}})), 1u);
    EXPECT_TRUE(arrivals.lastArrivalsPending(document({{1, pending}, {4, pending}})))
        << "a new arrival is the news now";
    // The same document answered true just before, so the false below comes from the reset alone.
    arrivals.reset();
    EXPECT_FALSE(arrivals.lastArrivalsPending(document({{1, pending}, {4, pending}})));
}

}  // namespace proposal_arrivals_test
}  // namespace velto
