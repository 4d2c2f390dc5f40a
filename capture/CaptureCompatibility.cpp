#include "capture/CaptureCompatibility.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "capture/CaptureConfiguration.h"
#include "capture/CaptureError.h"
#include "platform/Files.h"
#include "platform/Processes.h"
#include "platform/Text.h"

namespace velto {

namespace {

std::string outdatedCopySentence(const std::filesystem::path& bundle) {
    return "The installed Velto Recorder at " + bundle.string() +
           " predates the shared capture lease. Finish any recording and follow the capture "
           "migration guide before enabling desktop capture.";
}

std::string signatureSentence() {
    return "The installed Velto Recorder compatibility signature could not be verified. Rebuild "
           "and review the compatible recorder before capture.";
}

std::string runningCopySentence(pid_t processID) {
    return "A running Velto Recorder (PID " + std::to_string(processID) +
           ") does not declare the shared capture lease. Leave active recordings running; "
           "complete the idle migration before desktop capture.";
}

// Whether anything is at the path, links followed: a dangling link is no installed copy.
bool existsAt(const std::filesystem::path& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0;
}

// The bundle's Info.plist; none when it cannot be read or is no XML property list (binary
// property lists included: this system has no reader for them).
std::optional<PropertyListValue> readInfoPlist(const std::filesystem::path& bundle) {
    try {
        FileContents contents = readRegularFile(
            bundle / "Contents" / "Info.plist",
            ReadOptions{.maximumBytes = CaptureCompatibility::kMaximumInfoPlistBytes});
        return parseXMLPropertyList(contents.bytes);
    } catch (const Error&) {
        return std::nullopt;
    }
}

}  // namespace

bool CaptureCompatibility::isCompatible(const std::optional<PropertyListValue>& info) {
    using Kind = PropertyListValue::Kind;
    if (!info || info->kind != Kind::dictionary || info->keys.empty()) return false;
    // A number equal to 1 both as an integer and as a floating value: <integer>1</integer>
    // or <real>1.0</real>, not <true/>, 1.5 or the string "1".
    const PropertyListValue* version = info->member(kProtocolVersionKey);
    bool versionMatches =
        version && ((version->kind == Kind::integer && version->integer == kProtocolVersion) ||
                    (version->kind == Kind::real && version->real == double(kProtocolVersion)));
    const PropertyListValue* lease = info->member(kLeaseIdentifierKey);
    bool leaseMatches = lease && lease->kind == Kind::string &&
                        canonicallyEquivalent(lease->text, kLeaseIdentifier);
    return versionMatches && leaseMatches;
}

void CaptureCompatibility::check(const CaptureConfiguration& configuration,
                                 const RecorderSignatureVerifier& verifier) {
    check(configuration.legacyBundleURLs, runningRecorders(verifier, configuration.processTable),
          verifier);
}

void CaptureCompatibility::check(const std::vector<std::filesystem::path>& installedBundles,
                                 const std::vector<ProcessIdentity>& processes,
                                 const RecorderSignatureVerifier& verifier) {
    for (const std::filesystem::path& bundle : installedBundles) {
        if (!existsAt(bundle)) continue;
        if (!isCompatible(readInfoPlist(bundle))) {
            throw CaptureError::incompatibleRecorder(outdatedCopySentence(bundle));
        }
        // The keys were read from the file; only a valid signature of the whole bundle vouches
        // that the file is the one its maker shipped.
        if (!verifier.verifyBundle(bundle)) {
            throw CaptureError::incompatibleRecorder(signatureSentence());
        }
    }
    for (const ProcessIdentity& process : processes) {
        if (!isCompatible(process.protocolMetadata)) {
            throw CaptureError::incompatibleRecorder(runningCopySentence(process.processID));
        }
    }
}

std::vector<CaptureCompatibility::ProcessIdentity> CaptureCompatibility::runningRecorders(
    const RecorderSignatureVerifier& verifier, const std::filesystem::path& processTable) {
    std::vector<ProcessIdentity> recorders;
    for (const RunningProcess& process : runningProcessesOfCurrentUser(processTable)) {
        // This program is never judged, whatever its name.
        if (process.processID == ::getpid()) continue;
        if (process.executable.filename() != kRecorderExecutableName) continue;
        recorders.push_back({.processID = process.processID,
                             .protocolMetadata = verifier.signedInfo(process.processID)});
    }
    return recorders;
}

}  // namespace velto
