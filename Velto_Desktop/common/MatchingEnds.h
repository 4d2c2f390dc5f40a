#pragma once

#include <algorithm>
#include <cstddef>

namespace velto {

// How many items two lists have the same in place at their starts (`head`), and then at their
// ends (`tail`, never reaching into the head): a refresh mostly lists what it listed, with a run
// of changes between, and only that run needs a closer look.
struct MatchingEnds {
    std::size_t head = 0;
    std::size_t tail = 0;
};

// `same(before[i], after[j])` says whether two items are the same.
template <class Before, class After, class Same>
MatchingEnds matchingEnds(const Before& before, const After& after, Same same) {
    const std::size_t beforeCount = std::size(before);
    const std::size_t afterCount = std::size(after);
    const std::size_t shorter = std::min(beforeCount, afterCount);
    MatchingEnds ends;
    while (ends.head < shorter && same(before[ends.head], after[ends.head])) ++ends.head;
    while (ends.head + ends.tail < shorter &&
           same(before[beforeCount - 1 - ends.tail], after[afterCount - 1 - ends.tail]))
        ++ends.tail;
    return ends;
}

}  // namespace velto
