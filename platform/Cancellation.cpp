/*
 * Keeps a stop token per thread: a scope swaps its own in and puts the earlier one back, so scopes
 * must end on their own thread, innermost first.
 */
#include "platform/Cancellation.h"

#include <utility>

#include "platform/Error.h"

namespace velto {

namespace {
thread_local std::stop_token currentToken;
}

CancellationScope::CancellationScope(std::stop_token token)
    : previous_(std::exchange(currentToken, std::move(token))) {}

CancellationScope::~CancellationScope() {
    currentToken = std::move(previous_);
}

bool cancellationRequested() {
    return currentToken.stop_requested();
}

void checkCancellation() {
    if (cancellationRequested()) throw CancellationError();
}

std::stop_token currentStopToken() {
    return currentToken;
}

}  // namespace velto
