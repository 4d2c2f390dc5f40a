#pragma once

// Shared set-up of the tests that run against the private gnome-keyring of
// scripts/with-test-keyring: the keyring's command-line tools, a library folder, and a fake
// of every university host the credential store talks to (Google's token endpoint and API
// hosts, Gmail's host and Canvas) on one loopback TLS server, with a browser that plays the
// student's consent.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <QObject>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Velto_Desktop/model/StoredGrant.h"
#include "Velto_Desktop/model/UniversityCredentials.h"
#include "platform/SecretStore.h"
#include "platform/Url.h"
#include "services/google/GoogleDesktopOAuth.h"
#include "tests/services/google/GoogleTestRouting.h"
#include "tests/services/google/LoopbackBrowser.h"
#include "tests/services/university/UniversityTestRouting.h"
#include "tests/support/Gate.h"
#include "tests/support/LoopbackTlsServer.h"
#include "tests/support/MainTaskTesting.h"
#include "tests/support/TempDirectory.h"

namespace velto::testing {

// ---- The keyring's own tools ----

struct CommandResult {
    int status = -1;
    std::string output;  // standard output and standard error
};

// Runs a shell command and collects what it prints.
inline CommandResult runCommand(const std::string& command) {
    CommandResult result;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return result;
    char buffer[4096];
    while (std::size_t count = std::fread(buffer, 1, sizeof buffer, pipe))
        result.output.append(buffer, count);
    int status = ::pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

inline std::string shellQuoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// What `secret-tool search --all` prints of the items of one service (labels, secrets,
// attributes), locked ones included.
inline std::string keyringListing(const std::string& service) {
    return runCommand("secret-tool search --all service " + shellQuoted(service)).output;
}

// The system keyring, with a count of the writes asked of it.
class CountingSecretStore : public SecretStore {
  public:
    explicit CountingSecretStore(std::shared_ptr<SecretStore> store) : store_(std::move(store)) {}

    std::atomic<int> writes = 0;

    SecretRead read(std::string_view service, std::string_view account) override {
        return store_->read(service, account);
    }
    SecretStatus exists(std::string_view service, std::string_view account) override {
        return store_->exists(service, account);
    }
    SecretStatus update(std::string_view service, std::string_view account,
                        std::string_view data) override {
        ++writes;
        return store_->update(service, account, data);
    }
    SecretStatus add(std::string_view service, std::string_view account, std::string_view label,
                     std::string_view data) override {
        ++writes;
        return store_->add(service, account, label, data);
    }
    SecretStatus remove(std::string_view service, std::string_view account) override {
        ++writes;
        return store_->remove(service, account);
    }

  private:
    std::shared_ptr<SecretStore> store_;
};

// ---- The university hosts ----

inline constexpr const char* kTokenHost = "oauth2.googleapis.com";
inline constexpr const char* kGoogleAPIHost = "www.googleapis.com";
inline constexpr const char* kGmailAPIHost = "gmail.googleapis.com";
inline constexpr const char* kCanvasSiteHost = "canvas.zantic.edu";

inline const ServerCredential& universitySiteCredential() {
    static const ServerCredential credential =
        testAuthority().issue({kTokenHost, kGoogleAPIHost, kGmailAPIHost, kCanvasSiteHost});
    return credential;
}

// Google and Canvas as the credential store sees them. Google issues numbered tokens: the
// n-th consent's code trades for access token "ya29.access-n" and refresh token
// "1//refresh-n" with the scopes of that consent; the n-th refresh gives "ya29.refreshed-n".
// Drive's account question answers the Google account that each access token was issued to
// (`account` at the time). Every token issued is remembered, so that tests can check that
// none of them ever appears in an error.
class UniversitySite {
  public:
    using Handler = std::function<ScriptedReply(const RecordedRequest&)>;

    UniversitySite()
        : server_(universitySiteCredential(),
                  [this](const RecordedRequest& request) { return reply(request); }) {}
    ~UniversitySite() {
        consent.open();
        refreshes.open();
        probes.open();
        for (std::thread& thread : browsers_) thread.join();
    }

    // The Google account of tokens issued from now on.
    std::string account = "permission-1";
    // Expiry of every token issued, in seconds.
    int expiresIn = 3600;
    // A refresh answers this instead of a new token, when set (as status and body).
    std::optional<std::pair<int, std::string>> refreshRefusal;
    // Held, the browser does not answer a consent (and a refresh or probe does not reply)
    // until opened.
    Gate consent;
    Gate refreshes;
    Gate probes;

    void on(const std::string& host, const std::string& path, Handler handler) {
        std::lock_guard lock(mutex_);
        handlers_[host + path] = std::move(handler);
    }
    void json(const std::string& host, const std::string& path, const std::string& body,
              int status = 200) {
        on(host, path, [=](const RecordedRequest&) { return jsonReply(status, body); });
    }

    // The environment of a store whose requests all reach this site.
    std::shared_ptr<UniversityEnvironment> environment(std::shared_ptr<SecretStore> secrets) {
        auto environment = std::make_shared<UniversityEnvironment>();
        environment->secrets = std::move(secrets);
        UniversityHTTPTestRoute route;
        for (const char* host : {kTokenHost, kGoogleAPIHost, kGmailAPIHost, kCanvasSiteHost})
            route.connectTo.push_back(server_.routeFor(host));
        route.connectTo.push_back("::127.0.0.1:" + std::to_string(server_.port()));
        route.certificateAuthoritiesPEM = testAuthority().certificatePEM();
        environment->http.testRoute = route;
        environment->oauth.http.testRoute = route;
        environment->oauth.listener.acceptPause = std::chrono::milliseconds(10);
        environment->oauth.listener.readPause = std::chrono::milliseconds(10);
        environment->openURL = [this](const std::string& page, std::function<void()>) {
            return openConsent(page);
        };
        return environment;
    }

    // "host/path" of every request so far, in order.
    std::vector<std::string> requestPaths() const {
        std::vector<std::string> paths;
        for (const RecordedRequest& request : server_.requests())
            paths.push_back(request.host() + request.target.substr(0, request.target.find('?')));
        return paths;
    }
    std::vector<RecordedRequest> requests() const { return server_.requests(); }
    int consentsOpened() const { return consentsOpened_; }
    // The scope string of every consent page, in order.
    std::vector<std::string> consentScopes() const {
        std::lock_guard lock(mutex_);
        return consentScopes_;
    }

    // Every access and refresh token issued so far.
    std::vector<std::string> issuedTokens() const {
        std::lock_guard lock(mutex_);
        std::vector<std::string> tokens;
        for (const auto& [token, account] : accounts_) tokens.push_back(token);
        tokens.insert(tokens.end(), refreshTokens_.begin(), refreshTokens_.end());
        return tokens;
    }

  private:
    // The browser: records the consent page and, once the consent gate lets it, sends the
    // redirect with a new code to the sign-in's listener.
    bool openConsent(const std::string& page) {
        auto url = Url::parse(page);
        if (!url) return false;
        DecodedPairs asked = decodePairs(url->query().value_or(""));
        std::string scope = asked.values["scope"];
        std::string code;
        {
            std::lock_guard lock(mutex_);
            code = "code-" + std::to_string(++codes_);
            consentScopes_.push_back(scope);
            scopesOfCode_[code] = scope;
        }
        ++consentsOpened_;
        const std::string redirect = asked.values["redirect_uri"];
        const auto port = std::uint16_t(std::stoi(redirect.substr(redirect.rfind(':') + 1)));
        const std::string request =
            redirectRequest(port, "state=" + asked.values["state"] + "&code=" + code);
        browsers_.emplace_back([this, port, request] {
            consent.pass();
            try {
                exchangeRaw(port, request);
            } catch (const std::exception&) {
                // The sign-in had ended: nothing listens any more.
            }
        });
        return true;
    }

    ScriptedReply reply(const RecordedRequest& request) {
        const std::string path = request.target.substr(0, request.target.find('?'));
        if (request.host() == kTokenHost && path == "/token") return tokenReply(request);
        if (request.host() == kGoogleAPIHost && path == "/drive/v3/about" &&
            request.target.find("permissionId") != std::string::npos)
            return accountReply(request);
        Handler handler;
        {
            std::lock_guard lock(mutex_);
            auto found = handlers_.find(request.host() + path);
            if (found == handlers_.end()) return jsonReply(404, "{}");
            handler = found->second;
        }
        probes.pass();
        return handler(request);
    }

    ScriptedReply tokenReply(const RecordedRequest& request) {
        DecodedPairs form = decodePairs(request.body);
        std::unique_lock lock(mutex_);
        const std::string expires = std::to_string(expiresIn);
        if (form.values["grant_type"] == "authorization_code") {
            const std::string code = form.values["code"];
            const std::string n = code.substr(code.find('-') + 1);
            const std::string access = "ya29.access-" + n;
            accounts_[access] = account;
            refreshTokens_.push_back("1//refresh-" + n);
            return jsonReply(
                200, "{\"access_token\":\"" + access + "\",\"refresh_token\":\"1//refresh-" + n +
                         "\",\"expires_in\":" + expires +
                         ",\"token_type\":\"Bearer\",\"scope\":\"" + scopesOfCode_[code] + "\"}");
        }
        lock.unlock();
        refreshes.pass();
        lock.lock();
        if (refreshRefusal) return jsonReply(refreshRefusal->first, refreshRefusal->second);
        const std::string access = "ya29.refreshed-" + std::to_string(++refreshCount_);
        accounts_[access] = account;
        return jsonReply(200, "{\"access_token\":\"" + access + "\",\"expires_in\":" + expires +
                                  ",\"token_type\":\"Bearer\"}");
    }

    ScriptedReply accountReply(const RecordedRequest& request) {
        std::string bearer = request.header("Authorization").value_or("");
        bearer = bearer.substr(std::string("Bearer ").size());
        std::lock_guard lock(mutex_);
        auto found = accounts_.find(bearer);
        if (found == accounts_.end()) return jsonReply(401, "{}");
        return jsonReply(200, "{\"user\":{\"permissionId\":\"" + found->second +
                                  "\",\"displayName\":\"Student\"}}");
    }

    mutable std::mutex mutex_;
    std::map<std::string, Handler> handlers_;
    std::map<std::string, std::string> scopesOfCode_;
    std::map<std::string, std::string> accounts_;  // access token → Google account
    std::vector<std::string> refreshTokens_;
    std::vector<std::string> consentScopes_;
    int codes_ = 0;
    int refreshCount_ = 0;
    std::atomic<int> consentsOpened_ = 0;
    std::vector<std::thread> browsers_;  // main thread only
    LoopbackTlsServer server_;
};

// ---- A library whose store uses the test keyring ----

inline const std::string kClientJSON =
    R"({"installed":{"client_id":"42-first.apps.googleusercontent.com","client_secret":"GOCSPX-first"}})";
inline const std::string kOtherClientJSON =
    R"({"installed":{"client_id":"77-second.apps.googleusercontent.com","client_secret":"GOCSPX-second"}})";

inline const std::string kDriveReadOnly = "https://www.googleapis.com/auth/drive.readonly";
inline const std::string kGmailReadOnly = "https://www.googleapis.com/auth/gmail.readonly";
inline const std::string kDriveFile = "https://www.googleapis.com/auth/drive.file";

// A test's library folder, its store on the test keyring, and the site behind it.
class KeyringLibrary : public ::testing::Test {
  protected:
    KeyringLibrary() {
        std::filesystem::create_directories(library());
        environment = site.environment(secrets);
        environment->now = [this] { return clock.value_or(Instant::now()); };
    }

    std::filesystem::path library() const { return folder.path() / "Library"; }
    UniversityCredentials& store() {
        return UniversityCredentials::forLibrary(library(), environment);
    }

    // Writes a client file and chooses it.
    void chooseClient(const std::string& json = kClientJSON) {
        std::filesystem::path file = folder.path() / "client.json";
        std::ofstream(file, std::ios::trunc) << json;
        store().configureGoogle(file);
    }
    // Starts a task for this test's owner.
    template <class T>
    RunningTask<T> start(MainTask<T> task) {
        return RunningTask<T>(&owner, std::move(task));
    }
    // Signs a service in through the site and waits for the end.
    void signIn(GoogleUniversityKind kind, bool folders = false) {
        auto task = start(store().signInGoogle(kind, folders));
        ASSERT_EQ(describe(task.error()), "(none)");
    }
    // The grant item of a service as stored; none when there is no item.
    std::optional<StoredGrant> storedGrant(GoogleUniversityKind kind) {
        SecretRead read =
            secrets->read(store().service(), UniversityCredentials::accountName(kind));
        if (read.status != SecretStatus::success) return std::nullopt;
        return decodeJson<StoredGrant>(read.data);
    }
    // Writes a grant item of the current client directly.
    void storeGrant(GoogleUniversityKind kind, const std::string& clientID,
                    const GoogleDesktopGrant& grant) {
        ASSERT_EQ(secrets->add(store().service(), UniversityCredentials::accountName(kind), "test",
                               encodeJson(StoredGrant{Text(clientID), grant})),
                  SecretStatus::success);
    }

    // Fails the test when an issued token appears in `text`.
    void expectNoTokens(const std::string& text) const {
        for (const std::string& token : site.issuedTokens())
            EXPECT_EQ(text.find(token), std::string::npos) << "a token in: " << text;
    }
    // The error's description, checked for tokens.
    std::string failure(const std::exception_ptr& error) const {
        std::string text = describe(error);
        expectNoTokens(text);
        return text;
    }

    TempDirectory folder{"velto-keyring-library"};
    UniversitySite site;
    std::shared_ptr<CountingSecretStore> secrets =
        std::make_shared<CountingSecretStore>(SecretStore::system());
    std::shared_ptr<UniversityEnvironment> environment;
    // The store's clock, when a test holds it.
    std::optional<Instant> clock;
    QObject owner;
};

}  // namespace velto::testing
