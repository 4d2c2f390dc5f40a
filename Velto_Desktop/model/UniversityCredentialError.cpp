/*
 * Turns a failure kind into its fixed sentence, which the constructor passes to the Error base as
 * the message. The kind is kept beside it, so failures are compared and hashed without their text.
 */
#include "Velto_Desktop/model/UniversityCredentialError.h"

namespace velto {

// The base is built before kind_ is set, so sentence() is static and takes the parameter.
UniversityCredentialError::UniversityCredentialError(Kind kind)
    : Error(sentence(kind)), kind_(kind) {}

const char* UniversityCredentialError::sentence(Kind kind) {
    switch (kind) {
        case Kind::invalidCanvas:
            return "Enter a Canvas access token without spaces or line breaks.";
        case Kind::missingCanvas:
            return "Connect Zantic Canvas with a personal access token.";
        case Kind::missingClient:
            return "Choose a Google Cloud Desktop OAuth client JSON first.";
        case Kind::missingGoogle:
            return "Sign in to Google for this service.";
        case Kind::folderPermission:
            return "Enable Folder Creation in Connections → Google Drive.";
        case Kind::differentDriveAccount:
            return "Choose the same Google account you connected to Velto to enable folder "
                   "creation.";
        case Kind::changed:
            return "This connection changed. Try again with its current settings.";
        // Also covers a stored item that is too large or does not decode, not just a failed
        // keyring call.
        case Kind::keychain:
            return "Velto could not access its credentials in the system keyring.";
        case Kind::configurationFile:
            return "Velto could not read the selected Google Cloud Desktop OAuth client JSON.";
    }
    return "";
}

}  // namespace velto
