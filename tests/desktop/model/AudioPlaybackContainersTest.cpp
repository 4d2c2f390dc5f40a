// Bytes that verify against a recording but are a playlist or a list of files: they are not
// played, and the file they name is never opened.

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Velto_Desktop/lectures/model/AudioPlaybackService.h"
#include "platform/Files.h"
#include "services/playback/AudioPlaybackError.h"
#include "tests/support/AudioFixtures.h"
#include "tests/support/DesktopTesting.h"
#include "tests/support/FakeAudioOutput.h"
#include "tests/support/TempDirectory.h"

namespace velto {
namespace audio_playback_containers_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Counts the opens of one file, through inotify's IN_OPEN.
class OpenWatch {
  public:
    explicit OpenWatch(const fs::path& file) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (!fd_ || ::inotify_add_watch(fd_.get(), file.c_str(), IN_OPEN) < 0) {
            throw std::runtime_error("inotify could not watch " + file.string());
        }
    }

    // The opens reported so far (waiting briefly for events still on their way).
    int opens() {
        struct pollfd ready = {fd_.get(), POLLIN, 0};
        while (::poll(&ready, 1, 50) > 0) {
            alignas(struct inotify_event) char buffer[4096];
            ssize_t length = ::read(fd_.get(), buffer, sizeof buffer);
            if (length <= 0) break;
            for (ssize_t at = 0; at < length;) {
                const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + at);
                if (event->mask & IN_OPEN) ++opens_;
                at += ssize_t(sizeof(struct inotify_event) + event->len);
            }
        }
        return opens_;
    }

  private:
    FileDescriptor fd_;
    int opens_ = 0;
};

class AudioPlaybackContainersTest : public ::testing::Test {
  protected:
    void SetUp() override { testing::writeSineM4a(named(), 2.0); }

    // The real audio file that the crafted bytes name.
    fs::path named() const { return folder_ / "elsewhere.m4a"; }

    // Loads `path` as a recording with its own size and digest; the failure's kind.
    std::optional<AudioPlaybackError::Kind> load(const fs::path& path) {
        auto controls = std::make_shared<testing::FakeAudioOutput::Controls>();
        AudioPlaybackService service(testing::FakeAudioOutput::factory(controls));
        bool done = false;
        std::optional<AudioPlaybackError::Kind> failure;
        service.load(path, testing::recordingOf(path), [&](std::exception_ptr failed) {
            done = true;
            try {
                if (failed) std::rethrow_exception(failed);
            } catch (const AudioPlaybackError& error) {
                failure = error.kind();
            }
        });
        EXPECT_TRUE(testing::pumpUntil([&] { return done; }, 10s));
        EXPECT_EQ(service.recordingID(), std::nullopt);
        return failure;
    }

    testing::TempDirectory folder_{"velto-playback-containers"};
};

TEST_F(AudioPlaybackContainersTest, APlaylistOrFileListIsNotPlayedAndWhatItNamesIsNotOpened) {
    struct Case {
        const char* name;
        std::string bytes;
        const char* ffprobeOptions;  // how the ffmpeg tools would follow it
    };
    const std::string target = named().string();
    const std::vector<Case> cases = {
        {"HLS playlist.m3u8",
         "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:0\n"
         "#EXTINF:2.0,\n" +
             target + "\n#EXT-X-ENDLIST\n",
         ""},
        {"concat list.ffconcat", "ffconcat version 1.0\nfile '" + target + "'\n", "-safe 0 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path crafted = folder_ / c.name;
        testing::writeFileBytes(crafted, c.bytes);

        // The bytes are what they claim to be: the ffmpeg tools, left to their defaults,
        // follow them into the named file.
        {
            OpenWatch watch(named());
            std::string command = "ffprobe -v quiet " + std::string(c.ffprobeOptions) + "'" +
                                  crafted.string() + "' > /dev/null 2>&1";
            (void)std::system(command.c_str());
            EXPECT_GE(watch.opens(), 1) << "ffprobe did not follow the crafted bytes";
        }

        OpenWatch watch(named());
        EXPECT_EQ(load(crafted), AudioPlaybackError::Kind::unsupportedAudio);
        EXPECT_EQ(watch.opens(), 0) << "the named file was opened";
    }
}

}  // namespace audio_playback_containers_test
}  // namespace velto
