#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/model/Citations.h"
#include "core/model/Hashing.h"
#include "platform/Text.h"
#include "platform/Uuid.h"

namespace velto {

// Lookups by identifier for the repository's checks. The rules are written as "the first
// record in list order whose id is X and which ...": an index that keeps, for every id, all
// of its records in list order answers exactly that, in constant time for the usual single
// record per id, even in a document that still holds duplicates (validation refuses those
// only after some of the lookups have run).
class IdIndex {
  public:
    static constexpr std::size_t npos = std::numeric_limits<std::size_t>::max();

    IdIndex() = default;

    template <class Record, class Key>
    IdIndex(const std::vector<Record>& records, Key&& key) {
        first_.reserve(records.size());
        next_.assign(records.size(), npos);
        // The last position of every repeated id, so that extending its chain stays cheap.
        // Repeats are rare (validation refuses them), so this map usually stays empty.
        std::unordered_map<Uuid, std::size_t> chainEnd;
        for (std::size_t i = 0; i < records.size(); ++i) {
            const Uuid& id = key(records[i]);
            auto [head, inserted] = first_.try_emplace(id, i);
            if (inserted) continue;
            auto end = chainEnd.try_emplace(id, head->second).first;
            next_[end->second] = i;
            end->second = i;
        }
    }

    // Position of the first record with this id, or npos.
    std::size_t first(const Uuid& id) const {
        auto it = first_.find(id);
        return it == first_.end() ? npos : it->second;
    }
    // Position of the next record with the same id as the one at `position`, or npos.
    std::size_t next(std::size_t position) const { return next_[position]; }

    bool contains(const Uuid& id) const { return first_.count(id) != 0; }

    // The first record in list order with this id that satisfies `accept`, or null.
    template <class Record, class Accept>
    const Record* find(const std::vector<Record>& records, const Uuid& id, Accept&& accept) const {
        for (std::size_t i = first(id); i != npos; i = next_[i]) {
            if (accept(records[i])) return &records[i];
        }
        return nullptr;
    }
    template <class Record>
    const Record* findFirst(const std::vector<Record>& records, const Uuid& id) const {
        std::size_t i = first(id);
        return i == npos ? nullptr : &records[i];
    }

  private:
    std::unordered_map<Uuid, std::size_t> first_;
    std::vector<std::size_t> next_;
};

// The index of records by their own `id`.
template <class Record>
IdIndex indexById(const std::vector<Record>& records) {
    return IdIndex(records, [](const Record& record) -> const Uuid& { return record.id; });
}

// Text that compares by canonical equivalence, as a key of byte-wise containers: ASCII is its
// own normal form, so only other text pays for normalisation.
inline bool isASCIIText(std::string_view text) {
    for (unsigned char c : text) {
        if (c >= 0x80) return false;
    }
    return true;
}
inline std::string canonicalKey(std::string_view text) {
    return isASCIIText(text) ? std::string(text) : toNFC(text);
}
inline std::size_t hashCanonical(std::string_view text) {
    if (isASCIIText(text)) return std::hash<std::string_view>()(text);
    return std::hash<std::string>()(toNFC(text));
}

// Keys for text that compares canonically, without copying the usual ASCII text: a key is a
// view of the text itself, or of its normal form kept here. Views stay valid while this
// object and the viewed text live.
class CanonicalKeys {
  public:
    std::string_view key(const std::string& text) {
        if (isASCIIText(text)) return text;
        return normalForms_.emplace_back(toNFC(text));
    }

  private:
    std::deque<std::string> normalForms_;  // a deque never moves what it holds
};

// Citations are not hashable values of the library; these let hash containers hold them
// anyway. The hash covers the identifiers and the locator's numbers only (never text), which
// equal citations share, so it agrees with the citation's own equality.
struct CitationHash {
    std::size_t operator()(const SourceCitation& c) const noexcept {
        std::size_t locator = c.locator.value.index();
        if (const auto* page = std::get_if<SourceLocator::Page>(&c.locator.value)) {
            locator = hashFields(locator, page->number);
        } else if (const auto* range = std::get_if<SourceLocator::TextRange>(&c.locator.value)) {
            locator = hashFields(locator, range->startUTF8, range->lengthUTF8);
        } else if (const auto* cues = std::get_if<SourceLocator::Cues>(&c.locator.value)) {
            locator = hashFields(locator, cues->start, cues->end);
        }
        return hashFields(c.id, c.classID, c.sourceID, c.revisionID, locator);
    }
    std::size_t operator()(const SourceCitation* c) const noexcept { return (*this)(*c); }
};
struct CitationPointerEqual {
    bool operator()(const SourceCitation* a, const SourceCitation* b) const { return *a == *b; }
};

// Payload references compare by all three fields, the two texts canonically.
struct PayloadReferenceHash {
    std::size_t operator()(const PayloadReference& r) const noexcept {
        return hashFields(hashCanonical(r.sha256), r.byteCount, hashCanonical(r.mediaType));
    }
};

}  // namespace velto
