#pragma once

#include <QString>
#include <cstddef>
#include <memory>
#include <vector>

#include "Velto_Desktop/common/MatchingEnds.h"
#include "Velto_Desktop/common/RowList.h"
#include "Velto_Desktop/model/DisplayText.h"
#include "platform/Uuid.h"

namespace velto {

// The keys of a long list's refresh as a change of those its RowList shows (RowList::KeyEdit),
// for a list whose records are shared and never change once listed (a class's materials, the
// proposals of the review, as the library index lists them). It keeps the records last given
// rather than a copy of their ids, compares them by id with those given now from either end,
// and leaves the keys of the records between unmade, for the list to make with
// RowList::Rows::key as it needs them: a list of 80,000 records opened costs the window neither
// a key nor an id copied per record, and the list moves the keys that stay rather than copying
// them. Every refresh of that list must go through it, so that it knows what the list shows.
template <class Record>
class RowKeyEdits {
  public:
    using Records = std::shared_ptr<const std::vector<Record>>;

    // The change from the records last given to `records` (none: an empty list); `idOf(record)`
    // gives a record's id, read from the record alone (the records last given may point into a
    // document gone since).
    template <class IdOf>
    RowList::KeyEdit of(Records records, IdOf idOf) {
        const std::size_t before = shown_ ? shown_->size() : 0;
        const std::size_t count = records ? records->size() : 0;
        MatchingEnds ends;  // nothing in common, unless the lists are one or both hold records
        if (records == shown_) {
            ends.head = count;
        } else if (records && shown_) {
            ends = matchingEnds(*records, *shown_, [&](const Record& listed, const Record& shown) {
                return idOf(listed) == idOf(shown);
            });
        }
        RowList::KeyEdit edit{.before = before,
                              .head = ends.head,
                              .tail = ends.tail,
                              .between = {},
                              .unmade = count - ends.head - ends.tail};
        shown_ = std::move(records);
        return edit;
    }

  private:
    Records shown_;
};

}  // namespace velto
