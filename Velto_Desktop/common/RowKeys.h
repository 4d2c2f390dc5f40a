#pragma once

#include <QString>
#include <algorithm>
#include <cstddef>
#include <vector>

#include "Velto_Desktop/common/MatchingEnds.h"
#include "Velto_Desktop/common/RowList.h"
#include "Velto_Desktop/model/DisplayText.h"
#include "platform/Uuid.h"

namespace velto {

// The keys a RowList knows a list's records by (their ids as text), made only for records newly
// listed: a refresh of a long list that lists the same records (another class changed, a record
// changed in place) compares ids rather than making 100,000 strings, and one that lists a record
// more at the top or the end, or one fewer, makes the keys of the records between the ends that
// stayed in place.
class RowKeys {
  public:
    // The keys of `records` (a vector or the like), in order; `idOf(record)` gives a record's id.
    template <class Records, class IdOf>
    const std::vector<QString>& of(const Records& records, IdOf idOf) {
        const std::size_t count = std::size(records);
        const auto [head, tail] = matchingEnds(
            records, ids_, [&](const auto& record, const Uuid& id) { return idOf(record) == id; });
        if (head == count && count == ids_.size()) return keys_;
        std::vector<Uuid> ids(ids_.begin(), ids_.begin() + std::ptrdiff_t(head));
        std::vector<QString> keys(keys_.begin(), keys_.begin() + std::ptrdiff_t(head));
        ids.reserve(count);
        keys.reserve(count);
        for (std::size_t index = head; index < count - tail; ++index) {
            ids.push_back(idOf(records[index]));
            keys.push_back(qt(ids.back()));
        }
        ids.insert(ids.end(), ids_.end() - std::ptrdiff_t(tail), ids_.end());
        keys.insert(keys.end(), keys_.end() - std::ptrdiff_t(tail), keys_.end());
        ids_ = std::move(ids);
        keys_ = std::move(keys);
        return keys_;
    }

  private:
    std::vector<Uuid> ids_;
    std::vector<QString> keys_;
};

// The keys of a long list's refresh as a change of those its RowList shows (RowList::KeyEdit):
// only the records between those that stayed in place at either end, compared by id, get keys
// made, and the list moves the keys that stay rather than taking a copy of every one. Every
// refresh of that list must go through it, so that it knows what the list shows.
class RowKeyEdits {
  public:
    // The change from the records last given to `records` (a vector or the like), in order;
    // `idOf(record)` gives a record's id.
    template <class Records, class IdOf>
    RowList::KeyEdit of(const Records& records, IdOf idOf) {
        return edit(records, idOf, KeysOfRecordsBetween::made);
    }
    // The same change with the keys of the records between left unmade, for the list to make
    // with RowList::Rows::key as it needs them: a class of 80,000 materials opened makes the keys
    // of the rows near the view rather than one for each material.
    template <class Records, class IdOf>
    RowList::KeyEdit leavingKeysToTheList(const Records& records, IdOf idOf) {
        return edit(records, idOf, KeysOfRecordsBetween::leftUnmade);
    }

  private:
    enum class KeysOfRecordsBetween { made, leftUnmade };

    template <class Records, class IdOf>
    RowList::KeyEdit edit(const Records& records, IdOf idOf, KeysOfRecordsBetween keys) {
        const std::size_t count = std::size(records);
        const auto [head, tail] = matchingEnds(
            records, ids_, [&](const auto& record, const Uuid& id) { return idOf(record) == id; });
        const std::size_t between = count - head - tail;
        RowList::KeyEdit edit{
            .before = ids_.size(), .head = head, .tail = tail, .between = {}, .unmade = 0};
        if (keys == KeysOfRecordsBetween::made)
            edit.between.reserve(between);
        else
            edit.unmade = between;
        const auto placed =
            ids_.erase(ids_.begin() + std::ptrdiff_t(head), ids_.end() - std::ptrdiff_t(tail));
        const auto listed = ids_.insert(placed, between, Uuid());
        for (std::size_t offset = 0; offset < between; ++offset) {
            Uuid& id = listed[std::ptrdiff_t(offset)];
            id = idOf(records[head + offset]);
            if (keys == KeysOfRecordsBetween::made) edit.between.push_back(qt(id));
        }
        return edit;
    }

    std::vector<Uuid> ids_;
};

}  // namespace velto
