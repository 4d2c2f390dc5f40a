#pragma once

// An in-memory keyring for tests of code above the secret store: items by (service, account)
// with their labels, a count of the operations asked for, and switches that make chosen
// operations fail as a broken keyring does, or treat matching items as locked (a locked item
// makes every operation on it fail and stays as it is).

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "platform/SecretStore.h"

namespace velto::testing {

class FakeSecretStore : public SecretStore {
  public:
    enum class Operation { read, exists, update, add, remove };

    struct Item {
        std::string label;
        std::string data;
        bool operator==(const Item&) const = default;
    };
    using Key = std::pair<std::string, std::string>;  // service, account

    // Every call of these operations fails (without touching anything).
    std::set<Operation> failing;
    // Items of these accounts are locked: every operation that finds one fails.
    std::set<std::string> lockedAccounts;

    std::map<Key, Item> items;
    std::map<Operation, int> calls;

    SecretRead read(std::string_view service, std::string_view account) override {
        std::lock_guard lock(mutex_);
        if (SecretStatus refused = refusal(Operation::read, account); refused != SecretStatus::success)
            return {refused, {}};
        auto found = items.find(key(service, account));
        if (found == items.end()) return {SecretStatus::notFound, {}};
        return {SecretStatus::success, found->second.data};
    }
    SecretStatus exists(std::string_view service, std::string_view account) override {
        std::lock_guard lock(mutex_);
        if (SecretStatus refused = refusal(Operation::exists, account); refused != SecretStatus::success)
            return refused;
        return items.contains(key(service, account)) ? SecretStatus::success : SecretStatus::notFound;
    }
    SecretStatus update(std::string_view service, std::string_view account,
                        std::string_view data) override {
        std::lock_guard lock(mutex_);
        if (SecretStatus refused = refusal(Operation::update, account); refused != SecretStatus::success)
            return refused;
        auto found = items.find(key(service, account));
        if (found == items.end()) return SecretStatus::notFound;
        found->second.data = std::string(data);
        return SecretStatus::success;
    }
    SecretStatus add(std::string_view service, std::string_view account, std::string_view label,
                     std::string_view data) override {
        std::lock_guard lock(mutex_);
        if (SecretStatus refused = refusal(Operation::add, account); refused != SecretStatus::success)
            return refused;
        items[key(service, account)] = Item{std::string(label), std::string(data)};
        return SecretStatus::success;
    }
    SecretStatus remove(std::string_view service, std::string_view account) override {
        std::lock_guard lock(mutex_);
        if (SecretStatus refused = refusal(Operation::remove, account); refused != SecretStatus::success)
            return refused;
        return items.erase(key(service, account)) ? SecretStatus::success : SecretStatus::notFound;
    }

    static Key key(std::string_view service, std::string_view account) {
        return {std::string(service), std::string(account)};
    }

  private:
    SecretStatus refusal(Operation operation, std::string_view account) {
        ++calls[operation];
        if (failing.contains(operation)) return SecretStatus::failure;
        if (lockedAccounts.contains(std::string(account))) return SecretStatus::failure;
        return SecretStatus::success;
    }

    std::mutex mutex_;
};

}  // namespace velto::testing
