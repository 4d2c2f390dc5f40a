// The user's keyring through libsecret.
//
// libsecret's password calls (lookup, clear) cannot tell a locked item from a missing one:
// when the keyring is locked and the unlock prompt cannot be shown, a lookup returns nothing
// and a clear removes nothing, both without an error. Every operation here therefore first
// searches for the matching items, asking the service to unlock them, and treats an item that
// stays locked as a failure, never as "not found".
//
// Reads, which the views make on every repaint, work on the items' D-Bus object paths: one
// search and one secret request, less than half the time of building an item object per
// match. libsecret marks these path calls as subject to change, hence the definition below.

#include "platform/SecretStore.h"

#define SECRET_API_SUBJECT_TO_CHANGE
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
struct PathsDeleter {
    void operator()(gchar** paths) const { g_strfreev(paths); }
};

using Attributes = std::unique_ptr<GHashTable, TableDeleter>;
using Service = std::unique_ptr<SecretService, ObjectDeleter>;
using Value = std::unique_ptr<SecretValue, ValueDeleter>;
using ItemList = std::unique_ptr<GList, ItemListDeleter>;
using Paths = std::unique_ptr<gchar*, PathsDeleter>;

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

// The object paths of the matching items, all unlocked; `status` is notFound when there are
// none.
struct PathSearch {
    SecretStatus status = SecretStatus::failure;
    Paths paths;
};

bool isEmpty(gchar** paths) {
    return !paths || !paths[0];
}

// The user's Secret Service (libsecret keeps one connection per process); null when there is
// none on the session bus.
Service connectedService() {
    Service connection;
    bool connected = withoutError([&](GError** error) {
        connection.reset(secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, error));
    });
    if (!connected) connection.reset();
    return connection;
}

class LibsecretStore final : public SecretStore {
  public:
    SecretRead read(std::string_view service, std::string_view account) override {
        Service connection = connectedService();
        if (!connection) return {};
        PathSearch found = searchPaths(connection.get(), service, account);
        if (found.status != SecretStatus::success) return {found.status, {}};
        Value value;
        bool fetched = withoutError([&](GError** error) {
            value.reset(secret_service_get_secret_for_dbus_path_sync(
                connection.get(), found.paths.get()[0], nullptr, error));
        });
        if (!fetched || !value) return {};
        gsize length = 0;
        const gchar* bytes = secret_value_get(value.get(), &length);
        return {SecretStatus::success, std::string(bytes, length)};
    }

    SecretStatus exists(std::string_view service, std::string_view account) override {
        Service connection = connectedService();
        if (!connection) return SecretStatus::failure;
        return searchPaths(connection.get(), service, account).status;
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
            stored = secret_password_storev_binary_sync(
                &itemSchema(), attributes.get(), SECRET_COLLECTION_DEFAULT, labelText.c_str(),
                value.get(), nullptr, error);
        });
        return stored && clean ? SecretStatus::success : SecretStatus::failure;
    }

    SecretStatus remove(std::string_view service, std::string_view account) override {
        Search found = search(service, account);
        if (found.status != SecretStatus::success) return found.status;
        for (GList* node = found.items.get(); node; node = node->next) {
            auto* item = static_cast<SecretItem*>(node->data);
            bool deleted = withoutError(
                [&](GError** error) { secret_item_delete_sync(item, nullptr, error); });
            if (!deleted) return SecretStatus::failure;
        }
        // Deleted means that no matching item is left, whatever the service answered.
        Search left = search(service, account);
        return left.status == SecretStatus::notFound ? SecretStatus::success
                                                     : SecretStatus::failure;
    }

  private:
    // The paths of every item with these attributes, the locked ones unlocked through the
    // service (which may ask the user); a failure when the search fails or an item stays
    // locked.
    static PathSearch searchPaths(SecretService* connection, std::string_view service,
                                  std::string_view account) {
        PathSearch result;
        Attributes attributes = attributesOf(service, account);
        if (!attributes) return result;
        gchar** unlocked = nullptr;
        gchar** locked = nullptr;
        bool searched = withoutError([&](GError** error) {
            secret_service_search_for_dbus_paths_sync(connection, &itemSchema(), attributes.get(),
                                                      nullptr, &unlocked, &locked, error);
        });
        Paths open(unlocked);
        Paths closed(locked);
        if (!searched) return result;
        if (!isEmpty(closed.get())) {
            const auto count = gint(g_strv_length(closed.get()));
            gchar** nowUnlocked = nullptr;
            gint opened = 0;
            bool clean = withoutError([&](GError** error) {
                opened = secret_service_unlock_dbus_paths_sync(
                    connection, const_cast<const gchar**>(closed.get()), nullptr, &nowUnlocked,
                    error);
            });
            Paths reopened(nowUnlocked);
            if (!clean || opened < count || isEmpty(reopened.get())) return result;
            // Every match is unlocked now; when none was before, those just unlocked are read.
            if (isEmpty(open.get())) open = std::move(reopened);
        }
        if (isEmpty(open.get())) {
            result.status = SecretStatus::notFound;
            return result;
        }
        result.status = SecretStatus::success;
        result.paths = std::move(open);
        return result;
    }

    // Every item with these attributes, unlocked through the service (which may ask the user);
    // a failure when the search fails or an item stays locked.
    static Search search(std::string_view service, std::string_view account) {
        Search result;
        Attributes attributes = attributesOf(service, account);
        if (!attributes) return result;
        Service connection = connectedService();
        if (!connection) return result;
        const auto flags = SecretSearchFlags(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK);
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
