#pragma once

// The capture coordinator over a real recorder engine with fake platform operations and fake
// recording objects, a fake recorder compatibility check and a fixed clock, in temporary
// folders. The lease is the real one; a child process checks that it is free.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "capture/AudioRecorder.h"
#include "capture/CaptureCoordinator.h"
#include "capture/CaptureError.h"
#include "capture/RecordingManifest.h"
#include "platform/Iso8601.h"
#include "tests/capture/FakeRecording.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/QtEventLoop.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TempDirectory.h"

namespace velto::testing {

// The coordinator's clock: 14:05 on 28 September 2026 in California.
inline const Instant kCoordinatorNow = *parseInternetDateTime("2026-09-28T21:05:00Z");
inline const Uuid kCaptureClassID = *Uuid::parse("0B3F0E2A-1111-4222-8333-444455556666");

// Data Structures with its Drive folder, Cell Biology without one.
inline const std::string kTwoClasses = R"([
    {"name":"Data Structures","course_code":"CS 101","drive_folder_id":"1AbC-_x"},
    {"name":"Cell Biology","course_code":"BIO 210"}])";

// A synced class list generated `ageSeconds` before the coordinator's clock.
inline std::string classListJSON(const std::string& classes, double ageSeconds = 60) {
    Instant generated{kCoordinatorNow.secondsSinceReferenceDate - ageSeconds};
    return R"({"version":1,"source":"google_drive","generated_at":")" +
           formatInternetDateTime(generated) + R"(","root_folder_id":"0AbcRoot_1-x","classes":)" +
           classes + "}";
}

// How a start ended, as its completion told.
struct StartOutcome {
    bool finished = false;
    std::optional<std::string> failure;  // the failure's sentence
    std::optional<CaptureError::Kind> kind;

    bool succeeded() const { return finished && !failure; }
};

inline CaptureCoordinator::StartCompletion completionInto(std::shared_ptr<StartOutcome> outcome) {
    return [outcome](std::exception_ptr failure) {
        EXPECT_FALSE(outcome->finished) << "a start ends once";
        outcome->finished = true;
        if (!failure) return;
        try {
            std::rethrow_exception(failure);
        } catch (const CaptureError& error) {
            outcome->failure = error.what();
            outcome->kind = error.kind();
        } catch (const std::exception& error) {
            outcome->failure = error.what();
        }
    };
}

// Every published field at one moment.
struct PublishedFields {
    CaptureState state;
    std::optional<std::string> statusMessage;
    double duration;
    std::optional<CaptureLevels> levels;
    std::vector<CaptureDestination> destinations;
    bool catalogIsUsable;
    std::optional<std::string> catalogIssue;
    std::optional<std::string> compatibilityIssue;
    std::optional<CaptureSession> activeSession;
    std::optional<FinalizedCapture> lastFinalized;

    static PublishedFields of(const CaptureCoordinator& c) {
        return {c.state(),         c.statusMessage(),   c.duration(),     c.levels(),
                c.destinations(),  c.catalogIsUsable(), c.catalogIssue(), c.compatibilityIssue(),
                c.activeSession(), c.lastFinalized()};
    }
    bool operator==(const PublishedFields&) const = default;
};

class CoordinatorTest : public ::testing::Test {
  protected:
    using Status = AudioRecorder::AuthorizationStatus;

    TempDirectory temp;
    ScopedEnvironment zone{"TZ", "America/Los_Angeles"};
    CaptureConfiguration configuration{
        .stagingDirectory = temp / "home" / "Lectures" / "Incoming",
        .catalogURL = temp / "home" / "Lectures" / "Classes" / "classes.json",
        .leaseURL = temp / "data" / "Velto Capture" / "capture.lock",
        .legacyBundleURLs = {}};
    std::filesystem::path recordings = temp / "Library" / "Recordings";

    // The fake platform. With notDetermined, a start waits until the test answers.
    Status status = Status::authorized;
    int accessRequests = 0;
    std::function<void(bool)> pendingAccess;
    FakeRecording::Script script;
    std::vector<std::string> calls;
    std::vector<FakeRecording*> made;  // owned by the engine while it keeps them
    // Writes the completion marker of a finished file: the real one unless a test says.
    std::function<void(const std::filesystem::path&)> writeMarker = [](const auto& url) {
        RecordingManifest::write(url);
    };
    // The recorder compatibility check's problem; none passes.
    std::optional<std::string> recorderProblem;

    // What the coordinator signalled: every state it entered, and the sessions it published.
    std::vector<CaptureState> states;
    std::vector<Uuid> sessionIDs;
    int signalCount = 0;

    AudioRecorder* engine = nullptr;  // owned by the coordinator
    std::shared_ptr<CaptureCoordinator> coordinator;

    void SetUp() override {
        coreApplication();
        std::filesystem::create_directories(configuration.catalogURL.parent_path());
        std::filesystem::create_directories(recordings.parent_path());
    }

    void TearDown() override {
        // A session left running would keep its coordinator, and this fixture, in use.
        if (coordinator && coordinator->activeSession()) {
            ADD_FAILURE() << "the test left a session active";
            engine->endRecording(false);
            if (!made.empty() && coordinator->activeSession()) made.back()->finish(false);
            processEventsUntil([&] { return !coordinator->activeSession(); });
        }
        pendingAccess = nullptr;
        coordinator.reset();
        processEventsFor(std::chrono::milliseconds(1));
    }

    void writeClassList(const std::string& classes, double ageSeconds = 60) {
        std::ofstream(configuration.catalogURL, std::ios::binary | std::ios::trunc)
            << classListJSON(classes, ageSeconds);
    }

