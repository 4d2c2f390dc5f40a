#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Error.h"
#include "platform/Files.h"
#include "platform/Json.h"

namespace velto {

// The completion marker beside a finished recording: "<recording's file name>.ready.json".
// The outside transcription server takes a recording only once its marker exists.
struct RecordingManifest {
    static constexpr std::int64_t kVersion = 1;
    static constexpr std::string_view kMarkerSuffix = ".ready.json";
    // Far beyond any lecture (at 32 kbit/s, about 290 hours); the bound only keeps the read
    // of a file that is not a recording finite.
    static constexpr std::uint64_t kMaximumRecordingBytes = 4ull * 1024 * 1024 * 1024;
    // A marker is well under a kilobyte; the bound keeps a file that is not one from being
    // read whole.
    static constexpr std::uint64_t kMaximumMarkerBytes = 64 * 1024;

    std::int64_t version = kVersion;
    Text filename{};              // the recording's file name, without any folder
    std::uint64_t sizeBytes = 0;  // greater than 0
    std::string sha256{};         // 64 lower-case hex digits

    static std::string markerName(std::string_view recordingName) {
        return std::string(recordingName) + std::string(kMarkerSuffix);
    }
    static std::filesystem::path markerPath(const std::filesystem::path& recordingFile) {
        return std::filesystem::path(recordingFile) += kMarkerSuffix;
    }

    // Hashes the finished recording in 1 MiB pieces and writes its marker atomically beside it
    // (compact JSON, default permissions); returns the marker's path. The recording must be a
    // regular file (not a symbolic link) with at least one byte whose size, modification time
    // and file number are the same before and after hashing; otherwise
    // RecordingManifestError::invalidRecording. The recording and its folder are flushed to
    // disk before the marker appears, so a marker never announces audio a crash could lose.
    // Errors of the file system pass to the caller.
    static std::filesystem::path write(const std::filesystem::path& recordingFile);
    // The same for a recording its caller judged through a descriptor of its own: the marker is
    // written only when the bytes hashed at the path are the ones judged (their SHA-256 is
    // `judgedSHA256`), so that it never announces a file put in its place or changed since, even
    // where times cannot tell a rewrite in place apart (a file system that counts whole
    // seconds, a rewrite within one clock tick); otherwise
    // RecordingManifestError::invalidRecording.
    static std::filesystem::path writeJudged(const std::filesystem::path& recordingFile,
                                             const std::string& judgedSHA256);

    // Reads the marker at `markerFile` back: a regular file (its own name never followed as a
    // symbolic link) of at most 64 KiB, read whole and decoded. Whether it describes its
    // recording is describes()'s question. Fails with the platform's file errors
    // (FileNotFoundError, UnsafeFileError, FileChangedError, ...) and JsonDecodeError.
    static RecordingManifest read(const std::filesystem::path& markerFile);

    // True when this marker can stand for the recording at `recordingFile`: version 1, the
    // recording's own file name, at least one byte and a digest of 64 lower-case hex digits.
    // Only the marker's form is judged; whether the file still holds what it says is
    // matchesRecording()'s question.
    bool describes(const std::filesystem::path& recordingFile) const;

    // True when the recording at `recordingFile` holds exactly what this marker says: its size
    // first (a file of another size is not read), then its SHA-256, in one verified read
    // (readVerifiedFile). A recording cut short, grown or replaced after its marker was written
    // does not match. The read's own failures pass to the caller: FileNotFoundError,
    // UnsafeFileError (a link, not a regular file), FileChangedError (changed while read, as a
    // file still being written does), FileSystemError.
    bool matchesRecording(const std::filesystem::path& recordingFile) const;
    // The same read; the recording's identity as the read left it when it matches (for a caller
    // that keeps it to tell later, by a look at the file, whether it moved since), none when not.
    std::optional<FileIdentity> verifiedIdentity(const std::filesystem::path& recordingFile) const;

    bool operator==(const RecordingManifest&) const = default;

  private:
    static std::filesystem::path hashAndWrite(const std::filesystem::path& recordingFile,
                                              const std::optional<std::string>& judgedSHA256);
};

// Why a completion marker was not written.
class RecordingManifestError : public Error {
  public:
    enum class Kind { invalidRecording };

    static RecordingManifestError invalidRecording() {
        return RecordingManifestError(Kind::invalidRecording);
    }

    Kind kind() const { return kind_; }

  private:
    explicit RecordingManifestError(Kind kind)
        : Error(
              "The recording is empty or changed while its completion marker was being "
              "prepared."),
          kind_(kind) {}

    Kind kind_;
};

// Exactly the keys "version", "filename", "size_bytes" and "sha256"; all four are required
// when reading.
template <>
struct JsonCoder<RecordingManifest> {
    static void write(JsonWriter& w, const RecordingManifest& v);
    static RecordingManifest read(const JsonValue& v);
};

}  // namespace velto
