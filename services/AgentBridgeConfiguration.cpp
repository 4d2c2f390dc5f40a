/*
 * Builds, writes and reads the JSON text that tells an MCP client which program to start for a
 * named server. A configuration is a map from server name to command and arguments: make() fills
 * it from checked input, encoded() lays it out as text by hand, and decode() rebuilds it from
 * parsed JSON. The three share no state and can be called in any order. Both make() and decode()
 * report bad input by throwing, so a caller never receives a half-filled configuration.
 */
#include "services/AgentBridgeConfiguration.h"

#include "platform/JsonReader.h"
#include "platform/JsonWriter.h"
#include "platform/Text.h"

namespace velto {
namespace {

constexpr std::size_t kMaximumServerNameBytes = 128;
constexpr std::size_t kMaximumPathBytes = 4'096;

// Counts bytes, not characters: 64 two-byte letters just fit a maximum of 128, and 65 do not.
bool hasLength(std::string_view text, std::size_t maximum) {
    return !text.empty() && text.size() <= maximum;
}

std::string jsonString(std::string_view text) {
    JsonWriter writer;  // escapes like every other JSON the system writes, "/" left as is
    writer.string(text);
    return writer.take();
}

void indent(std::string& out, int level) {
    out.append(std::size_t(level) * 2, ' ');
}

// An empty path stands for the root value. Since this never returns, decode() can use an iterator
// or value right after the check that would have refused it.
[[noreturn]] void refuse(JsonDecodeError::Kind kind, std::string description, std::string path) {
    throw JsonDecodeError(kind, std::move(description), std::move(path));
}

}  // namespace

AgentBridgeConfigurationError::AgentBridgeConfigurationError(Kind kind)
    : Error(
          "The local MCP configuration needs a non-empty absolute executable and library "
          "path."),
      kind_(kind) {}

AgentBridgeConfiguration AgentBridgeConfiguration::make(std::string_view serverName,
                                                        std::string_view command,
                                                        std::string_view root,
                                                        const Uuid& grantID) {
    const std::string name = trimWhitespace(serverName);
    const std::string program = trimWhitespace(command);
    const std::string folder = trimWhitespace(root);
    // The order matters: the length checks reject empty text first, because front() on an empty
    // string is undefined.
    if (!hasLength(name, kMaximumServerNameBytes) || !hasLength(program, kMaximumPathBytes) ||
        !hasLength(folder, kMaximumPathBytes) || program.front() != '/' || folder.front() != '/') {
        throw AgentBridgeConfigurationError::invalid();
    }
    AgentBridgeConfiguration configuration;
    // The flag and its value are separate elements, so a folder such as "/home/a b" needs no
    // quoting.
    configuration.mcpServers[name] =
        Server{.command = program, .args = {"--root", folder, "--grant", grantID.string()}};
    return configuration;
}

std::string AgentBridgeConfiguration::encoded() const {
    // std::map keeps the server names in byte order; within a server "args" sorts before
    // "command".
    std::string out = "{\n";
    indent(out, 1);
    out += "\"mcpServers\" : {";
    bool firstServer = true;
    for (const auto& [name, server] : mcpServers) {
        // The separator goes before a server, not after it, so the last one has no trailing comma.
        // The argument loop below does the same.
        out += firstServer ? "\n" : ",\n";
        firstServer = false;
        indent(out, 2);
        out += jsonString(name) + " : {\n";
        indent(out, 3);
        out += "\"args\" : [";
        for (std::size_t i = 0; i < server.args.size(); ++i) {
            out += i == 0 ? "\n" : ",\n";
            indent(out, 4);
            out += jsonString(server.args[i]);
        }
        // Without arguments the brackets stay together as "[]"; an empty server map likewise gives
        // "{}".
        if (!server.args.empty()) {
            out += "\n";
            indent(out, 3);
        }
        out += "],\n";
        indent(out, 3);
        out += "\"command\" : " + jsonString(server.command) + "\n";
        indent(out, 2);
        out += "}";
    }
    if (!mcpServers.empty()) {
        out += "\n";
        indent(out, 1);
    }
    out += "}\n}";
    return out;
}

AgentBridgeConfiguration AgentBridgeConfiguration::decode(std::string_view json) {
    using Kind = JsonDecodeError::Kind;
    const nlohmann::json root = parseJsonValue(json);
    if (!root.is_object()) refuse(Kind::typeMismatch, "Expected an object.", "");
    const auto servers = root.find("mcpServers");
    if (servers == root.end()) refuse(Kind::missingMember, "No value for mcpServers.", "");
    if (!servers->is_object()) refuse(Kind::typeMismatch, "Expected an object.", "mcpServers");
    AgentBridgeConfiguration configuration;
    for (const auto& [name, server] : servers->items()) {
        // For a server named "notes" whose command is a number, the reported path is
        // "mcpServers.notes.command".
        const std::string path = "mcpServers." + name;
        if (!server.is_object()) refuse(Kind::typeMismatch, "Expected an object.", path);
        const auto command = server.find("command");
        const auto args = server.find("args");
        // Both lookups must be known to have succeeded before either iterator is dereferenced.
        // When both members are absent, the command is the one reported. Members other than these
        // two are ignored.
        if (command == server.end()) refuse(Kind::missingMember, "No value for command.", path);
        if (args == server.end()) refuse(Kind::missingMember, "No value for args.", path);
        if (!command->is_string()) {
            refuse(Kind::typeMismatch, "Expected a string.", path + ".command");
        }
        if (!args->is_array()) refuse(Kind::typeMismatch, "Expected an array.", path + ".args");
        Server decoded{.command = command->get<std::string>(), .args = {}};
        for (const auto& argument : *args) {
            if (!argument.is_string()) {
                // The path names the array as a whole, not the position of the offending element.
                refuse(Kind::typeMismatch, "Expected a string.", path + ".args");
            }
            decoded.args.push_back(argument.get<std::string>());
        }
        configuration.mcpServers[name] = std::move(decoded);
    }
    return configuration;
}

}  // namespace velto
