#pragma once

#include <cstddef>
#include <string>
#include <unordered_set>
#include <vector>

#include "Velto_Desktop/model/MirrorIndex.h"
#include "platform/Uuid.h"

namespace velto {

// Which pending proposals a published library document brings that the app has not seen
// pending before: what a screen reader hears when an agent proposes something, wherever the
// student is in the app. A proposal is news once, however many refreshes list it; the
// proposals waiting when the library opens are not news.
class ProposalArrivals {
  public:
    // The number of the pending proposals `pending` lists (their ids, in the review's order) not
    // seen pending in an earlier document; 0 for the first document, which only records what is
    // there. `listing` is the index's listing of `pending`: the one of the last list taken, it
    // lists the same proposals in the same places, and nothing is news without a look at them.
    std::size_t take(const std::vector<Uuid>& pending,
                     const MirrorIndex::Listing& listing = nullptr);
    // Whether a proposal of the last arrivals take() counted is still among `pending` (listed
    // as `listing`): once none is, what was said of them is out of date.
    bool lastArrivalsPending(const std::vector<Uuid>& pending,
                             const MirrorIndex::Listing& listing = nullptr);
    // Forgets what was seen: the next document is a first one (another library was opened).
    void reset();

  private:
    bool started_ = false;
    std::unordered_set<Uuid> seen_;
    // The last document's pending proposals by place: a refresh of a long review mostly finds
    // each proposal where it was.
    std::vector<Uuid> seenInPlace_;
    std::unordered_set<Uuid> lastArrivals_;
    // The listing of the last list taken, and of the last one asked about with its answer.
    MirrorIndex::Listing takenListing_;
    MirrorIndex::Listing askedListing_;
    bool lastArrivalsWerePending_ = false;
};

// "1 new proposal to review." or "<n> new proposals to review."
std::string proposalArrivalMessage(std::size_t count);

}  // namespace velto
