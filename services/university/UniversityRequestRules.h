#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "platform/Url.h"
#include "services/university/UniversityHTTPMessages.h"
#include "services/university/UniversityServiceError.h"

namespace velto {

// The rules that decide where a university request may go and who may see its access token.
// They are pure functions of their arguments, so the transport applies the very same rule to
// the first address, to every redirect and to every reply.

// The one port a university address may name (or leave implied).
inline constexpr long kHTTPSPort = 443;

// The destination rule: an https address without user name or password, on port 443 (stated
// or implied), whose lower-cased host is listed in `hosts` or lies below a "*." entry. A
// pattern never admits its bare suffix host. Entries are compared as written, so they must be
// written in lower case. Path, query and fragment are not looked at.
bool isAllowedDestination(const Url& url, const std::set<std::string>& hosts);

// The host of an address in lower case (ASCII letters only: no other letter of a host name
// can turn into one of the listed names); none when the address has no host.
std::optional<std::string> lowercasedHost(const Url& url);

// True when an access token may be sent to `url`: the lower-cased host is itself an entry of
// `hosts` (a host admitted only by a "*." pattern never receives a token), and the token is
// non-empty text without white space, line breaks or control characters.
bool mayCarryToken(const Url& url, std::string_view token, const std::set<std::string>& hosts);

// How a redirect is followed. The comparison is always with the first request's host, and
// once a redirect has left it the token stays dropped, also after a return to that host.
struct RedirectDecision {
    // The request of the next hop, or none when the redirect is refused.
    std::optional<UniversityHTTPRequest> next;
    // Why the redirect was refused (set exactly when `next` is none).
    std::optional<UniversityServiceError> refusal;
};

// `firstRequest` is the request as the caller sent it (with the Authorization it carried),
// `firstAddress` its address, `offered` the address the reply pointed to (none when it named
// no usable address). Sets `crossedOrigin` when the offered host differs from the first.
RedirectDecision decideRedirect(const UniversityHTTPRequest* firstRequest, const Url& firstAddress,
                                const std::optional<Url>& offered,
                                const std::set<std::string>& hosts, bool& crossedOrigin);

}  // namespace velto
