/*
 * Turns the kind of a connection status into its short display text and decides which kinds count
 * as connected.
 */
#include "Velto_Desktop/university/model/UniversityConnectionStatus.h"

namespace velto {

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

bool UniversityConnectionStatus::isConnected() const {
    // A failed check still counts as connected, as does a saved sign-in that is not verified; the
    // other four kinds do not.
    return kind_ == Kind::verified || kind_ == Kind::saved || kind_ == Kind::checkFailed;
}

}  // namespace velto
