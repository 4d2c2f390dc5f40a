#pragma once

#include <QString>
#include <cstddef>
#include <functional>
#include <map>
#include <vector>

namespace velto {

// The keys of the records a RowList shows, by index. A list given every key holds them in
// order. A long list whose keys are made as the list needs them holds only those made, so that
// showing 80,000 records costs no slot per record (on this kind of machine a fresh slot is memory
// touched for the first time, which is what opening a long list paid for).
//
// Invariant: either `inOrder_` holds `count_` keys, null where a key is not made yet (a key is
// never null once made), or it is empty and `made_` holds the keys made, every index under
// `count_`.
class ShownKeys {
  public:
    ShownKeys() = default;
    // Every key, given in order.
    explicit ShownKeys(std::vector<QString> keys);

    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    // The key of the record at `index`, or null when it is not made yet.
    const QString* find(std::size_t index) const;
    // Keeps `key`, made now, as the key of the record at `index`.
    const QString& put(std::size_t index, QString key);
    // Every key in order, each not made yet made now by `make` (left null without it).
    const std::vector<QString>& every(const std::function<QString(std::size_t index)>& make);

    // Replaces the keys between the first `head` and the last `tail` by `between`, then by
    // `unmade` records whose keys are not made; returns the keys replaced, indexed from the first
    // of them. Keys that stay in place are moved, never copied; a change that keeps none holds
    // only the keys it was given.
    ShownKeys replace(std::size_t head, std::size_t tail, std::vector<QString> between,
                      std::size_t unmade);

  private:
    bool holdsAllInOrder() const { return inOrder_.size() == count_; }

    std::size_t count_ = 0;
    std::vector<QString> inOrder_;
    std::map<std::size_t, QString> made_;
};

}  // namespace velto
