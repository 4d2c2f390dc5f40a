// Lecture audio through the real sound output: a QAudioSink on a private PulseAudio daemon
// whose default sink is a null sink, which takes audio at the pace it would be heard.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <chrono>
#include <exception>
#include <filesystem>

#include "Velto_Desktop/lectures/QtAudioOutput.h"
#include "Velto_Desktop/lectures/model/AudioPlaybackService.h"
#include "tests/support/AudioFixtures.h"
#include "tests/support/DesktopTesting.h"
#include "tests/support/PulseAudioServer.h"
#include "tests/support/TempDirectory.h"

namespace velto {
namespace qt_audio_output_test {

using namespace std::chrono_literals;

TEST(QtAudioOutputTest, TheVerifiedAudioPlaysToItsEndInRealTime) {
    testing::PulseAudioServer& server = testing::PulseAudioServer::shared();
    testing::TempDirectory folder("velto-audio-output");
    const std::filesystem::path audio = folder / "lecture.m4a";
    testing::writeSineM4a(audio, 2.0);

    AudioPlaybackService service(QtAudioOutput::factory());
    bool loaded = false;
    std::exception_ptr failure;
    service.load(audio, testing::recordingOf(audio), [&](std::exception_ptr failed) {
        loaded = true;
        failure = failed;
    });
    ASSERT_TRUE(testing::pumpUntil([&] { return loaded; }, 10s));
    ASSERT_FALSE(failure);
    const double duration = service.duration();
    ASSERT_NEAR(duration, 2.0, 0.03);

    // The sink is held while the stream connects, so that the clock starts when the audio
    // does rather than behind the silence an idle null sink has rendered ahead.
    server.suspendSink(testing::PulseAudioServer::kNullSink, true);
    service.play();
    ASSERT_TRUE(service.isPlaying());
    QElapsedTimer clock;
    clock.start();
    server.suspendSink(testing::PulseAudioServer::kNullSink, false);

    // The position moves on while it plays.
    ASSERT_TRUE(testing::pumpUntil([&] { return service.currentTime() > 0.3; }, 2s));
    double early = service.currentTime();
    ASSERT_TRUE(testing::pumpUntil([&] { return service.currentTime() > early + 0.3; }, 2s));
    EXPECT_TRUE(service.isPlaying());
    EXPECT_EQ(service.status(), "Playing verified local audio");

    ASSERT_TRUE(testing::pumpUntil([&] { return !service.isPlaying(); }, 5s));
    double endedAfter = double(clock.elapsed()) / 1000;
    EXPECT_EQ(service.status(), "Playback finished");
    // Within 0.25 s of the audio's end, and not before the device had time to play it.
    EXPECT_LE(endedAfter, duration + 0.25);
    EXPECT_GE(endedAfter, duration - 0.25);
    EXPECT_NEAR(service.currentTime(), duration, 0.05);
}

}  // namespace qt_audio_output_test
}  // namespace velto
