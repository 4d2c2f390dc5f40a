#pragma once

// A real library with one class and one agent grant, and the bridge program started on it.

#include <string>
#include <string_view>
#include <vector>

#include "bridge/JSONValue.h"
#include "tests/support/BridgeProcess.h"
#include "tests/support/RepositoryTesting.h"
#include "tests/support/RetrievalTesting.h"

namespace velto::testing {

inline const Uuid kBridgeClassID = fixtures::uuid(101);
inline const Uuid kBridgeGrantID = fixtures::uuid(201);
inline const Uuid kBridgeConnectionID = fixtures::uuid(301);

inline const std::string kInitializeLine =
    R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18"}})"
    "\n";

inline std::vector<Text> allCapabilities() {
    return {Text("read_context"), Text("propose_note"), Text("propose_study_log")};
}

class BridgeLibrary : public RetrievalLibrary {
  public:
    explicit BridgeLibrary(std::vector<Text> capabilities = allCapabilities()) {
        addClass(kBridgeClassID, "CS 101", "Algorithms");
        addGrant(kBridgeGrantID, kBridgeConnectionID, {kBridgeClassID}, std::nullopt, std::nullopt,
                 std::nullopt, std::move(capabilities));
    }

    std::filesystem::path root() { return repository().rootURL(); }

    std::vector<std::string> arguments(const Uuid& grantID = kBridgeGrantID) {
        return {"--root", root().string(), "--grant", grantID.string()};
    }

    // One run of the bridge on this library with these input lines.
    BridgeRun run(std::string_view input) { return runBridgeProgram(arguments(), input); }
};

// The reply line of a JSON-RPC error.
inline std::string errorLine(std::string_view id, int code, std::string_view message) {
    return R"({"error":{"code":)" + std::to_string(code) + R"(,"message":")" +
           std::string(message) + R"("},"id":)" + std::string(id) + R"(,"jsonrpc":"2.0"})";
}

// The reply line of a tool call whose result is one text.
inline std::string toolResultLine(std::string_view id, std::string_view text, bool isError) {
    return R"({"id":)" + std::string(id) + R"(,"jsonrpc":"2.0","result":{"content":[{"text":)" +
           encodeJSONValue(JSONValue(std::string(text))) + R"(,"type":"text"}],"isError":)" +
           (isError ? "true" : "false") + "}}";
}

}  // namespace velto::testing
