/*
 * Gives every kind of sign-in failure its fixed sentence and hands that sentence to the Error base
 * on construction, so code that throws supplies only the kind.
 */
#include "services/google/GoogleDesktopOAuthError.h"

namespace velto {

// The base is built before kind_, so the sentence must come from the parameter; the member is not
// yet set.
GoogleDesktopOAuthError::GoogleDesktopOAuthError(Kind kind) : Error(sentence(kind)), kind_(kind) {}

const char* GoogleDesktopOAuthError::sentence(Kind kind) {
    switch (kind) {
        case Kind::configuration:
            return "Choose a Google Cloud OAuth client JSON downloaded for a Desktop app.";
        case Kind::listener:
            return "Google sign-in could not open its local callback. Start sign-in again.";
        case Kind::browser:
            return "The default browser could not open Google sign-in.";
        case Kind::timedOut:
            return "Google sign-in timed out. Start sign-in again.";
        case Kind::denied:
            return "Google sign-in was declined or cancelled.";
        case Kind::transport:
            return "Velto could not reach Google to complete authorization. Check the connection "
                   "and try again.";
        case Kind::expired:
            return "Google authorization expired or was revoked. Connect this service again.";
        case Kind::response:
            return "Google did not return the credentials needed for this service. Check the "
                   "OAuth client and its consent settings.";
    }
    // Reached only by a value outside the enumerators, for instance from a cast; without it such a
    // call would run off the end.
    return "";
}

}  // namespace velto
