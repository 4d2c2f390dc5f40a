/*
 * Decides whether one more proposal of a connection fits the bounds on stored proposals. One pass
 * over the library's proposals adds up what is taken, then the newcomer's encoded size is added
 * and the first bound exceeded throws. Nothing is reserved, so call it on the state about to
 * receive the proposal, before adding it, or it counts twice.
 */
#include "services/library/ProposalRoom.h"

#include <string>

#include "core/SnapshotStore.h"
#include "services/library/ProposalError.h"
#include "services/library/ProposalService.h"

namespace velto {

namespace {

// What the stored proposals already take, as far as the bounds of one connection look.
struct RoomInUse {
    std::size_t connectionPending = 0;
    std::uint64_t connectionPendingBytes = 0;
    // Includes the pending bytes, so it is never below connectionPendingBytes.
    std::uint64_t connectionUnacceptedBytes = 0;
    std::uint64_t pendingBytes = 0;
};

RoomInUse roomInUse(const ContextState& state, const Uuid& connectionID) {
    // Ownership is read from the stored key: an empty retry key yields the prefix to match.
    const std::string keyPrefix = ProposalService::storedRetryKey(connectionID, "");
    RoomInUse used;
    for (const AgentProposal& proposal : state.proposals) {
        const bool pending = proposal.state.str() == kProposalPending;
        const bool accepted = proposal.state.str() == kProposalAccepted;
        const bool ours = proposal.idempotencyKey.str().starts_with(keyPrefix);
        // Encoding is the costly part: only proposals that some bound counts are measured.
        if (!pending && (accepted || !ours)) continue;
        const std::uint64_t bytes = storedProposalBytes(proposal);
        // Another connection's pending proposal counts here and nowhere else.
        if (pending) used.pendingBytes += bytes;
        if (!ours) continue;
        used.connectionUnacceptedBytes += bytes;
        if (pending) {
            used.connectionPending += 1;
            used.connectionPendingBytes += bytes;
        }
    }
    return used;
}

}  // namespace

std::uint64_t storedProposalBytes(const AgentProposal& proposal) {
    return SnapshotStore::encode(proposal).size();
}

void requireProposalRoom(const ContextState& state, const Uuid& connectionID,
                         const AgentProposal& proposal) {
    const RoomInUse used = roomInUse(state, connectionID);
    const std::uint64_t bytes = storedProposalBytes(proposal);
    if (used.connectionUnacceptedBytes + bytes > ProposalRoom::maximumUnacceptedBytesPerConnection)
        throw ProposalError::proposalRoomUsed();
    // Reaching a bound exactly is allowed: with a maximum of 32, 31 waiting gives 32 and passes,
    // 32 gives 33 and throws.
    if (used.connectionPending + 1 > ProposalRoom::maximumPendingPerConnection ||
        used.connectionPendingBytes + bytes > ProposalRoom::maximumPendingBytesPerConnection) {
        throw ProposalError::pendingLimitReached();
    }
    // Checked last, so a connection over its own bounds is told that first.
    if (used.pendingBytes + bytes > ProposalRoom::maximumPendingBytes)
        throw ProposalError::libraryPendingLimitReached();
}

}  // namespace velto
