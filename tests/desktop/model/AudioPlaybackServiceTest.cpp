// The playback service with a fake sound output and real files: loading and verifying, the
// status line, superseded loads, and play, seek, pause and stop with the position monitor.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <chrono>
#include <cmath>
#include <exception>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Velto_Desktop/lectures/model/AudioPlaybackService.h"
#include "services/playback/AudioPlaybackError.h"
#include "tests/support/AudioFixtures.h"
#include "tests/support/DesktopTesting.h"
#include "tests/support/FakeAudioOutput.h"
#include "tests/support/TempDirectory.h"

namespace velto {
namespace audio_playback_service_test {

namespace fs = std::filesystem;
using Kind = AudioPlaybackError::Kind;
using testing::FakeAudioOutput;
using namespace std::chrono_literals;

// What a load's completion reported.
struct LoadOutcome {
    // Tells a load that has not reported yet from one that succeeded, as failure is empty in both.
    bool done = false;
    std::optional<Kind> failure;  // none: success

    // The returned callback writes through this pointer, so the outcome must stay in place until
    // the load has reported.
    AudioPlaybackService::LoadCompletion completion() {
        return [this](std::exception_ptr failed) {
            done = true;
            if (!failed) return;
            // An exception_ptr cannot be inspected directly; rethrowing it is the way to reach the
            // kind. Any other std::exception is recorded as a test failure here instead of
            // escaping into the event loop.
            try {
                std::rethrow_exception(failed);
            } catch (const AudioPlaybackError& error) {
                failure = error.kind();
            } catch (const std::exception& error) {
                ADD_FAILURE() << "not an AudioPlaybackError: " << error.what();
            }
        };
    }
};

// Empty means the call returned normally. An exception of another type is not caught and fails the
// calling test.
std::optional<Kind> failureOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const AudioPlaybackError& error) {
        return error.kind();
    }
    return std::nullopt;
}

// The expected status text comes from the error itself, so rewording a sentence does not break
// these tests.
std::string sentenceOf(Kind kind) {
    return AudioPlaybackError(kind).what();
}

// Runs the event loop for the whole of `duration`.
void pumpFor(std::chrono::milliseconds duration) {
    testing::pumpUntil([] { return false; }, duration);
}

// Each test gets its own service and output controls, while the folder and the encoded sine file
// are made once and shared by the suite. A test that adds files there leaves them for the tests
// after it unless it removes them.
class AudioPlaybackServiceTest : public ::testing::Test {
  protected:
    // Has to run before any fixture object is built, because the sine_ member already reads the
    // file while it is being initialised. GoogleTest guarantees that order.
    static void SetUpTestSuite() {
        folder_ = new testing::TempDirectory("velto-playback-service");
        testing::writeSineM4a(sinePath(), 2.0);
    }
    static void TearDownTestSuite() { delete folder_; }

    static fs::path sinePath() { return *folder_ / "sine.m4a"; }

    // Loads `path` as `recording` and waits for the outcome.
    LoadOutcome loadAndWait(const fs::path& path, const LectureRecording& recording) {
        // The completion writes into this local, which is why the wait comes before the return.
        LoadOutcome outcome;
        service_.load(path, recording, outcome.completion());
        // Holds for a missing file too: load() itself reports nothing, and the outcome arrives
        // later through the event loop.
        EXPECT_EQ(service_.status(), AudioPlaybackService::kVerifyingLocalAudio);
        EXPECT_TRUE(testing::pumpUntil([&] { return outcome.done; }, 10s));
        return outcome;
    }

    void loadSine() {
        LoadOutcome outcome = loadAndWait(sinePath(), sine_);
        ASSERT_EQ(outcome.failure, std::nullopt);
    }

    // Usable only while the service holds an output: current is null once a new load has dropped
    // the old player.
    FakeAudioOutput& output() { return *controls_->current; }

    static testing::TempDirectory* folder_;
    LectureRecording sine_ = testing::recordingOf(sinePath());
    // Declared before service_ because members are initialised in declaration order and the
    // factory is given these controls.
    std::shared_ptr<FakeAudioOutput::Controls> controls_ =
        std::make_shared<FakeAudioOutput::Controls>();
    AudioPlaybackService service_{FakeAudioOutput::factory(controls_)};
};

testing::TempDirectory* AudioPlaybackServiceTest::folder_ = nullptr;

TEST_F(AudioPlaybackServiceTest, StartsIdle) {
    EXPECT_EQ(service_.status(), "Audio not selected");
    EXPECT_EQ(service_.currentTime(), 0);
    EXPECT_EQ(service_.duration(), 0);
    EXPECT_FALSE(service_.isPlaying());
    EXPECT_EQ(service_.recordingID(), std::nullopt);
}

