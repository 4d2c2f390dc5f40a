#include "Velto_Desktop/agents/model/ProposalArrivals.h"

#include <algorithm>
#include <utility>

namespace velto {

std::size_t ProposalArrivals::take(const std::vector<Uuid>& pending) {
    std::unordered_set<Uuid> arrived;
    for (std::size_t place = 0; place < pending.size(); ++place) {
        const Uuid& id = pending[place];
        // Seen pending at this place in the last document: no look-up among all seen.
        if (place < seenInPlace_.size() && seenInPlace_[place] == id) continue;
        if (seen_.insert(id).second) arrived.insert(id);
    }
    seenInPlace_ = pending;
    const bool first = !started_;
    started_ = true;
    if (first || arrived.empty()) return 0;
    lastArrivals_ = std::move(arrived);
    return lastArrivals_.size();
}

bool ProposalArrivals::lastArrivalsPending(const std::vector<Uuid>& pending) const {
    if (lastArrivals_.empty()) return false;
    return std::any_of(pending.begin(), pending.end(),
                       [this](const Uuid& id) { return lastArrivals_.contains(id); });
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
