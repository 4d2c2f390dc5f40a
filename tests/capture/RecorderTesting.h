#pragma once

// Fixtures of the recorder compatibility tests: Info.plist files, installed recorder bundles,
// verifiers with chosen verdicts, and the check's outcome as the sentence it failed with.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "capture/CaptureCompatibility.h"
#include "capture/CaptureConfiguration.h"
#include "capture/CaptureError.h"
#include "capture/RecorderSignatureVerifier.h"
#include "platform/PropertyList.h"

namespace velto::testing {

// The capture paths of a user whose home and data folders are under `root`, with the two
// places the old recorder app may be installed, and a process table of its own (made here,
// empty): the recorder check sees only the processes the test lists there, never the programs
// other tests run at the same time.
inline CaptureConfiguration captureConfigurationIn(const std::filesystem::path& root) {
    std::filesystem::create_directories(root / "proc");
    return CaptureConfiguration{
        .stagingDirectory = root / "home" / "Lectures" / "Incoming",
        .catalogURL = root / "home" / "Lectures" / "Classes" / "classes.json",
        .leaseURL = root / "data" / "Velto Capture" / "capture.lock",
        .legacyBundleURLs = {root / "home" / "Applications" / "Velto Recorder.app",
                             root / "Applications" / "Velto Recorder.app"},
        .processTable = root / "proc"};
}

// Lists the process `processID` in the test's own process table as running the program at
// `program`, as the kernel lists a process: a folder named after it, with an `exe` link whose
// target is the program's path (" (deleted)" after it once the file is gone).
inline void listProcess(const std::filesystem::path& table, pid_t processID,
                        const std::string& program) {
    const std::filesystem::path folder = table / std::to_string(processID);
    std::filesystem::create_directories(folder);
    std::filesystem::create_symlink(program, folder / "exe");
}

inline std::string infoPlist(const std::string& members) {
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<key>CFBundleIdentifier</key>
	<string>dev.velto.Recorder</string>
	)" +
           members + R"(
</dict>
</plist>
)";
}

inline const std::string kCompatibleInfo = infoPlist(
    "<key>VeltoCaptureProtocolVersion</key><integer>1</integer>"
    "<key>VeltoCaptureLeaseIdentifier</key><string>org.velto.capture.v1</string>");

inline std::optional<PropertyListValue> kCompatibleMetadata() {
    return parseXMLPropertyList(kCompatibleInfo);
}

// The same two keys as a binary property list, which this system cannot read.
inline const std::string kBinaryCompatibleInfo = [] {
    const char* hex =
        "62706c6973743030d2010203045f101b56656c746f436170747572654c656173654964656e74696669"
        "65725f101b56656c746f4361707475726550726f746f636f6c56657273696f6e5f10146f72672e7665"
        "6c746f2e636170747572652e76311001080d2b4960000000000000010100000000000000050000000000"
        "0000000000000000000062";
    std::string bytes;
    for (std::size_t i = 0; hex[i] && hex[i + 1]; i += 2) {
        bytes.push_back(char(std::stoi(std::string(hex + i, 2), nullptr, 16)));
    }
    return bytes;
}();

inline void installRecorder(const std::filesystem::path& bundle, const std::string& info) {
    std::filesystem::create_directories(bundle / "Contents" / "MacOS");
    std::ofstream(bundle / "Contents" / "Info.plist", std::ios::binary | std::ios::trunc) << info;
}

// A verifier whose every bundle verdict is `bundlesValid` and that gives every running process
// the Info.plist `signedInfo` (none when it is empty).
inline RecorderSignatureVerifier verifierAnswering(bool bundlesValid,
                                                   const std::string& signedInfo) {
    std::optional<PropertyListValue> info =
        signedInfo.empty() ? std::nullopt : parseXMLPropertyList(signedInfo);
    return RecorderSignatureVerifier{
        .verifyBundle = [bundlesValid](const std::filesystem::path&) { return bundlesValid; },
        .signedInfo = [info](pid_t) { return info; },
    };
}

inline std::string outdatedSentence(const std::filesystem::path& bundle) {
    return "The installed Velto Recorder at " + bundle.string() +
           " predates the shared capture lease. Finish any recording and follow the capture "
           "migration guide before enabling desktop capture.";
}

inline const std::string kSignatureSentence =
    "The installed Velto Recorder compatibility signature could not be verified. Rebuild and "
    "review the compatible recorder before capture.";

inline std::string runningSentence(pid_t processID) {
    return "A running Velto Recorder (PID " + std::to_string(processID) +
           ") does not declare the shared capture lease. Leave active recordings running; "
           "complete the idle migration before desktop capture.";
}

// The sentence the decision fails with; none when it passes. Any other error fails the test.
inline std::optional<std::string> compatibilityFailure(
    const std::vector<std::filesystem::path>& bundles,
    const std::vector<CaptureCompatibility::ProcessIdentity>& processes,
    const RecorderSignatureVerifier& verifier = RecorderSignatureVerifier::live()) {
    try {
        CaptureCompatibility::check(bundles, processes, verifier);
        return std::nullopt;
    } catch (const CaptureError& error) {
        EXPECT_EQ(error.kind(), CaptureError::Kind::incompatibleRecorder);
        return error.what();
    }
}

}  // namespace velto::testing
