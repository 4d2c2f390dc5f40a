/*
 * Carries a sign-in from the consent page to the token request. signIn runs requestCode and hands
 * its code, redirect and verifier to exchange; refresh goes straight to exchange with a stored
 * token. Within requestCode the listener must exist first, since its address goes into the page
 * address. The browser sees only the hash of the verifier, and the verifier itself travels later
 * with the code, which ties the two requests together.
 */
#include "services/google/GoogleDesktopOAuth.h"

#include <openssl/rand.h>

#include <array>
#include <atomic>
#include <memory>
#include <stdexcept>
#include <stop_token>
#include <utility>
#include <vector>

#include "platform/Base64.h"
#include "platform/Cancellation.h"
#include "platform/Error.h"
#include "platform/Sha256.h"
#include "platform/Url.h"
#include "services/google/GoogleDesktopOAuthError.h"

namespace velto {

namespace {

// Encodes to 43 characters: ten groups of three bytes give 40, and the last two bytes give 3. That
// is also the shortest verifier PKCE allows.
constexpr std::size_t kRandomValueBytes = 32;

// A default-constructed token can never be stopped, so it counts as not given and the thread's own
// token is used.
std::stop_token effectiveStop(const GoogleOAuthOptions& options) {
    return options.stop.stop_possible() ? options.stop : currentStopToken();
}

GoogleOAuthOptions withStop(GoogleOAuthOptions options, std::stop_token stop) {
    options.stop = std::move(stop);
    return options;
}

}  // namespace

GoogleDesktopGrant GoogleDesktopOAuth::signIn(const GoogleDesktopClient& client,
                                              std::string_view scope, const OpenURL& open,
                                              const GoogleOAuthOptions& options) {
    // Resolved once, so the consent step and the exchange obey the same stop token.
    const GoogleOAuthOptions resolved = withStop(options, effectiveStop(options));
    GoogleConsentCode consent = requestCode(client, scope, kSignInConsentWait, open, resolved);
    Fields fields{
        {"grant_type", "authorization_code"},
        {"code", consent.code},
        // Byte for byte what the consent request carried, as Google requires.
        {"redirect_uri", consent.redirect.absoluteString},
        {"code_verifier", consent.verifier},
    };
    // A first sign-in has no earlier refresh token or scopes to fall back on, hence the two empty
    // arguments.
    return exchange(client, scope, std::move(fields), std::nullopt, std::nullopt, resolved);
}

GoogleConsentCode GoogleDesktopOAuth::requestCode(const GoogleDesktopClient& client,
                                                  std::string_view scope,
                                                  std::chrono::milliseconds timeout,
                                                  const OpenURL& open,
                                                  const GoogleOAuthOptions& options) {
    const std::stop_token stop = effectiveStop(options);
    GoogleLoopbackTimings timings = options.listener;
    timings.consentWait = timeout;
    // Closed by its destructor on every way out of this function.
    GoogleLoopbackListener listener(timings);
    const WebAddress redirect = listener.redirect();
    const std::string state = randomValue();
    const std::string verifier = randomValue();
    // Checked before the opener is called, so a call that is already stopped shows no page.
    if (stop.stop_requested()) throw CancellationError();

    // The wait ends when the caller stops it, or when the opener fails after it answered (a
    // browser that never started): the student would otherwise wait for a page that never
    // shows. The opener may report after this step has ended, so it holds the state it reports
    // to.
    struct OpenerFailure {
        std::stop_source endsWait;
        std::atomic<bool> failed = false;
    };
    const auto opener = std::make_shared<OpenerFailure>();
    // Merges two causes into the single token the wait accepts. If the stop was requested in the
    // meantime, the callback runs at once, here in the constructor.
    const std::stop_callback stopped(stop, [opener] { opener->endsWait.request_stop(); });
    const auto failedLater = [opener] {
        // Set before the stop is requested, so the handler below finds the flag raised when this
        // stop ended the wait.
        opener->failed = true;
        opener->endsWait.request_stop();
    };
    const WebAddress consentPage = authorizationURL(client, scope, redirect, state, verifier);
    if (!open(consentPage, failedLater))
        throw GoogleDesktopOAuthError(GoogleDesktopOAuthError::Kind::browser);

    // The wait's time limit starts now, once the browser has been asked to show the page.
    std::string code;
    try {
        code = listener.waitForCode(state, opener->endsWait.get_token());
    } catch (const CancellationError&) {
        // Both causes surface as a cancellation, and the flag tells them apart. If both happened,
        // the browser failure is the one reported.
        if (opener->failed) throw GoogleDesktopOAuthError(GoogleDesktopOAuthError::Kind::browser);
        throw;
    }
    return GoogleConsentCode{
        .code = std::move(code),
        .redirect = redirect,
        .verifier = verifier,
    };
}

GoogleDesktopGrant GoogleDesktopOAuth::refresh(const GoogleDesktopClient& client,
                                               std::string_view scope, std::string_view token,
                                               const std::optional<std::set<Text>>& previousScopes,
                                               const GoogleOAuthOptions& options) {
    Fields fields{
        {"grant_type", "refresh_token"},
        {"refresh_token", std::string(token)},
    };
    // The token is passed a second time, beside the form field, so that the grant can keep it when
    // the reply brings no new one.
    return exchange(client, scope, std::move(fields), std::string(token), previousScopes, options);
}

WebAddress GoogleDesktopOAuth::authorizationURL(const GoogleDesktopClient& client,
                                                std::string_view scope, const WebAddress& redirect,
                                                std::string_view state, std::string_view verifier) {
    // Offline access together with a forced consent prompt makes Google issue a refresh token,
    // without which signIn fails. The challenge is sent here, never the verifier.
    const std::vector<std::pair<std::string_view, std::string>> parameters = {
        {"client_id", client.client_id},         {"response_type", "code"},
        {"scope", std::string(scope)},           {"redirect_uri", redirect.absoluteString},
        {"state", std::string(state)},           {"access_type", "offline"},
        {"prompt", "consent select_account"},    {"code_challenge_method", "S256"},
        {"code_challenge", challenge(verifier)},
    };
    std::string address(kAuthorizationEndpoint);
    char separator = '?';
    for (const auto& [name, value] : parameters) {
        address += separator;
        address += percentEncodeQueryComponent(name);
        address += '=';
        address += percentEncodeQueryComponent(value);
        separator = '&';
    }
    return WebAddress{std::move(address)};
}

std::string GoogleDesktopOAuth::randomValue() {
    std::array<unsigned char, kRandomValueBytes> bytes{};
    // Without a working secure random source no state or verifier may be made at all.
    if (RAND_bytes(bytes.data(), int(bytes.size())) != 1)
        throw std::runtime_error("The system's secure random source failed.");
    return base64URLEncode(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::string GoogleDesktopOAuth::challenge(std::string_view verifier) {
    const Sha256Digest digest = Sha256::digest(verifier);
    return base64URLEncode(
        std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

// Repeated scopes collapse, so "a  b a" gives the set of a and b.
std::set<Text> GoogleDesktopOAuth::scopeSet(std::string_view scope) {
    std::set<Text> scopes;
    while (!scope.empty()) {
        std::size_t end = scope.find(' ');
        std::string_view piece = scope.substr(0, end);
        if (!piece.empty()) scopes.insert(Text(piece));
        // Without this exit, end + 1 would wrap to 0, nothing would be removed and the loop would
        // never finish.
        if (end == std::string_view::npos) break;
        scope.remove_prefix(end + 1);
    }
    return scopes;
}

}  // namespace velto
