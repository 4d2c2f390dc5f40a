/*
 * Turns pasted text into a normalised link for one of two services, or throws. The constructor
 * tests scheme, port, user info, host and path in turn, using a table of hosts and path prefixes
 * per service. Only then does it rebuild the address from the parts it keeps. The free functions
 * map a kind to its raw value, label and help page, and a raw value back to its kind.
 */
#include "services/university/ZanticCampusLink.h"

#include <string>
#include <vector>

#include "platform/Text.h"
#include "platform/Url.h"
#include "services/university/ProviderHosts.h"
#include "services/university/UniversityRequestRules.h"
#include "services/university/UniversityServiceError.h"

namespace velto {

namespace {

struct ServiceRule {
    std::vector<std::string_view> hosts;
    std::vector<std::string_view> prefixes;  // tested in this order
};

const ServiceRule& ruleOf(ZanticCampusLink::Kind kind) {
    static const ServiceRule piazza{{ProviderHosts::kPiazza, ProviderHosts::kPiazzaWww},
                                    {"/class/", "/course/"}};
    static const ServiceRule zoom{
        {ProviderHosts::kZanticZoom, ProviderHosts::kZoom, ProviderHosts::kZoomWww},
        {"/j/", "/my/", "/wc/"}};
    // Whatever is not piazza is treated as zoom, here and in rawValue(), label() and helpURL(), so
    // a further kind needs its own branch in each.
    return kind == ZanticCampusLink::Kind::piazza ? piazza : zoom;
}

// The path starts with the prefix and an identifier follows it: something that is not
// another "/" (further segments after the identifier may follow).
bool namesIdentifierAfter(std::string_view path, std::string_view prefix) {
    // With the prefix "/j/", "/j/123" passes, while "/j/" and "/j//123" do not.
    if (!path.starts_with(prefix)) return false;
    std::string_view rest = path.substr(prefix.size());
    return !rest.empty() && rest.front() != '/';
}

bool passesServiceRule(ZanticCampusLink::Kind kind, const std::string& host,
                       std::string_view path) {
    const ServiceRule& rule = ruleOf(kind);
    bool listedHost = false;
    // The match is exact, so a subdomain passes only if it is listed itself. The host must already
    // be in lower case.
    for (std::string_view candidate : rule.hosts) listedHost = listedHost || candidate == host;
    if (!listedHost) return false;
    for (std::string_view prefix : rule.prefixes)
        if (namesIdentifierAfter(path, prefix)) return true;
    return false;
}

UniversityServiceError invalidLink(ZanticCampusLink::Kind kind) {
    return UniversityServiceError::message("Paste a valid HTTPS " + std::string(label(kind)) +
                                           " course or meeting link.");
}

}  // namespace

std::string_view rawValue(ZanticCampusLink::Kind kind) {
    return kind == ZanticCampusLink::Kind::piazza ? "piazza" : "zoom";
}

std::string_view label(ZanticCampusLink::Kind kind) {
    return kind == ZanticCampusLink::Kind::piazza ? "Piazza" : "Zantic Zoom";
}

WebAddress helpURL(ZanticCampusLink::Kind kind) {
    std::string_view host = kind == ZanticCampusLink::Kind::piazza ? ProviderHosts::kPiazza
                                                                   : ProviderHosts::kZanticZoom;
    return WebAddress{"https://" + std::string(host) + "/"};
}

std::optional<ZanticCampusLink::Kind> campusLinkKindFromRawValue(std::string_view text) {
    // Searching through rawValue() keeps both directions in step, but a kind left out of
    // kAllCampusLinkKinds would never be found.
    for (auto kind : kAllCampusLinkKinds)
        if (rawValue(kind) == text) return kind;
    return std::nullopt;
}

ZanticCampusLink::ZanticCampusLink(Kind kind, std::string_view address) : kind(kind) {
    auto parsed = Url::parse(trimWhitespace(address));
    if (!parsed || parsed->scheme() != "https") throw invalidLink(kind);
    // A missing port passes, as does a stated 443; 8443 is refused.
    if (auto port = parsed->port(); port && *port != kHTTPSPort) throw invalidLink(kind);
    if (parsed->user() || parsed->password()) throw invalidLink(kind);
    auto host = lowercasedHost(*parsed);
    if (!host || host->empty()) throw invalidLink(kind);
    std::string path = parsed->path();
    if (path.empty() || !passesServiceRule(kind, *host, path)) throw invalidLink(kind);

    auto decodedPath = parsed->decodedPath();
    // Only scheme, host and path go in, which is how the port, query and fragment fall away. A
    // path that cannot be decoded ends in the second error sentence, not the "Paste a valid" one.
    auto normalised = decodedPath ? Url::build("https", *host, *decodedPath) : std::nullopt;
    if (!normalised)
        throw UniversityServiceError::message("The " + std::string(label(kind)) +
                                              " address is invalid.");
    url = normalised->webAddress();
}

}  // namespace velto
