/*
 * Fills both checks with callbacks that ignore their argument and refuse, so a caller needs no
 * platform-specific branch.
 */
#include "capture/RecorderSignatureVerifier.h"

namespace velto {

RecorderSignatureVerifier RecorderSignatureVerifier::live() {
    return RecorderSignatureVerifier{
        .verifyBundle = [](const std::filesystem::path&) { return false; },
        .signedInfo = [](pid_t) -> std::optional<PropertyListValue> { return std::nullopt; },
    };
}

}  // namespace velto
