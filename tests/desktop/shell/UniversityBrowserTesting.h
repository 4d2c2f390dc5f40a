#pragma once

// Canvas and Google for the source browser's widget tests and screens: one loopback TLS
// server answering for the Canvas host and Google's API hosts, reached only through the
// transport's test route, and a university environment whose keyring lives in memory.

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "Velto_Desktop/model/StoredGrant.h"
#include "Velto_Desktop/model/UniversityCredentials.h"
#include "Velto_Desktop/model/UniversityEnvironment.h"
#include "platform/JsonWriter.h"
#include "tests/services/university/UniversityTestRouting.h"
#include "tests/support/DesktopTesting.h"
#include "tests/support/FakeSecretStore.h"
#include "tests/support/Gate.h"
#include "tests/support/LoopbackTlsServer.h"

namespace velto::testing {

inline constexpr const char* kBrowserCanvasHost = "canvas.zantic.edu";
inline constexpr const char* kBrowserGoogleHost = "www.googleapis.com";
inline constexpr const char* kBrowserGmailHost = "gmail.googleapis.com";

inline const ServerCredential& browserSiteCredential() {
    static const ServerCredential credential =
        testAuthority().issue({kBrowserCanvasHost, kBrowserGoogleHost, kBrowserGmailHost});
    return credential;
}

inline ScriptedReply browserJSON(const std::string& body, ScriptedReply::Headers headers = {}) {
    headers.emplace_back("Content-Type", "application/json; charset=utf-8");
    return ScriptedReply::respond(200, std::move(headers), body);
}

// Canvas replies are found by the whole request target, Google's by host and path (the query
// left out); everything else answers 404. While held, a reply waits until released, so a test
// can act while a request is on its way.
class UniversityBrowserSite {
  public:
    UniversityBrowserSite()
        : server_(browserSiteCredential(),
                  [this](const RecordedRequest& request) { return reply(request); }) {}
    ~UniversityBrowserSite() { release(); }

    void on(const std::string& host, const std::string& target, ScriptedReply scripted) {
        std::lock_guard lock(mutex_);
        replies_[host + target] = std::move(scripted);
    }
    void canvas(const std::string& target, const std::string& body) {
        on(kBrowserCanvasHost, target, browserJSON(body));
    }
    void google(const std::string& host, const std::string& path, const std::string& body) {
        on(host, path, browserJSON(body));
    }

    void hold() { gate_.close(); }
    void release() { gate_.open(); }
    // Waits, turning the event loop, until a reply is held back.
    bool waitUntilHeld() { return gate_.waitForWaiters(1, std::chrono::seconds(5)); }

    // An environment whose requests all reach this site, with a keyring in memory.
    std::shared_ptr<UniversityEnvironment> environment(std::shared_ptr<FakeSecretStore> secrets) {
        auto environment = std::make_shared<UniversityEnvironment>();
        environment->secrets = std::move(secrets);
        UniversityHTTPTestRoute route;
        for (const char* host : {kBrowserCanvasHost, kBrowserGoogleHost, kBrowserGmailHost})
            route.connectTo.push_back(server_.routeFor(host));
        route.connectTo.push_back("::127.0.0.1:" + std::to_string(server_.port()));
        route.certificateAuthoritiesPEM = testAuthority().certificatePEM();
        environment->http.testRoute = route;
        environment->openURL = [](const std::string&, std::function<void()>) { return true; };
        return environment;
    }

  private:
    ScriptedReply reply(const RecordedRequest& request) {
        gate_.pass();
        std::lock_guard lock(mutex_);
        const std::string host = request.host();
        auto found = replies_.find(host + request.target);
        if (found == replies_.end() && host != kBrowserCanvasHost)
            found = replies_.find(host + request.target.substr(0, request.target.find('?')));
        if (found == replies_.end()) return ScriptedReply::respond(404, {}, "{}");
        return found->second;
    }

    std::mutex mutex_;
    std::map<std::string, ScriptedReply> replies_;
    Gate gate_;
    LoopbackTlsServer server_;
};

inline const std::string kBrowserClientID = "42-first.apps.googleusercontent.com";

// Chooses a Google client (its file written into `folder`).
inline void storeBrowserGoogleClient(UniversityCredentials& store,
                                     const std::filesystem::path& folder) {
    const std::filesystem::path file = folder / "client.json";
    std::ofstream(file, std::ios::trunc) << R"({"installed":{"client_id":")" + kBrowserClientID +
                                                R"(","client_secret":"GOCSPX-first"}})";
    store.configureGoogle(file);
}

// Signs a Google service in as a sign-in leaves it: the client, and a grant that is good for an
// hour, so no request refreshes it.
inline void storeBrowserGoogleGrant(UniversityCredentials& store, FakeSecretStore& secrets,
                                    const std::filesystem::path& folder,
                                    GoogleUniversityKind kind) {
    storeBrowserGoogleClient(store, folder);
    GoogleDesktopGrant grant;
    grant.accessToken = Text("ya29.test");
    grant.refreshToken = Text("1//test");
    grant.expiresAt = Instant{Instant::now().secondsSinceReferenceDate + 3600};
    grant.scopes = std::set<Text>{Text(UniversityCredentials::readOnlyScope(kind))};
    secrets.items[FakeSecretStore::key(store.service(), UniversityCredentials::accountName(kind))] =
        {"test", encodeJson(StoredGrant{Text(kBrowserClientID), grant})};
}

}  // namespace velto::testing