TEST_F(AudioPlaybackServiceTest, ALoadVerifiesThenOffersTheAudio) {
    std::vector<std::string> statuses;
    // Connected before the load so that the first change is caught too. The slot reads status()
    // back, so the new text must be in place by the time the signal is emitted.
    QObject::connect(&service_, &AudioPlaybackService::statusChanged,
                     [&] { statuses.push_back(service_.status()); });
    loadSine();
    EXPECT_EQ(statuses,
              (std::vector<std::string>{"Verifying local audio\u2026", "Local audio verified"}));
    EXPECT_NEAR(service_.duration(), 2.0, 0.03);
    EXPECT_EQ(service_.recordingID(), sine_.id);
    EXPECT_FALSE(service_.isPlaying());
    EXPECT_EQ(controls_->starts, 0) << "a load plays nothing";
}

TEST_F(AudioPlaybackServiceTest, AFailedLoadShowsItsSentenceAndKeepsNoAudio) {
    const fs::path text = *folder_ / "notes.m4a";
    testing::writeFileBytes(text, "Week 3: recursion. Bring the worksheet.\n");
    LectureRecording changed = sine_;
    // The file and its size still match the recording, so only the digest can turn it away.
    changed.sha256 = Text(Sha256::hexDigest("something else"));
    struct Case {
        const char* name;
        fs::path path;
        LectureRecording recording;
        Kind expected;
    };
    // The text file is described by its own size and digest, so it passes verification and fails
    // only when it is opened as audio.
    const std::vector<Case> cases = {
        {"bytes that verify but are not audio", text, testing::recordingOf(text),
         Kind::unsupportedAudio},
        {"another digest", sinePath(), changed, Kind::digestMismatch},
        {"no file", *folder_ / "missing.m4a", sine_, Kind::missingAudio},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        loadSine();  // a loaded recording first: a failed load drops it
        LoadOutcome outcome = loadAndWait(c.path, c.recording);
        EXPECT_EQ(outcome.failure, c.expected);
        EXPECT_EQ(service_.status(), sentenceOf(c.expected));
        EXPECT_EQ(service_.recordingID(), std::nullopt);
        EXPECT_EQ(service_.duration(), 0);
        // The sine loaded at the top of the loop must not remain playable behind the failure
        // sentence.
        EXPECT_EQ(failureOf([&] { service_.play(); }), Kind::notLoaded);
    }
}

// The newer load's status wins whichever verification reports first: here the older one
// verifies a real file while the newer one fails at once.
TEST_F(AudioPlaybackServiceTest, ALoadOvertakenByANewerOneIsSupersededAndLeavesItsStatus) {
    LoadOutcome first;
    LoadOutcome second;
    service_.load(sinePath(), sine_, first.completion());
    // Called before the event loop runs again, so the first load cannot have reported yet. It
    // still gets its completion, with superseded as the reason.
    service_.load(*folder_ / "missing.m4a", sine_, second.completion());
    ASSERT_TRUE(testing::pumpUntil([&] { return first.done && second.done; }, 10s));
    EXPECT_EQ(first.failure, Kind::superseded);
    EXPECT_EQ(second.failure, Kind::missingAudio);
    EXPECT_EQ(service_.status(), sentenceOf(Kind::missingAudio));
    EXPECT_EQ(service_.recordingID(), std::nullopt);

    // The reverse pairing: the older load would fail on its own and the newer one succeeds. The
    // older must report superseded, not missingAudio, and must not overwrite the verified status.
    LoadOutcome third;
    LoadOutcome fourth;
    service_.load(*folder_ / "missing.m4a", sine_, third.completion());
    service_.load(sinePath(), sine_, fourth.completion());
    ASSERT_TRUE(testing::pumpUntil([&] { return third.done && fourth.done; }, 10s));
    EXPECT_EQ(third.failure, Kind::superseded);
    EXPECT_EQ(fourth.failure, std::nullopt);
    EXPECT_EQ(service_.status(), "Local audio verified");
    EXPECT_EQ(service_.recordingID(), sine_.id);
}

TEST_F(AudioPlaybackServiceTest, AStopDuringVerificationSupersedesTheLoad) {
    LoadOutcome outcome;
    service_.load(sinePath(), sine_, outcome.completion());
    service_.stop();
    ASSERT_TRUE(testing::pumpUntil([&] { return outcome.done; }, 10s));
    EXPECT_EQ(outcome.failure, Kind::superseded);
    EXPECT_EQ(service_.recordingID(), std::nullopt);
    // Without loaded audio a stop leaves the status as it was.
    EXPECT_EQ(service_.status(), "Verifying local audio\u2026");
}

