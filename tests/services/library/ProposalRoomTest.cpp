#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/SnapshotStore.h"
#include "services/library/ProposalRoom.h"
#include "services/library/ProposalService.h"
#include "tests/services/library/ProposalTesting.h"

namespace velto {
namespace proposal_room_test {

using fixtures::uuid;
using Kind = ProposalError::Kind;
using testing::proposalErrorOf;

constexpr std::size_t kLargestBody = ProposalService::maximumBodyBytes;

class ProposalRoomTest : public testing::ProposalLibraryTest {
  protected:
    // A note under `grantID` with this key and body.
    ProposalRequest agentNote(const Uuid& grantID, const std::string& key,
                              const std::string& body = "Recursion needs a base case.") const {
        ProposalRequest request = noteRequest(key);
        request.grantID = grantID;
        request.body = Text(body);
        return request;
    }

    // Proposes largest notes under the grant until one is refused; the refusal's kind.
    std::optional<Kind> proposeUntilRefused(const Uuid& grantID, const std::string& keyPrefix) {
        for (int i = 0;; ++i) {
            const ProposalRequest request =
                agentNote(grantID, keyPrefix + std::to_string(i), std::string(kLargestBody, 'b'));
            try {
                service.propose(request);
            } catch (const ProposalError& error) {
                return error.kind();
            }
        }
    }

    struct Pending {
        std::size_t count = 0;
        std::uint64_t bytes = 0;
    };
    // The stored pending proposals whose retry key is the connection's.
    Pending pendingOf(const std::optional<Uuid>& connectionID) {
        library.repository().refresh();
        Pending pending;
        for (const AgentProposal& proposal : library.state().proposals) {
            if (proposal.state.str() != kProposalPending) continue;
            if (connectionID && !proposal.idempotencyKey.str().starts_with(
                                    ProposalService::storedRetryKey(*connectionID, ""))) {
                continue;
            }
            pending.count += 1;
            pending.bytes += storedProposalBytes(proposal);
        }
        return pending;
    }

    std::vector<AgentProposal> pendingProposals() {
        library.repository().refresh();
        return service.pending();
    }
};

// 32 waiting proposals per connection: the 33rd is refused, a retry of a stored one is still
// answered, another connection is not held up, and each review frees one place.
TEST_F(ProposalRoomTest, aConnectionMayHave32ProposalsWaiting) {
    for (int i = 0; i < 32; ++i)
        service.propose(agentNote(proposingGrant, "n" + std::to_string(i)));
    EXPECT_EQ(proposalErrorOf([&] { service.propose(agentNote(proposingGrant, "n32")); }),
              Kind::pendingLimitReached);
    EXPECT_EQ(service.propose(agentNote(proposingGrant, "n0")).idempotencyKey.str(),
              proposingConnection.string() + ":n0")
        << "a retry adds nothing and is answered";
    service.propose(agentNote(noteOnlyGrant, "other"));

    const std::vector<AgentProposal> waiting = pendingProposals();
    service.reject(waiting[0].id);
    service.propose(agentNote(proposingGrant, "n32"));
    EXPECT_EQ(proposalErrorOf([&] { service.propose(agentNote(proposingGrant, "n33")); }),
              Kind::pendingLimitReached);
    service.accept(waiting[1].id);
    service.propose(agentNote(proposingGrant, "n33"));
    EXPECT_EQ(pendingOf(proposingConnection).count, 32u);
    // Without a grant (the desktop application) nothing is bounded.
    service.propose(noteRequest("desktop"));
}

// Bytes count as the document stores them: the largest body is refused only when the waiting
// proposals would pass 2 MiB, and a body the encoding inflates sixfold counts sixfold.
TEST_F(ProposalRoomTest, waitingBytesCountAtTheirStoredSize) {
    EXPECT_EQ(proposeUntilRefused(proposingGrant, "large-"), Kind::pendingLimitReached);
    const Pending pending = pendingOf(proposingConnection);
    const std::uint64_t largest = storedProposalBytes(pendingProposals().front());
    EXPECT_LE(pending.bytes, ProposalRoom::maximumPendingBytesPerConnection);
    EXPECT_GT(pending.bytes + largest, ProposalRoom::maximumPendingBytesPerConnection)
        << "refused at the bound, not before";

    // Control characters are stored as six-byte escapes: 256 KiB of them take 1.5 MiB.
    const std::string escaped(kLargestBody, '\x01');
    service.propose(agentNote(noteOnlyGrant, "escaped-1", escaped));
    EXPECT_EQ(
        proposalErrorOf([&] { service.propose(agentNote(noteOnlyGrant, "escaped-2", escaped)); }),
        Kind::pendingLimitReached);
    EXPECT_EQ(pendingOf(noteOnlyConnection).count, 1u);
}

// Rejected proposals keep their room, so they count against their connection for good: after
// 4 MiB not accepted the connection is refused whatever is reviewed, until the student accepts
// waiting proposals. Accepted text is the student's and does not count.
TEST_F(ProposalRoomTest, whatAConnectionHadRejectedCountsForGood) {
    int round = 0;
    std::optional<Kind> refusal;
    while ((refusal = proposeUntilRefused(proposingGrant, "r" + std::to_string(round) + "-")) ==
           Kind::pendingLimitReached) {
        ASSERT_LT(++round, 4) << "the connection's room never ran out";
        for (const AgentProposal& proposal : pendingProposals()) service.reject(proposal.id);
    }
    EXPECT_EQ(refusal, Kind::proposalRoomUsed);
    library.repository().refresh();
    std::uint64_t unaccepted = 0;
    for (const AgentProposal& proposal : library.state().proposals)
        unaccepted += storedProposalBytes(proposal);
    EXPECT_LE(unaccepted, ProposalRoom::maximumUnacceptedBytesPerConnection);

    // Another connection proposes as before; accepting a waiting proposal frees its room.
    service.propose(agentNote(noteOnlyGrant, "other"));
    const std::vector<AgentProposal> waiting = pendingProposals();
    ASSERT_FALSE(waiting.empty());
    service.accept(waiting.front().id);
    service.propose(agentNote(proposingGrant, "after-acceptance"));
}

// However many grants there are, agents' waiting proposals together stay within 8 MiB, and the
// student's own writes go on.
TEST_F(ProposalRoomTest, allAgentsTogetherMayHave8MiBWaiting) {
    std::vector<Uuid> grants;
    for (int g = 0; g < 5; ++g) {
        grants.push_back(uuid(900 + g));
        library.addGrant(grants.back(), uuid(950 + g), {classID}, std::nullopt, std::nullopt,
                         std::nullopt, {Text(kCapabilityProposeNote)});
    }
    for (int g = 0; g < 4; ++g)
        EXPECT_EQ(proposeUntilRefused(grants[std::size_t(g)], "g"), Kind::pendingLimitReached);
    EXPECT_EQ(proposeUntilRefused(grants[4], "g"), Kind::libraryPendingLimitReached);
    const ProposalRequest late = agentNote(proposingGrant, "late", std::string(kLargestBody, 'b'));
    EXPECT_EQ(proposalErrorOf([&] { service.propose(late); }), Kind::libraryPendingLimitReached);
    EXPECT_LE(pendingOf(std::nullopt).bytes, ProposalRoom::maximumPendingBytes);

    // The student saves a note of 1 MiB.
    library.addHistory(classID, uuid(990), uuid(991), std::string(1'048'576, 's'));
    library.repository().refresh();
    EXPECT_LT(SnapshotStore::encode(library.state()).size(), SnapshotStore::maximumStateBytes / 4);
}

}  // namespace proposal_room_test
}  // namespace velto
