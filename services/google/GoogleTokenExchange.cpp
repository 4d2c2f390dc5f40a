// The token request and the judgement of Google's token reply.

#include <algorithm>
#include <exception>
#include <utility>

#include "platform/Cancellation.h"
#include "platform/Error.h"
#include "platform/Json.h"
#include "platform/Text.h"
#include "platform/Url.h"
#include "services/google/GoogleDesktopOAuth.h"
#include "services/google/GoogleDesktopOAuthError.h"
#include "services/university/UniversityCurlTransfer.h"

namespace velto {

namespace {

using Kind = GoogleDesktopOAuthError::Kind;
using Clock = UniversityCurlTransfer::Clock;

[[noreturn]] void fail(Kind kind) {
    throw GoogleDesktopOAuthError(kind);
}

// The members of a token reply this sign-in reads. All are optional (null counts as absent);
// a member of the wrong type makes the whole reply unreadable.
struct TokenReply {
    std::optional<std::string> accessToken;
    std::optional<std::string> refreshToken;
    std::optional<std::int64_t> expiresIn;
    std::optional<std::string> tokenType;
    std::optional<std::string> scope;
    std::optional<std::string> error;
};

std::optional<TokenReply> readTokenReply(std::string_view body) {
    try {
        JsonDocument document(body);
        JsonObject o = document.root().object();
        return TokenReply{
            .accessToken = o.optional<std::string>("access_token"),
            .refreshToken = o.optional<std::string>("refresh_token"),
            .expiresIn = o.optional<std::int64_t>("expires_in"),
            .tokenType = o.optional<std::string>("token_type"),
            .scope = o.optional<std::string>("scope"),
            .error = o.optional<std::string>("error"),
        };
    } catch (const JsonDecodeError&) {
        return std::nullopt;
    }
}

bool isPrintableAsciiWithoutSpace(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) {
        auto byte = static_cast<unsigned char>(c);
        return byte >= 0x21 && byte <= 0x7E;
    });
}

bool hasTokenLength(std::string_view token) {
    return !token.empty() && token.size() <= GoogleDesktopOAuth::kMaximumTokenBytes;
}

// The scopes the new grant holds: those Google names that were asked for now or held before;
// when Google names none, those held before; failing that, the one scope asked for.
std::set<Text> grantedScopes(const TokenReply& reply, const std::set<Text>& requested,
                             const std::optional<std::set<Text>>& previousScopes) {
    if (reply.scope) {
        std::set<Text> known = requested;
        if (previousScopes) known.insert(previousScopes->begin(), previousScopes->end());
        std::set<Text> granted;
        for (const Text& scope : GoogleDesktopOAuth::scopeSet(*reply.scope))
            if (known.contains(scope)) granted.insert(scope);
        return granted;
    }
    if (previousScopes) return *previousScopes;
    if (requested.size() == 1) return requested;
    fail(Kind::response);  // no way to tell what was granted
}

// What one token request brought back.
struct TokenTransfer {
    std::int64_t status = 0;
    std::string body;
};

TokenTransfer sendTokenRequest(const UniversityHTTPConfiguration& configuration,
                               const std::string& body, const std::stop_token& stop) {
    const UniversityHTTPConfiguration hardened = configuration.hardened();
    const auto address = Url::parse(GoogleDesktopOAuth::kTokenEndpoint);
    if (!address) fail(Kind::transport);  // cannot happen: the endpoint is a constant

    UniversityHTTPRequest request;
    request.method = "POST";
    request.url = address->webAddress();
    request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
    request.body = body;
    const auto idleTimeout = std::min<std::chrono::milliseconds>(
        GoogleDesktopOAuth::kTokenRequestTimeout, hardened.requestTimeout);
    const auto deadline =
        Clock::now() + std::min<std::chrono::milliseconds>(
                           GoogleDesktopOAuth::kTokenTransferTimeout, hardened.resourceTimeout);

    TokenTransfer result;
    bool headSeen = false;
    bool tooLarge = false;
    // Redirects are never followed (the transfer has automatic redirects off): a 3xx reply is
    // judged like any other.
    auto onHead = [&](const UniversityCurlTransfer::Head& head) {
        headSeen = true;
        result.status = head.statusCode;
        return true;
    };
    auto onBody = [&](std::string_view piece) {
        if (result.body.size() + piece.size() > GoogleDesktopOAuth::kMaximumReplyBytes) {
            tooLarge = true;
            return false;
        }
        result.body.append(piece);
        return true;
    };

    UniversityCurlTransfer transfer(hardened, *address, request, idleTimeout, deadline);
    const UniversityCurlTransfer::End end = transfer.run(stop, onHead, onBody);
    switch (end.kind) {
        case UniversityCurlTransfer::End::Kind::cancelled:
            throw CancellationError();
        case UniversityCurlTransfer::End::Kind::failed:
            if (stop.stop_requested()) throw CancellationError();
            fail(Kind::transport);
        case UniversityCurlTransfer::End::Kind::stoppedByHandler:
            if (tooLarge) fail(Kind::response);
            fail(Kind::transport);
        case UniversityCurlTransfer::End::Kind::finished:
            break;
    }
    if (!headSeen) fail(Kind::response);  // not an HTTP reply
    return result;
}

}  // namespace

