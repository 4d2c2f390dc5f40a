#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/Uuid.h"

namespace velto {

// The program's fixed texts, each written with one line feed after it.
inline constexpr std::string_view kBridgeHelpText =
    "VeltoAgentBridge --root /absolute/context/root --grant UUID\n"
    "Local scoped MCP over stdio. No network listener. Create/revoke grants in Velto Desktop.\n";
inline constexpr std::string_view kBridgeVersionText = "VeltoAgentBridge 1.1.0\n";
inline constexpr std::string_view kBridgeUsageText =
    "Usage: VeltoAgentBridge --root /absolute/context/root --grant UUID\n";
inline constexpr std::string_view kBridgeStopText =
    "Velto context connection stopped: unavailable root, grant, or invalid input.\n";

// Exit statuses; no other is used.
inline constexpr int kBridgeExitSuccess = 0;
inline constexpr int kBridgeExitFailure = 1;
inline constexpr int kBridgeExitUsage = 64;

// What the arguments after the program's name ask for. Decided from the text alone, before
// anything on disk is looked at.
struct BridgeCommandLine {
    struct Help {
        bool operator==(const Help&) const = default;
    };
    struct Version {
        bool operator==(const Version&) const = default;
    };
    struct Usage {
        bool operator==(const Usage&) const = default;
    };
    struct Serve {
        std::filesystem::path root;  // as written: no tilde expansion, no normalisation
        Uuid grantID;
        bool operator==(const Serve&) const = default;
    };

    std::variant<Help, Version, Usage, Serve> request;

    // Exactly "--help", exactly "--version", or exactly "--root <folder> --grant <UUID>" with
    // a folder beginning with "/" and a grant in the 36-character UUID form; anything else is
    // Usage. Arguments compare as exact, case-sensitive strings.
    static BridgeCommandLine parse(const std::vector<std::string>& arguments);

    bool operator==(const BridgeCommandLine&) const = default;
};

}  // namespace velto
