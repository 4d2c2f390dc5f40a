#pragma once

#include <optional>
#include <string>

namespace velto {

// The name of the agent bridge program, installed beside the desktop program.
inline constexpr const char* kBridgeProgramName = "VeltoAgentBridge";

// Where this app instance expects the agent bridge program, for the launch command and the
// client configuration it shows; nothing is looked up on disk. Inside an application bundle
// (a folder whose extension is exactly "app") the bridge sits in its Contents/Helpers folder;
// otherwise beside the app's own executable (one build or install folder holds both); with
// neither known, a placeholder the student must replace.
std::string bridgeExecutablePath(const std::optional<std::string>& bundlePath,
                                 const std::optional<std::string>& executablePath);

// The same for the running program: there is no bundle on this system, so the bridge is the
// one beside the executable the app was started from.
std::string installedBridgeExecutablePath();

}  // namespace velto
