#pragma once

#include <cstddef>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/model/ContextState.h"

namespace velto {

// Which pending proposals a published library document brings that the app has not seen
// pending before: what a screen reader hears when an agent proposes something, wherever the
// student is in the app. A proposal is news once, however many refreshes list it; the
// proposals waiting when the library opens are not news.
class ProposalArrivals {
  public:
    // The number of pending proposals of `state` not seen pending in an earlier document; 0
    // for the first document, which only records what is there.
    std::size_t take(const ContextState& state);
    // Whether a proposal of the last arrivals take() counted still waits for review in
    // `state`: once none does, what was said of them is out of date.
    bool lastArrivalsPending(const ContextState& state) const;
    // Forgets what was seen: the next document is a first one (another library was opened).
    void reset();

  private:
    bool started_ = false;
    std::unordered_set<Uuid> seen_;
    // The last document's proposals by place: the id of each seen pending, else the nil id. A
    // refresh of a long review mostly finds each proposal where it was.
    std::vector<Uuid> seenInPlace_;
    std::unordered_set<Uuid> lastArrivals_;
};

// "1 new proposal to review." or "<n> new proposals to review."
std::string proposalArrivalMessage(std::size_t count);

}  // namespace velto
