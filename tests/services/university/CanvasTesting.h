#pragma once

// A Canvas site on the loopback TLS server: replies are registered per host and request
// target (path and query exactly as sent), everything else answers 404, and every request
// is recorded so tests can check what was sent, to whom, and with which token.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "services/university/UniversityServiceError.h"
#include "services/university/ZanticCanvasClient.h"
#include "tests/services/university/UniversityTestRouting.h"

namespace velto::testing {

inline constexpr const char* kCanvasToken = "canvas-token-123";

class CanvasSite {
  public:
    CanvasSite()
        : server_(testServerCredential(),
                  [this](const RecordedRequest& request) { return reply(request); }) {}

    // A JSON reply for a target on the Canvas host, such as
    // "/api/v1/courses/7/quizzes?per_page=50".
    void json(const std::string& target, const std::string& body,
              ScriptedReply::Headers headers = {}) {
        headers.emplace_back("Content-Type", "application/json; charset=utf-8");
        on(kCanvasHost, target, ScriptedReply::respond(200, std::move(headers), body));
    }

    void on(const std::string& host, const std::string& target, ScriptedReply scripted) {
        std::lock_guard lock(mutex_);
        replies_[host + target] = std::move(scripted);
    }

    ZanticCanvasClient client(const std::string& token = kCanvasToken) const {
        return ZanticCanvasClient(token, loopbackTransport(server_));
    }

    std::vector<RecordedRequest> requests() const { return server_.requests(); }

    // "host/target" of every request, in order.
    std::vector<std::string> requestLines() const {
        std::vector<std::string> lines;
        for (const RecordedRequest& request : requests())
            lines.push_back(request.host() + request.target);
        return lines;
    }

  private:
    ScriptedReply reply(const RecordedRequest& request) {
        std::lock_guard lock(mutex_);
        auto found = replies_.find(request.host() + request.target);
        if (found == replies_.end()) return ScriptedReply::respond(404, {}, "{}");
        return found->second;
    }

    mutable std::mutex mutex_;
    std::map<std::string, ScriptedReply> replies_;
    LoopbackTlsServer server_;
};

// The sentence of the UniversityServiceError that `run` throws, or "(no error)".
inline std::string serviceFailure(const std::function<void()>& run) {
    try {
        run();
    } catch (const UniversityServiceError& error) {
        return error.what();
    }
    return "(no error)";
}

inline const std::string kDifferentItem =
    "Canvas returned a different item. Refresh the course list and select it again.";
inline const std::string kInvalidIdentifier =
    "Canvas returned an invalid course or item identifier.";
inline const std::string kUnexpectedPage =
    "Canvas returned an unexpected pagination address. Refresh the current course or list.";
inline const std::string kLocked = "This material is currently locked in Canvas.";
inline const std::string kNotFound =
    "This item could not be found. Refresh the list and try again.";

inline std::string canvasURL(const std::string& path) {
    return std::string("https://") + kCanvasHost + path;
}

}  // namespace velto::testing
