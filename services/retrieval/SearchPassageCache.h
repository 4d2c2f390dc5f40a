#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "services/extraction/ExtractionDocument.h"
#include "services/retrieval/SearchMatching.h"

namespace velto {

// What matching needs of one payload, independent of any query: where its passages lie, their
// folded texts and the chunk cuts a query word may span. The passages' own texts are not kept:
// only the few results of a page show them, and they are read again for those (ContextSearch),
// so that the cache holds about as many bytes as the text, not twice as many.
struct SearchablePassages {
    std::vector<SourceLocator> locators;
    std::vector<std::string> folded;  // searchFold of each passage's text
    std::vector<BoundaryCut> cuts;
    std::optional<Text> warning;  // an extraction document's warning

    static SearchablePassages from(const std::vector<ExtractedPassage>& passages,
                                   std::optional<Text> warning = std::nullopt);
    std::size_t size() const { return folded.size(); }
    std::size_t memoryBytes() const;
};

// Derived passages kept by the digest of the payload they came from. Payloads never change, so
// an entry stays right for as long as it is kept; search still reads and verifies every payload
// at every call and consults the cache only for what it would otherwise decode and fold again.
//
// Bounded by a byte budget. When an entry does not fit, entries not used by the current search
// are dropped, least recently used first; if that is not enough the new entry is simply not
// kept, so one search over more text than the budget keeps what it cached first instead of
// cycling through everything. Used by one thread at a time, like the service that holds it.
class SearchPassageCache {
  public:
    static constexpr std::size_t kDefaultBudgetBytes = 512ull << 20;

    explicit SearchPassageCache(std::size_t budgetBytes = kDefaultBudgetBytes)
        : budgetBytes_(budgetBytes) {}

    // Starts a search: entries used from here on count as in use.
    void beginSearch() { ++generation_; }

    std::shared_ptr<const SearchablePassages> find(const std::string& key);
    // Keeps `passages` under `key` when the budget allows; returns them either way.
    std::shared_ptr<const SearchablePassages> insert(const std::string& key,
                                                     SearchablePassages passages);

    std::size_t entryCount() const { return entries_.size(); }

  private:
    struct Entry {
        std::shared_ptr<const SearchablePassages> passages;
        std::size_t bytes = 0;
        std::uint64_t lastUsed = 0;
    };
    bool makeRoom(std::size_t bytes);

    std::size_t budgetBytes_;
    std::size_t usedBytes_ = 0;
    std::uint64_t generation_ = 0;
    std::unordered_map<std::string, Entry> entries_;
};

}  // namespace velto
