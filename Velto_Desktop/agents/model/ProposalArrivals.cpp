#include "Velto_Desktop/agents/model/ProposalArrivals.h"

#include <algorithm>
#include <utility>

namespace velto {

std::size_t ProposalArrivals::take(const std::vector<Uuid>& pending,
                                   const MirrorIndex::Listing& listing) {
    if (started_ && listing && listing == takenListing_) return 0;
    takenListing_ = listing;
    // A refresh mostly lists what the last one listed, with a few proposals come or gone between
    // (a decision at the top shifts all the others by one place): the runs that match at either
    // end were seen already, and only the proposals between them are looked up among all seen.
    const std::size_t shorter = std::min(pending.size(), seenInPlace_.size());
    std::size_t head = 0;
    while (head < shorter && pending[head] == seenInPlace_[head]) ++head;
    std::size_t tail = 0;
    while (head + tail < shorter &&
           pending[pending.size() - 1 - tail] == seenInPlace_[seenInPlace_.size() - 1 - tail])
        ++tail;
    std::unordered_set<Uuid> arrived;
    for (std::size_t place = head; place < pending.size() - tail; ++place) {
        const Uuid& id = pending[place];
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
