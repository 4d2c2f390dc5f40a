// The verifying read of lecture audio: what it refuses, in which terms, and that it refuses
// before opening where it must, with its descriptor closed on every way out.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <stop_token>
#include <string>
#include <vector>

#include "platform/Error.h"
#include "platform/Files.h"
#include "services/playback/AudioPlaybackError.h"
#include "services/playback/VerifiedAudioRead.h"
#include "tests/support/AudioFixtures.h"
#include "tests/support/TempDirectory.h"

namespace velto {
namespace verified_audio_read_test {

namespace fs = std::filesystem;
using Kind = AudioPlaybackError::Kind;

// A little over two pieces, so that a change between two pieces happens mid-read.
constexpr std::size_t kFixtureBytes = 2 * kReadChunkBytes + 1'000;

// The fixed seed gives the same bytes on every run, so a failure can be repeated.
std::string randomBytes(std::size_t count) {
    std::mt19937 generator(40);
    std::string bytes(count, '\0');
    for (char& byte : bytes) byte = char(generator());
    return bytes;
}

// Counts through /proc, so it works on Linux only. The descriptor used for listing the directory
// is counted too, but equally in each call, so comparing two counts is still exact.
std::size_t openDescriptorCount() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++count;
    return count;
}

// The kind of the AudioPlaybackError the read throws; none when it succeeds.
std::optional<Kind> failureOf(const std::function<void()>& read) {
    // Other exception types are not caught and fail the test that called this. An empty result
    // never equals an expected kind, so an unexpected success fails as well.
    try {
        read();
    } catch (const AudioPlaybackError& error) {
        return error.kind();
    }
    return std::nullopt;
}

class VerifiedAudioReadTest : public ::testing::Test {
  protected:
    void SetUp() override {
        bytes_ = randomBytes(kFixtureBytes);
        testing::writeFileBytes(audio(), bytes_);
        // Taken from the bytes in memory, so it does not depend on what is on disk.
        digest_ = Sha256::hexDigest(bytes_);
    }

    fs::path audio() const { return folder_ / "lecture.m4a"; }

