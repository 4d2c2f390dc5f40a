#include "services/playback/VerifiedAudioRead.h"

#include <optional>

#include "platform/Error.h"
#include "platform/Files.h"
#include "platform/VerifiedFileRead.h"
#include "services/playback/AudioPlaybackError.h"

namespace velto {

namespace {

// A path the system would read differently from what it says (relative to wherever the
// process happens to be, or cut short at a zero byte) is refused rather than guessed at, and so
// is one that names a folder rather than a file in it ("/a/", "/a/..").
bool isUsablePath(const std::filesystem::path& path) {
    const std::string& text = path.native();
    const std::filesystem::path name = path.filename();
    return path.is_absolute() && text.find('\0') == std::string::npos && !name.empty() &&
           name != "." && name != "..";
}

// The folder that holds the file, reached as the student's path reaches it (links included);
// only the file itself is never followed.
Folder openContainingFolder(const std::filesystem::path& path) {
    try {
        return Folder::openFollowingLinks(path.parent_path());
    } catch (const Error&) {
        throw AudioPlaybackError::missingAudio();
    }
}

}  // namespace

std::string readVerifiedAudio(const std::filesystem::path& path, std::uint64_t size,
                              std::string_view digest, const VerifiedAudioReadOptions& options) {
    if (!isUsablePath(path) || size < 1 || size > kMaximumVerifiedAudioBytes) {
        throw AudioPlaybackError::unsafeFile();
    }
    const Folder folder = openContainingFolder(path);
    std::string bytes;
    bytes.reserve(std::size_t(size));
    std::optional<VerifiedFileRead> read;
    try {
        read = readVerifiedFile(
            folder, path.filename().string(), ExpectedContent{.byteCount = size, .sha256 = digest},
            VerifiedReadOptions{.stopToken = options.stopToken}, [&](std::string_view chunk) {
                bytes += chunk;
                if (options.afterChunk) options.afterChunk(bytes.size());
            });
    } catch (const UnsafeFileError& error) {
        // A named pipe or a folder in the file's place is unsafe; a link or a file that cannot
        // be opened leaves the audio missing.
        if (error.reason() == UnsafeFileError::Reason::wrongKind)
            throw AudioPlaybackError::unsafeFile();
        throw AudioPlaybackError::missingAudio();
    } catch (const FileChangedError&) {
        throw AudioPlaybackError::sizeMismatch();
    } catch (const FileSystemError&) {
        // Missing, or a failed read.
        throw AudioPlaybackError::missingAudio();
    }
    switch (read->outcome) {
        case VerifiedFileRead::Outcome::verified:
            return bytes;
        case VerifiedFileRead::Outcome::wrongSize:
            throw AudioPlaybackError::sizeMismatch();
        case VerifiedFileRead::Outcome::wrongDigest:
            break;
    }
    throw AudioPlaybackError::digestMismatch();
}

}  // namespace velto
