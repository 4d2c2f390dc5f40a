#pragma once

// A capture coordinator for the desktop app's tests: the real coordinator and recorder engine
// over temporary Lectures, lease and class-list folders, with fake recording objects in place
// of the microphone (each writes a few bytes and finishes when the test says), a fake recorder
// compatibility check and a fixed clock. The real lease and the real completion markers are
// used, so a finished recording is published exactly as in the app. It waits with pumpUntil,
// which uses the application the test program made (a QApplication in the shell's tests).

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "capture/AudioRecorder.h"
#include "capture/CaptureCoordinator.h"
#include "capture/CaptureError.h"
#include "capture/IngestManager.h"
#include "capture/RecordingManifest.h"
#include "platform/Iso8601.h"
#include "tests/capture/FakeRecording.h"
#include "tests/support/DesktopTesting.h"

namespace velto::testing {

class FakeCapture {
  public:
    using Status = AudioRecorder::AuthorizationStatus;

    // The coordinator's clock: 14:05 on 28 September 2026 in California.
    static inline const Instant kNow = *parseInternetDateTime("2026-09-28T21:05:00Z");
    // What every fake recording writes into its file.
    static inline const std::string kAudioBytes = FakeRecording::kAudioBytes;

    explicit FakeCapture(const std::filesystem::path& folder)
        : configuration{.stagingDirectory = folder / "home" / "Lectures" / "Incoming",
                        .catalogURL = folder / "home" / "Lectures" / "Classes" / "classes.json",
                        .leaseURL = folder / "data" / "Velto Capture" / "capture.lock",
                        .legacyBundleURLs = {}} {
        std::filesystem::create_directories(configuration.catalogURL.parent_path());
    }

    CaptureConfiguration configuration;
    // With notDetermined a start waits for answerPermission().
    Status status = Status::authorized;
    // The recorder compatibility check's problem; none passes.
    std::optional<std::string> recorderProblem;
    std::vector<std::string> calls;
    std::vector<FakeRecording*> made;  // owned by the engine while it keeps them
    int coordinatorsMade = 0;
    std::shared_ptr<CaptureCoordinator> coordinator;  // the last one made

    // Makes a coordinator (for WorkspaceModel::setCaptureFactory).
    std::function<std::shared_ptr<CaptureCoordinator>()> factory() {
        return [this] { return make(); };
    }

    std::shared_ptr<CaptureCoordinator> make() {
        auto engine = std::make_unique<AudioRecorder>(
            IngestManager{.stagingDirectory = configuration.stagingDirectory}, dependencies());
        ++coordinatorsMade;
        coordinator = CaptureCoordinator::create(
            std::move(engine), configuration,
            [this] {
                if (recorderProblem) throw CaptureError::incompatibleRecorder(*recorderProblem);
            },
            [] { return kNow; });
        return coordinator;
    }

    // A synced class list written a minute before the clock; `classes` is its JSON list.
    void writeClassList(const std::string& classes) const {
        Instant generated{kNow.secondsSinceReferenceDate - 60};
        std::ofstream(configuration.catalogURL, std::ios::binary | std::ios::trunc)
            << R"({"version":1,"source":"google_drive","generated_at":")"
            << formatInternetDateTime(generated)
            << R"(","root_folder_id":"0AbcRoot_1-x","classes":)" << classes << "}";
    }

    void answerPermission(bool granted) {
        status = granted ? Status::authorized : Status::denied;
        auto answer = std::move(pendingAccess_);
        pendingAccess_ = nullptr;
        if (answer) answer(granted);
    }
    bool permissionAsked() const { return bool(pendingAccess_); }

    // Lets the running recording's file finish, as the platform reports it; returns once the
    // session has ended.
    bool finishRecording(bool successfully = true) {
        if (made.empty() || !coordinator) return false;
        made.back()->finish(successfully);
        return pumpUntil([&] { return !coordinator->activeSession(); });
    }

    // Ends whatever still runs, so no session outlives the test.
    ~FakeCapture() {
        if (coordinator && coordinator->activeSession() && !made.empty()) {
            coordinator->stop();
            made.back()->finish(false);
            pumpUntil([&] { return !coordinator->activeSession(); });
        }
        pendingAccess_ = nullptr;
    }

  private:
    AudioRecorder::Dependencies dependencies() {
        return AudioRecorder::Dependencies{
            .hasMicrophoneUsageDescription = [] { return true; },
            .authorizationStatus = [this] { return status; },
            .requestAccess =
                [this](std::function<void(bool)> completion) {
                    pendingAccess_ = std::move(completion);
                },
            .makeRecorder =
                [this](const std::filesystem::path& url, const AudioSettings&) {
                    auto recording = std::make_unique<FakeRecording>(url, script_, calls);
                    made.push_back(recording.get());
                    return std::unique_ptr<AudioRecording>(std::move(recording));
                },
            .writeManifest =
                [](const std::filesystem::path& url) { RecordingManifest::write(url); },
            .routesMicrophone = false,
        };
    }

    FakeRecording::Script script_;
    std::function<void(bool)> pendingAccess_;
};

}  // namespace velto::testing
