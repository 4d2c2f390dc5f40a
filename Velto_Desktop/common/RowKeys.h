#pragma once

#include <QString>
#include <algorithm>
#include <vector>

#include "Velto_Desktop/model/DisplayText.h"
#include "platform/Uuid.h"

namespace velto {

// The keys a RowList knows a list's records by (their ids as text), made again only when other
// records are listed: a refresh of a long list that lists the same records (another class
// changed, a record changed in place) compares ids rather than making 100,000 strings.
class RowKeys {
  public:
    // The keys of `records`, in order; `idOf(record)` gives a record's id.
    template <class Records, class IdOf>
    const std::vector<QString>& of(const Records& records, IdOf idOf) {
        const bool sameIDs =
            ids_.size() == std::size(records) &&
            std::equal(std::begin(records), std::end(records), ids_.begin(),
                       [&](const auto& record, const Uuid& id) { return idOf(record) == id; });
        if (sameIDs) return keys_;
        ids_.clear();
        keys_.clear();
        ids_.reserve(std::size(records));
        keys_.reserve(std::size(records));
        for (const auto& record : records) {
            ids_.push_back(idOf(record));
            keys_.push_back(qt(ids_.back()));
        }
        return keys_;
    }

  private:
    std::vector<Uuid> ids_;
    std::vector<QString> keys_;
};

}  // namespace velto
