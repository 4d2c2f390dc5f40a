#pragma once

// A real VeltoAgentBridge process serving one grant of a library, initialized, for tests that
// drive the bridge's tools: requests go in as JSON-RPC lines and the replies are read back one
// line per request.

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "bridge/JSONValue.h"
#include "platform/Uuid.h"
#include "tests/support/BridgeProcess.h"

namespace velto::testing {

// What a tools/call answered: the result text and whether it is marked as an error.
struct ToolReply {
    bool isError = true;
    std::string text;

    // The text read as the tool's result document.
    JSONValue document() const { return decodeJSONValue(text); }
};

// One bridge process for one grant, initialized.
class ToolSession {
  public:
    ToolSession(const std::filesystem::path& root, const Uuid& grantID,
                const JSONValue& clientInfo = {{"name", "TestClient"}, {"version", "1.2"}})
        : ToolSession({"--root", root.string(), "--grant", grantID.string()},
                      defaultBridgeProgram(), clientInfo) {}

    // A bridge started as `program` with `arguments`: a shell running a grant's launch
    // command, as an MCP client does.
    ToolSession(const std::vector<std::string>& arguments, const std::string& program,
                const JSONValue& clientInfo = {{"name", "TestClient"}, {"version", "1.2"}})
        : process_(arguments, program) {
        JSONValue params = {{"protocolVersion", "2025-06-18"},
                            {"capabilities", JSONValue::object()}};
        if (!clientInfo.is_null()) params["clientInfo"] = clientInfo;
        request("initialize", params);
    }

    JSONValue request(const std::string& method, const JSONValue& params) {
        const JSONValue message = {
            {"jsonrpc", "2.0"}, {"id", nextID_++}, {"method", method}, {"params", params}};
        process_.write(encodeJSONValue(message) + "\n");
        const std::string line = process_.readLine();
        if (line.empty()) throw std::runtime_error("the bridge stopped answering");
        return decodeJSONValue(line);
    }

    ToolReply call(const std::string& tool, const JSONValue& arguments = JSONValue::object()) {
        const JSONValue reply = request("tools/call", {{"name", tool}, {"arguments", arguments}});
        const JSONValue& result = reply.at("result");
        return ToolReply{result.at("isError").get<bool>(),
                         result.at("content").at(0).at("text").get<std::string>()};
    }

    // A call that must succeed; its result document.
    JSONValue success(const std::string& tool, const JSONValue& arguments = JSONValue::object()) {
        const ToolReply reply = call(tool, arguments);
        if (reply.isError) ADD_FAILURE() << tool << " failed: " << reply.text;
        return reply.isError ? JSONValue() : reply.document();
    }

    // The error text of a call that must fail.
    std::string refusal(const std::string& tool, const JSONValue& arguments = JSONValue::object()) {
        const ToolReply reply = call(tool, arguments);
        if (!reply.isError) ADD_FAILURE() << tool << " succeeded: " << reply.text;
        return reply.text;
    }

    // Returns once the bridge has done what its last reply left to do (the first successful
    // read stores the client's record after answering): the bridge reads the next request,
    // here a ping, only afterwards.
    void settle() { request("ping", JSONValue::object()); }

    // Ends the session as a client does, by closing the bridge's input; its exit status.
    int end() {
        process_.closeInput();
        return process_.wait();
    }

    // Ends the bridge the way a crash does: SIGKILL, with its input still open.
    void kill() {
        ::kill(process_.pid(), SIGKILL);
        process_.wait();
    }

  private:
    BridgeProcess process_;
    int nextID_ = 1;
};

}  // namespace velto::testing
