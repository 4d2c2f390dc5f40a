#include "services/library/ProposalError.h"

#include <string>

namespace velto {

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
    }
    return {};
}

ProposalError::ProposalError(Kind kind) : Error(std::string(sentence(kind))), kind_(kind) {}

}  // namespace velto
