/*
 * Gives each failure kind the sentence the user reads and passes it to the Error base, so what()
 * and errorDescription() return the same text. The constructor that takes only a kind looks its
 * sentence up in sentenceOf; the other keeps the caller's sentence unchanged, as
 * incompatibleRecorder and a permission refusal with a known cause need.
 */
#include "capture/CaptureError.h"

#include <utility>

namespace velto {

namespace {

std::string sentenceOf(CaptureError::Kind kind) {
    using Kind = CaptureError::Kind;
    switch (kind) {
        case Kind::incompatibleRecorder:
            break;  // carries its own sentence
        case Kind::invalidConfiguration:
            return "Capture requires local staging, catalog and lease paths.";
        case Kind::captureInUse:
            return "Another Velto recording or microphone check is active or still finalizing. "
                   "Wait for it to finish.";
        case Kind::leaseUnavailable:
            return "The shared recording lease could not be opened. Check local capture storage "
                   "permissions.";
        case Kind::invalidDestination:
            return "Choose a destination from the current synced class catalog. Organizer "
                   "classes alone cannot authorize recording.";
        case Kind::destinationChanged:
            return "The synced Drive folder no longer matches this class mapping. Review and "
                   "explicitly update the recording destination before starting.";
        case Kind::permissionDenied:
            return "Allow microphone access in the system's sound settings.";
        case Kind::cancelled:
            return "Recording start was cancelled.";
    }
    // Reached through the break for incompatibleRecorder, or by a value outside the enum. The
    // switch has no default label, so a compiler that warns about unhandled enumerators can point
    // out a new Kind that still lacks its sentence.
    return "Capture could not complete this action.";
}

}  // namespace

CaptureError::CaptureError(Kind kind) : Error(sentenceOf(kind)), kind_(kind) {}

CaptureError::CaptureError(Kind kind, std::string sentence)
    : Error(std::move(sentence)), kind_(kind) {}

CaptureError CaptureError::incompatibleRecorder(std::string sentence) {
    return CaptureError(Kind::incompatibleRecorder, std::move(sentence));
}

}  // namespace velto
