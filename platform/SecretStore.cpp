// The user's keyring through libsecret.
//
// libsecret's password calls (lookup, clear) cannot tell a locked item from a missing one:
// when the keyring is locked and the unlock prompt cannot be shown, a lookup returns nothing
// and a clear removes nothing, both without an error. Every operation here therefore first
// searches for the matching items, asking the service to unlock them, and treats an item that
// stays locked as a failure, never as "not found".

#include "platform/SecretStore.h"

#include <libsecret/secret.h>

#include <memory>
#include <string>

namespace velto {
namespace {

const SecretSchema& itemSchema() {
    static const SecretSchema schema = [] {
        SecretSchema value{};
        value.name = SecretStore::kSchemaName.data();
        value.flags = SECRET_SCHEMA_NONE;
        value.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        value.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return value;
    }();
    return schema;
}

struct ErrorDeleter {
    void operator()(GError* error) const { g_error_free(error); }
};
struct TableDeleter {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
struct ObjectDeleter {
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct ValueDeleter {
    void operator()(SecretValue* value) const { secret_value_unref(value); }
};
struct ItemListDeleter {
    void operator()(GList* items) const { g_list_free_full(items, g_object_unref); }
};

using Attributes = std::unique_ptr<GHashTable, TableDeleter>;
using Service = std::unique_ptr<SecretService, ObjectDeleter>;
using Value = std::unique_ptr<SecretValue, ValueDeleter>;
using ItemList = std::unique_ptr<GList, ItemListDeleter>;

// Runs a libsecret call that reports failure through a GError; true when it set none.
template <class Call>
bool withoutError(Call&& call) {
    GError* raw = nullptr;
    call(&raw);
    std::unique_ptr<GError, ErrorDeleter> error(raw);
    return error == nullptr;
}

Attributes attributesOf(std::string_view service, std::string_view account) {
    const std::string serviceText(service);
    const std::string accountText(account);
    return Attributes(secret_attributes_build(&itemSchema(), "service", serviceText.c_str(),
                                              "account", accountText.c_str(), nullptr));
}

Value valueOf(std::string_view data) {
    return Value(secret_value_new(data.data(), gssize(data.size()), "text/plain"));
}

// The matching items of one search; `status` is notFound when there are none.
struct Search {
    SecretStatus status = SecretStatus::failure;
    ItemList items;
};

class LibsecretStore final : public SecretStore {
  public:
    SecretRead read(std::string_view service, std::string_view account) override {
        Search found = search(service, account, SECRET_SEARCH_LOAD_SECRETS);
        if (found.status != SecretStatus::success) return {found.status, {}};
        auto* item = static_cast<SecretItem*>(found.items.get()->data);
        Value value(secret_item_get_secret(item));
        if (!value) {
            bool loaded = withoutError(
                [&](GError** error) { secret_item_load_secret_sync(item, nullptr, error); });
            if (!loaded) return {SecretStatus::failure, {}};
            value.reset(secret_item_get_secret(item));
            if (!value) return {SecretStatus::failure, {}};
        }
        gsize length = 0;
        const gchar* bytes = secret_value_get(value.get(), &length);
        return {SecretStatus::success, std::string(bytes, length)};
    }

    SecretStatus exists(std::string_view service, std::string_view account) override {
        return search(service, account).status;
    }

    SecretStatus update(std::string_view service, std::string_view account,
                        std::string_view data) override {
        Search found = search(service, account);
        if (found.status != SecretStatus::success) return found.status;
        Value value = valueOf(data);
        for (GList* node = found.items.get(); node; node = node->next) {
            auto* item = static_cast<SecretItem*>(node->data);
            bool written = withoutError([&](GError** error) {
                secret_item_set_secret_sync(item, value.get(), nullptr, error);
            });
            if (!written) return SecretStatus::failure;
        }
        return SecretStatus::success;
    }

    SecretStatus add(std::string_view service, std::string_view account, std::string_view label,
                     std::string_view data) override {
        Attributes attributes = attributesOf(service, account);
        if (!attributes) return SecretStatus::failure;
        Value value = valueOf(data);
        const std::string labelText(label);
        // The user's default keyring, never the session collection, which forgets its items
        // when the session ends.
        bool stored = false;
        bool clean = withoutError([&](GError** error) {
            stored = secret_password_storev_binary_sync(&itemSchema(), attributes.get(),
                                                        SECRET_COLLECTION_DEFAULT,
                                                        labelText.c_str(), value.get(), nullptr,
                                                        error);
        });
        return stored && clean ? SecretStatus::success : SecretStatus::failure;
    }

    SecretStatus remove(std::string_view service, std::string_view account) override {
        Search found = search(service, account);
        if (found.status != SecretStatus::success) return found.status;
        for (GList* node = found.items.get(); node; node = node->next) {
            auto* item = static_cast<SecretItem*>(node->data);
            bool deleted =
                withoutError([&](GError** error) { secret_item_delete_sync(item, nullptr, error); });
            if (!deleted) return SecretStatus::failure;
        }
        // Deleted means that no matching item is left, whatever the service answered.
        Search left = search(service, account);
        return left.status == SecretStatus::notFound ? SecretStatus::success
                                                     : SecretStatus::failure;
    }

  private:
    // Every item with these attributes, unlocked through the service (which may ask the user);
    // a failure when the search fails or an item stays locked.
    static Search search(std::string_view service, std::string_view account,
                         int extraFlags = SECRET_SEARCH_NONE) {
        Search result;
        Attributes attributes = attributesOf(service, account);
        if (!attributes) return result;
        Service connection;
        bool connected = withoutError([&](GError** error) {
            connection.reset(secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, error));
        });
        if (!connected || !connection) return result;
        const auto flags =
            SecretSearchFlags(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK | extraFlags);
        bool searched = withoutError([&](GError** error) {
            result.items.reset(secret_service_search_sync(connection.get(), &itemSchema(),
                                                          attributes.get(), flags, nullptr, error));
        });
        if (!searched) {
            result.items.reset();
            return result;
        }
        if (!result.items) {
            result.status = SecretStatus::notFound;
            return result;
        }
        for (GList* node = result.items.get(); node; node = node->next) {
            if (secret_item_get_locked(static_cast<SecretItem*>(node->data))) return result;
        }
        result.status = SecretStatus::success;
        return result;
    }
};

}  // namespace

std::shared_ptr<SecretStore> SecretStore::system() {
    return std::make_shared<LibsecretStore>();
}

}  // namespace velto
