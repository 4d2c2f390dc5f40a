#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

#include "platform/Error.h"

namespace velto {

// The refusals of agent proposals and their review. Each case carries one fixed sentence that
// the desktop application shows and the bridge hands to the agent word for word, so it never
// names a record, a path or a number of the request (a fixed limit it may name, so that an
// agent refused at it knows what to do). Failures of the repository and of
// citation resolution are not cases of this type: they pass through with their own types.
class ProposalError : public Error {
  public:
    // In declaration order; the position is the value's hash.
    enum class Kind {
        invalidInput,
        classUnavailable,
        accessDenied,
        missingProposal,
        alreadyReviewed,
        idempotencyConflict,
        staleTarget,
        unsupportedTarget,
        // What agents' proposals may take of the library (ProposalRoom.h).
        proposalRoomUsed,
        pendingLimitReached,
        libraryPendingLimitReached,
    };
    static constexpr std::size_t kCaseCount = 11;

    explicit ProposalError(Kind kind);

    static ProposalError invalidInput() { return ProposalError(Kind::invalidInput); }
    static ProposalError classUnavailable() { return ProposalError(Kind::classUnavailable); }
    static ProposalError accessDenied() { return ProposalError(Kind::accessDenied); }
    static ProposalError missingProposal() { return ProposalError(Kind::missingProposal); }
    static ProposalError alreadyReviewed() { return ProposalError(Kind::alreadyReviewed); }
    static ProposalError idempotencyConflict() { return ProposalError(Kind::idempotencyConflict); }
    static ProposalError staleTarget() { return ProposalError(Kind::staleTarget); }
    static ProposalError unsupportedTarget() { return ProposalError(Kind::unsupportedTarget); }
    static ProposalError proposalRoomUsed() { return ProposalError(Kind::proposalRoomUsed); }
    static ProposalError pendingLimitReached() { return ProposalError(Kind::pendingLimitReached); }
    static ProposalError libraryPendingLimitReached() {
        return ProposalError(Kind::libraryPendingLimitReached);
    }

    // The fixed sentence of a case; what() of an error of that case.
    static std::string_view sentence(Kind kind);

    Kind kind() const { return kind_; }
    // The user-facing description: the case's sentence, nothing added.
    std::string_view errorDescription() const { return sentence(kind_); }

    // Errors are equal exactly when they are the same case.
    friend bool operator==(const ProposalError& a, const ProposalError& b) {
        return a.kind_ == b.kind_;
    }

  private:
    Kind kind_;
};

}  // namespace velto

template <>
struct std::hash<velto::ProposalError> {
    std::size_t operator()(const velto::ProposalError& error) const noexcept {
        return static_cast<std::size_t>(error.kind());
    }
};
