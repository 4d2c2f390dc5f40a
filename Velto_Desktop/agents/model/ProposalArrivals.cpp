#include "Velto_Desktop/agents/model/ProposalArrivals.h"

#include "core/model/Agents.h"

namespace velto {

std::size_t ProposalArrivals::take(const ContextState& state) {
    std::size_t arrived = 0;
    for (const AgentProposal& proposal : state.proposals) {
        if (proposal.state.str() != kProposalPending) continue;
        if (seen_.insert(proposal.id).second) ++arrived;
    }
    const bool first = !started_;
    started_ = true;
    return first ? 0 : arrived;
}

void ProposalArrivals::reset() {
    started_ = false;
    seen_.clear();
}

std::string proposalArrivalMessage(std::size_t count) {
    if (count == 1) return "1 new proposal to review.";
    return std::to_string(count) + " new proposals to review.";
}

}  // namespace velto
