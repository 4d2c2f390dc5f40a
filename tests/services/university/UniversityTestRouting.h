#pragma once

// Shared set-up of the university client tests: one test authority and one server
// certificate for every host name the tests use, and transports whose connections all go
// to a loopback server. The catch-all route at the end sends any other host to the same
// server too, so no request of these tests can leave the machine.

#include <memory>
#include <string>
#include <vector>

#include "services/university/UniversityHTTP.h"
#include "tests/support/LoopbackTlsServer.h"

namespace velto::testing {

inline constexpr const char* kCanvasHost = "canvas.zantic.edu";
inline constexpr const char* kMirrorHost = "mirror.zantic.edu";
inline constexpr const char* kStorageHost = "files.instructure.com";
inline constexpr const char* kRegistrarHost = "quorvane.reg.zantic.edu";
inline constexpr const char* kUnlistedHost = "elsewhere.example.org";

inline const TestCertificateAuthority& testAuthority() {
    static const TestCertificateAuthority authority;
    return authority;
}

inline const ServerCredential& testServerCredential() {
    static const ServerCredential credential = testAuthority().issue(
        {kCanvasHost, kMirrorHost, kStorageHost, kRegistrarHost, kUnlistedHost});
    return credential;
}

inline UniversityHTTPTestRoute routeTo(const LoopbackTlsServer& server,
                                       std::string certificateAuthoritiesPEM) {
    UniversityHTTPTestRoute route;
    for (const char* host : {kCanvasHost, kMirrorHost, kStorageHost, kRegistrarHost, kUnlistedHost})
        route.connectTo.push_back(server.routeFor(host));
    route.connectTo.push_back("::127.0.0.1:" + std::to_string(server.port()));
    route.certificateAuthoritiesPEM = std::move(certificateAuthoritiesPEM);
    return route;
}

inline UniversityHTTP loopbackTransport(const LoopbackTlsServer& server,
                                        UniversityHTTPConfiguration configuration = {}) {
    configuration.testRoute = routeTo(server, testAuthority().certificatePEM());
    return UniversityHTTP(configuration);
}

}  // namespace velto::testing
