/*
 * Builds the bridge program's path by trying a bundle, then the executable's folder, then a fixed
 * placeholder; the first that fits wins. The running program passes no bundle, so only the last
 * two apply to it.
 */
#include "Velto_Desktop/agents/model/BridgeExecutable.h"

#include <QCoreApplication>
#include <filesystem>

namespace velto {

std::string bridgeExecutablePath(const std::optional<std::string>& bundlePath,
                                 const std::optional<std::string>& executablePath) {
    if (bundlePath) {
        // Compared as text and case-sensitively: "Velto.App" is not a bundle.
        std::filesystem::path bundle(*bundlePath);
        // With a slash at the end the path has no file name and so no extension:
        // "/Apps/Velto.app/" becomes "/Apps/Velto.app" here, which then passes the test below.
        if (!bundle.has_filename() && bundle.has_parent_path()) bundle = bundle.parent_path();
        if (bundle.extension().string() == ".app")
            return (bundle / "Contents" / "Helpers" / kBridgeProgramName).string();
    }
    if (executablePath && !executablePath->empty())
        return (std::filesystem::path(*executablePath).parent_path() / kBridgeProgramName).string();
    return std::string("/path/to/") + kBridgeProgramName;
}

std::string installedBridgeExecutablePath() {
    const QString executable = QCoreApplication::applicationFilePath();
    return bridgeExecutablePath(std::nullopt, executable.isEmpty()
                                                  ? std::nullopt
                                                  : std::optional(executable.toStdString()));
}

}  // namespace velto