    testing::TempDirectory folder_{"velto-verified-read"};
    std::string bytes_;
    std::string digest_;
};

TEST_F(VerifiedAudioReadTest, ReturnsTheBytesOfAFileThatMatches) {
    EXPECT_EQ(readVerifiedAudio(audio(), bytes_.size(), digest_), bytes_);
}

TEST_F(VerifiedAudioReadTest, RefusesEachMismatchInItsOwnTerms) {
    const fs::path missing = folder_ / "missing.m4a";
    // With sameDigest false, the loop passes the right digest in capitals.
    struct Case {
        const char* name;
        std::function<void()> arrange;  // may change the fixture on disk
        fs::path path;
        std::uint64_t size;
        bool sameDigest = true;
        Kind expected;
    };
    const std::uint64_t size = kFixtureBytes;
    // A link counts as missing audio even though its target is the valid file, while a directory
    // or a pipe is an unsafe file. The pipe has no writer, so a plain blocking open for reading
    // would hang instead of failing. The link, directory and pipe stay in the folder for later
    // rows, which is why each has its own name.
    const std::vector<Case> cases = {
        // Bounds are checked before anything is opened: a missing file would be missingAudio.
        {"size 0", {}, missing, 0, true, Kind::unsafeFile},
        {"size over 512 MiB", {}, missing, kMaximumVerifiedAudioBytes + 1, true, Kind::unsafeFile},
        {"relative path", {}, "lecture.m4a", size, true, Kind::unsafeFile},
        {"zero byte in the path",
         {},
         fs::path(audio().string() + std::string(1, '\0') + "x"),
         size,
         true,
         Kind::unsafeFile},
        {"missing file", {}, missing, size, true, Kind::missingAudio},
        {"symbolic link to the file", [&] { fs::create_symlink(audio(), folder_ / "link.m4a"); },
         folder_ / "link.m4a", size, true, Kind::missingAudio},
        {"directory", [&] { fs::create_directory(folder_ / "folder.m4a"); }, folder_ / "folder.m4a",
         size, true, Kind::unsafeFile},
        {"named pipe", [&] { ASSERT_EQ(::mkfifo((folder_ / "pipe.m4a").c_str(), 0600), 0); },
         folder_ / "pipe.m4a", size, true, Kind::unsafeFile},
        {"one byte more", [&] { testing::writeFileBytes(audio(), bytes_ + "x"); }, audio(), size,
         true, Kind::sizeMismatch},
        {"one byte less", [&] { testing::writeFileBytes(audio(), bytes_.substr(1)); }, audio(),
         size, true, Kind::sizeMismatch},
        {"one changed byte",
         [&] {
             std::string changed = bytes_;
             // Flips one bit and keeps the length, so only the digest can tell. The position is
             // kReadChunkBytes + 500, just past the first piece, so a digest taken over the first
             // piece alone would miss it.
             changed[kFixtureBytes / 2] ^= 0x01;
             testing::writeFileBytes(audio(), changed);
         },
         audio(), size, true, Kind::digestMismatch},
        {"digest in upper case", {}, audio(), size, false, Kind::digestMismatch},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Undoes what an earlier row did to the file. It has to come before arrange(), which would
        // otherwise have its own change overwritten.
        testing::writeFileBytes(audio(), bytes_);
        if (c.arrange) c.arrange();
        std::string digest = digest_;
        if (!c.sameDigest) {
            // toupper is undefined for negative values other than EOF, hence the cast to unsigned
            // char.
            for (char& ch : digest) ch = char(std::toupper(static_cast<unsigned char>(ch)));
        }
        // Counted after arrange(), so that only the read itself can make a difference.
        std::size_t descriptors = openDescriptorCount();
        EXPECT_EQ(failureOf([&] { readVerifiedAudio(c.path, c.size, digest); }), c.expected);
        EXPECT_EQ(openDescriptorCount(), descriptors) << "a descriptor was left open";
    }
}

// The file changes after the first piece was read: it grows, or only its modification time
// moves (a rewrite in place of the same length).
TEST_F(VerifiedAudioReadTest, AFileChangedBetweenTwoPiecesHasADifferentByteCount) {
    struct Case {
        const char* name;
        std::function<void()> change;
    };
    const std::vector<Case> cases = {
        {"appended to",
         [&] { std::ofstream(audio(), std::ios::binary | std::ios::app) << "more"; }},
        {"touched",
         [&] {
             // Leaves the access time alone and sets the modification time to a fixed moment in
             // the past. Content and length stay the same, so size and digest would both still
             // match, and the time is the only sign of the change.
             struct timespec times[2] = {{0, UTIME_OMIT}, {1'000'000'000, 123}};
             ASSERT_EQ(::utimensat(AT_FDCWD, audio().c_str(), times, 0), 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the bytes the previous case appended, so the size is right when the read begins.
        testing::writeFileBytes(audio(), bytes_);
        int calls = 0;
        VerifiedAudioReadOptions options;
        options.afterChunk = [&](std::uint64_t) {
            // Changes the file once, after the first piece, while more of it is still to be read.
            if (++calls == 1) c.change();
        };
        EXPECT_EQ(failureOf([&] { readVerifiedAudio(audio(), bytes_.size(), digest_, options); }),
                  Kind::sizeMismatch);
        // Proves that the hook ran; without it the file would never have been changed during the
        // read.
        EXPECT_GE(calls, 1);
    }
}

TEST_F(VerifiedAudioReadTest, AStopRequestEndsTheReadAfterThePieceInHand) {
    std::stop_source stop;
    std::vector<std::uint64_t> progress;
    VerifiedAudioReadOptions options{.stopToken = stop.get_token(),
                                     .afterChunk = [&](std::uint64_t read) {
                                         progress.push_back(read);
                                         // The request is made from within the read, once the
                                         // first piece has been taken in.
                                         stop.request_stop();
                                     }};
    EXPECT_THROW(readVerifiedAudio(audio(), bytes_.size(), digest_, options), CancellationError);
    // A single entry shows that no second piece was reported after the request.
    EXPECT_EQ(progress, std::vector<std::uint64_t>{kReadChunkBytes});

    // A stop requested before the call ends it too, with the same error and not as a playback
    // error.
    std::stop_source stoppedBefore;
    stoppedBefore.request_stop();
    EXPECT_THROW(readVerifiedAudio(audio(), bytes_.size(), digest_,
                                   {.stopToken = stoppedBefore.get_token()}),
                 CancellationError);
}

// The limit is inclusive: 512 MiB, or 536,870,912 bytes, is read, while the table above refuses
// one byte more before opening anything.
TEST_F(VerifiedAudioReadTest, AFileOfExactly512MiBWithItsDigestIsVerified) {
    const fs::path large = folder_ / "largest.m4a";
    // A sparse file takes up little disk space, but the read still returns all of its bytes in
    // memory.
    testing::writeLargestSparseAudio(large);
    std::string read =
        readVerifiedAudio(large, testing::kLargestAudioBytes, testing::kLargestZeroAudioSHA256);
    // Checking the length is enough here, since the read returns only when the digest has matched.
    EXPECT_EQ(read.size(), testing::kLargestAudioBytes);
}

}  // namespace verified_audio_read_test
}  // namespace velto
