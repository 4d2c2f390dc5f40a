#pragma once

// A fake Google token endpoint: the loopback TLS server with a certificate for Google's token
// host, reached through the transport's test route. The catch-all route sends any other host
// to the same server, so no request of these tests can leave the machine.

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "services/google/GoogleDesktopOAuth.h"
#include "tests/services/university/UniversityTestRouting.h"
#include "tests/support/LoopbackTlsServer.h"

namespace velto::testing {

inline const ServerCredential& googleTokenCredential() {
    static const ServerCredential credential =
        testAuthority().issue({std::string(GoogleDesktopOAuth::kTokenHost)});
    return credential;
}

inline GoogleOAuthOptions routedToTokenServer(const LoopbackTlsServer& server) {
    GoogleOAuthOptions options;
    UniversityHTTPTestRoute route;
    route.connectTo.push_back(server.routeFor(std::string(GoogleDesktopOAuth::kTokenHost)));
    route.connectTo.push_back("::127.0.0.1:" + std::to_string(server.port()));
    route.certificateAuthoritiesPEM = testAuthority().certificatePEM();
    options.http.testRoute = route;
    return options;
}

inline ScriptedReply jsonReply(int status, const std::string& body) {
    return ScriptedReply::respond(status, {{"Content-Type", "application/json; charset=utf-8"}},
                                  body);
}

// The percent-decoded value of one "%XX" form or query component.
inline std::string percentDecoded(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            out += char(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// "a=1&b=2" as a map of decoded values; a repeated name keeps its last value and counts.
struct DecodedPairs {
    std::map<std::string, std::string> values;
    std::map<std::string, int> counts;
};

inline DecodedPairs decodePairs(std::string_view text) {
    DecodedPairs pairs;
    while (!text.empty()) {
        std::size_t end = text.find('&');
        std::string_view pair = text.substr(0, end);
        std::size_t equals = pair.find('=');
        std::string name = percentDecoded(pair.substr(0, equals));
        pairs.values[name] =
            equals == std::string_view::npos ? "" : percentDecoded(pair.substr(equals + 1));
        ++pairs.counts[name];
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return pairs;
}

}  // namespace velto::testing
