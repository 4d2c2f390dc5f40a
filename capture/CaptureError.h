#pragma once

#include <string>
#include <string_view>

#include "platform/Error.h"

namespace velto {

// The failures of the capture coordinator, the capture lease and the recorder compatibility
// check. Each case is one sentence for the user; only incompatibleRecorder carries a text of
// its own (the sentence the compatibility check chose).
class CaptureError : public Error {
  public:
    // In declaration order.
    enum class Kind {
        incompatibleRecorder,
        invalidConfiguration,
        captureInUse,
        leaseUnavailable,
        invalidDestination,
        destinationChanged,
        permissionDenied,
        cancelled,
    };

    static CaptureError incompatibleRecorder(std::string sentence);
    static CaptureError invalidConfiguration() { return CaptureError(Kind::invalidConfiguration); }
    static CaptureError captureInUse() { return CaptureError(Kind::captureInUse); }
    static CaptureError leaseUnavailable() { return CaptureError(Kind::leaseUnavailable); }
    static CaptureError invalidDestination() { return CaptureError(Kind::invalidDestination); }
    static CaptureError destinationChanged() { return CaptureError(Kind::destinationChanged); }
    static CaptureError permissionDenied() { return CaptureError(Kind::permissionDenied); }
    // Refused for a cause the platform names (on Linux: the sound server is not running).
    static CaptureError permissionDenied(std::string sentence) {
        return CaptureError(Kind::permissionDenied, std::move(sentence));
    }
    static CaptureError cancelled() { return CaptureError(Kind::cancelled); }

    Kind kind() const { return kind_; }
    // The user-facing description; what() holds the same text.
    std::string errorDescription() const { return what(); }

    // Same case, and for incompatibleRecorder the same text.
    friend bool operator==(const CaptureError& a, const CaptureError& b) {
        return a.kind_ == b.kind_ && std::string_view(a.what()) == std::string_view(b.what());
    }

  private:
    explicit CaptureError(Kind kind);
    CaptureError(Kind kind, std::string sentence);

    Kind kind_;
};

}  // namespace velto
