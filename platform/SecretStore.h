#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace velto {

// What one operation on the secret store came to. "Not found" is an answer of its own,
// because an absent item means something to the caller (nothing stored yet), while a failure
// (no keyring service, a locked keyring, an item that could not be read) does not.
enum class SecretStatus { success, notFound, failure };

// The data of one item, when `status` is success.
struct SecretRead {
    SecretStatus status = SecretStatus::failure;
    std::string data;
};

// Generic-password items of the user's keyring, each named by a service and an account.
// Implementations report every outcome as a status and never throw; the secret itself never
// appears in anything they report.
class SecretStore {
  public:
    virtual ~SecretStore() = default;

    // The data of the item, or notFound when there is none.
    virtual SecretRead read(std::string_view service, std::string_view account) = 0;
    // success when an item exists, notFound when none does.
    virtual SecretStatus exists(std::string_view service, std::string_view account) = 0;
    // Replaces the data of the matching items; notFound (and nothing written) when none exists.
    virtual SecretStatus update(std::string_view service, std::string_view account,
                                std::string_view data) = 0;
    // Creates an item with this label in the user's default keyring.
    virtual SecretStatus add(std::string_view service, std::string_view account,
                             std::string_view label, std::string_view data) = 0;
    // Deletes the matching items: success when it deleted them, notFound when there were none.
    virtual SecretStatus remove(std::string_view service, std::string_view account) = 0;

    // The user's keyring: the freedesktop Secret Service (gnome-keyring, KWallet, ...) reached
    // through libsecret, items of the schema kSchemaName with the string attributes "service"
    // and "account". Without a Secret Service on the session bus every operation fails.
    static std::shared_ptr<SecretStore> system();

    static constexpr std::string_view kSchemaName = "org.velto.Desktop.GenericPassword";
};

}  // namespace velto
