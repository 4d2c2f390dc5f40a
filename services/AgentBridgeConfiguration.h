#pragma once

// The MCP client configuration for one grant: what an outside agent application needs to start
// VeltoAgentBridge for it. The desktop application shows its JSON text on the grant card for
// the student to copy; the bridge itself never reads it.

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Error.h"
#include "platform/Uuid.h"

namespace velto {

class AgentBridgeConfigurationError : public Error {
  public:
    enum class Kind { invalid };

    explicit AgentBridgeConfigurationError(Kind kind);
    static AgentBridgeConfigurationError invalid() {
        return AgentBridgeConfigurationError(Kind::invalid);
    }

    Kind kind() const { return kind_; }
    bool operator==(const AgentBridgeConfigurationError& other) const {
        return kind_ == other.kind_;
    }

  private:
    Kind kind_;
};

struct AgentBridgeConfiguration {
    struct Server {
        std::string command;            // absolute path of the bridge program
        std::vector<std::string> args;  // "--root", library folder, "--grant", grant UUID

        bool operator==(const Server&) const = default;
    };

    std::map<std::string, Server> mcpServers;

    // One server under the trimmed name, started with the trimmed command and root and the
    // grant's upper-case identifier. The name must be 1 to 128 UTF-8 bytes and the command and
    // root 1 to 4,096 bytes each, both beginning with "/" (after trimming white space and line
    // breaks); else AgentBridgeConfigurationError::invalid. The paths need not exist.
    static AgentBridgeConfiguration make(std::string_view serverName, std::string_view command,
                                         std::string_view root, const Uuid& grantID);

    // The JSON text shown to the student: two-space indentation, one member or element per
    // line, " : " between key and value, keys sorted, "/" unescaped, no final line break.
    std::string encoded() const;

    // Reads the JSON form back: "mcpServers" and, in every server, "command" (a string) and
    // "args" (an array of strings) are required; JsonDecodeError otherwise. The initializer's
    // limits are not applied.
    static AgentBridgeConfiguration decode(std::string_view json);

    bool operator==(const AgentBridgeConfiguration&) const = default;
};

}  // namespace velto
