// Microphone capture against a real sound server (a private PulseAudio daemon) and real FFmpeg.
// The sine source hands over about a second of audio as soon as a stream starts and then runs in
// real time, so lengths are checked as lower bounds and against the capture's own count, never
// against the wall clock.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

#include "capture/AudioConfig.h"
#include "capture/MicrophoneCapture.h"
#include "capture/RecordingError.h"
#include "platform/audio/AudioFileProbe.h"
#include "tests/support/ErrorTesting.h"
#include "tests/support/PulseAudioServer.h"
#include "tests/support/TempDirectory.h"

namespace velto {
namespace microphone_capture_test {

using namespace std::chrono_literals;
using testing::PulseAudioServer;

constexpr double kSampleRate = 16'000;
// An AAC packet holds 1024 frames, 64 ms at this rate, so a file's length may differ from the
// capture's count by up to one packet.
constexpr std::int64_t kAacFrame = 1024;

// What a capture reported, collected from whichever thread it reported on.
class Reports {
  public:
    void failure(const std::string& sentence) {
        std::lock_guard guard(mutex_);
        failures_.push_back(sentence);
        changed_.notify_all();
    }
    void finish(bool successfully) {
        std::lock_guard guard(mutex_);
        finished_ = successfully;
        changed_.notify_all();
    }

    // Whether the recording finished successfully; none when it did not finish within 10 s.
    std::optional<bool> awaitFinish() {
        // The condition is tested before the first sleep, so a report that came before this call
        // is not missed.
        std::unique_lock guard(mutex_);
        changed_.wait_for(guard, 10s, [&] { return finished_.has_value(); });
        return finished_;
    }
    // The first failure sentence; none when none came within 10 s.
    std::optional<std::string> awaitFailure() {
        std::unique_lock guard(mutex_);
        changed_.wait_for(guard, 10s, [&] { return !failures_.empty(); });
        return failures_.empty() ? std::nullopt : std::optional(failures_.front());
    }
    // Returns a copy made under the lock, since a capture may still be adding sentences.
    std::vector<std::string> failures() {
        std::lock_guard guard(mutex_);
        return failures_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> failures_;
    // Empty until a finish is reported, which keeps "failed" apart from "not yet". Nothing clears
    // it, so after one capture has finished, awaiting a second in the same test would return the
    // first one's result at once.
    std::optional<bool> finished_;
};

// An encoder output that reports a sample rate other than the one it took.
class MisreportingOutput : public CaptureFileOutput {
  public:
    // Changes only the rate and leaves an absent value absent, so a refusal can be put down to the
    // rate alone.
    std::optional<AudioSettings> audioSettings() const override {
        std::optional<AudioSettings> settings = CaptureFileOutput::audioSettings();
        if (settings) settings->sampleRate = 44'100;
        return settings;
    }
};

class MicrophoneCaptureTest : public ::testing::Test {
  protected:
    // One daemon serves the tests of this program, so a test that loads a module into it also
    // unloads it.
    PulseAudioServer& server = PulseAudioServer::shared();
    testing::TempDirectory temp;
    // Read when capture() is called, so a test can set another path before it makes its next
    // capture.
    std::filesystem::path audio = temp / "CS 101_2026-09-28_1405.m4a";
    Reports reports;

    std::unique_ptr<MicrophoneCapture> capture(
        const std::string& source, std::unique_ptr<CaptureFileOutput> output = nullptr) {
        // The callbacks refer to the fixture, so a capture must not outlive it; the tests hold
        // theirs as locals. They also ignore the identity, so the reports of two captures in one
        // test land in the same place.
        return std::make_unique<MicrophoneCapture>(
            MicrophoneDevice{.id = source, .name = source}, audio, AudioConfig{}.recorderSettings(),
            [this](RecordingIdentity, bool successfully) { reports.finish(successfully); },
            [this](RecordingIdentity, const std::string& sentence) { reports.failure(sentence); },
            std::move(output));
    }

    // A capture of `source` that records.
    std::unique_ptr<MicrophoneCapture> recording(const std::string& source) {
        // ASSERT needs a void function, so a failed start is only noted here and the capture is
        // returned all the same; the test then fails again while waiting for audio.
        std::unique_ptr<MicrophoneCapture> c = capture(source);
        EXPECT_TRUE(c->prepareToRecord());
        EXPECT_TRUE(c->record());
        return c;
    }

