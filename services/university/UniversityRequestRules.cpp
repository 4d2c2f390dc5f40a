/*
 * Decides where a request may go, which host may receive a token and what request follows a
 * redirect. isAllowedDestination() is the base rule: redirect targets pass through it again, and
 * both allows() overloads lead to it. The token rule is narrower and needs the exact host in the
 * list. Hosts are lowercased before the comparison but list entries are used as they stand, so
 * entries must be in lower case to match.
 */
#include "services/university/UniversityRequestRules.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "platform/Text.h"
#include "services/university/UniversityHTTP.h"

namespace velto {

namespace {

bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// White space, line breaks and control or format characters would let a token split or
// extend the header line it is sent in.
bool isSendableTokenText(std::string_view token) {
    if (token.empty()) return false;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(token.data());
    std::int32_t length = std::int32_t(token.size());
    // ICU's offsets are 32-bit; a size that does not survive the conversion is refused here,
    // before the loop relies on it.
    if (std::size_t(length) != token.size()) return false;
    std::int32_t offset = 0;
    while (offset < length) {
        UChar32 c;
        U8_NEXT(bytes, offset, length, c);
        if (c < 0) return false;  // not UTF-8
        if (u_isUWhiteSpace(c)) return false;
        auto category = u_charType(c);
        if (category == U_CONTROL_CHAR || category == U_FORMAT_CHAR) return false;
        if (c == 0x2028 || c == 0x2029 || c == 0x85) return false;
    }
    return true;
}

}  // namespace

std::optional<std::string> lowercasedHost(const Url& url) {
    auto host = url.host();
    if (!host) return std::nullopt;
    return asciiLowercase(*host);
}

bool isAllowedDestination(const Url& url, const std::set<std::string>& hosts) {
    if (asciiLowercase(url.scheme()) != "https") return false;
    auto host = lowercasedHost(url);
    if (!host || host->empty()) return false;
    if (url.user() || url.password()) return false;
    if (auto port = url.port(); port && *port != kHTTPSPort) return false;
    if (hosts.contains(*host)) return true;
    for (const std::string& entry : hosts) {
        if (!entry.starts_with("*.")) continue;
        // Dropping only the "*" keeps the dot: "*.example.edu" matches "a.example.edu" and
        // "a.b.example.edu", but neither "example.edu" nor "myexample.edu".
        if (endsWith(*host, std::string_view(entry).substr(1))) return true;
    }
    return false;
}

bool mayCarryToken(const Url& url, std::string_view token, const std::set<std::string>& hosts) {
    auto host = lowercasedHost(url);
    // Wildcard entries do not count here: a host matched only by "*.example.edu" may be contacted
    // but gets no token.
    return host && hosts.contains(*host) && isSendableTokenText(token);
}

RedirectDecision decideRedirect(const UniversityHTTPRequest* firstRequest, const Url& firstAddress,
                                const std::optional<Url>& offered,
                                const std::set<std::string>& hosts, bool& crossedOrigin) {
    // The only requests that are not GET create things; repeating one at another address
    // could create it twice or somewhere else.
    if (!firstRequest || firstRequest->method != "GET")
        return {std::nullopt, UniversityServiceError::message(
                                  "The service redirected a folder creation request. Try again.")};
    if (!offered || !isAllowedDestination(*offered, hosts))
        return {std::nullopt, UniversityServiceError::message(
                                  "The service redirected to an unsupported address.")};
    // Compared with the first address, not the previous hop, and only ever set to true. The caller
    // has to keep the flag between calls, so that a chain from A to B and back to A stays without
    // the token.
    if (lowercasedHost(*offered) != lowercasedHost(firstAddress)) crossedOrigin = true;

    // Each hop is rebuilt from the first request, so its other headers and its time-out carry
    // over.
    UniversityHTTPRequest next = *firstRequest;
    next.url = offered->webAddress();
    next.body.clear();
    auto authorization = firstRequest->value("Authorization");
    if (crossedOrigin || !authorization)
        next.removeValue("Authorization");
    else
        next.setValue("Authorization", *authorization);
    return {std::move(next), std::nullopt};
}

bool UniversityHTTP::allows(const WebAddress& url, const std::set<std::string>& hosts) {
    auto parsed = Url::parse(url.absoluteString);
    return parsed && isAllowedDestination(*parsed, hosts);
}

bool UniversityHTTP::allows(const Url& url, const std::set<std::string>& hosts) {
    return isAllowedDestination(url, hosts);
}

}  // namespace velto
