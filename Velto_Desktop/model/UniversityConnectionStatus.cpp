/*
 * Derives a source's connection state from the keyring and the last check, and gives views its
 * label. read() returns at the first missing credential, so a check's outcome counts only once the
 * credential is known to exist.
 */
#include "Velto_Desktop/model/UniversityConnectionStatus.h"

#include <exception>

#include "Velto_Desktop/model/UniversityCredentials.h"

namespace velto {

UniversityConnectionStatus UniversityConnectionStatus::read(UniversitySource source,
                                                            UniversityCredentials& credentials) {
    if (source == UniversitySource::campus) return manual();
    try {
        if (std::optional<GoogleUniversityKind> kind = googleKind(source)) {
            // Asked before the grant, which counts only for the stored client: without a client, a
            // leftover grant still reads as needsClient.
            if (!credentials.contains(UniversityCredentials::kClientAccount)) return needsClient();
            if (!credentials.isGoogleConnected(*kind)) return disconnected();
        } else if (!credentials.contains(UniversityCredentials::kCanvasAccount)) {
            return disconnected();
        }
    } catch (const std::exception&) {
        // The views explain a locked or missing keyring themselves; the reason is not shown.
        return unavailable();
    }
    // Check outcomes live only in memory, so after a restart a stored credential reads as saved.
    return credentials.lastCheck(source).value_or(saved());
}

std::string_view UniversityConnectionStatus::label() const {
    switch (kind_) {
        case Kind::verified:
            return "Verified";
        case Kind::unavailable:
            return "Keychain unavailable";
        case Kind::needsClient:
            return "Setup required";
        case Kind::disconnected:
            return "Not connected";
        case Kind::saved:
            return "Sign-in saved";
        case Kind::checkFailed:
            return "Check failed";
        case Kind::manual:
            return "Manual import";
    }
    return "";
}

// unavailable is not connected, since a failed keyring read leaves unknown whether a credential
// exists.
bool UniversityConnectionStatus::isConnected() const {
    return kind_ == Kind::verified || kind_ == Kind::saved || kind_ == Kind::checkFailed;
}

}  // namespace velto
