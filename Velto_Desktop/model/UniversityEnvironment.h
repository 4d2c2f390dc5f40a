#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/Instant.h"
#include "platform/SecretStore.h"
#include "services/google/GoogleDesktopOAuth.h"
#include "services/university/UniversityHTTP.h"
#include "services/university/UniversityHTTPConfiguration.h"

namespace velto {

class DesktopHost;

// Everything the university views reach outside the process through: the keyring, the
// transport settings every request starts from, the Google sign-in's options, the clock and
// the browser. The app makes one with live(); tests route the transports to a local server,
// use a private keyring and hold the clock. Nothing of it is global: the credential store and
// the views take it from whoever created them.
struct UniversityEnvironment {
    std::shared_ptr<SecretStore> secrets;
    // Every request's transport is made from this (UniversityHTTP copies and hardens it).
    UniversityHTTPConfiguration http = UniversityHTTPConfiguration::ephemeral();
    // The sign-in's and refresh's token requests and loopback listener. Its stop token is
    // replaced by the running task's.
    GoogleOAuthOptions oauth;
    std::function<Instant()> now = [] { return Instant::now(); };
    // Asks the default browser to open an address; false when it could not. When it answered
    // true while the browser was still starting and the browser fails after all, it calls
    // `failedLater` (on the main thread). Main thread only.
    using OpenURL = std::function<bool(const std::string& url, std::function<void()> failedLater)>;
    OpenURL openURL;

    // A new transport for one request or check.
    UniversityHTTP transport() const { return UniversityHTTP(http); }

    // The app's environment: the user's keyring, the standard transports, the system clock,
    // and the host's browser.
    static std::shared_ptr<const UniversityEnvironment> live(DesktopHost& host);
    // The host's browser, as the app's environment opens pages.
    static OpenURL browserOf(DesktopHost& host);
};

}  // namespace velto
