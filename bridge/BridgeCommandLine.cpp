#include "bridge/BridgeCommandLine.h"

namespace velto {

BridgeCommandLine BridgeCommandLine::parse(const std::vector<std::string>& arguments) {
    if (arguments.size() == 1 && arguments[0] == "--help") return {Help{}};
    if (arguments.size() == 1 && arguments[0] == "--version") return {Version{}};
    // One fixed order and spelling: a client configuration is generated, never typed, so
    // anything else is more likely a mistake than a preference.
    if (arguments.size() != 4 || arguments[0] != "--root" || arguments[2] != "--grant") {
        return {Usage{}};
    }
    const std::string& folder = arguments[1];
    if (folder.empty() || folder.front() != '/') return {Usage{}};
    auto grantID = Uuid::parse(arguments[3]);
    if (!grantID) return {Usage{}};
    return {Serve{.root = std::filesystem::path(folder), .grantID = *grantID}};
}

}  // namespace velto
