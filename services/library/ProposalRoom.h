#pragma once

// How much of the library document agents' proposals may take.
//
// The document has one limit (64 MiB) that the student and every agent share, and a proposal
// is never removed: a rejected one keeps its room for good. Left unbounded, one agent could
// fill the document until the student can no longer save anything, and no review would give
// the room back. So the room is bounded where it is decided, inside the update that records a
// proposal, on the document as stored at that moment (several bridges may propose at once):
//
//   - one connection's proposals waiting for review: at most 32, and at most 2 MiB together;
//   - all agents' proposals waiting for review: at most 8 MiB together;
//   - everything one connection proposed that the student has not accepted (waiting or
//     rejected), over the connection's whole life: at most 4 MiB.
//
// The first two keep the review list readable and the document far from its limit at any
// moment, however many grants there are. The third keeps the room over time: reviewing frees
// a connection's waiting room, but what it rejected still counts, so one connection (one grant:
// the desktop application makes a connection per grant) can never hold more than 4 MiB of the
// document, and going past that takes the student creating further grants and rejecting their
// proposals. Accepted proposals do not count: the student chose to keep their text.
//
// A proposal's size is its record as the library document stores it (JSON, escapes included),
// so text that the encoding inflates counts at its stored size. A connection's proposals are
// those whose stored retry key begins with its UUID text and ":" (ProposalService::
// storedRetryKey); proposals made without a grant (the desktop application) are not bounded.

#include <cstddef>
#include <cstdint>

#include "core/model/Agents.h"
#include "core/model/ContextState.h"
#include "platform/Uuid.h"

namespace velto {

struct ProposalRoom {
    static constexpr std::size_t maximumPendingPerConnection = 32;
    static constexpr std::uint64_t maximumPendingBytesPerConnection = 2 * 1'048'576;
    static constexpr std::uint64_t maximumPendingBytes = 8 * 1'048'576;
    static constexpr std::uint64_t maximumUnacceptedBytesPerConnection = 4 * 1'048'576;
};

// The size of a proposal as the library document stores it.
std::uint64_t storedProposalBytes(const AgentProposal& proposal);

// Refuses `proposal`, about to be recorded for the connection, when it would pass a bound, in
// this order: the connection's unaccepted room (proposalRoomUsed: waiting does not help), its
// waiting count or bytes (pendingLimitReached), all agents' waiting bytes
// (libraryPendingLimitReached). Proposals already stored past a bound (made before it existed)
// count like any other.
void requireProposalRoom(const ContextState& state, const Uuid& connectionID,
                         const AgentProposal& proposal);

}  // namespace velto
