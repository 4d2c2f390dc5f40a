// The recorder engine with its Linux dependencies against a private PulseAudio daemon: the
// microphone list, permission as the server's answer, and whole recordings with their
// completion markers.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSettings>
#include <fstream>

#include "capture/AudioRecorder.h"
#include "capture/RecordingError.h"
#include "capture/RecordingManifest.h"
#include "platform/Sha256.h"
#include "platform/audio/AudioFileProbe.h"
#include "tests/support/FileTesting.h"
#include "tests/support/PulseAudioServer.h"
#include "tests/support/QtEventLoop.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TempDirectory.h"

namespace velto {
namespace audio_recorder_live_test {

using testing::readFile;
using namespace std::chrono_literals;
using testing::processEventsUntil;
using testing::PulseAudioServer;

// Each test builds an engine through the fixture, waits for the permission answer and then records
// until the reported duration reaches a mark. Answers, durations and endings arrive while the Qt
// event loop runs, so every wait goes through processEventsUntil. The preferred microphone reaches
// the engine through QSettings, and the tests that need one write the key before they build the
// engine. Endings collect in sessionsEnded and are compared with the files on disk. The tests use
// the shared server, except the one that begins without any and then starts its own.
const std::string kUnavailable =
    "The selected microphone is unavailable. Reconnect it or choose another input.";
const std::string kPermission = "Allow microphone access in the system's sound settings.";

class AudioRecorderLiveTest : public ::testing::Test {
  protected:
    testing::TempDirectory temp;
    // Initialised from temp, so temp must stay declared above it.
    IngestManager ingest{.stagingDirectory = temp / "Incoming"};
    // The bool is the published flag: true when the file ended with its marker, false when it
    // ended without one.
    std::vector<std::pair<std::filesystem::path, bool>> sessionsEnded;

    void SetUp() override {
        testing::coreApplication();
        QCoreApplication::setOrganizationName("Velto Tests");
        QCoreApplication::setApplicationName("Velto Desktop");
        // Must come before the first default-constructed QSettings, because setPath does not
        // affect objects that already exist. From here on the preference lives in the test's own
        // directory.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                           QString::fromStdString((temp / "settings").string()));
        QSettings().remove(AudioRecorder::kPreferredMicrophoneKey);
    }

    std::unique_ptr<AudioRecorder> engine() {
        auto recorder =
            std::make_unique<AudioRecorder>(ingest, AudioRecorder::Dependencies::live());
        // The callback captures the fixture, which outlives the engine because every engine is a
        // local of its test body.
        recorder->setOnSessionEnded([this](const std::filesystem::path& url, bool published) {
            sessionsEnded.emplace_back(url, published);
        });
        return recorder;
    }

    // The answer to the permission request, once it came.
    static std::optional<bool> permission(AudioRecorder& recorder) {
        std::optional<bool> answer;
        recorder.requestPermission([&](bool granted) { answer = granted; });
        // After 15 s without an answer the optional stays empty. That equals neither true nor
        // false, so silence cannot pass for a refusal.
        processEventsUntil([&] { return answer.has_value(); }, 15s);
        return answer;
    }

