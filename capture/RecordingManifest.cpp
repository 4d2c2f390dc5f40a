/*
 * Writes a recording's completion marker and later checks a recording against it. Both write
 * functions go through hashAndWrite(), which takes the file's status, hashes it, takes the status
 * again and writes the marker only when nothing moved in between. On the way back, read() only
 * decodes, describes() judges the form, and verifiedIdentity() compares the content, with
 * matchesRecording() reducing its answer to yes or no.
 */
#include "capture/RecordingManifest.h"

#include <sys/stat.h>

#include <cerrno>
#include <optional>

#include "platform/Files.h"
#include "platform/Sha256.h"
#include "platform/VerifiedFileRead.h"

namespace velto {

namespace {

struct stat statusOf(const Folder& folder, const std::string& name) {
    std::optional<struct stat> status = folder.entryStatus(name);
    // An absent entry comes back as an empty optional without an error, so ENOENT is supplied
    // here.
    if (!status) throw FileNotFoundError("inspect", folder.pathOf(name), ENOENT);
    return *status;
}

bool sameModificationTime(const struct stat& a, const struct stat& b) {
    // Seconds alone would miss a rewrite within the same second, so the nanoseconds must agree
    // too.
    return a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

}  // namespace

std::filesystem::path RecordingManifest::write(const std::filesystem::path& recordingFile) {
    return hashAndWrite(recordingFile, std::nullopt);
}

std::filesystem::path RecordingManifest::writeJudged(const std::filesystem::path& recordingFile,
                                                     const std::string& judgedSHA256) {
    return hashAndWrite(recordingFile, judgedSHA256);
}

std::filesystem::path RecordingManifest::hashAndWrite(
    const std::filesystem::path& recordingFile, const std::optional<std::string>& judgedSHA256) {
    std::filesystem::path folderPath = recordingFile.parent_path();
    // A bare name such as "a.m4a" has an empty parent path, which stands for the current
    // directory.
    Folder folder = Folder::openFollowingLinks(folderPath.empty() ? "." : folderPath);
    std::string name = recordingFile.filename().string();

    // Taken before the first byte is read, so that a change at any moment of the hashing shows
    // against `after`.
    struct stat before = statusOf(folder, name);
    if (!S_ISREG(before.st_mode)) throw RecordingManifestError::invalidRecording();

    Sha256 hasher;
    std::uint64_t byteCount = 0;
    try {
        // The read also flushes the recording to disk before it is closed.
        readRegularFileChunks(
            folder, name,
            ReadOptions{.maximumBytes = kMaximumRecordingBytes, .syncBeforeClose = true},
            [&](std::string_view piece) {
                // Digest and count grow from the same pieces, so the size in the marker is the
                // length of what was hashed, not what a status reported.
                hasher.update(piece);
                byteCount += piece.size();
            });
    } catch (const UnsafeFileError&) {
        throw RecordingManifestError::invalidRecording();  // replaced by something else
    } catch (const FileChangedError&) {
        throw RecordingManifestError::invalidRecording();  // still being written
    }

    struct stat after = statusOf(folder, name);
    // The hashed count must equal both sizes: a file of 1000 bytes that has grown to 1200 by the
    // second status fails, and an empty one fails at once. The inode number catches another file
    // renamed into place with the same size and time.
    bool unchanged = byteCount > 0 && std::uint64_t(after.st_size) == byteCount &&
                     std::uint64_t(before.st_size) == byteCount &&
                     sameModificationTime(before, after) && before.st_ino == after.st_ino;
    if (!unchanged) throw RecordingManifestError::invalidRecording();

    RecordingManifest manifest{.version = kVersion,
                               .filename = name,
                               .sizeBytes = byteCount,
                               .sha256 = toHex(hasher.finish())};
    // Other bytes than the ones judged: another file at the path, or the judged one changed.
    if (judgedSHA256 && manifest.sha256 != *judgedSHA256)
        throw RecordingManifestError::invalidRecording();
    // The recording's own entry must be on disk before a marker can announce it.
    folder.sync();
    // The marker comes last, after every check and flush: for "a.m4a" it is "a.m4a.ready.json" in
    // the same folder. An exception anywhere above leaves this write undone.
    writeFileAtomically(folder, markerName(name), encodeJson(manifest), std::nullopt);
    return markerPath(recordingFile);
}

RecordingManifest RecordingManifest::read(const std::filesystem::path& markerFile) {
    FileContents contents =
        readRegularFile(markerFile, ReadOptions{.maximumBytes = kMaximumMarkerBytes});
    return decodeJson<RecordingManifest>(contents.bytes);
}

bool RecordingManifest::describes(const std::filesystem::path& recordingFile) const {
    // The name is compared without its folder, so a recording and its marker can be moved together
    // and still belong to each other.
    return version == kVersion && filename == Text(recordingFile.filename().string()) &&
           sizeBytes > 0 && isLowercaseHexDigest(sha256);
}

bool RecordingManifest::matchesRecording(const std::filesystem::path& recordingFile) const {
    // False means a completed comparison that differed; a file that cannot be read throws instead.
    return verifiedIdentity(recordingFile).has_value();
}

std::optional<FileIdentity> RecordingManifest::verifiedIdentity(
    const std::filesystem::path& recordingFile) const {
    std::filesystem::path folderPath = recordingFile.parent_path();
    Folder folder = Folder::openFollowingLinks(folderPath.empty() ? "." : folderPath);
    std::string name = recordingFile.filename().string();
    // A file of another length is told apart by its size alone; the verified read judges the
    // rest, the size again included, since the file may change after this look.
    std::optional<struct stat> status = folder.entryStatus(name);
    // With 1000 bytes in the marker and 900 on disk, this answers without hashing. A missing or
    // non-regular entry passes on to the read below, which reports it as an error rather than as a
    // mismatch.
    if (status && S_ISREG(status->st_mode) && std::uint64_t(status->st_size) != sizeBytes)
        return std::nullopt;
    // The pieces are discarded, as only the verdict and the identity are wanted.
    VerifiedFileRead read =
        readVerifiedFile(folder, name, ExpectedContent{.byteCount = sizeBytes, .sha256 = sha256},
                         VerifiedReadOptions{}, [](std::string_view) {});
    if (read.outcome != VerifiedFileRead::Outcome::verified) return std::nullopt;
    return read.identity;
}

void JsonCoder<RecordingManifest>::write(JsonWriter& w, const RecordingManifest& v) {
    // The keys are written in alphabetical order; reading looks them up by name and does not
    // depend on it.
    w.beginObject();
    w.field("filename", v.filename);
    w.field("sha256", v.sha256);
    w.field("size_bytes", v.sizeBytes);
    w.field("version", v.version);
    w.endObject();
}

RecordingManifest JsonCoder<RecordingManifest>::read(const JsonValue& v) {
    JsonObject o = v.object();
    // Only presence and type are asked for here. A marker with version 2 or size 0 still decodes,
    // and describes() is what turns it down, so callers need both steps.
    return RecordingManifest{
        .version = o.required<std::int64_t>("version"),
        .filename = o.required<Text>("filename"),
        .sizeBytes = o.required<std::uint64_t>("size_bytes"),
        .sha256 = o.required<std::string>("sha256"),
    };
}

}  // namespace velto
