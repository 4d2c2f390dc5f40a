#pragma once

#include <optional>
#include <string_view>

#include "Velto_Desktop/model/UniversitySource.h"
#include "platform/Instant.h"

namespace velto {

class UniversityCredentials;

// The connection state of one university source as every view shows it. Derived from what
// the credential store holds, never stored; only a check's outcome (verified or checkFailed)
// is kept, in the store's memory.
class UniversityConnectionStatus {
  public:
    enum class Kind {
        verified,      // the last check of this store's credential succeeded, at verifiedAt()
        unavailable,   // reading the keyring failed (other than a missing item)
        needsClient,   // a Google source, and no Google OAuth client is stored
        disconnected,  // no Canvas token, or no grant of the current Google client
        saved,         // stored, and not checked since the store was created
        checkFailed,   // the last check failed
        manual,        // the campus resources: nothing to connect
    };

    static UniversityConnectionStatus verified(Instant at) { return {Kind::verified, at}; }
    static UniversityConnectionStatus unavailable() { return {Kind::unavailable}; }
    static UniversityConnectionStatus needsClient() { return {Kind::needsClient}; }
    static UniversityConnectionStatus disconnected() { return {Kind::disconnected}; }
    static UniversityConnectionStatus saved() { return {Kind::saved}; }
    static UniversityConnectionStatus checkFailed() { return {Kind::checkFailed}; }
    static UniversityConnectionStatus manual() { return {Kind::manual}; }

    // The status of `source` as the store holds it now. The campus resources are manual
    // without asking the keyring; Canvas needs its token, a Google service the client and a
    // grant of that client. A stored credential then reads as its last check's outcome, or as
    // saved. Never throws: any keyring failure reads as unavailable.
    static UniversityConnectionStatus read(UniversitySource source,
                                           UniversityCredentials& credentials);

    Kind kind() const { return kind_; }
    // The instant of a verified status; none for every other case.
    std::optional<Instant> verifiedAt() const { return verifiedAt_; }

    // The label every view shows: "Verified", "Keychain unavailable", "Setup required",
    // "Not connected", "Sign-in saved", "Check failed" or "Manual import".
    std::string_view label() const;

    // verified, saved and checkFailed: the credential exists.
    bool isConnected() const;

    // Two verified statuses are equal when their instants are.
    bool operator==(const UniversityConnectionStatus&) const = default;

  private:
    UniversityConnectionStatus(Kind kind, std::optional<Instant> at = std::nullopt)
        : kind_(kind), verifiedAt_(at) {}

    Kind kind_;
    std::optional<Instant> verifiedAt_;
};

}  // namespace velto
