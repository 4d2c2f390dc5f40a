/*
 * Keeps a vector of items and a map from identifier to vector index in step, so lookups need no
 * scan.
 */
#include "Velto_Desktop/university/model/UniversityItemList.h"

namespace velto {

void UniversityItemList::append(const std::vector<UniversityItem>& page) {
    for (const UniversityItem& item : page) {
        // The size before the push is the new item's index, so after two items the third gets 2.
        auto [where, added] = positions_.try_emplace(item.id.str(), items_.size());
        if (added) items_.push_back(item);
    }
}

void UniversityItemList::assign(const std::vector<UniversityItem>& items) {
    clear();
    append(items);
}

void UniversityItemList::clear() {
    items_.clear();
    positions_.clear();
}

const UniversityItem* UniversityItemList::find(const Text& id) const {
    auto found = positions_.find(id.str());
    return found == positions_.end() ? nullptr : &items_[found->second];
}

}  // namespace velto
