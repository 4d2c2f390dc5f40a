/*
 * Checks the completion marker that RecordingManifest::write puts beside a finished recording, and
 * the decoding of its JSON. The tests make real files through the fixture, call write on them,
 * then read the marker back as raw text and as a decoded manifest. Refusals are checked from two
 * sides: the kind of error thrown, and the absence of a marker on disk.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>

#include "capture/RecordingManifest.h"
#include "platform/Files.h"
#include "platform/Sha256.h"
#include "tests/support/ErrorTesting.h"
#include "tests/support/FileTesting.h"
#include "tests/support/TempDirectory.h"

namespace velto {
namespace recording_manifest_test {

using testing::errorKindOf;
using testing::readFile;

// The bytes of a recording: not all alike, so that a wrong piece changes the digest.
std::string audioBytes(std::size_t count) {
    std::string bytes(count, '\0');
    // 131 is odd, so any 256 bytes in a row inside a 1024-byte block take all 256 values, and each
    // block starts one higher than the last: byte 0 is 0, byte 1024 is 1.
    for (std::size_t i = 0; i < count; ++i) bytes[i] = char((i * 131 + i / 1024) & 0xff);
    return bytes;
}

class RecordingManifestTest : public ::testing::Test {
  protected:
    testing::TempDirectory temp;

    std::filesystem::path recording(const std::string& name, const std::string& bytes) {
        std::filesystem::path path = temp / name;
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before a test hashes it.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
};

TEST_F(RecordingManifestTest, TheMarkerStatesTheExactSizeDigestAndBareFileName) {
    std::string bytes = audioBytes(3 * 1024 * 1024 + 17);  // more than one 1 MiB piece
    std::filesystem::path audio = recording("CS 101_2026-09-28_1405.m4a", bytes);

    std::filesystem::path marker = RecordingManifest::write(audio);

    EXPECT_EQ(marker, temp / "CS 101_2026-09-28_1405.m4a.ready.json");
    // Compared as exact text, so key order and the lack of spaces or a final newline count too.
    // The size is 3 * 1048576 + 17 = 3145745.
    EXPECT_EQ(readFile(marker), R"({"filename":"CS 101_2026-09-28_1405.m4a","sha256":")" +
                                    Sha256::hexDigest(bytes) +
                                    R"(","size_bytes":3145745,)"
                                    R"("version":1})");
    // The mask can be read only by setting it, so it is put back at once; it belongs to the whole
    // process. With a mask of 022 the expected mode is 0644.
    mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(testing::modeOf(marker), 0666u & ~unsigned(mask)) << "default permissions";
    EXPECT_EQ(decodeJson<RecordingManifest>(readFile(marker)),
              (RecordingManifest{.version = 1,
                                 .filename = "CS 101_2026-09-28_1405.m4a",
                                 .sizeBytes = bytes.size(),
                                 .sha256 = Sha256::hexDigest(bytes)}));
}

TEST_F(RecordingManifestTest, ANonASCIIFileNameIsWrittenAsUTF8) {
    std::filesystem::path audio = recording("Café Über_2026-09-28_1405.m4a", "abc");
    std::string marker = readFile(RecordingManifest::write(audio));
    EXPECT_NE(marker.find(R"("filename":"Café Über_2026-09-28_1405.m4a")"), std::string::npos)
        << marker;
    EXPECT_EQ(marker.find("\\u"), std::string::npos);
}

TEST_F(RecordingManifestTest, AnEmptyOrMisplacedRecordingGetsNoMarker) {
    std::filesystem::path empty = recording("empty.m4a", "");
    std::filesystem::create_directory(temp / "folder.m4a");
    std::filesystem::path real = recording("real.m4a", "abc");
    // The link leads to a usable recording, so its refusal comes from being a link and not from
    // its content.
    std::filesystem::create_symlink(real, temp / "link.m4a");
    for (const char* name : {"empty.m4a", "folder.m4a", "link.m4a"}) {
        std::optional<RecordingManifestError::Kind> refusal =
            errorKindOf<RecordingManifestError>([&] { RecordingManifest::write(temp / name); });
        EXPECT_EQ(refusal, RecordingManifestError::Kind::invalidRecording) << name;
        EXPECT_FALSE(std::filesystem::exists(temp / (std::string(name) + ".ready.json"))) << name;
    }
    EXPECT_STREQ(RecordingManifestError::invalidRecording().what(),
                 "The recording is empty or changed while its completion marker was being "
                 "prepared.");
    // A path with nothing there fails with another error type than a file that is present but
    // refused.
    EXPECT_THROW(RecordingManifest::write(temp / "missing.m4a"), FileNotFoundError);
}

TEST_F(RecordingManifestTest, ARecordingAppendedToWhileHashedGetsNoMarker) {
    std::filesystem::path audio = recording("growing.m4a", audioBytes(16 * 1024 * 1024));
    std::atomic<bool> stop = false;
    std::atomic<int> appends = 0;
    std::thread writer([&] {
        FileDescriptor file(::open(audio.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
        // Small pieces keep the file's growth far slower than the hashing reads it.
        while (!stop) {
            if (::write(file.get(), "0123456789abcdef", 16) == 16) ++appends;
        }
    });
    while (appends == 0) std::this_thread::yield();

    std::optional<RecordingManifestError::Kind> refusal =
        errorKindOf<RecordingManifestError>([&] { RecordingManifest::write(audio); });
    stop = true;
    // The thread uses this test's locals by reference, so it must end before they go out of scope.
    writer.join();

    EXPECT_EQ(refusal, RecordingManifestError::Kind::invalidRecording);
    EXPECT_FALSE(std::filesystem::exists(RecordingManifest::markerPath(audio)));
}

TEST_F(RecordingManifestTest, AMarkerMissingAKeyOrWithAWrongTypeDoesNotDecode) {
    // In turn: no version, a size given as a string, and a negative size.
    for (const char* json : {R"({"filename":"a.m4a","sha256":"00","size_bytes":1})",
                             R"({"filename":"a.m4a","sha256":"00","size_bytes":"1","version":1})",
                             R"({"filename":"a.m4a","sha256":"00","size_bytes":-1,"version":1})"}) {
        EXPECT_THROW(decodeJson<RecordingManifest>(json), JsonDecodeError) << json;
    }
}

}  // namespace recording_manifest_test
}  // namespace velto
