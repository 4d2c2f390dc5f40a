/*
 * One mutex guards the identity and message as a pair, so a late report cannot attach its text to
 * a newer recording. begin() opens the slot, record() fills it and finish() empties it.
 */
#include "capture/RecordingFailureState.h"

namespace velto {

void RecordingFailureState::begin(RecordingIdentity identity) {
    std::lock_guard guard(mutex_);
    identity_ = identity;
    message_.reset();
}

void RecordingFailureState::record(RecordingIdentity identity, std::string message) {
    std::lock_guard guard(mutex_);
    if (identity_ == identity) message_ = std::move(message);
}

std::optional<std::string> RecordingFailureState::finish(RecordingIdentity identity) {
    std::lock_guard guard(mutex_);
    if (identity_ != identity) return std::nullopt;
    // Moving from an optional leaves it engaged, hence the explicit reset below.
    std::optional<std::string> message = std::move(message_);
    identity_.reset();
    message_.reset();
    return message;
}

std::optional<std::string> RecordingFailureState::pending(RecordingIdentity identity) {
    std::lock_guard guard(mutex_);
    if (identity_ != identity) return std::nullopt;
    return message_;
}

}  // namespace velto