    // Polls the capture's own count and gives up after 15 s. The ASSERT leaves only this helper,
    // so the calling test goes on after a failure.
    static void waitUntilRecorded(const MicrophoneCapture& c, double seconds) {
        auto deadline = std::chrono::steady_clock::now() + 15s;
        while (c.currentTime() < seconds && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(20ms);
        }
        ASSERT_GE(c.currentTime(), seconds);
    }
};

TEST_F(MicrophoneCaptureTest, RecordsTheSineSourceIntoAnAacFileAsLongAsItsOwnCount) {
    auto c = recording(PulseAudioServer::kSineSource);
    waitUntilRecorded(*c, 2.0);
    c->stop();
    // The file is probed only after the finish is reported, because until then it may be
    // incomplete.
    ASSERT_EQ(reports.awaitFinish(), true) << ::testing::PrintToString(reports.failures());
    EXPECT_TRUE(reports.failures().empty());

    std::optional<AudioFileFormat> format = probeAudioFile(audio);
    ASSERT_TRUE(format);
    EXPECT_EQ(format->formatID, AudioConfig::kFormatMPEG4AAC);
    EXPECT_EQ(format->sampleRate, kSampleRate);
    EXPECT_EQ(format->channelCount, 1);
    EXPECT_GE(format->frameCount, 2 * std::int64_t(kSampleRate));
    // A count of 2.5 s, for example, calls for 40,000 frames, give or take 1,024.
    EXPECT_NEAR(double(format->frameCount), c->currentTime() * kSampleRate, double(kAacFrame));
}

TEST_F(MicrophoneCaptureTest, MeasuresTheSineWaveLevelsAndGivesNoneForDigitalSilence) {
    auto sine = recording(PulseAudioServer::kSineSource);
    waitUntilRecorded(*sine, 0.5);
    std::optional<CaptureLevels> levels = sine->sampleAudioLevels();
    ASSERT_TRUE(levels);
    // A sine of amplitude 0.5: RMS 0.5/√2 is −9.03 dBFS, the peak −6.02 dBFS.
    EXPECT_NEAR(levels->averageDBFS, -9.0, 0.2);
    EXPECT_NEAR(levels->peakDBFS, -6.0, 0.2);
    sine->stop();
    ASSERT_TRUE(reports.awaitFinish());
    EXPECT_FALSE(sine->sampleAudioLevels()) << "no levels once the stream stopped";

    // A null source delivers zeros, and zero amplitude has no finite decibel value, so the capture
    // gives no levels at all.
    std::uint32_t module =
        server.loadModule("module-null-source", "source_name=velto_silence rate=16000");
    // The sine recording still lies at the first path, and a capture refuses to start where a file
    // exists.
    audio = temp / "silence.m4a";
    auto silence = recording("velto_silence");
    waitUntilRecorded(*silence, 0.3);
    EXPECT_FALSE(silence->sampleAudioLevels());
    // The capture goes before its source does; unloading the module first would look like a
    // disconnected microphone.
    silence.reset();
    server.unloadModule(module);
}

TEST_F(MicrophoneCaptureTest, ASourceThatGoesAwayEndsTheCaptureInsteadOfMovingIt) {
    std::uint32_t module =
        server.loadModule("module-sine-source", "source_name=velto_extra rate=16000 frequency=880");
    auto c = recording("velto_extra");
    waitUntilRecorded(*c, 1.5);
    // Removes the source under the running stream while the server and its sine source stay up, so
    // there would be somewhere to move to.
    server.unloadModule(module);

    EXPECT_EQ(reports.awaitFailure(), "The selected microphone was disconnected.");
    // Had the stream moved to velto_sine, the recording would go on growing.
    double recorded = c->currentTime();
    // A stream still running would add about 9,600 frames in this time, so an equal count shows
    // that it ended.
    std::this_thread::sleep_for(600ms);
    EXPECT_EQ(c->currentTime(), recorded);

    c->stop();
    EXPECT_EQ(reports.awaitFinish(), true) << "what was recorded is a complete file";
    std::optional<AudioFileFormat> format = probeAudioFile(audio);
    ASSERT_TRUE(format);
    // Compared with the count taken before the stop: stopping neither loses nor adds more than a
    // packet.
    EXPECT_NEAR(double(format->frameCount), recorded * kSampleRate, double(kAacFrame));
}

TEST_F(MicrophoneCaptureTest, AServerThatDiesMidRecordingStoppedResponding) {
    // Has to exist before the capture, which is given only a source name and must connect to this
    // daemon for the kill to reach it.
    PulseAudioServer doomed;  // this program's own daemon stays up for the other tests
    auto c = recording(PulseAudioServer::kSineSource);
    waitUntilRecorded(*c, 1.0);
    doomed.kill();

    // A lost server has its own sentence, distinct from that of a source that went away.
    EXPECT_EQ(reports.awaitFailure(), "The microphone stopped responding.");
    c->stop();
    EXPECT_EQ(reports.awaitFinish(), true);
    EXPECT_TRUE(probeAudioFile(audio));
}

TEST_F(MicrophoneCaptureTest, AStopBeforeAnyAudioLeavesAFileWithoutAudioFrames) {
    // Suspended until the recording has ended, the source hands over no audio at all: the
    // stop certainly comes before any.
    std::uint32_t module =
        server.loadModule("module-null-source", "source_name=velto_late rate=16000");
    server.suspendSource("velto_late", true);
    auto c = recording("velto_late");
    c->stop();
    // The stop still ends in a finish report, but an unsuccessful one.
    EXPECT_EQ(reports.awaitFinish(), false);
    // Read without waiting, which relies on the failure being reported before the finish.
    EXPECT_EQ(reports.failures(),
              std::vector<std::string>{"The recording contains no audio frames. The file was "
                                       "preserved without a completion marker."});
    EXPECT_EQ(c->currentTime(), 0);
    c.reset();
    server.unloadModule(module);
}

TEST_F(MicrophoneCaptureTest, AnythingAlreadyAtThePathRefusesTheStartAndStaysUntouched) {
    std::filesystem::path target = temp / "elsewhere.m4a";
    std::ofstream(target) << "someone else's audio";
    struct Case {
        const char* name;
        std::function<void()> place;
    };
    // The actions hold references to the test's locals and run only inside the loop below.
    const Case cases[] = {
        {"file", [&] { std::ofstream(audio) << "an earlier recording"; }},
        {"link", [&] { std::filesystem::create_symlink(target, audio); }},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        // Clears what the previous round placed. For a link this removes the link and not its
        // target, and in the first round there is nothing to remove.
        std::filesystem::remove(audio);
        item.place();
        // Empty marks the link case, where the content is checked through the target instead.
        std::string before = std::filesystem::is_symlink(audio) ? "" : "an earlier recording";

        auto c = capture(PulseAudioServer::kSineSource);
        // Preparing succeeds although the path is taken; the refusal comes from record().
        ASSERT_TRUE(c->prepareToRecord());
        EXPECT_FALSE(c->record());
        c.reset();

        // The std::string makes this a comparison of text rather than of two pointers.
        EXPECT_EQ(std::filesystem::is_symlink(audio), item.name == std::string("link"));
        std::ifstream targetIn(target);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(targetIn), {}),
                  "someone else's audio");
        if (!before.empty()) {
            std::ifstream in(audio);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), before);
        }
    }
    EXPECT_TRUE(reports.failures().empty()) << "a capture that never started reports nothing";
}