TEST_F(AudioPlaybackServiceTest, PlayAndSeekNeedLoadedAudio) {
    EXPECT_EQ(failureOf([&] { service_.play(); }), Kind::notLoaded);
    // With nothing loaded the duration is 0, so 1.0 is out of range as well; notLoaded shows that
    // the missing audio is checked before the time.
    EXPECT_EQ(failureOf([&] { service_.play(1.0); }), Kind::notLoaded);
    EXPECT_EQ(failureOf([&] { service_.seek(0); }), Kind::notLoaded);
    EXPECT_EQ(service_.status(), "Audio not selected");
}

TEST_F(AudioPlaybackServiceTest, PauseAndStopWithoutAudioLeaveTheStatus) {
    LoadOutcome outcome = loadAndWait(*folder_ / "missing.m4a", sine_);
    ASSERT_EQ(outcome.failure, Kind::missingAudio);
    // Unlike play and seek, these two do not throw without audio, and the failure sentence stays
    // on show.
    service_.pause();
    service_.stop();
    EXPECT_EQ(service_.status(), sentenceOf(Kind::missingAudio));
    EXPECT_EQ(service_.currentTime(), 0);
    EXPECT_FALSE(service_.isPlaying());
}

TEST_F(AudioPlaybackServiceTest, ATimeOutsideTheAudioStartsNothing) {
    loadSine();
    const double duration = service_.duration();
    // Just below zero, past the end, and two values that are not finite. NaN compares false with
    // everything, so a check of the form "time < 0 or time > duration" would let it through.
    for (double time : {duration + 0.5, -0.01, std::numeric_limits<double>::quiet_NaN(),
                        std::numeric_limits<double>::infinity()}) {
        SCOPED_TRACE(time);
        EXPECT_EQ(failureOf([&] { service_.play(time); }), Kind::invalidTime);
        EXPECT_EQ(failureOf([&] { service_.seek(time); }), Kind::invalidTime);
        EXPECT_FALSE(service_.isPlaying());
        EXPECT_EQ(service_.currentTime(), 0);
        EXPECT_EQ(service_.status(), "Local audio verified");
        EXPECT_EQ(controls_->starts, 0);
    }
    // The end itself is a valid position, and seeking there neither starts playback nor changes
    // the status.
    service_.seek(duration);
    EXPECT_EQ(service_.currentTime(), duration);
    EXPECT_FALSE(service_.isPlaying());
    EXPECT_EQ(service_.status(), "Local audio verified");
}

TEST_F(AudioPlaybackServiceTest, PlaybackIsMonitoredUntilItFinishes) {
    loadSine();
    service_.play();
    EXPECT_TRUE(service_.isPlaying());
    EXPECT_EQ(service_.status(), "Playing verified local audio");

    // The fake output consumes audio only when told to, so the position does not depend on real
    // time. The event loop then has to run for the monitor to pick it up.
    output().advance(0.5);
    ASSERT_TRUE(testing::pumpUntil([&] { return service_.currentTime() > 0; }, 1s));
    EXPECT_NEAR(service_.currentTime(), 0.5, 0.01);
    EXPECT_TRUE(service_.isPlaying());

    output().advance(5.0);  // past the end: the output runs dry and goes idle
    ASSERT_TRUE(testing::pumpUntil([&] { return !service_.isPlaying(); }, 1s));
    EXPECT_EQ(service_.status(), "Playback finished");
    EXPECT_NEAR(service_.currentTime(), service_.duration(), 0.03);

    // Played again after the end, it starts over.
    service_.play();
    output().advance(0.25);
    // The finished run left the time near 2.0, so only a restart from the beginning can bring it
    // below 1.0.
    ASSERT_TRUE(testing::pumpUntil([&] { return service_.currentTime() < 1.0; }, 1s));
    EXPECT_NEAR(service_.currentTime(), 0.25, 0.01);
    EXPECT_EQ(service_.status(), "Playing verified local audio");
}

TEST_F(AudioPlaybackServiceTest, PlayFromACueTimeStartsThere) {
    loadSine();
    service_.play(1.5);
    EXPECT_EQ(service_.currentTime(), 1.5);
    EXPECT_TRUE(service_.isPlaying());
    // advance() returns the seconds it really consumed: 2.0 less the 1.5 cue leaves 0.5 of the 1.0
    // asked for.
    EXPECT_NEAR(output().advance(1.0), 0.5, 0.03) << "only half a second is left";
}

