#include "Velto_Desktop/agents/model/ProposalArrivals.h"

#include <algorithm>
#include <utility>

#include "core/model/Agents.h"

namespace velto {

std::size_t ProposalArrivals::take(const ContextState& state) {
    std::unordered_set<Uuid> arrived;
    for (const AgentProposal& proposal : state.proposals) {
        if (proposal.state.str() != kProposalPending) continue;
        if (seen_.insert(proposal.id).second) arrived.insert(proposal.id);
    }
    const bool first = !started_;
    started_ = true;
    if (first || arrived.empty()) return 0;
    lastArrivals_ = std::move(arrived);
    return lastArrivals_.size();
}

bool ProposalArrivals::lastArrivalsPending(const ContextState& state) const {
    return std::any_of(
        state.proposals.begin(), state.proposals.end(), [this](const AgentProposal& proposal) {
            return proposal.state.str() == kProposalPending && lastArrivals_.contains(proposal.id);
        });
}

void ProposalArrivals::reset() {
    started_ = false;
    seen_.clear();
    lastArrivals_.clear();
}

std::string proposalArrivalMessage(std::size_t count) {
    if (count == 1) return "1 new proposal to review.";
    return std::to_string(count) + " new proposals to review.";
}

}  // namespace velto
