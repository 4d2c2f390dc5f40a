/*
 * Builds the app's live environment, setting just the keyring and the browser; the transport,
 * sign-in and clock members keep their defaults.
 */
#include "Velto_Desktop/model/UniversityEnvironment.h"

#include "Velto_Desktop/model/DesktopHost.h"

namespace velto {

std::shared_ptr<const UniversityEnvironment> UniversityEnvironment::live(DesktopHost& host) {
    auto environment = std::make_shared<UniversityEnvironment>();
    environment->secrets = SecretStore::system();
    environment->openURL = browserOf(host);
    return environment;
}

UniversityEnvironment::OpenURL UniversityEnvironment::browserOf(DesktopHost& host) {
    // The host is captured by reference, so it must outlive every copy of this function.
    return [&host](const std::string& url, std::function<void()> failedLater) {
        return host.openURLAwaitingPage(url, std::move(failedLater));
    };
}

}  // namespace velto
