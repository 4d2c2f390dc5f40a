/*
 * Support for tests of the Google client. A test registers replies on a GoogleSite, takes a client
 * from it, makes its calls, directly or through googleFailure, and then inspects the recorded
 * requests. The client's route holds the port of that site's server, so the site has to live as
 * long as the client is used. Registration and replies share one handler map, guarded by a mutex.
 */
#pragma once

// Google's API hosts on the loopback TLS server: replies are registered per host and path
// (the query is left to the handler, which may read it), everything else answers 404, and
// every request is recorded. The transport reaches the server through its test route under
// the real host names, so addresses, Host headers and certificate names stay Google's.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "services/google/GoogleReplies.h"
#include "services/google/GoogleUniversityClient.h"
#include "services/university/UniversityServiceError.h"
#include "tests/services/google/GoogleTestRouting.h"
#include "tests/services/university/UniversityTestRouting.h"
#include "tests/support/LoopbackTlsServer.h"

namespace velto::testing {

inline constexpr const char* kGoogleToken = "google-token-123";
inline constexpr const char* kAPIHost = "www.googleapis.com";
inline constexpr const char* kGmailHost = "gmail.googleapis.com";
inline constexpr const char* kDownloadHost = "drive.usercontent.google.com";
inline constexpr const char* kContentHost = "doc-0s-docs.googleusercontent.com";
inline constexpr const char* kMailbox = "student@zantic.edu";

// One certificate, issued on first use and shared by all sites in the process. A host added to the
// routes in client() must be named here too, or the certificate will not match it.
inline const ServerCredential& googleAPICredential() {
    static const ServerCredential credential =
        testAuthority().issue({kAPIHost, kGmailHost, kDownloadHost, kContentHost, kUnlistedHost});
    return credential;
}

// A request's query as (name, value) pairs, in order (repeated names kept).
using QueryItems = std::vector<std::pair<std::string, std::string>>;

// The decoded query items of a request target.
inline QueryItems queryItems(const std::string& target) {
    QueryItems items;
    std::size_t question = target.find('?');
    if (question == std::string::npos) return items;
    // The views point into target, which outlives them; only the decoded strings are kept.
    std::string_view query = std::string_view(target).substr(question + 1);
    while (!query.empty()) {
        std::size_t end = query.find('&');
        // For the last pair end is npos, and substr then takes the rest.
        std::string_view pair = query.substr(0, end);
        std::size_t equals = pair.find('=');
        // Only the first = splits, and an item without one gets an empty value: "a=1&b" gives {a,
        // 1} and {b, ""}.
        items.emplace_back(
            percentDecoded(pair.substr(0, equals)),
            equals == std::string_view::npos ? "" : percentDecoded(pair.substr(equals + 1)));
        // Has to come before remove_prefix: npos + 1 wraps to 0, so nothing would be removed and
        // the loop would never end.
        if (end == std::string_view::npos) break;
        query.remove_prefix(end + 1);
    }
    return items;
}

inline std::string pathOf(const std::string& target) {
    // Without a query find returns npos, and the whole target is the path.
    return target.substr(0, target.find('?'));
}

inline ScriptedReply googleJSON(const std::string& body, int status = 200) {
    return ScriptedReply::respond(status, {{"Content-Type", "application/json; charset=UTF-8"}},
                                  body);
}

class GoogleSite {
  public:
    using Handler = std::function<ScriptedReply(const RecordedRequest&)>;

    // The callback captures this, so the site must stay where it was built; its mutex member rules
    // out copying and moving.
    GoogleSite()
        : server_(googleAPICredential(),
                  [this](const RecordedRequest& request) { return reply(request); }) {}

    // A second handler for the same host and path replaces the first, even while the server is
    // running.
    void on(const std::string& host, const std::string& path, Handler handler) {
        std::lock_guard lock(mutex_);
        handlers_[host + path] = std::move(handler);
    }
    void json(const std::string& host, const std::string& path, const std::string& body,
              int status = 200) {
        ScriptedReply scripted = googleJSON(body, status);
        // Captured by value, so the reply outlives this call and can be served again for each
        // request.
        on(host, path, [scripted](const RecordedRequest&) { return scripted; });
    }
    void mailbox(const std::string& address = kMailbox) {
        // The address is pasted into the JSON unescaped, so it must not contain quotes or
        // backslashes.
        json(kGmailHost, "/gmail/v1/users/me/profile", R"({"emailAddress": ")" + address + R"("})");
    }

    GoogleUniversityClient client(const std::string& token = kGoogleToken) const {
        UniversityHTTPConfiguration configuration;
        UniversityHTTPTestRoute route;
        for (const char* host : {kAPIHost, kGmailHost, kDownloadHost, kContentHost, kUnlistedHost})
            route.connectTo.push_back(server_.routeFor(host));
        // With host and port left empty the entry covers other names as well, so a request to a
        // host outside the list also ends at the local server.
        route.connectTo.push_back("::127.0.0.1:" + std::to_string(server_.port()));
        route.certificateAuthoritiesPEM = testAuthority().certificatePEM();
        configuration.testRoute = route;
        return GoogleUniversityClient(token, UniversityHTTP(configuration));
    }

    std::vector<RecordedRequest> requests() const { return server_.requests(); }

    // "host/path" of every request, in order (queries left out).
    std::vector<std::string> requestPaths() const {
        std::vector<std::string> paths;
        for (const RecordedRequest& request : requests())
            paths.push_back(request.host() + pathOf(request.target));
        return paths;
    }

  private:
    ScriptedReply reply(const RecordedRequest& request) {
        Handler handler;
        {
            // The handler is copied under the lock and run after its release, so a handler may
            // itself call on() without a deadlock.
            std::lock_guard lock(mutex_);
            auto found = handlers_.find(request.host() + pathOf(request.target));
            if (found == handlers_.end()) return ScriptedReply::respond(404, {}, "{}");
            handler = found->second;
        }
        return handler(request);
    }

    mutable std::mutex mutex_;
    std::map<std::string, Handler> handlers_;
    // Declared last, so it starts after the mutex and the map that its callback uses, and is
    // destroyed before them.
    LoopbackTlsServer server_;
};

// The sentence of the UniversityServiceError that `run` throws, or "(no error)" / "(other)".
inline std::string googleFailure(const std::function<void()>& run) {
    try {
        run();
    } catch (const UniversityServiceError& error) {
        return error.what();
    } catch (const std::exception& error) {
        // The prefix keeps an unexpected exception from passing as one of the expected sentences.
        return std::string("(other) ") + error.what();
    }
    return "(no error)";
}

inline const std::string kInvalidGoogleID = "Google returned an invalid item identifier.";
inline const std::string kSearchLength = "Enter a search of up to 2,048 bytes.";

}  // namespace velto::testing
