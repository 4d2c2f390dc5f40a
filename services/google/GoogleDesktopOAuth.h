#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>

#include "platform/Instant.h"
#include "platform/Text.h"
#include "platform/WebAddress.h"
#include "services/google/GoogleDesktopClient.h"
#include "services/google/GoogleDesktopGrant.h"
#include "services/google/GoogleLoopbackListener.h"
#include "services/university/UniversityHTTPConfiguration.h"

namespace velto {

// What a sign-in or refresh may be given besides its arguments. The app passes the defaults;
// tests route the token host to a local server and shorten the listener's pauses.
struct GoogleOAuthOptions {
    // Transport settings of the token request (its test route, if any).
    UniversityHTTPConfiguration http = UniversityHTTPConfiguration::ephemeral();
    // The listener's pauses and connection time; its consent wait is always the caller's time
    // limit.
    GoogleLoopbackTimings listener;
    // Stops the operation; without one, the thread's CancellationScope is asked.
    std::stop_token stop;
};

// Google OAuth 2.0 for an installed application: a loopback redirect and PKCE (RFC 7636,
// method S256). A sign-in opens Google's consent page in the student's browser, waits for the
// redirect on a one-shot listener on 127.0.0.1 and trades the code at Google's token endpoint
// for a grant; a refresh trades a stored refresh token for a new grant.
//
// Nothing is kept between calls: each consent step owns its listener, state and verifier, and
// each token request its own transfer; all are closed before the call returns, so concurrent
// sign-ins do not interfere. Calls block; run them on a background thread. Every failure is a
// GoogleDesktopOAuthError with a fixed sentence (tokens, codes and the client secret never
// appear in one), or CancellationError when the caller stopped the call.
class GoogleDesktopOAuth {
  public:
    // Asks the default browser to open the consent page; false when that failed. Called once
    // per consent step, after the listener is ready and before the wait starts. The app's
    // function hands the address to the user interface's thread itself. An opener that answers
    // true while the browser is still starting may yet fail: it then calls `failedLater` (from
    // any thread, even after the step has ended), which ends the wait as a failure to open.
    using OpenURL = std::function<bool(const WebAddress& page, std::function<void()> failedLater)>;
    // Token request fields by name; a std::map, so they are written in ascending order.
    using Fields = std::map<std::string, std::string>;

    static constexpr std::string_view kAuthorizationEndpoint =
        "https://accounts.google.com/o/oauth2/v2/auth";
    static constexpr std::string_view kTokenHost = "oauth2.googleapis.com";
    static constexpr std::string_view kTokenEndpoint = "https://oauth2.googleapis.com/token";

    static constexpr std::chrono::milliseconds kSignInConsentWait{180'000};
    static constexpr std::chrono::milliseconds kTokenRequestTimeout{60'000};
    static constexpr std::chrono::milliseconds kTokenTransferTimeout{30'000};
    static constexpr std::size_t kMaximumReplyBytes = 65'536;
    static constexpr std::size_t kMaximumTokenBytes = 16'384;
    static constexpr std::int64_t kMaximumExpiresIn = 86'400;

    // A new connection: the consent step with a 180-second wait, then the code exchange.
    // Google must return a refresh token, and when its reply names no scopes the scope string
    // must name exactly one.
    static GoogleDesktopGrant signIn(const GoogleDesktopClient& client, std::string_view scope,
                                     const OpenURL& open, const GoogleOAuthOptions& options = {});

    // The consent step: opens the listener, asks `open` to show the consent page and waits
    // `timeout` (counted from when `open` returned true) for the browser's redirect, or until
    // the opener fails after all.
    static GoogleConsentCode requestCode(const GoogleDesktopClient& client, std::string_view scope,
                                         std::chrono::milliseconds timeout, const OpenURL& open,
                                         const GoogleOAuthOptions& options = {});

    // Trades a stored refresh token for a new grant. When Google's reply carries no new
    // refresh token the grant keeps `token`; when it names no scopes the grant keeps
    // `previousScopes`.
    static GoogleDesktopGrant refresh(const GoogleDesktopClient& client, std::string_view scope,
                                      std::string_view token,
                                      const std::optional<std::set<Text>>& previousScopes,
                                      const GoogleOAuthOptions& options = {});

    // ---- The steps, public so each can be checked on its own. ----

    // POSTs `fields` plus the client's identifier and secret to the token endpoint without
    // following redirects, reads at most 65,536 bytes of reply and judges it with grant().
    static GoogleDesktopGrant exchange(const GoogleDesktopClient& client, std::string_view scope,
                                       Fields fields,
                                       const std::optional<std::string>& existingRefreshToken,
                                       const std::optional<std::set<Text>>& previousScopes,
                                       const GoogleOAuthOptions& options = {});

    // Judges a token reply, checks in a fixed order: readable JSON; "error" "invalid_grant"
    // (expired, whatever the status); the granted scopes; status 200; the access token; the
    // refresh token (the reply's, else the previous one); "expires_in"; "token_type"; every
    // requested scope granted. Any other failure is `response`.
    static GoogleDesktopGrant grant(std::string_view response, std::int64_t status,
                                    std::string_view scope,
                                    const std::optional<std::string>& previousRefresh,
                                    const std::optional<std::set<Text>>& previousScopes,
                                    Instant now = Instant::now());

    // The consent page address with exactly nine query parameters.
    static WebAddress authorizationURL(const GoogleDesktopClient& client, std::string_view scope,
                                       const WebAddress& redirect, std::string_view state,
                                       std::string_view verifier);

    // 32 bytes from the system's secure random source in unpadded URL-safe Base64 (43
    // characters): a state or a PKCE verifier.
    static std::string randomValue();

    // The S256 challenge of a verifier: SHA-256 of its bytes in unpadded URL-safe Base64.
    static std::string challenge(std::string_view verifier);

    // The form body: names in ascending order, written as they are; values percent-encoded so
    // that only letters, digits and "-._~" stay literal; pairs joined with "&".
    static std::string form(const Fields& fields);

    // The scopes of a scope string: split at spaces, empty pieces dropped.
    static std::set<Text> scopeSet(std::string_view scope);
};

}  // namespace velto
