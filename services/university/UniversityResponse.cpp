/*
 * Folds the events of one request into a single stored outcome: a result, an error or a
 * cancellation. Redirect offers, the reply head and the body pieces are each tested before they
 * are accepted, and complete() joins the kept head and body into the result. Every event method
 * checks ended() first, which is what makes the first outcome final. takeResult() then hands that
 * outcome over or throws.
 */
#include "services/university/UniversityResponse.h"

#include <utility>

#include "platform/Error.h"
#include "services/university/UniversityRequestRules.h"

namespace velto {

namespace {

bool isSuccessStatus(std::int64_t status) {
    return status >= 200 && status <= 299;
}

UniversityServiceError tooLarge() {
    return UniversityServiceError::message("This item exceeds the import size limit.");
}

}  // namespace

UniversityResponse::UniversityResponse(std::set<std::string> allowedHosts, std::int64_t limit,
                                       UniversityHTTPRequest firstRequest, Url firstAddress)
    : allowedHosts_(std::move(allowedHosts)),
      limit_(limit),
      firstRequest_(std::move(firstRequest)),
      firstAddress_(std::move(firstAddress)),
      data_(limit) {}

std::optional<UniversityHTTPRequest> UniversityResponse::redirect(
    const std::optional<Url>& offered) {
    if (ended()) return std::nullopt;
    // Each hop is judged against the first request and address, not the previous hop's. The flag
    // is a member so that a departure noted at one hop is still known at the next.
    RedirectDecision decision =
        decideRedirect(&firstRequest_, firstAddress_, offered, allowedHosts_, crossedOrigin_);
    if (decision.refusal) end(*decision.refusal);
    return std::move(decision.next);
}

bool UniversityResponse::receiveHead(const Url& address, UniversityHTTPResponse head) {
    if (ended()) return false;
    if (!isAllowedDestination(address, allowedHosts_)) {
        end(UniversityServiceError::message("The service returned an invalid response."));
        return false;
    }
    // The body of an error reply is never read.
    if (!isSuccessStatus(head.statusCode)) {
        end(UniversityServiceError::http(head.statusCode));
        return false;
    }
    if (!announcedLengthFits(head.expectedContentLength, limit_)) {
        end(tooLarge());
        return false;
    }
    response_ = std::move(head);
    return true;
}

bool UniversityResponse::receiveBody(std::string_view piece) {
    // A piece without an accepted head is refused but sets no outcome, so complete() can still
    // report the reply as incomplete.
    if (ended() || !response_) return false;
    if (!data_.append(piece)) {
        end(tooLarge());
        return false;
    }
    return true;
}

void UniversityResponse::complete(std::optional<long> transportErrorCode) {
    if (ended()) return;
    // The transport error is tested before the head, so a body cut off halfway is never delivered
    // as a result.
    if (transportErrorCode) {
        end(UniversityServiceError::message(
            "Could not reach the service. Check the network and try again. (" +
            std::to_string(*transportErrorCode) + ")"));
    } else if (response_) {
        end(UniversityHTTPResult{data_.take(), std::move(*response_)});
    } else {
        end(UniversityServiceError::message("The service returned an incomplete response."));
    }
}

void UniversityResponse::fail(UniversityServiceError error) {
    if (!ended()) end(std::move(error));
}

void UniversityResponse::cancel() {
    if (!ended()) end(Cancelled{});
}

void UniversityResponse::end(Outcome outcome) {
    // Overwrites without looking; callers must have checked ended().
    outcome_ = std::move(outcome);
}

UniversityHTTPResult UniversityResponse::takeResult(bool cancelledMeanwhile) {
    // A recorded error wins over a cancellation. A request that never ended has no result either
    // and gives CancellationError.
    if (auto* error = std::get_if<UniversityServiceError>(&outcome_)) throw *error;
    auto* result = std::get_if<UniversityHTTPResult>(&outcome_);
    if (!result || cancelledMeanwhile) throw CancellationError();
    return std::move(*result);
}

}  // namespace velto
