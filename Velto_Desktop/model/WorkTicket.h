#pragma once

#include <map>
#include <utility>

#include "platform/Uuid.h"

namespace velto {

// One run of a piece of work kept per key (a source's check, an account's sign-in). Making a
// ticket files it under its key, so a newer run replaces it; the run's end removes it, however
// the run ends, unless a newer run (or an operation that forgets the key) has replaced it.
// A run that waited compares its ticket with the one filed to learn whether it is still the
// current one.
template <class Key>
class WorkTicket {
  public:
    WorkTicket(std::map<Key, Uuid>& filed, Key key)
        : filed_(filed), key_(std::move(key)), ticket_(Uuid::random()) {
        filed_[key_] = ticket_;
    }
    ~WorkTicket() {
        auto found = filed_.find(key_);
        if (found != filed_.end() && found->second == ticket_) filed_.erase(found);
    }
    WorkTicket(const WorkTicket&) = delete;
    WorkTicket& operator=(const WorkTicket&) = delete;

    const Uuid& ticket() const { return ticket_; }

  private:
    std::map<Key, Uuid>& filed_;
    Key key_;
    Uuid ticket_;
};

}  // namespace velto
