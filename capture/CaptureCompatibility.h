#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "capture/RecorderSignatureVerifier.h"
#include "platform/Processes.h"
#include "platform/PropertyList.h"

namespace velto {

struct CaptureConfiguration;

// Keeps desktop capture blocked while a copy of the separate recorder application that might
// not honour the capture lease is installed or running: every such copy must declare, in its
// signed Info.plist, that it speaks the shared lease. The first failure ends the check;
// installed copies are judged before running ones, in the order given.
class CaptureCompatibility {
  public:
    // What the recorder application is and what it must declare.
    static constexpr std::string_view kRecorderExecutableName = "VeltoRecorder";
    static constexpr std::string_view kProtocolVersionKey = "VeltoCaptureProtocolVersion";
    static constexpr std::string_view kLeaseIdentifierKey = "VeltoCaptureLeaseIdentifier";
    static constexpr std::int64_t kProtocolVersion = 1;
    static constexpr std::string_view kLeaseIdentifier = "org.velto.capture.v1";
    static constexpr std::uint64_t kMaximumInfoPlistBytes = 1'048'576;

    // One running recorder.
    struct ProcessIdentity {
        pid_t processID = 0;
        // The Info.plist of its verified signature; absent when that cannot be obtained.
        std::optional<PropertyListValue> protocolMetadata{};

        bool operator==(const ProcessIdentity&) const = default;
    };

    // The whole check: the configuration's installed copies and the recorders running in its
    // process table.
    // Returns when they are compatible (or there are none); throws
    // CaptureError::incompatibleRecorder with the sentence of the first failure. A system
    // whose process list cannot be read at all throws the platform's FileSystemError rather
    // than pass unchecked.
    static void check(
        const CaptureConfiguration& configuration,
        const RecorderSignatureVerifier& verifier = RecorderSignatureVerifier::live());

    // The decision over given bundles and processes. An installed copy whose Info.plist cannot
    // be read or parsed, or does not declare the lease, fails with the outdated-copy sentence
    // naming its path; one whose signature does not verify with the signature sentence. A
    // running copy without the declaration fails with the running-copy sentence and its PID.
    static void check(
        const std::vector<std::filesystem::path>& installedBundles,
        const std::vector<ProcessIdentity>& processes,
        const RecorderSignatureVerifier& verifier = RecorderSignatureVerifier::live());

    // The processes of this user in the process table (runningProcessesOfCurrentUser), other
    // than this one, whose program file is named "VeltoRecorder", by ascending process
    // identifier, each with its signed Info.plist.
    static std::vector<ProcessIdentity> runningRecorders(
        const RecorderSignatureVerifier& verifier,
        const std::filesystem::path& processTable = kProcessTable);

  private:
    static bool isCompatible(const std::optional<PropertyListValue>& info);
};

}  // namespace velto
