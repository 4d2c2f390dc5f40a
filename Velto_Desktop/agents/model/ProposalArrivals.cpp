#include "Velto_Desktop/agents/model/ProposalArrivals.h"

#include <algorithm>
#include <utility>

#include "core/model/Agents.h"

namespace velto {

std::size_t ProposalArrivals::take(const ContextState& state) {
    std::unordered_set<Uuid> arrived;
    std::vector<Uuid> seenInPlace;
    seenInPlace.reserve(state.proposals.size());
    for (std::size_t place = 0; place < state.proposals.size(); ++place) {
        const AgentProposal& proposal = state.proposals[place];
        if (proposal.state.str() != kProposalPending) {
            seenInPlace.emplace_back();
            continue;
        }
        seenInPlace.push_back(proposal.id);
        // Seen pending at this place in the last document: no look-up among all seen.
        if (place < seenInPlace_.size() && seenInPlace_[place] == proposal.id) continue;
        if (seen_.insert(proposal.id).second) arrived.insert(proposal.id);
    }
    seenInPlace_ = std::move(seenInPlace);
    const bool first = !started_;
    started_ = true;
    if (first || arrived.empty()) return 0;
    lastArrivals_ = std::move(arrived);
    return lastArrivals_.size();
}

bool ProposalArrivals::lastArrivalsPending(const ContextState& state) const {
    if (lastArrivals_.empty()) return false;
    return std::any_of(
        state.proposals.begin(), state.proposals.end(), [this](const AgentProposal& proposal) {
            return proposal.state.str() == kProposalPending && lastArrivals_.contains(proposal.id);
        });
}

void ProposalArrivals::reset() {
    started_ = false;
    seen_.clear();
    seenInPlace_.clear();
    lastArrivals_.clear();
}

std::string proposalArrivalMessage(std::size_t count) {
    if (count == 1) return "1 new proposal to review.";
    return std::to_string(count) + " new proposals to review.";
}

}  // namespace velto
