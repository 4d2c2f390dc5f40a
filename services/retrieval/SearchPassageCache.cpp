/*
 * Turns extracted passages into folded search data and keeps it in memory under a byte budget. A
 * lookup goes through find, and after a miss the caller builds the data with from and hands it to
 * insert, which asks makeRoom for space. The generation counter links them: it stamps entries on
 * use, and eviction spares those carrying the current stamp.
 */
#include "services/retrieval/SearchPassageCache.h"

#include <algorithm>
#include <variant>

#include "services/retrieval/SearchFolding.h"

namespace velto {

SearchablePassages SearchablePassages::from(const std::vector<ExtractedPassage>& passages,
                                            std::optional<Text> warning) {
    SearchablePassages result;
    result.locators.reserve(passages.size());
    result.folded.reserve(passages.size());
    // Both vectors grow together, so index i in each refers to the same passage.
    for (const ExtractedPassage& passage : passages) {
        result.locators.push_back(passage.locator);
        result.folded.push_back(searchFold(passage.text));
    }
    result.cuts = boundaryCuts(passages);
    result.warning = std::move(warning);
    return result;
}

std::size_t SearchablePassages::memoryBytes() const {
    // Text bytes plus a rough allowance for each object's own bookkeeping.
    constexpr std::size_t kPerObject = 96;
    std::size_t bytes = sizeof(*this);
    for (const SourceLocator& locator : locators) {
        bytes += sizeof(SourceLocator);
        if (const auto* section = std::get_if<SourceLocator::Section>(&locator.value))
            bytes += section->name.capacity();
    }
    for (const std::string& text : folded) bytes += text.capacity() + kPerObject;
    for (const BoundaryCut& cut : cuts) bytes += cut.folded.capacity() + kPerObject;
    if (warning) bytes += warning->capacity();
    return bytes;
}

std::shared_ptr<const SearchablePassages> SearchPassageCache::find(const std::string& key) {
    auto found = entries_.find(key);
    if (found == entries_.end()) return nullptr;
    // The new stamp shields this entry from makeRoom until the next beginSearch.
    found->second.lastUsed = generation_;
    return found->second.passages;
}

std::shared_ptr<const SearchablePassages> SearchPassageCache::insert(const std::string& key,
                                                                     SearchablePassages passages) {
    auto shared = std::make_shared<const SearchablePassages>(std::move(passages));
    const std::size_t bytes = shared->memoryBytes() + key.capacity();
    // A key already present keeps its old entry, and testing it first avoids evicting others for
    // nothing.
    if (entries_.contains(key) || !makeRoom(bytes)) return shared;
    entries_.emplace(key, Entry{shared, bytes, generation_});
    usedBytes_ += bytes;
    return shared;
}

bool SearchPassageCache::makeRoom(std::size_t bytes) {
    // An entry larger than the whole budget is refused before anything is dropped.
    if (bytes > budgetBytes_) return false;
    if (usedBytes_ + bytes <= budgetBytes_) return true;
    std::vector<std::pair<std::uint64_t, std::string>> idle;
    for (const auto& [key, entry] : entries_)
        if (entry.lastUsed != generation_) idle.emplace_back(entry.lastUsed, key);
    // Oldest generation first, ties by key. With budget 100, 90 used and 30 wanted, dropping idle
    // entries of 15 and 20 leaves 55, and 85 fits.
    std::sort(idle.begin(), idle.end());
    for (const auto& [lastUsed, key] : idle) {
        if (usedBytes_ + bytes <= budgetBytes_) break;
        auto found = entries_.find(key);
        usedBytes_ -= found->second.bytes;
        // Callers still holding the shared pointer keep their passages alive.
        entries_.erase(found);
    }
    return usedBytes_ + bytes <= budgetBytes_;
}

}  // namespace velto