    // Waits on the engine's own duration rather than the wall clock, so a slow start of the
    // capture does not shorten the recording.
    static void recordFor(AudioRecorder& recorder, double seconds) {
        ASSERT_TRUE(processEventsUntil([&] { return recorder.duration() >= seconds; }, 15s));
    }
};

TEST_F(AudioRecorderLiveTest, ListsTheSineSourceButNotTheMonitor) {
    PulseAudioServer::shared();
    auto recorder = engine();
    std::vector<std::string> ids;
    for (const MicrophoneDevice& device : recorder->microphoneDevices()) ids.push_back(device.id);
    // Comparing the whole list makes any additional entry fail, which is how a listed monitor
    // would show.
    EXPECT_EQ(ids, std::vector<std::string>{PulseAudioServer::kSineSource});
    EXPECT_TRUE(recorder->defaultMicrophoneName());
}

TEST_F(AudioRecorderLiveTest, AStalePreferredMicrophoneFailsEveryStart) {
    PulseAudioServer::shared();
    QSettings().setValue(AudioRecorder::kPreferredMicrophoneKey, "velto_unplugged");
    auto recorder = engine();
    EXPECT_EQ(recorder->selectedMicrophoneID(), "velto_unplugged");
    // Permission is settled first, otherwise the start would be refused with kPermission before
    // the missing device mattered.
    ASSERT_EQ(permission(*recorder), true);
    // The second attempt shows that the first failure does not make the engine drop the preference
    // and fall back to the default.
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::filesystem::path audio = temp / ("attempt" + std::to_string(attempt) + ".m4a");
        EXPECT_ANY_THROW(recorder->startRecording(audio));
        EXPECT_EQ(recorder->errorMessage(), kUnavailable);
        EXPECT_FALSE(std::filesystem::exists(audio)) << "never the default input instead";
    }
    EXPECT_EQ(QSettings().value(AudioRecorder::kPreferredMicrophoneKey).toString(),
              "velto_unplugged")
        << "the preference is only read";
}

TEST_F(AudioRecorderLiveTest, WithoutAServerPermissionIsMissingUntilOneAnswers) {
    std::optional<PulseAudioServer> server;
    std::optional<testing::ScopedEnvironment> nowhere;
    nowhere.emplace("PULSE_SERVER", "unix:" + (temp / "no-server").string());
    auto recorder = engine();
    EXPECT_EQ(permission(*recorder), false);
    // Linux has no microphone setting: the refusal names the sound server that is missing.
    EXPECT_EQ(recorder->errorMessage(), RecordingError::soundServerNotRunning().what());
    EXPECT_EQ(recorder->permissionRefusal(), RecordingError::soundServerNotRunning());
    // A start without permission replaces the message about the sound server with the general
    // permission sentence.
    EXPECT_ANY_THROW(recorder->startRecording(temp / "refused.m4a"));
    EXPECT_EQ(recorder->errorMessage(), kPermission);

    // Released before the server sets the same variable, so the two settings of PULSE_SERVER do
    // not overlap.
    nowhere.reset();
    server.emplace();  // points PULSE_SERVER at itself
    // The same engine asks again: an earlier refusal is not final, and a grant clears its message.
    ASSERT_EQ(permission(*recorder), true);
    EXPECT_EQ(recorder->errorMessage(), std::nullopt);
    EXPECT_TRUE(recorder->microphoneDevices().empty()) << "listed when there was no server";
    recorder->refreshMicrophones();
    EXPECT_EQ(recorder->microphoneDevices().size(), 1u);

    std::filesystem::path audio = temp / "lecture.m4a";
    recorder->startRecording(audio);
    EXPECT_EQ(recorder->activeMicrophoneName(), recorder->defaultMicrophoneName());
    recordFor(*recorder, 2.0);
    recorder->endRecording(true);
    // endRecording() only begins the ending; the file and its marker are complete once
    // isRecording() turns false.
    ASSERT_TRUE(processEventsUntil([&] { return !recorder->isRecording(); }));
    EXPECT_EQ(recorder->errorMessage(), std::nullopt);
    EXPECT_EQ(sessionsEnded, (std::vector{std::pair(audio, true)}));

    RecordingManifest marker =
        decodeJson<RecordingManifest>(readFile(RecordingManifest::markerPath(audio)));
    std::string bytes = readFile(audio);
    EXPECT_EQ(marker.filename, "lecture.m4a");
    // Size and digest are taken from the finished file, so a marker written before the last byte
    // would not match.
    EXPECT_EQ(marker.sizeBytes, bytes.size());
    EXPECT_EQ(marker.sha256, Sha256::hexDigest(bytes));
    std::optional<AudioFileFormat> format = probeAudioFile(audio);
    ASSERT_TRUE(format);
    // Counts 16,000 frames for each second: the 2.0 s waited for give at least 32,000, and more if
    // the recording ran on a little.
    EXPECT_GE(format->frameCount, 32'000);
    EXPECT_GE(recorder->duration(), 2.0);
}

TEST_F(AudioRecorderLiveTest, AnUnpluggedMicrophoneEndsTheRecordingWithoutAMarker) {
    PulseAudioServer& server = PulseAudioServer::shared();
    // A source of its own, so that unloading it leaves the shared server's sine source in place
    // for other tests.
    std::uint32_t module =
        server.loadModule("module-sine-source", "source_name=velto_usb rate=16000 frequency=300");
    QSettings().setValue(AudioRecorder::kPreferredMicrophoneKey, "velto_usb");
    auto recorder = engine();
    ASSERT_EQ(permission(*recorder), true);
    std::filesystem::path audio = temp / "lecture.m4a";
    recorder->startRecording(audio);
    recordFor(*recorder, 1.0);
    // Nobody calls endRecording() here; the loss of the source alone has to end the recording.
    server.unloadModule(module);

    ASSERT_TRUE(processEventsUntil([&] { return !recorder->isRecording(); }));
    EXPECT_EQ(recorder->errorMessage(), "The selected microphone was disconnected.");
    EXPECT_EQ(sessionsEnded, (std::vector{std::pair(audio, false)}));
    EXPECT_FALSE(std::filesystem::exists(RecordingManifest::markerPath(audio)));
    EXPECT_TRUE(probeAudioFile(audio)) << "the audio so far is kept as a usable file";
}

TEST_F(AudioRecorderLiveTest, AnEngineDestroyedMidRecordingLeavesAReadableFileAndNoMarker) {
    PulseAudioServer::shared();
    auto recorder = engine();
    ASSERT_EQ(permission(*recorder), true);
    std::filesystem::path audio = temp / "lecture.m4a";
    recorder->startRecording(audio);
    recordFor(*recorder, 1.0);
    // The file is probed with no event loop run in between, so the destructor itself must leave it
    // readable.
    recorder.reset();

    std::optional<AudioFileFormat> format = probeAudioFile(audio);
    ASSERT_TRUE(format);
    EXPECT_GE(format->frameCount, 16'000);
    EXPECT_FALSE(std::filesystem::exists(RecordingManifest::markerPath(audio)));
    // Destroying the engine is not reported as the end of a session, not even as an unpublished
    // one.
    EXPECT_TRUE(sessionsEnded.empty());
}

}  // namespace audio_recorder_live_test
}  // namespace velto