    AudioRecorder::Dependencies dependencies() {
        return AudioRecorder::Dependencies{
            .hasMicrophoneUsageDescription = [] { return true; },
            .authorizationStatus = [this] { return status; },
            .requestAccess =
                [this](std::function<void(bool)> completion) {
                    ++accessRequests;
                    pendingAccess = std::move(completion);
                },
            .makeRecorder =
                [this](const std::filesystem::path& url, const AudioSettings&) {
                    auto recording = std::make_unique<FakeRecording>(url, script, calls);
                    made.push_back(recording.get());
                    return std::unique_ptr<AudioRecording>(std::move(recording));
                },
            .writeManifest = [this](const std::filesystem::path& url) { writeMarker(url); },
            .routesMicrophone = false,
        };
    }

    CaptureCoordinator& makeCoordinator() {
        auto recorder = std::make_unique<AudioRecorder>(
            IngestManager{.stagingDirectory = configuration.stagingDirectory}, dependencies());
        engine = recorder.get();
        coordinator = CaptureCoordinator::create(
            std::move(recorder), configuration,
            [this] {
                if (recorderProblem) throw CaptureError::incompatibleRecorder(*recorderProblem);
            },
            [] { return kCoordinatorNow; });
        CaptureCoordinator* c = coordinator.get();
        QObject::connect(c, &CaptureCoordinator::stateChanged, c,
                         [this, c] { states.push_back(c->state()); });
        // The table holds the coordinator exactly while a session is published.
        QObject::connect(c, &CaptureCoordinator::activeSessionChanged, c, [this, c] {
            if (c->activeSession()) {
                sessionIDs.push_back(c->activeSession()->id);
                EXPECT_TRUE(CaptureCoordinator::isRetained(sessionIDs.back()));
            } else {
                ASSERT_FALSE(sessionIDs.empty());
                EXPECT_FALSE(CaptureCoordinator::isRetained(sessionIDs.back()));
            }
        });
        for (auto signal :
             {&CaptureCoordinator::stateChanged, &CaptureCoordinator::statusMessageChanged,
              &CaptureCoordinator::durationChanged, &CaptureCoordinator::levelsChanged,
              &CaptureCoordinator::destinationsChanged, &CaptureCoordinator::catalogIsUsableChanged,
              &CaptureCoordinator::catalogIssueChanged,
              &CaptureCoordinator::compatibilityIssueChanged,
              &CaptureCoordinator::activeSessionChanged,
              &CaptureCoordinator::lastFinalizedChanged}) {
            QObject::connect(c, signal, c, [this] { ++signalCount; });
        }
        return *c;
    }

    std::shared_ptr<StartOutcome> startSynced(const std::string& code,
                                              std::optional<Text> expectedDriveFolderID = {},
                                              CaptureStartHandle* handle = nullptr) {
        auto outcome = std::make_shared<StartOutcome>();
        CaptureStartHandle h = coordinator->start(code, kCaptureClassID, expectedDriveFolderID,
                                                  completionInto(outcome));
        if (handle) *handle = h;
        return outcome;
    }

    std::shared_ptr<StartOutcome> startLocal(const std::string& className = "Data Structures",
                                             CaptureStartHandle* handle = nullptr) {
        auto outcome = std::make_shared<StartOutcome>();
        CaptureStartHandle h = coordinator->startLocal(kCaptureClassID, className, recordings,
                                                       completionInto(outcome));
        if (handle) *handle = h;
        return outcome;
    }

    // Answers the open permission question; as on the platform, the answer is also the
    // status from then on.
    void answerPermission(bool granted) {
        ASSERT_TRUE(pendingAccess) << "no permission question is open";
        status = granted ? Status::authorized : Status::denied;
        auto answer = std::move(pendingAccess);
        pendingAccess = nullptr;
        answer(granted);
    }

    // Stops the running recording and lets its file finish; returns once the session ended.
    void stopAndFinish() {
        ASSERT_FALSE(made.empty());
        coordinator->stop();
        // A recording that finalizes synchronously ended with the stop, and the engine has
        // destroyed it already: only one still finalizing is told that its file is finished.
        if (coordinator->activeSession()) made.back()->finish(true);
        ASSERT_TRUE(processEventsUntil([&] { return !coordinator->activeSession(); }));
    }

    // After a session or a failed start: no level, no session, and the lease is free for
    // another process.
    void expectEverythingGivenBack() {
        EXPECT_EQ(coordinator->levels(), std::nullopt);
        EXPECT_EQ(coordinator->activeSession(), std::nullopt);
        for (const Uuid& id : sessionIDs) EXPECT_FALSE(CaptureCoordinator::isRetained(id));
        EXPECT_TRUE(leaseIsFree());
    }

    bool leaseIsFree() {
        std::filesystem::create_directories(configuration.leaseURL.parent_path());
        ChildProcess child =
            ChildProcess::start(velto::testing::builtPath(VELTO_CAPTURE_CHILD).string(),
                                {"hold", configuration.leaseURL.string(), Uuid::random().string()});
        std::optional<std::string> answer = child.readLine();
        if (answer != "held") return false;
        child.writeLine("release");
        return child.readLine() == "released";
    }

    // The process that last wrote its owner record into the lease file; none without one.
    std::optional<std::int64_t> leaseRecordProcess() {
        std::ifstream in(configuration.leaseURL, std::ios::binary);
        std::string record(std::istreambuf_iterator<char>(in), {});
        if (record.empty()) return std::nullopt;
        return nlohmann::json::parse(record)["processID"].get<std::int64_t>();
    }

    static std::string sentence(const CaptureError& error) { return error.what(); }
};

}  // namespace velto::testing