TEST_F(AudioPlaybackServiceTest, PauseHoldsThePositionAndStopRewindsKeepingTheAudio) {
    loadSine();
    service_.play();
    output().advance(0.75);
    // The event loop has not run since the advance, so the 0.75 expected below has to be picked up
    // by the pause itself, not by a monitor tick.
    service_.pause();
    EXPECT_EQ(service_.status(), "Paused");
    EXPECT_FALSE(service_.isPlaying());
    EXPECT_NEAR(service_.currentTime(), 0.75, 0.01);
    pumpFor(150ms);
    EXPECT_EQ(service_.status(), "Paused") << "the monitor stopped with the pause";

    service_.play();
    output().advance(0.25);
    // From the pause, 0.75 + 0.25 gives 1.0. A restart would give 0.25, never pass 0.9 and run
    // into the time limit.
    ASSERT_TRUE(testing::pumpUntil([&] { return service_.currentTime() > 0.9; }, 1s));
    EXPECT_NEAR(service_.currentTime(), 1.0, 0.01) << "playback went on from the pause";

    service_.stop();
    EXPECT_EQ(service_.status(), "Stopped");
    EXPECT_EQ(service_.currentTime(), 0);
    EXPECT_FALSE(service_.isPlaying());
    EXPECT_EQ(service_.recordingID(), sine_.id);
    service_.play();
    // Asking for 3.0 yields the whole 2.0 seconds; had the stop kept its position at 1.0, only 1.0
    // would be left.
    EXPECT_NEAR(output().advance(3.0), 2.0, 0.03) << "a stop rewinds to the start";
}

TEST_F(AudioPlaybackServiceTest, AnOutputThatCannotStartIsUnsupportedAudio) {
    loadSine();
    // Set after the load, so the refusal strikes at play(). The error reaches the caller as an
    // exception, while the status keeps describing the audio, which is still verified.
    controls_->refuseStart = true;
    EXPECT_EQ(failureOf([&] { service_.play(); }), Kind::unsupportedAudio);
    EXPECT_FALSE(service_.isPlaying());
    EXPECT_EQ(service_.status(), "Local audio verified");
}

TEST_F(AudioPlaybackServiceTest, ANewLoadStopsPlaybackFirst) {
    loadSine();
    service_.play();
    output().advance(0.5);
    LoadOutcome outcome;
    service_.load(sinePath(), sine_, outcome.completion());
    // Checked before the event loop runs again: load() drops the old audio at once, not when the
    // new verification ends.
    EXPECT_FALSE(service_.isPlaying());
    EXPECT_EQ(service_.currentTime(), 0);
    EXPECT_EQ(service_.duration(), 0);
    EXPECT_EQ(service_.recordingID(), std::nullopt);
    EXPECT_EQ(controls_->current, nullptr) << "the old player is gone";
    // The completion writes into outcome, so the test waits for it before that local goes out of
    // scope.
    ASSERT_TRUE(testing::pumpUntil([&] { return outcome.done; }, 10s));
}

// The service goes away while its 512 MiB verification runs: the read is left to end on its
// own, nothing reaches the destroyed service, and its completion is never called.
TEST_F(AudioPlaybackServiceTest, DestroyingTheServiceMidVerificationIsClean) {
    const fs::path large = *folder_ / "largest.m4a";
    testing::writeLargestSparseAudio(large);
    LectureRecording recording;
    recording.id = Uuid::random();
    // Size and digest come from constants, so the test need not read the large file to describe
    // it.
    recording.sizeBytes = testing::kLargestAudioBytes;
    recording.sha256 = Text(testing::kLargestZeroAudioSHA256);

    bool completed = false;
    // A service of its own on the heap, since the fixture's service_ lives until the test is over
    // and could not be destroyed midway.
    auto service = std::make_unique<AudioPlaybackService>(FakeAudioOutput::factory(controls_));
    service->load(large, recording, [&](std::exception_ptr) { completed = true; });
    // Gives the verification time to get under way before the service is destroyed.
    pumpFor(20ms);
    service.reset();
    // Long enough for the stopped read to end and for anything it might post to arrive.
    pumpFor(300ms);
    EXPECT_FALSE(completed);
    // The folder is shared by the suite, so the large file would otherwise stay for the tests that
    // follow.
    fs::remove(large);
}

}  // namespace audio_playback_service_test
}  // namespace velto
