// The checks around a recording's file, on files written here with the real encoder (no sound
// server needed): that the encoder took the settings exactly, and whether a finished file may
// get a completion marker.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unicode/locid.h>

#include <cerrno>
#include <cmath>
#include <fstream>
#include <functional>
#include <numbers>

#include "capture/AudioConfig.h"
#include "capture/CaptureFileEncoding.h"
#include "capture/CaptureFileFinalization.h"
#include "capture/CaptureFileOutput.h"
#include "platform/Files.h"
#include "platform/audio/AacFileWriter.h"
#include "platform/audio/AudioFileError.h"
#include "platform/audio/AudioFileProbe.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDirectory.h"

namespace velto {
namespace capture_file_check_test {

const std::string kPreserved = "The audio was preserved without a completion marker.";

// Interleaved samples of a 440 Hz tone at half of full scale.
std::vector<std::int16_t> tone(int sampleRate, int channels, double seconds) {
    std::vector<std::int16_t> samples;
    auto frames = std::size_t(seconds * sampleRate);
    for (std::size_t i = 0; i < frames; ++i) {
        auto value = std::int16_t(
            16384 * std::sin(2 * std::numbers::pi * 440 * double(i) / double(sampleRate)));
        for (int c = 0; c < channels; ++c) samples.push_back(value);
    }
    return samples;
}

// Writes `seconds` of the tone into a new AAC file.
std::filesystem::path writeAac(const std::filesystem::path& path, int sampleRate, int channels,
                               double seconds) {
    Folder folder = Folder::open(path.parent_path());
    AacFileWriter writer;
    EXPECT_TRUE(writer.configure(
        {.sampleRate = sampleRate, .channelCount = channels, .bitRate = 32'000 * channels}));
    writer.create(folder, path.filename().string());
    writer.write(tone(sampleRate, channels, seconds));
    writer.finish();
    return path;
}

// An output that reports back what a test tells it to.
class FakeOutput : public CaptureFileAudioSettings {
  public:
    std::optional<AudioSettings> readBack;
    std::optional<AudioSettings> given;

    std::optional<AudioSettings> audioSettings() const override { return readBack; }
    void setAudioSettings(const std::optional<AudioSettings>& settings) override {
        given = settings;
    }
};

// The test's ICU default locale, put back afterwards.
class ScopedLocale {
  public:
    explicit ScopedLocale(const char* name) : earlier_(icu::Locale::getDefault()) {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale(name), status);
    }
    ~ScopedLocale() {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(earlier_, status);
    }

  private:
    icu::Locale earlier_;
};

TEST(CaptureFileEncodingTest, TheOutputMustReportEveryRequestedSettingExactly) {
    const AudioSettings requested = AudioConfig{}.recorderSettings();
    auto with = [&](auto change) {
        AudioSettings settings = requested;
        change(settings);
        return std::optional(settings);
    };
    struct Case {
        const char* name;
        std::optional<AudioSettings> readBack;
        bool applies;
    };
    const Case cases[] = {
        {"identical", requested, true},
        {"another sample rate", with([](AudioSettings& s) { s.sampleRate = 44'100; }), false},
        {"another bit rate", with([](AudioSettings& s) { s.bitRate = 64'000; }), false},
        {"another format", with([](AudioSettings& s) { s.formatID = 0x6C70636D; }), false},
        {"no quality", with([](AudioSettings& s) { s.encoderQuality.reset(); }), false},
        {"nothing read back", std::nullopt, false},
    };
    for (const Case& item : cases) {
        FakeOutput output;
        output.readBack = item.readBack;
        EXPECT_EQ(CaptureFileEncoding::apply(requested, output), item.applies) << item.name;
        EXPECT_EQ(output.given, requested) << item.name;
    }

    FakeOutput agreeable;
    agreeable.readBack = AudioSettings{};
    EXPECT_FALSE(CaptureFileEncoding::apply(AudioSettings{}, agreeable))
        << "empty requested settings never apply";
}

TEST(CaptureFileEncodingTest, TheEncoderOutputReportsWhatTheOpenedEncoderUses) {
    CaptureFileOutput output;
    EXPECT_TRUE(CaptureFileEncoding::apply(AudioConfig{}.recorderSettings(), output));
    EXPECT_EQ(output.audioSettings(), AudioConfig{}.recorderSettings());

    AudioSettings notAac = AudioConfig{}.recorderSettings();
    notAac.formatID = 0x6C70636D;  // 'lpcm'
    EXPECT_FALSE(CaptureFileEncoding::apply(notAac, output));
    EXPECT_FALSE(output.audioSettings()) << "no encoder is opened for another format";
}

class CaptureFileFinalizationTest : public ::testing::Test {
  protected:
    testing::TempDirectory temp;

    std::optional<std::string> problemOf(const std::filesystem::path& path) {
        return CaptureFileFinalization::problem(path, true, std::nullopt);
    }
};

TEST_F(CaptureFileFinalizationTest, AFinishedSixteenKilohertzMonoFileHasNoProblem) {
    std::filesystem::path audio = writeAac(temp / "good.m4a", 16'000, 1, 1.5);
    EXPECT_EQ(problemOf(audio), std::nullopt);
    std::optional<AudioFileFormat> format = probeAudioFile(audio);
    ASSERT_TRUE(format);
    EXPECT_EQ(format->frameCount, 24'000) << "the file is exactly as long as what was written";
}

TEST_F(CaptureFileFinalizationTest, AnErrorComesFirstThenAMissingStopRequest) {
    std::filesystem::path audio = writeAac(temp / "good.m4a", 16'000, 1, 0.5);
    EXPECT_EQ(CaptureFileFinalization::problem(audio, false, AudioFileError::posix(ENOSPC)),
              "The audio output could not finalize (POSIX, code 28). " + kPreserved);
    EXPECT_EQ(CaptureFileFinalization::problem(audio, true, AudioFileError::ffmpeg(-5)),
              "The audio output could not finalize (FFmpeg, code -5). " + kPreserved);
    EXPECT_EQ(CaptureFileFinalization::problem(audio, false, std::nullopt),
              "Recording ended without a Stop or Quit request. " + kPreserved);
}

TEST_F(CaptureFileFinalizationTest, AFileThatIsNoRecordingCannotBeRead) {
    std::ofstream(temp / "junk.m4a") << "these bytes are not an MPEG-4 file at all";
    const std::string unreadable =
        "The finalized audio could not be read. The file was preserved without a completion "
        "marker.";
    EXPECT_EQ(problemOf(temp / "junk.m4a"), unreadable);
    EXPECT_EQ(problemOf(temp / "missing.m4a"), unreadable);
}

TEST_F(CaptureFileFinalizationTest, AContainerWithoutAudioHasNoFrames) {
    // Stopped before any audio: the muxer drops the empty track.
    Folder folder = Folder::open(temp.path());
    AacFileWriter writer;
    ASSERT_TRUE(writer.configure({.sampleRate = 16'000, .channelCount = 1, .bitRate = 32'000}));
    writer.create(folder, "empty.m4a");
    writer.finish();
    EXPECT_EQ(problemOf(temp / "empty.m4a"),
              "The recording contains no audio frames. The file was preserved without a "
              "completion marker.");
}

TEST_F(CaptureFileFinalizationTest, AnotherFormatIsNamedWithTheRateInTheCurrentLocale) {
    std::filesystem::path audio = writeAac(temp / "stereo.m4a", 48'000, 2, 0.5);
    const std::string rest =
        " Hz, 2 channels, codec 1633772320); expected AAC, 16,000 Hz, mono. " + kPreserved;
    {
        ScopedLocale locale("en_US");
        EXPECT_EQ(problemOf(audio), "The recording has an unexpected format (48,000" + rest);
    }
    {
        ScopedLocale locale("en_US_POSIX");  // what LANG=C.UTF-8 gives
        EXPECT_EQ(problemOf(audio), "The recording has an unexpected format (48000" + rest);
    }
}

TEST(AacFileWriterTest, AFailedWriteReportsTheSystemsError) {
    testing::TempDirectory temp;
    // A child process, since the file size limit it sets holds for the whole process: writes
    // past it fail with EFBIG as they would with ENOSPC on a full disk.
    testing::ChildProcess child = testing::ChildProcess::fork([&](int) {
        ::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{.rlim_cur = 16 * 1024, .rlim_max = RLIM_INFINITY};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        Folder folder = Folder::open(temp.path());
        AacFileWriter writer;
        writer.configure({.sampleRate = 16'000, .channelCount = 1, .bitRate = 32'000});
        writer.create(folder, "full.m4a");
        try {
            writer.write(tone(16'000, 1, 30));
            writer.finish();
        } catch (const AudioFileError& error) {
            return error.domain() == "POSIX" && error.code() == EFBIG ? 0 : 2;
        }
        return 3;
    });
    EXPECT_EQ(child.exitCode(), 0);
}

// The offsets of the file's top-level boxes of the given type.
std::vector<std::uint64_t> boxOffsets(const std::filesystem::path& path, const std::string& type) {
    std::ifstream file(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), {});
    std::vector<std::uint64_t> offsets;
    for (std::uint64_t offset = 0; offset + 8 <= bytes.size();) {
        std::uint64_t size = 0;
        for (int i = 0; i < 4; ++i)
            size = (size << 8) | static_cast<unsigned char>(bytes[offset + i]);
        if (bytes.compare(offset + 4, 4, type) == 0) offsets.push_back(offset);
        if (size < 8) break;
        offset += size;
    }
    return offsets;
}

// A finished take is rewritten as a plain file only when every fragment is read back: one whose
// fragments cannot all be read (a sector that fails, a fragment something else overwrote) would
// be replaced by a file holding only what could be read, so its fragmented file stays as it was
// recorded, every fragment in it. That holds for the last fragment too, which finish() writes
// and which a read that stops early never reaches: a take missing it would end half a second
// early.
TEST(AacFileWriterTest, AFinishedTakeIsRewrittenOnlyWhenEveryFragmentIsReadBack) {
    struct Case {
        const char* name;
        // Damages the file as recorded so far, given where its fragments' headers and media
        // data begin.
        std::function<void(std::fstream& file, const std::vector<std::uint64_t>& headers,
                           const std::vector<std::uint64_t>& mediaData)>
            damage;
    };
    const std::vector<Case> cases = {
        {"every fragment readable", {}},
        {"its second fragment's header overwritten",
         [](std::fstream& file, const std::vector<std::uint64_t>& headers,
            const std::vector<std::uint64_t>&) {
             file.seekp(std::streamoff(headers[1] + 4));
             file.write("skip", 4);
         }},
        {"the media data before its last fragment said to run to the end of the file",
         [](std::fstream& file, const std::vector<std::uint64_t>&,
            const std::vector<std::uint64_t>& mediaData) {
             file.seekp(std::streamoff(mediaData.back()));
             file.write("\0\0\0\0", 4);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempDirectory temp;
        const std::filesystem::path audio = temp / "take.m4a";
        Folder folder = Folder::open(temp.path());
        AacFileWriter writer;
        ASSERT_TRUE(writer.configure({.sampleRate = 16'000, .channelCount = 1, .bitRate = 32'000}));
        writer.create(folder, audio.filename().string());
        writer.write(tone(16'000, 1, 4.5));
        const std::vector<std::uint64_t> fragments = boxOffsets(audio, "moof");
        ASSERT_GE(fragments.size(), 3u);
        if (c.damage) {
            std::fstream file(audio, std::ios::binary | std::ios::in | std::ios::out);
            c.damage(file, fragments, boxOffsets(audio, "mdat"));
        }

        writer.finish();
        if (c.damage)
            EXPECT_GE(boxOffsets(audio, "moof").size(), fragments.size() - 1) << "not rewritten";
        else
            EXPECT_TRUE(boxOffsets(audio, "moof").empty()) << "rewritten as a plain file";
        EXPECT_FALSE(std::filesystem::exists(
            temp / AacFileWriter::plainRewriteName(audio.filename().string())));
    }
}

}  // namespace capture_file_check_test
}  // namespace velto
