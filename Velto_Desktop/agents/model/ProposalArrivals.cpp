#include "Velto_Desktop/agents/model/ProposalArrivals.h"

#include <algorithm>
#include <utility>

namespace velto {

std::size_t ProposalArrivals::take(const std::vector<Uuid>& pending,
                                   const MirrorIndex::Listing& listing) {
    if (started_ && listing && listing == takenListing_) return 0;
    takenListing_ = listing;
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
    askedListing_.reset();
    return lastArrivals_.size();
}

bool ProposalArrivals::lastArrivalsPending(const std::vector<Uuid>& pending,
                                           const MirrorIndex::Listing& listing) {
    if (lastArrivals_.empty()) return false;
    if (listing && listing == askedListing_) return lastArrivalsWerePending_;
    askedListing_ = listing;
    lastArrivalsWerePending_ = std::any_of(pending.begin(), pending.end(), [this](const Uuid& id) {
        return lastArrivals_.contains(id);
    });
    return lastArrivalsWerePending_;
}

void ProposalArrivals::reset() {
    started_ = false;
    takenListing_.reset();
    askedListing_.reset();
    seen_.clear();
    seenInPlace_.clear();
    lastArrivals_.clear();
}

std::string proposalArrivalMessage(std::size_t count) {
    if (count == 1) return "1 new proposal to review.";
    return std::to_string(count) + " new proposals to review.";
}

}  // namespace velto
