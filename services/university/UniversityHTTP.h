#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <stop_token>
#include <string>

#include "platform/Url.h"
#include "platform/WebAddress.h"
#include "services/university/UniversityHTTPConfiguration.h"
#include "services/university/UniversityHTTPMessages.h"
#include "services/university/UniversityServiceError.h"

namespace velto {

// The one network transport of every university and Google client. It promises what no
// caller has to repeat:
// - a request only ever goes to an https address on a host the caller listed, also after
//   redirects (which it follows itself, at most 16 of them);
// - an access token only ever goes to a host the caller listed by exact name, and is dropped
//   for the rest of the request once a redirect leaves the first request's host;
// - nothing is kept between requests (no cookies, credentials, caches or connections);
// - no reply body larger than the caller's limit is ever held in memory.
// Every failure is a UniversityServiceError whose description is a sentence for the student;
// a stop request surfaces as CancellationError. The transport holds no host names of its own.
//
// A transport is a plain value: any number of requests may use it, also at the same time.
// Requests block the calling thread; run them on a background thread and stop them through
// the stop token (or the thread's CancellationScope when no token is given).
class UniversityHTTP {
  public:
    static constexpr int kMaximumRedirects = 16;

    explicit UniversityHTTP(const UniversityHTTPConfiguration& configuration)
        : configuration_(configuration.hardened()) {}

    const UniversityHTTPConfiguration& configuration() const { return configuration_; }

    // A GET of `url` with a 60-second time-out, passed to send().
    UniversityHTTPResult get(const WebAddress& url, const std::optional<std::string>& bearer,
                             const std::set<std::string>& allowedHosts, std::int64_t limit,
                             std::stop_token stop = {}) const;

    // Sends a request the caller prepared and returns the body and head of a reply whose
    // status is 200 to 299 and whose body is at most `limit` bytes. With a bearer token the
    // request gets "Authorization: Bearer <token>"; the token must be sendable to the
    // address's host. Header names must be field tokens and values must not hold CR, LF or
    // NUL (std::invalid_argument otherwise: that is a mistake of the calling code).
    UniversityHTTPResult send(UniversityHTTPRequest request,
                              const std::optional<std::string>& bearer,
                              const std::set<std::string>& allowedHosts, std::int64_t limit,
                              std::stop_token stop = {}) const;

    // The destination rule (services/university/UniversityRequestRules.h) on our one URL
    // parser: an unparsable address is not allowed.
    static bool allows(const WebAddress& url, const std::set<std::string>& hosts);
    static bool allows(const Url& url, const std::set<std::string>& hosts);

  private:
    UniversityHTTPConfiguration configuration_;
};

}  // namespace velto
