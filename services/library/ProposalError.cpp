/*
 * Ties each refusal case to its fixed text and builds the exception from it. The constructor hands
 * a copy of the sentence to the Error base, while errorDescription() looks it up again from the
 * stored kind, so both draw on this one switch.
 */
#include "services/library/ProposalError.h"

#include <string>

namespace velto {

// Each sentence is a string literal, so the returned view stays valid for the whole run.
std::string_view ProposalError::sentence(Kind kind) {
    switch (kind) {
        case Kind::invalidInput:
            return "The proposal exceeds its limits or is incomplete.";
        case Kind::classUnavailable:
            return "The selected class is unavailable.";
        case Kind::accessDenied:
            return "This connection does not have permission to propose changes to these "
                   "sources.";
        case Kind::missingProposal:
            return "The proposal is unavailable.";
        case Kind::alreadyReviewed:
            return "The proposal has already been reviewed.";
        case Kind::idempotencyConflict:
            return "This retry key was already used for a different proposal.";
        case Kind::staleTarget:
            return "The target has changed. Review a new proposal against its current version.";
        case Kind::unsupportedTarget:
            return "Agents may propose notes and study history only.";
        // The limits in this sentence and the next two are typed by hand; changing a ProposalRoom
        // bound means changing its sentence too.
        case Kind::proposalRoomUsed:
            return "This connection's proposals that the student has not accepted already take "
                   "as much of the library as one connection may (4 MiB). It can propose again "
                   "only after the student accepts waiting proposals in Velto or creates a new "
                   "grant.";
        case Kind::pendingLimitReached:
            return "This connection already has as many proposals waiting for review as it may "
                   "have (32, or 2 MiB in all). Propose again after the student has reviewed "
                   "them in Velto.";
        case Kind::libraryPendingLimitReached:
            return "Agents' proposals waiting for review already take as much of the library as "
                   "they may (8 MiB). Propose again after the student has reviewed them in "
                   "Velto.";
    }
    // Reached only by a value outside the enumerators, such as a cast integer.
    return {};
}

// The base is built before kind_, so the sentence must come from the parameter.
ProposalError::ProposalError(Kind kind) : Error(std::string(sentence(kind))), kind_(kind) {}

}  // namespace velto
