// The playback decoder over verified bytes: the audio containers it opens, what it refuses,
// the PCM it produces in the output's format, and seeking.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "services/playback/AudioDecoder.h"
#include "services/playback/AudioPlaybackError.h"
#include "tests/support/AudioFixtures.h"
#include "tests/support/TempDirectory.h"

namespace velto {
namespace audio_decoder_test {

namespace fs = std::filesystem;

// Everything the decoder gives from where it is, in its output format.
std::vector<char> readToEnd(AudioDecoder& decoder) {
    // Reads until the decoder returns 0 and appends only the bytes each call reported, since a
    // read may fill less than the buffer. The decoder is left at its end, so a caller that wants
    // more must seek first.
    std::vector<char> pcm;
    std::vector<char> buffer(10'000);
    while (std::size_t count = decoder.read(buffer.data(), buffer.size())) {
        pcm.insert(pcm.end(), buffer.begin(), buffer.begin() + std::ptrdiff_t(count));
    }
    return pcm;
}

// Counts whole frames, so a partial one at the end is dropped. For example, 64,000 bytes of 16-bit
// mono are 32,000 frames, which at 16,000 Hz make 2.0 seconds.
double secondsOf(const std::vector<char>& pcm, const PcmFormat& format) {
    return double(pcm.size() / format.bytesPerFrame()) / format.sampleRate;
}

// Only meaningful for PCM in the int16 format, two bytes to a sample.
std::vector<std::int16_t> samplesOf(const std::vector<char>& pcm) {
    std::vector<std::int16_t> samples(pcm.size() / 2);
    // memcpy may not be given the null data() of an empty vector, even for no bytes.
    if (!samples.empty()) std::memcpy(samples.data(), pcm.data(), samples.size() * 2);
    return samples;
}

// Needs at least one sample: an empty vector gives 0 / 0, which is NaN and fails any bound it is
// compared with. The sum is a double because squares of 16-bit samples would soon overflow an int.
double rootMeanSquare(const std::vector<std::int16_t>& samples) {
    double sum = 0;
    for (std::int16_t sample : samples) sum += double(sample) * sample;
    return std::sqrt(sum / double(samples.size()));
}

// Expects the constructor itself to refuse the bytes. If it does not, the test is marked as failed
// and a kind is returned that the caller does not expect. Exceptions of other types pass through
// to the test.
AudioPlaybackError::Kind failureOpening(std::string bytes) {
    try {
        AudioDecoder decoder(std::move(bytes));
    } catch (const AudioPlaybackError& error) {
        return error.kind();
    }
    ADD_FAILURE() << "the bytes were opened";
    return AudioPlaybackError::Kind::superseded;
}

// One second of a 440 Hz tone through the ffmpeg program: other encoders and containers than
// the recorder's.
std::string encodeWithFFmpeg(const testing::TempDirectory& folder, const std::string& name,
                             const std::string& options) {
    fs::path output = folder / name;
    // The options go to the shell unquoted so that they split into separate arguments; the output
    // path is quoted to stay whole.
    std::string command =
        "ffmpeg -nostdin -loglevel error -y -f lavfi -i sine=frequency=440:duration=1:"
        "sample_rate=44100 " +
        options + " '" + output.string() + "'";
    // The empty string returned here is itself refused by the decoder, so the failure is recorded
    // explicitly; otherwise a test expecting a refusal could pass without its file.
    if (std::system(command.c_str()) != 0) {
        ADD_FAILURE() << "ffmpeg could not write " << name;
        return {};
    }
    return testing::readFileBytes(output);
}

class AudioDecoderTest : public ::testing::Test {
  protected:
    // Encodes the tone once for the whole suite. The tests share these bytes and must leave them
    // unchanged, or the result would depend on the order in which they run.
    static void SetUpTestSuite() {
        folder_ = new testing::TempDirectory("velto-decoder");
        testing::writeSineM4a(*folder_ / "sine.m4a", 2.0);
        sine_ = new std::string(testing::readFileBytes(*folder_ / "sine.m4a"));
    }
    static void TearDownTestSuite() {
        delete sine_;
        delete folder_;
    }

    static testing::TempDirectory* folder_;
    static std::string* sine_;
};

testing::TempDirectory* AudioDecoderTest::folder_ = nullptr;
std::string* AudioDecoderTest::sine_ = nullptr;

TEST_F(AudioDecoderTest, DecodesTheRecordersM4aInItsOwnFormat) {
    AudioDecoder decoder(*sine_);
    // The tolerance of 0.03 seconds is 480 samples at 16,000 Hz.
    EXPECT_NEAR(decoder.duration(), 2.0, 0.03);
    EXPECT_EQ(decoder.sourceSampleRate(), 16'000);
    EXPECT_EQ(decoder.sourceChannelCount(), 1);
    EXPECT_EQ(
        decoder.outputFormat(),
        (PcmFormat{.sampleRate = 16'000, .channelCount = 1, .sample = PcmFormat::Sample::int16}));

    std::vector<char> pcm = readToEnd(decoder);
    EXPECT_NEAR(secondsOf(pcm, decoder.outputFormat()), 2.0, 0.03);
    // A sine at half of full scale: its RMS is 16,383 / sqrt(2).
    EXPECT_NEAR(rootMeanSquare(samplesOf(pcm)), 11'585, 600);
    EXPECT_TRUE(decoder.atEnd());
    // Reading past the end is not an error and keeps giving 0 bytes.
    char more[64];
    EXPECT_EQ(decoder.read(more, sizeof more), 0u);
}

TEST_F(AudioDecoderTest, ConvertsIntoTheFormatTheOutputAsksFor) {
    AudioDecoder decoder(*sine_);
    PcmFormat stereo{.sampleRate = 48'000, .channelCount = 2, .sample = PcmFormat::Sample::float32};
    // Set before the first read, so all of the PCM is in this format. Two seconds are then about
    // 96,000 frames of 8 bytes.
    decoder.setOutputFormat(stereo);
    std::vector<char> pcm = readToEnd(decoder);
    // A frame is two channels of 4-byte floats. The check must stop the test, because the copy
    // below takes pcm.size() bytes into a vector sized by whole floats.
    ASSERT_EQ(pcm.size() % 8, 0u);
    EXPECT_NEAR(secondsOf(pcm, stereo), 2.0, 0.03);
    std::vector<float> samples(pcm.size() / 4);
    std::memcpy(samples.data(), pcm.data(), pcm.size());
    float peak = 0;
    for (std::size_t i = 0; i + 1 < samples.size(); i += 2) {
        EXPECT_FLOAT_EQ(samples[i], samples[i + 1]) << "mono goes to both channels";
        peak = std::max(peak, std::abs(samples[i]));
    }
    // Half of full scale again, which is 0.5 in float samples.
    EXPECT_NEAR(peak, 0.5, 0.05);
}

TEST_F(AudioDecoderTest, ReadsFromWhereItWasMovedTo) {
    AudioDecoder decoder(*sine_);
    std::vector<std::int16_t> straight = samplesOf(readToEnd(decoder));
    // Every pass reads to the end, so each seek starts from there. The targets cover the start,
    // the middle, a point 16 samples before the end and the end itself, and finish by repeating
    // 1.0 after the seek to the end.
    for (double target : {1.0, 0.0, 0.5, 1.999, 2.0, 1.0}) {
        SCOPED_TRACE(target);
        decoder.seek(target);
        std::vector<std::int16_t> rest = samplesOf(readToEnd(decoder));
        EXPECT_NEAR(double(rest.size()) / 16'000, 2.0 - target, 0.03);
        // The same samples as at that point of the straight read, not a neighbouring frame's
        // nor shifted by one sample (which alone would differ by about 2,000 RMS). They are
        // not bit-identical: the encoder fills some bands with noise, whose generator the
        // decoder does not rewind on a seek.
        std::size_t offset = straight.size() - rest.size();
        // The two reads are lined up by their ends: with 32,000 samples in all and 16,000 left
        // after a seek to 1.0, the comparison starts at 16,000. At most 400 samples, or 25 ms, are
        // compared, and fewer when the target lies close to the end.
        std::size_t compared = std::min<std::size_t>(rest.size(), 400);
        std::vector<std::int16_t> difference(compared);
        for (std::size_t i = 0; i < compared; ++i) {
            difference[i] = std::int16_t(rest[i] - straight[offset + i]);
        }
        // A seek to the very end may leave no samples, and their mean would be NaN.
        if (compared > 0) {
            EXPECT_LT(rootMeanSquare(difference), 200);
        }
    }
}

TEST_F(AudioDecoderTest, OpensEachAudioContainer) {
    struct Case {
        const char* name;
        const char* options;
    };
    const std::vector<Case> cases = {
        {"tone.mp3", "-c:a libmp3lame -b:a 64k"}, {"tone.flac", "-c:a flac"},
        {"tone.ogg", "-c:a libvorbis"},           {"tone.opus.ogg", "-c:a libopus -f ogg"},
        {"tone.wav", "-c:a pcm_s16le"},           {"tone.aac", "-c:a aac -f adts"},
        {"tone.m4a", "-c:a aac -f mp4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes = encodeWithFFmpeg(*folder_, c.name, c.options);
        AudioDecoder decoder(bytes);
        EXPECT_NEAR(decoder.duration(), 1.0, 0.1);
        EXPECT_NEAR(secondsOf(readToEnd(decoder), decoder.outputFormat()), 1.0, 0.1);
        // The decoder has just been read to its end, so this also shows that each container can be
        // moved backwards.
        decoder.seek(0.5);
        EXPECT_NEAR(secondsOf(readToEnd(decoder), decoder.outputFormat()), 0.5, 0.1);
    }
}

TEST_F(AudioDecoderTest, RefusesWhatIsNotPlayableAudio) {
    struct Case {
        const char* name;
        std::string bytes;
    };
    // Each row must fail while opening, with the same kind. The Matroska row holds FLAC, which the
    // test above opens in its own container, so there it is the container that is refused.
    const std::vector<Case> cases = {
        {"nothing", ""},
        {"text", "Lecture notes, week 3: recursion.\n"},
        {"a cut-off M4A (no index at its end)", sine_->substr(0, sine_->size() / 2)},
        {"audio in a container outside the list (Matroska)",
         encodeWithFFmpeg(*folder_, "tone.mka", "-c:a flac")},
        {"a WAV header without samples", encodeWithFFmpeg(*folder_, "empty.wav", "-t 0")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(failureOpening(c.bytes), AudioPlaybackError::Kind::unsupportedAudio);
    }
}

}  // namespace audio_decoder_test
}  // namespace velto
