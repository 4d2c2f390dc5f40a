#pragma once

#include <QString>
#include <algorithm>
#include <cstddef>
#include <numeric>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/Text.h"

namespace velto {

// The order and the filter test of what the student reads in lists: names ordered as the file
// manager orders them (digits by numeric value, so "Week 2" before "Week 10"; letter case not
// significant; the user's locale), and containment ignoring letter case and diacritics.

// True when `a` sorts strictly before `b`; texts that compare the same are neither, so a
// stable sort keeps their order.
inline bool localizedStandardAscending(std::string_view a, std::string_view b) {
    return localizedStandardCompare(a, b) < 0;
}
bool localizedStandardAscending(const QString& a, const QString& b);

// True when `text` contains `query`, ignoring letter case and diacritics ("resume" finds
// "Résumé"). Every text contains the empty query.
bool localizedStandardContains(const QString& text, const QString& query);

// Sorts `items` by the text `textOf(item)` gives, in the order above, keeping the order of
// items whose texts compare the same. Each text's sort key is computed once.
template <typename Item, typename TextOf>
void stableSortByLocalizedStandard(std::vector<Item>& items, TextOf textOf) {
    std::vector<std::string> keys;
    keys.reserve(items.size());
    for (const Item& item : items) keys.push_back(localizedStandardSortKey(textOf(item)));
    std::vector<std::size_t> order(items.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&keys](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
    std::vector<Item> sorted;
    sorted.reserve(items.size());
    for (std::size_t index : order) sorted.push_back(std::move(items[index]));
    items = std::move(sorted);
}

}  // namespace velto
