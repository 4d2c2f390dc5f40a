#include "Velto_Desktop/model/UniversityEnvironment.h"

#include "Velto_Desktop/model/DesktopHost.h"

namespace velto {

std::shared_ptr<const UniversityEnvironment> UniversityEnvironment::live(DesktopHost& host) {
    auto environment = std::make_shared<UniversityEnvironment>();
    environment->secrets = SecretStore::system();
    environment->openURL = [&host](const std::string& url) { return host.openURL(url); };
    return environment;
}

}  // namespace velto
