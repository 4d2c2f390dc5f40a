/*
 * Stores keys either as a full vector or as a sparse map, and every method first asks which form
 * is in use. A sparse list turns into a vector when all keys are wanted at once, and a replacement
 * that keeps nothing can turn a vector back into a map. An empty list counts as in order.
 */
#include "Velto_Desktop/common/ShownKeys.h"

#include <iterator>
#include <utility>

namespace velto {

ShownKeys::ShownKeys(std::vector<QString> keys) : count_(keys.size()), inOrder_(std::move(keys)) {}

// In the vector form `index` must be under `count_`, as it is not checked; a null slot reads as
// not made.
const QString* ShownKeys::find(std::size_t index) const {
    if (holdsAllInOrder()) {
        const QString& key = inOrder_[index];
        return key.isNull() ? nullptr : &key;
    }
    const auto found = made_.find(index);
    return found == made_.end() ? nullptr : &found->second;
}

const QString& ShownKeys::put(std::size_t index, QString key) {
    if (holdsAllInOrder()) return inOrder_[index] = std::move(key);
    return made_.insert_or_assign(index, std::move(key)).first->second;
}

const std::vector<QString>& ShownKeys::every(
    const std::function<QString(std::size_t index)>& make) {
    if (!holdsAllInOrder()) {
        std::vector<QString> keys(count_);
        for (auto& [index, key] : made_) keys[index] = std::move(key);
        // Destroys the map's nodes, so pointers and references got earlier from find() or put()
        // are no longer valid.
        made_.clear();
        inOrder_ = std::move(keys);
    }
    if (make)
        for (std::size_t index = 0; index < count_; ++index)
            if (inOrder_[index].isNull()) inOrder_[index] = make(index);
    return inOrder_;
}

ShownKeys ShownKeys::replace(std::size_t head, std::size_t tail, std::vector<QString> between,
                             std::size_t unmade) {
    // Needs `head + tail` to be at most `count_`, or the unsigned subtractions wrap.
    const std::size_t end = count_ - tail;  // the first of the last keys, which stay
    const std::size_t newCount = head + between.size() + unmade + tail;
    ShownKeys replaced;
    replaced.count_ = end - head;
    // With nothing kept and some keys unmade, the sparse form is used instead, sparing a slot per
    // record.
    if (holdsAllInOrder() && (head + tail > 0 || unmade == 0)) {
        // Keys in order stay in order: the new ones between, then a null slot for each unmade.
        const auto first = inOrder_.begin() + std::ptrdiff_t(head);
        const auto last = inOrder_.begin() + std::ptrdiff_t(end);
        replaced.inOrder_.assign(std::make_move_iterator(first), std::make_move_iterator(last));
        const auto placed = inOrder_.erase(first, last);
        const auto given = inOrder_.insert(placed, std::make_move_iterator(between.begin()),
                                           std::make_move_iterator(between.end()));
        inOrder_.insert(given + std::ptrdiff_t(between.size()), unmade, QString());
        count_ = newCount;
        return replaced;
    }
    std::map<std::size_t, QString> made;
    if (holdsAllInOrder()) {
        // Nothing stays: all that was shown is replaced.
        replaced.inOrder_ = std::move(inOrder_);
        inOrder_.clear();
    } else {
        for (auto& [index, key] : made_) {
            if (index < head)
                made.emplace_hint(made.end(), index, std::move(key));
            else if (index < end)
                replaced.made_.emplace_hint(replaced.made_.end(), index - head, std::move(key));
            else
                made.emplace_hint(made.end(), index - end + newCount - tail, std::move(key));
        }
    }
    for (std::size_t offset = 0; offset < between.size(); ++offset)
        made.insert_or_assign(head + offset, std::move(between[offset]));
    made_ = std::move(made);
    count_ = newCount;
    return replaced;
}

}  // namespace velto
