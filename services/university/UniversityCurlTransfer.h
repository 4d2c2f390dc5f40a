#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string_view>

#include "platform/Url.h"
#include "services/university/UniversityHTTPConfiguration.h"
#include "services/university/UniversityHTTPMessages.h"

namespace velto {

// One hop of a university request on libcurl: a fresh easy handle in a fresh multi handle
// (no connection, DNS, TLS-session, cookie or credential state shared with anything), the
// hardened options, automatic redirects off, and a wait loop that notices a stop request at
// once and enforces the time-outs. Used only by UniversityHTTP.
class UniversityCurlTransfer {
  public:
    using Clock = std::chrono::steady_clock;

    struct Head {
        long statusCode = 0;
        UniversityHTTPHeaders headers;
        std::int64_t contentLength = -1;  // -1 when none was announced
    };
    // Each handler returns false to stop the transfer at once.
    using HeadHandler = std::function<bool(const Head&)>;
    using BodyHandler = std::function<bool(std::string_view)>;

    struct End {
        enum class Kind { finished, failed, stoppedByHandler, cancelled } kind = Kind::finished;
        long errorCode = 0;  // libcurl's code for `failed`
    };

    UniversityCurlTransfer(const UniversityHTTPConfiguration& configuration, const Url& address,
                           const UniversityHTTPRequest& request,
                           std::chrono::milliseconds idleTimeout, Clock::time_point deadline);
    ~UniversityCurlTransfer();
    UniversityCurlTransfer(const UniversityCurlTransfer&) = delete;
    UniversityCurlTransfer& operator=(const UniversityCurlTransfer&) = delete;

    // Runs the hop to its end. All handlers run on the calling thread.
    End run(std::stop_token stop, HeadHandler onHead, BodyHandler onBody);

    // The handle and what its callbacks touch (defined beside them).
    struct State;

  private:
    std::unique_ptr<State> state_;
};

}  // namespace velto
