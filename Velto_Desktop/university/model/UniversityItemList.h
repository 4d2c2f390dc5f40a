#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/Text.h"
#include "services/university/UniversityResults.h"

namespace velto {

// A list of listed items that grows one page at a time, in arrival order, without repeats:
// an item whose identifier is already listed (by an earlier page or earlier in the same page)
// is dropped. The identifiers are kept in a set beside the list, so a page costs time in
// proportion to its own size however long the list has grown.
class UniversityItemList {
  public:
    const std::vector<UniversityItem>& items() const { return items_; }
    bool empty() const { return items_.empty(); }
    std::size_t size() const { return items_.size(); }

    // Appends the page's items that are not listed yet, in the page's order.
    void append(const std::vector<UniversityItem>& page);
    // Replaces the whole list (repeats are dropped the same way).
    void assign(const std::vector<UniversityItem>& items);
    void clear();

    // The first listed item with this identifier; null when none.
    const UniversityItem* find(const Text& id) const;

  private:
    std::vector<UniversityItem> items_;
    // Each listed identifier's position in items_. Byte-exact: services name their items by
    // opaque keys, never by text that could be spelled two ways.
    std::unordered_map<std::string, std::size_t> positions_;
};

}  // namespace velto
