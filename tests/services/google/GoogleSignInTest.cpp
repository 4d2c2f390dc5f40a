#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/Error.h"
#include "platform/Url.h"
#include "services/google/GoogleDesktopOAuth.h"
#include "services/google/GoogleDesktopOAuthError.h"
#include "tests/services/google/GoogleTestRouting.h"
#include "tests/services/google/LoopbackBrowser.h"

namespace velto {
namespace google_sign_in_test {

using namespace std::chrono_literals;
using testing::DecodedPairs;
using testing::decodePairs;
using testing::jsonReply;
using testing::LoopbackTlsServer;
using testing::RecordedRequest;
using testing::ScriptedReply;
using Kind = GoogleDesktopOAuthError::Kind;

const std::string kDrive = "https://www.googleapis.com/auth/drive.readonly";
const GoogleDesktopClient kClient{Text("42-abc.apps.googleusercontent.com"), Text("GOCSPX-s")};
// The 64 digits of URL-safe Base64, without the '=' pad. Tests judge generated values by it, and
// opensslProgramChallenge uses it to decide what may enter a shell command.
const std::string kURLSafeAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// SHA-256 of `verifier` in unpadded URL-safe Base64, computed straight on OpenSSL's digest and
// Base64 block encoder rather than through the code under test.
std::string independentChallenge(const std::string& verifier) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    EVP_Digest(verifier.data(), verifier.size(), digest, &digestLength, EVP_sha256(), nullptr);
    // A SHA-256 digest has 32 bytes, which encode to 44 characters ending in one '='. With the NUL
    // that EVP_EncodeBlock adds, 45 of these 64 bytes are used.
    unsigned char encoded[64] = {};
    int length = EVP_EncodeBlock(encoded, digest, int(digestLength));
    // The returned length leaves out the NUL, so the string ends at the pad; stripping that leaves
    // 43 characters.
    std::string text(reinterpret_cast<const char*>(encoded), std::size_t(length));
    while (!text.empty() && text.back() == '=') text.pop_back();
    // The two alphabets differ in two digits only, so swapping them after encoding is enough:
    // "a+b/" becomes "a-b_".
    for (char& c : text) c = c == '+' ? '-' : c == '/' ? '_' : c;
    return text;
}

// What `openssl dgst -sha256 -binary | base64url` prints, from the openssl program in a child
// process; none when the program is not installed. Only URL-safe characters reach the shell.
std::optional<std::string> opensslProgramChallenge(const std::string& verifier) {
    // The verifier is placed between single quotes in the command below, where a quote of its own
    // would change the command. Such a value is turned away before any process starts.
    if (verifier.find_first_not_of(kURLSafeAlphabet) != std::string::npos) return std::nullopt;
    if (std::system("command -v openssl >/dev/null 2>&1") != 0) return std::nullopt;
    // printf %s adds no newline, which would otherwise be hashed as well, and -w0 keeps base64
    // from wrapping its output, so the result can be compared whole.
    std::string command =
        "printf %s '" + verifier +
        "' | openssl dgst -sha256 -binary | base64 -w0 | tr '+/' '-_' | tr -d '='";
    // The deleter runs pclose on each way out once the pipe is open, which also waits for the
    // child process; unique_ptr does not call it for a null pointer.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    if (!pipe) return std::nullopt;
    std::string output;
    char buffer[256];
    while (std::size_t count = std::fread(buffer, 1, sizeof buffer, pipe.get()))
        output.append(buffer, count);
    return output;
}

// The consent page's query as decoded pairs, after checking the page's address.
DecodedPairs consentParameters(const WebAddress& consentPage) {
    auto url = Url::parse(consentPage.absoluteString);
    EXPECT_TRUE(url);
    // EXPECT_TRUE records a failure but carries on, so this return keeps the lines below from
    // dereferencing an empty result.
    if (!url) return {};
    EXPECT_EQ(url->scheme(), "https");
    EXPECT_EQ(url->host(), "accounts.google.com");
    EXPECT_EQ(url->path(), "/o/oauth2/v2/auth");
    EXPECT_FALSE(url->fragment());
    return decodePairs(url->query().value_or(""));
}

std::uint16_t portOf(const std::string& redirect) {
    return std::uint16_t(std::stoi(redirect.substr(std::string("http://127.0.0.1:").size())));
}

// Plays the default browser: shows nothing, but sends the consent page's redirect to the
// listener from another thread once asked, as Google would after the student agreed.
class FakeBrowser {
  public:
    // `query` builds the redirect's query from the consent page's parameters.
    explicit FakeBrowser(std::function<std::string(const DecodedPairs&)> query,
                         std::chrono::milliseconds delay = 0ms)
        : query_(std::move(query)), delay_(delay) {}
    ~FakeBrowser() {
        // The thread uses mutex_ and answer_, which are declared after thread_ and therefore
        // destroyed before it. Joining here lets it finish while they still exist, and destroying
        // a joinable std::thread would end the program.
        if (thread_.joinable()) thread_.join();
    }

