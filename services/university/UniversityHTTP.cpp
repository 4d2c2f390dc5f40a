/*
 * Carries out a university request as a chain of single hops and turns the outcome into one result
 * or one exception. send() checks the address, size limit, headers and token before a transfer is
 * set up, then creates one UniversityResponse that lives across the hops. Its loop hands each
 * request to runHop(), which runs one UniversityCurlTransfer and forwards the events to that
 * receiver. A returned request means another hop; nullopt ends the loop, and the outcome is then
 * taken from the receiver.
 */
#include "services/university/UniversityHTTP.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <utility>

#include "platform/Cancellation.h"
#include "platform/Error.h"
#include "services/university/UniversityCurlTransfer.h"
#include "services/university/UniversityRequestRules.h"
#include "services/university/UniversityResponse.h"

namespace velto {

namespace {

using Clock = UniversityCurlTransfer::Clock;

// send() takes the smaller of this and the configured request time-out, which hardened() caps at
// 30 s, so a GET waits at most 30 s between bytes.
constexpr std::chrono::milliseconds kGetTimeout{60'000};
// libcurl's code for a run of redirects that does not end.
constexpr long kTooManyRedirectsCode = 47;

bool isRedirectStatus(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool isFieldNameCharacter(unsigned char c) {
    static constexpr std::string_view kSymbols = "!#$%&'*+-.^_`|~";
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           kSymbols.find(char(c)) != std::string_view::npos;
}

// A header line is handed to libcurl as text, so a line break inside a field would add
// fields (or a second request) that no rule here looked at.
void requireWellFormedHeaders(const UniversityHTTPRequest& request) {
    for (const auto& [name, value] : request.headers) {
        if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) {
                return isFieldNameCharacter(static_cast<unsigned char>(c));
            }))
            throw std::invalid_argument("invalid header field name in a university request");
        // The explicit length 3 keeps the NUL in the search set; built from the literal alone, the
        // view would end before it.
        if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
            throw std::invalid_argument("invalid header field value in a university request");
    }
}

UniversityServiceError unsupportedAddress() {
    return UniversityServiceError::message("The service returned an unsupported download address.");
}

struct HopLimits {
    std::chrono::milliseconds idleTimeout;
    Clock::time_point deadline;
};

// Sends one hop of a request and reports its events to the receiver. Returns the request of
// the next hop when the reply was a redirect that the rules accept; otherwise the request has
// ended in the receiver.
std::optional<UniversityHTTPRequest> runHop(const UniversityHTTPConfiguration& configuration,
                                            const UniversityHTTPRequest& request, int redirects,
                                            const HopLimits& limits, const std::stop_token& stop,
                                            UniversityResponse& receiver) {
    auto address = Url::parse(request.url ? request.url->absoluteString : "");
    if (!address) {  // cannot happen: every hop's address has passed the destination rule
        receiver.fail(unsupportedAddress());
        return std::nullopt;
    }
    // Filled by onHead while run() is working and read after it returns.
    std::optional<UniversityHTTPRequest> nextRequest;
    auto onHead = [&](const UniversityCurlTransfer::Head& head) {
        std::optional<std::string> location;
        // With several Location fields the last one wins. A redirect status without any Location
        // goes to receiveHead() like an ordinary reply.
        for (const auto& [name, value] : head.headers)
            if (sameHeaderName(name, "Location")) location = value;
        if (isRedirectStatus(head.statusCode) && location) {
            // The count holds the redirects already followed, starting at 0. With a maximum of 16,
            // hops 0 to 15 may redirect and hop 16 may not, so one request makes at most 17 hops.
            if (redirects >= UniversityHTTP::kMaximumRedirects)
                receiver.fail(UniversityServiceError::message(
                    "Could not reach the service. Check the network and try again. (" +
                    std::to_string(kTooManyRedirectsCode) + ")"));
            else
                nextRequest = receiver.redirect(address->resolve(*location));
            return false;  // the redirect reply's own body is never read
        }
        return receiver.receiveHead(
            *address, UniversityHTTPResponse{address->webAddress(), head.statusCode, head.headers,
                                             head.contentLength});
    };
    auto onBody = [&](std::string_view piece) { return receiver.receiveBody(piece); };

    UniversityCurlTransfer transfer(configuration, *address, request, limits.idleTimeout,
                                    limits.deadline);
    auto end = transfer.run(stop, onHead, onBody);
    // Must come before the switch: a followed redirect ends as stoppedByHandler, and complete()
    // would then report the whole request as ended although another hop is due.
    if (nextRequest) return nextRequest;
    switch (end.kind) {
        case UniversityCurlTransfer::End::Kind::cancelled:
            receiver.cancel();
            break;
        case UniversityCurlTransfer::End::Kind::failed:
            receiver.complete(end.errorCode);
            break;
        case UniversityCurlTransfer::End::Kind::finished:
        case UniversityCurlTransfer::End::Kind::stoppedByHandler:
            // A handler that stopped the transfer did so on the receiver's answer or after calling
            // fail(), so there is no libcurl code to pass on.
            receiver.complete(std::nullopt);
            break;
    }
    return std::nullopt;
}

}  // namespace

UniversityHTTPResult UniversityHTTP::get(const WebAddress& url,
                                         const std::optional<std::string>& bearer,
                                         const std::set<std::string>& allowedHosts,
                                         std::int64_t limit, std::stop_token stop) const {
    UniversityHTTPRequest request;
    request.method = "GET";
    request.url = url;
    request.timeout = kGetTimeout;
    return send(std::move(request), bearer, allowedHosts, limit, std::move(stop));
}

UniversityHTTPResult UniversityHTTP::send(UniversityHTTPRequest request,
                                          const std::optional<std::string>& bearer,
                                          const std::set<std::string>& allowedHosts,
                                          std::int64_t limit, std::stop_token stop) const {
    // A default-constructed token can never signal a stop, so the calling thread's current token
    // takes its place.
    if (!stop.stop_possible()) stop = currentStopToken();
    if (stop.stop_requested()) throw CancellationError();

    std::optional<Url> address;
    if (request.url) address = Url::parse(request.url->absoluteString);
    if (!address || limit < 1 || !isAllowedDestination(*address, allowedHosts))
        throw unsupportedAddress();
    // Runs before the token's header is added; mayCarryToken() checks the token's text by its own,
    // stricter rule.
    requireWellFormedHeaders(request);
    if (bearer) {
        if (!mayCarryToken(*address, *bearer, allowedHosts))
            throw UniversityServiceError::message(
                "The service credential or destination is invalid.");
        // setValue() replaces an Authorization field the caller may have set, so just one is sent.
        request.setValue("Authorization", "Bearer " + *bearer);
    }

    auto idleTimeout = configuration_.requestTimeout;
    if (request.timeout) idleTimeout = std::min(idleTimeout, *request.timeout);
    // A zero or negative request time-out becomes 1 ms. The deadline is fixed once, ahead of the
    // loop, so hops share it: with 120 s configured, a redirect arriving after 50 s leaves 70 s
    // for the rest.
    HopLimits limits{std::max(idleTimeout, std::chrono::milliseconds(1)),
                     Clock::now() + configuration_.resourceTimeout};

    // Must be built before the next line moves the request away, and after the Authorization field
    // has been set.
    UniversityResponse receiver(allowedHosts, limit, request, *address);
    std::optional<UniversityHTTPRequest> hopRequest = std::move(request);
    for (int redirects = 0; hopRequest; ++redirects)
        hopRequest = runHop(configuration_, *hopRequest, redirects, limits, stop, receiver);
    return receiver.takeResult(stop.stop_requested());
}

}  // namespace velto