GoogleDesktopGrant GoogleDesktopOAuth::exchange(
    const GoogleDesktopClient& client, std::string_view scope, Fields fields,
    const std::optional<std::string>& existingRefreshToken,
    const std::optional<std::set<Text>>& previousScopes, const GoogleOAuthOptions& options) {
    const std::stop_token stop = options.stop.stop_possible() ? options.stop : currentStopToken();
    if (stop.stop_requested()) throw CancellationError();
    fields["client_id"] = client.client_id;
    // Without a secret the field is left out altogether, never sent empty.
    if (client.client_secret)
        fields["client_secret"] = *client.client_secret;
    else
        fields.erase("client_secret");

    TokenTransfer transfer;
    try {
        transfer = sendTokenRequest(options.http, form(fields), stop);
    } catch (const GoogleDesktopOAuthError&) {
        throw;
    } catch (const CancellationError&) {
        throw;
    } catch (const std::exception&) {
        // Whatever else stopped the request (libcurl could not be set up, memory) reached no
        // reply from Google.
        if (stop.stop_requested()) throw CancellationError();
        fail(Kind::transport);
    }
    return grant(transfer.body, transfer.status, scope, existingRefreshToken, previousScopes);
}

GoogleDesktopGrant GoogleDesktopOAuth::grant(std::string_view response, std::int64_t status,
                                             std::string_view scope,
                                             const std::optional<std::string>& previousRefresh,
                                             const std::optional<std::set<Text>>& previousScopes,
                                             Instant now) {
    const std::optional<TokenReply> reply = readTokenReply(response);
    if (!reply) fail(Kind::response);
    // Google says the refresh token or code is no longer good: the student must connect again.
    if (reply->error == "invalid_grant") fail(Kind::expired);

    const std::set<Text> requested = scopeSet(scope);
    std::set<Text> granted = grantedScopes(*reply, requested, previousScopes);
    if (status != 200) fail(Kind::response);

    if (!reply->accessToken || !hasTokenLength(*reply->accessToken) ||
        !isPrintableAsciiWithoutSpace(*reply->accessToken))
        fail(Kind::response);

    const std::optional<std::string>& refreshToken =
        reply->refreshToken ? reply->refreshToken : previousRefresh;
    if (!refreshToken || !hasTokenLength(*refreshToken)) fail(Kind::response);

    if (!reply->expiresIn || *reply->expiresIn < 1 || *reply->expiresIn > kMaximumExpiresIn)
        fail(Kind::response);
    if (!reply->tokenType || asciiLowercase(*reply->tokenType) != "bearer") fail(Kind::response);

    if (requested.empty() ||
        !std::includes(granted.begin(), granted.end(), requested.begin(), requested.end()))
        fail(Kind::response);

    return GoogleDesktopGrant{
        .accessToken = *reply->accessToken,
        .refreshToken = *refreshToken,
        .expiresAt = Instant{now.secondsSinceReferenceDate + double(*reply->expiresIn)},
        .scopes = std::move(granted),
    };
}

std::string GoogleDesktopOAuth::form(const Fields& fields) {
    std::string body;
    bool first = true;
    for (const auto& [name, value] : fields) {
        if (!first) body += '&';
        first = false;
        body += name;
        body += '=';
        body += percentEncodeQueryComponent(value);
    }
    return body;
}

}  // namespace velto
