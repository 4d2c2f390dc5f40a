#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace velto {

// Routes a test's connections to a local server. Only tests fill it, in code: no environment
// variable, setting or file can. The request keeps its address, its Host header, its TLS
// name check and its token rules; only the TCP connection goes elsewhere, and only servers
// whose certificates chain to the given authorities are trusted.
struct UniversityHTTPTestRoute {
    // libcurl connect-to entries, "HOST:PORT:CONNECT-TO-HOST:CONNECT-TO-PORT", such as
    // "canvas.zantic.edu:443:127.0.0.1:40123".
    std::vector<std::string> connectTo;
    // PEM text of the certificate authorities to trust (in place of the system's).
    std::string certificateAuthoritiesPEM;

    bool operator==(const UniversityHTTPTestRoute&) const = default;
};

// The settings every request of one transport uses. What the transport refuses to do
// (cookies, stored credentials, caches, proxies, extra headers, automatic redirects,
// unverified certificates) is not configurable at all.
struct UniversityHTTPConfiguration {
    // The longest wait for the connection or for the next bytes of a reply.
    std::chrono::milliseconds requestTimeout{30'000};
    // The longest a whole request may take, redirects included.
    std::chrono::milliseconds resourceTimeout{120'000};
    std::optional<UniversityHTTPTestRoute> testRoute;

    // The configuration callers start from: nothing kept between requests, the standard
    // time-outs.
    static UniversityHTTPConfiguration ephemeral() { return {}; }

    // The copy a transport keeps: time-outs capped at 30 s between bytes and 120 s per
    // request (a caller may shorten them, never lengthen them).
    UniversityHTTPConfiguration hardened() const;

    bool operator==(const UniversityHTTPConfiguration&) const = default;
};

}  // namespace velto