TEST_F(MicrophoneCaptureTest, AnEncoderThatReportsAnotherSampleRateIsNotPrepared) {
    auto c = capture(PulseAudioServer::kSineSource, std::make_unique<MisreportingOutput>());
    // The output claims 44,100 where 16,000 was asked for, so the mismatch is caught while
    // preparing, before a file is left at the path.
    EXPECT_FALSE(c->prepareToRecord());
    EXPECT_FALSE(std::filesystem::exists(audio));
}

TEST_F(MicrophoneCaptureTest, OffersInputsButNeverMonitorsAndFindsThemByName) {
    // Both sources are described as "Twin", so only the ID can tell them apart.
    std::uint32_t first =
        server.loadModule("module-null-source", "source_name=velto_twin_a description=Twin");
    std::uint32_t second =
        server.loadModule("module-null-source", "source_name=velto_twin_b description=Twin");

    std::vector<MicrophoneDevice> devices = MicrophoneCapture::devices();
    auto listed = [&](const std::string& id) {
        return std::any_of(devices.begin(), devices.end(),
                           [&](const MicrophoneDevice& d) { return d.id == id; });
    };
    EXPECT_TRUE(listed(PulseAudioServer::kSineSource));
    EXPECT_TRUE(listed("velto_twin_a"));
    EXPECT_TRUE(listed("velto_twin_b"));
    EXPECT_FALSE(listed(PulseAudioServer::kNullSinkMonitor));

    // An empty ID gives the sine source even while the twins are loaded.
    EXPECT_EQ(MicrophoneCapture::device("").id, PulseAudioServer::kSineSource);
    EXPECT_EQ(MicrophoneCapture::device("velto_twin_b"),
              (MicrophoneDevice{.id = "velto_twin_b", .name = "Twin"}));
    // The monitor does exist on the server, yet asking for it by name fails just as an unknown
    // name does.
    for (const std::string id : {"velto_unknown", PulseAudioServer::kNullSinkMonitor}) {
        EXPECT_EQ(testing::errorKindOf<RecordingError>([&] { MicrophoneCapture::device(id); }),
                  RecordingError::Kind::microphoneUnavailable)
            << id;
    }
    server.unloadModule(second);
    server.unloadModule(first);
}

}  // namespace microphone_capture_test
}  // namespace velto
