#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>

#include "platform/PropertyList.h"

namespace velto {

// The code-signature checks of the separate recorder application, behind one seam so that the
// compatibility check can be driven with verdicts of a test's choosing.
struct RecorderSignatureVerifier {
    // Whether the whole application bundle at the path carries a valid signature, one that
    // also covers its Info.plist.
    std::function<bool(const std::filesystem::path& bundle)> verifyBundle;
    // The Info.plist of the verified signature of a running process (a dictionary); none when
    // it cannot be obtained or verified.
    std::function<std::optional<PropertyListValue>(pid_t processID)> signedInfo;

    // This system has no code-signature service, so the live verifier can confirm nothing:
    // every bundle "cannot be verified" and no running process has signed information. Any
    // installed or running recorder therefore blocks desktop capture (fail closed).
    static RecorderSignatureVerifier live();
};

}  // namespace velto