    // The returned function holds `this`, so the FakeBrowser must outlive the sign-in call. Use it
    // for one sign-in: a second call would assign over a thread that may still be joinable, which
    // terminates the program.
    GoogleDesktopOAuth::OpenURL opener() {
        return [this](const WebAddress& page, std::function<void()>) {
            consentPage_ = page;
            parameters_ = consentParameters(page);
            // Port and request are worked out before the thread starts and are copied into it, so
            // the thread does not touch parameters_.
            const std::uint16_t port = portOf(parameters_.values["redirect_uri"]);
            const std::string request = testing::redirectRequest(port, query_(parameters_));
            thread_ = std::thread([this, port, request] {
                std::this_thread::sleep_for(delay_);
                std::lock_guard lock(mutex_);
                answer_ = testing::exchangeRaw(port, request);
            });
            // Returns without waiting for the exchange, so the caller can go on to wait for the
            // redirect.
            return true;
        };
    }

    const WebAddress& consentPage() const { return consentPage_; }
    const DecodedPairs& parameters() const { return parameters_; }
    // Joins first, so the listener's response has been stored before it is returned. A later call
    // finds nothing to join and returns the same text.
    std::string answer() {
        if (thread_.joinable()) thread_.join();
        return answer_;
    }

  private:
    std::function<std::string(const DecodedPairs&)> query_;
    std::chrono::milliseconds delay_;
    WebAddress consentPage_;
    DecodedPairs parameters_;
    std::thread thread_;
    std::mutex mutex_;
    std::string answer_;
};

// Echoes the state unchanged and sends the code percent-encoded: the tests expect "4%2F0AbCode" to
// come out as "4/0AbCode".
std::string agreed(const DecodedPairs& consent) {
    return "state=" + consent.values.at("state") +
           "&code=4%2F0AbCode&scope=" + percentEncodeQueryComponent(kDrive);
}

TEST(GoogleSignInTest, ChallengeIsTheS256OfTheVerifier) {
    // RFC 7636, appendix B.
    EXPECT_EQ(GoogleDesktopOAuth::challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
              "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
    // The published pair covers one fixed input; a fresh verifier on each run covers others.
    std::string verifier = GoogleDesktopOAuth::randomValue();
    EXPECT_EQ(GoogleDesktopOAuth::challenge(verifier), independentChallenge(verifier));
    // An empty result skips the comparison, so a machine without the openssl program still passes.
    if (auto printed = opensslProgramChallenge(verifier)) {
        EXPECT_EQ(GoogleDesktopOAuth::challenge(verifier), *printed);
    }
}

TEST(GoogleSignInTest, RandomValuesAre43URLSafeCharactersAndDiffer) {
    std::set<std::string> seen;
    for (int i = 0; i < 64; ++i) {
        std::string value = GoogleDesktopOAuth::randomValue();
        // 43 is the length of 32 bytes in unpadded Base64, and also the shortest verifier that
        // PKCE allows.
        EXPECT_EQ(value.size(), 43u);
        EXPECT_EQ(value.find_first_not_of(kURLSafeAlphabet), std::string::npos) << value;
        seen.insert(value);
    }
    // The set drops duplicates, so a size of 64 means that no value came twice.
    EXPECT_EQ(seen.size(), 64u);
}

TEST(GoogleSignInTest, EndToEndSignInWithAnEndpointThatVerifiesPKCE) {
    FakeBrowser browser(agreed);
    // The fake token endpoint checks the exchange against the consent request, as Google does.
    auto endpoint = std::make_unique<LoopbackTlsServer>(
        testing::googleTokenCredential(), [&browser](const RecordedRequest& request) {
            // operator[] gives an empty string for a field the body lacks, so a missing field
            // fails its comparison and earns invalid_grant instead of an exception.
            DecodedPairs form = decodePairs(request.body);
            const DecodedPairs& consent = browser.parameters();
            bool verified = request.method == "POST" && request.target == "/token" &&
                            form.values["grant_type"] == "authorization_code" &&
                            form.values["code"] == "4/0AbCode" &&
                            form.values["client_id"] == kClient.client_id.str() &&
                            form.values["client_secret"] == "GOCSPX-s" &&
                            form.values["redirect_uri"] == consent.values.at("redirect_uri") &&
                            independentChallenge(form.values["code_verifier"]) ==
                                consent.values.at("code_challenge");
            if (!verified) return jsonReply(400, "{\"error\":\"invalid_grant\"}");
            return jsonReply(200,
                             "{\"access_token\":\"ya29.first\",\"refresh_token\":\"1//first\","
                             "\"expires_in\":3599,\"token_type\":\"Bearer\",\"scope\":\"" +
                                 kDrive + " openid\"}");
        });

    GoogleDesktopGrant grant = GoogleDesktopOAuth::signIn(kClient, kDrive, browser.opener(),
                                                          testing::routedToTokenServer(*endpoint));
    EXPECT_EQ(grant.accessToken, Text("ya29.first"));
    EXPECT_EQ(grant.refreshToken, Text("1//first"));
    // The reply also grants openid, which was not requested, so the expected set leaves it out.
    EXPECT_EQ(grant.scopes, (std::set<Text>{Text(kDrive)}));
    // answer() waits for the browser thread; 17 characters are the status line with its CRLF.
    EXPECT_EQ(browser.answer().substr(0, 17), "HTTP/1.1 200 OK\r\n");

    // The consent page: exactly nine parameters, each once, with these values.
    const DecodedPairs& consent = browser.parameters();
    const std::set<std::string> names = {
        "client_id",     "response_type", "scope",  "redirect_uri",
        "state",         "access_type",   "prompt", "code_challenge_method",
        "code_challenge"};
    // Nine distinct names, each found in a list of nine, make the two sets equal, so neither an
    // extra nor a missing parameter can pass.
    ASSERT_EQ(consent.counts.size(), 9u);
    for (const auto& [name, count] : consent.counts) {
        EXPECT_TRUE(names.contains(name)) << name;
        EXPECT_EQ(count, 1) << name;
    }
    EXPECT_EQ(consent.values.at("client_id"), "42-abc.apps.googleusercontent.com");
    EXPECT_EQ(consent.values.at("response_type"), "code");
    EXPECT_EQ(consent.values.at("scope"), kDrive);
    EXPECT_EQ(consent.values.at("access_type"), "offline");
    EXPECT_EQ(consent.values.at("prompt"), "consent select_account");
    EXPECT_EQ(consent.values.at("code_challenge_method"), "S256");
    EXPECT_EQ(consent.values.at("state").size(), 43u);
    EXPECT_EQ(consent.values.at("state").find_first_not_of(kURLSafeAlphabet), std::string::npos);
    // Looks at the raw address because a bare space would decode to the same value as %20 and pass
    // the check on the decoded pairs.
    EXPECT_NE(browser.consentPage().absoluteString.find("prompt=consent%20select_account"),
              std::string::npos);
    const std::string& redirect = consent.values.at("redirect_uri");
    EXPECT_EQ(redirect, "http://127.0.0.1:" + std::to_string(portOf(redirect)));

    // The exchange sent the verifier whose challenge the consent page carried, and the
    // redirect address byte for byte; the listener is gone.
    auto requests = endpoint->requests();
    ASSERT_EQ(requests.size(), 1u);
    DecodedPairs form = decodePairs(requests[0].body);
    // The state is visible in the browser's address, so a verifier equal to it would no longer be
    // a secret.
    EXPECT_NE(form.values["code_verifier"], consent.values.at("state"));
    EXPECT_EQ(GoogleDesktopOAuth::challenge(form.values["code_verifier"]),
              consent.values.at("code_challenge"));
    EXPECT_EQ(requests[0].body.find("scope"), std::string::npos);
    EXPECT_TRUE(testing::refusesConnections(portOf(redirect)));
}

// Runs the consent half alone; no token endpoint is set up because the code is returned, not
// exchanged.
TEST(GoogleSignInTest, RequestCodeReturnsCodeRedirectAndVerifier) {
    FakeBrowser browser(agreed);
    GoogleConsentCode code =
        GoogleDesktopOAuth::requestCode(kClient, kDrive, 10s, browser.opener());
    EXPECT_EQ(code.code, Text("4/0AbCode"));
    EXPECT_EQ(code.redirect.absoluteString, browser.parameters().values.at("redirect_uri"));
    EXPECT_EQ(GoogleDesktopOAuth::challenge(code.verifier),
              browser.parameters().values.at("code_challenge"));
}

TEST(GoogleSignInTest, BrowserThatCannotOpenLeavesNoListener) {
    std::optional<std::uint16_t> port;
    auto refuse = [&](const WebAddress& page, std::function<void()>) {
        // The consent page already carries the listener's port when the opener is called, so it
        // can be noted here and probed after the failure.
        port = portOf(consentParameters(page).values["redirect_uri"]);
        return false;
    };
    try {
        GoogleDesktopOAuth::requestCode(kClient, kDrive, 10s, refuse);
        FAIL() << "no error";
    } catch (const GoogleDesktopOAuthError& error) {
        EXPECT_EQ(error.kind(), Kind::browser);
    }
    ASSERT_TRUE(port);
    EXPECT_TRUE(testing::refusesConnections(*port));
}

// A browser still starting when the opener answered may fail after all: the wait ends then,
// long before its limit, as if the page had not opened, and the listener is closed.
TEST(GoogleSignInTest, BrowserThatFailsAfterItsAnswerEndsTheWaitAndLeavesNoListener) {
    std::optional<std::uint16_t> port;
    std::thread opener;
    auto failsLater = [&](const WebAddress& page, std::function<void()> failedLater) {
        port = portOf(consentParameters(page).values["redirect_uri"]);
        opener = std::thread([failedLater = std::move(failedLater)] {
            std::this_thread::sleep_for(200ms);
            failedLater();
        });
        return true;
    };
    try {
        GoogleDesktopOAuth::requestCode(kClient, kDrive, 60s, failsLater);
        // ADD_FAILURE rather than FAIL, which would return at once and destroy the opener thread
        // before the join below.
        ADD_FAILURE() << "no error";
    } catch (const GoogleDesktopOAuthError& error) {
        EXPECT_EQ(error.kind(), Kind::browser) << "not the time limit's";
    }
    if (opener.joinable()) opener.join();
    ASSERT_TRUE(port);
    EXPECT_TRUE(testing::refusesConnections(*port));
}

TEST(GoogleSignInTest, TimeLimitStartsOnceTheBrowserWasAsked) {
    // The browser takes longer to open than the whole limit, then redirects at once.
    FakeBrowser browser(agreed);
    auto open = browser.opener();
    auto slowOpen = [&](const WebAddress& page, std::function<void()> failedLater) {
        // 1,500 ms in the opener exceeds the 1,000 ms limit, so a clock started before the opener
        // was called would already have run out when the redirect arrives.
        std::this_thread::sleep_for(1'500ms);
        return open(page, std::move(failedLater));
    };
    GoogleConsentCode code = GoogleDesktopOAuth::requestCode(kClient, kDrive, 1'000ms, slowOpen);
    EXPECT_EQ(code.code, Text("4/0AbCode"));

    // With no redirect at all the wait times out.
    auto silent = [](const WebAddress&, std::function<void()>) { return true; };
    try {
        GoogleDesktopOAuth::requestCode(kClient, kDrive, 300ms, silent);
        FAIL() << "no error";
    } catch (const GoogleDesktopOAuthError& error) {
        EXPECT_EQ(error.kind(), Kind::timedOut);
    }
}

TEST(GoogleSignInTest, DeclinedConsentIsDenied) {
    FakeBrowser browser([](const DecodedPairs& consent) {
        return "error=access_denied&state=" + consent.values.at("state");
    });
    try {
        // No test route is passed: a declined consent brings back an error instead of a code, so
        // there is nothing to exchange.
        GoogleDesktopOAuth::signIn(kClient, kDrive, browser.opener());
        FAIL() << "no error";
    } catch (const GoogleDesktopOAuthError& error) {
        EXPECT_EQ(error.kind(), Kind::denied);
    }
    EXPECT_NE(browser.answer().find("Google sign-in was cancelled."), std::string::npos);
}

TEST(GoogleSignInTest, StopBeforeTheBrowserOpensNeverCallsIt) {
    std::stop_source stop;
    stop.request_stop();
    GoogleOAuthOptions options;
    options.stop = stop.get_token();
    bool opened = false;
    // The assignment both records the call and, as its value, returns true.
    auto open = [&](const WebAddress&, std::function<void()>) { return opened = true; };
    EXPECT_THROW(GoogleDesktopOAuth::requestCode(kClient, kDrive, 10s, open, options),
                 CancellationError);
    EXPECT_FALSE(opened);
}

}  // namespace google_sign_in_test
}  // namespace velto
