#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>

#include "platform/Url.h"
#include "services/university/UniversityHTTPMessages.h"
#include "services/university/UniversityResponseLimits.h"
#include "services/university/UniversityServiceError.h"

namespace velto {

// The receiver of one request's events: redirect offers, the reply head, body pieces and the
// end of each transfer. It keeps the first outcome only: whatever is reported after the
// request has ended (the abort that follows a refused size, the redirect reply that follows
// a refused redirect) is discarded, so the caller always sees the first reason it failed.
// One is made per request and used from one thread.
class UniversityResponse {
  public:
    UniversityResponse(std::set<std::string> allowedHosts, std::int64_t limit,
                       UniversityHTTPRequest firstRequest, Url firstAddress);

    // A reply offered a redirect to `offered` (none when it named no usable address). Returns
    // the next hop's request, or none when the redirect is refused (the request has ended).
    std::optional<UniversityHTTPRequest> redirect(const std::optional<Url>& offered);

    // The head of a reply from `address`. True lets the body come; false ends the request.
    bool receiveHead(const Url& address, UniversityHTTPResponse head);

    // One piece of the body. False ends the request (the piece would pass the limit).
    bool receiveBody(std::string_view piece);

    // The transfer ended, with libcurl's error code or without an error.
    void complete(std::optional<long> transportErrorCode);

    // Any failure decided outside the four events (such as too many redirects).
    void fail(UniversityServiceError error);

    // The caller asked to stop while the request had not ended.
    void cancel();

    bool ended() const { return !std::holds_alternative<std::monostate>(outcome_); }
    bool crossedOrigin() const { return crossedOrigin_; }

    // The delivered result; throws the recorded error, or CancellationError when the
    // request was cancelled or `cancelledMeanwhile` is true (a result that arrived after
    // the caller stopped waiting is dropped).
    UniversityHTTPResult takeResult(bool cancelledMeanwhile);

  private:
    struct Cancelled {};
    using Outcome =
        std::variant<std::monostate, UniversityHTTPResult, UniversityServiceError, Cancelled>;

    void end(Outcome outcome);

    std::set<std::string> allowedHosts_;
    std::int64_t limit_;
    UniversityHTTPRequest firstRequest_;
    Url firstAddress_;
    LimitedBody data_;
    bool crossedOrigin_ = false;
    std::optional<UniversityHTTPResponse> response_;
    Outcome outcome_;
};

}  // namespace velto
