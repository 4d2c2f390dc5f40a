#include "services/playback/VerifiedAudioRead.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "platform/Error.h"
#include "platform/Files.h"
#include "platform/Sha256.h"
#include "services/playback/AudioPlaybackError.h"

namespace velto {

namespace {

void checkStop(const std::stop_token& token) {
    if (token.stop_requested()) throw CancellationError();
}

// A path the system would read differently from what it says (relative to wherever the
// process happens to be, or cut short at a zero byte) is refused rather than guessed at.
bool isUsablePath(const std::filesystem::path& path) {
    const std::string& text = path.native();
    return path.is_absolute() && text.find('\0') == std::string::npos;
}

struct stat statusOf(int fd) {
    struct stat status {};
    if (::fstat(fd, &status) != 0) throw AudioPlaybackError::unsafeFile();
    return status;
}

bool sameSizeAndTime(const struct stat& before, const struct stat& after) {
    return before.st_size == after.st_size && before.st_mtim.tv_sec == after.st_mtim.tv_sec &&
           before.st_mtim.tv_nsec == after.st_mtim.tv_nsec;
}

// One read, retried when a signal interrupted it.
ssize_t readSome(int fd, char* buffer, std::size_t size) {
    for (;;) {
        ssize_t count = ::read(fd, buffer, size);
        if (count >= 0 || errno != EINTR) return count;
    }
}

}  // namespace

std::string readVerifiedAudio(const std::filesystem::path& path, std::uint64_t size,
                              std::string_view digest, const VerifiedAudioReadOptions& options) {
    if (!isUsablePath(path) || size < 1 || size > kMaximumVerifiedAudioBytes) {
        throw AudioPlaybackError::unsafeFile();
    }
    // O_NONBLOCK: a named pipe put in the file's place opens without waiting for a writer and
    // is then refused as not regular. The descriptor closes on every way out.
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) throw AudioPlaybackError::missingAudio();

    struct stat before = statusOf(fd.get());
    if (!S_ISREG(before.st_mode)) throw AudioPlaybackError::unsafeFile();
    if (before.st_size < 1 || std::uint64_t(before.st_size) != size) {
        throw AudioPlaybackError::sizeMismatch();
    }

    std::string bytes;
    bytes.reserve(std::size_t(size));
    Sha256 hash;
    auto chunk = std::make_unique<char[]>(kVerifiedAudioChunkBytes);
    checkStop(options.stopToken);
    for (;;) {
        ssize_t count = readSome(fd.get(), chunk.get(), kVerifiedAudioChunkBytes);
        if (count < 0) throw AudioPlaybackError::missingAudio();
        if (count == 0) break;
        if (bytes.size() + std::size_t(count) > size) throw AudioPlaybackError::sizeMismatch();
        bytes.append(chunk.get(), std::size_t(count));
        hash.update(chunk.get(), std::size_t(count));
        if (options.afterChunk) options.afterChunk(bytes.size());
        checkStop(options.stopToken);
    }

    struct stat after {};
    if (::fstat(fd.get(), &after) != 0 || !sameSizeAndTime(before, after) || bytes.size() != size) {
        throw AudioPlaybackError::sizeMismatch();
    }
    if (toHex(hash.finish()) != digest) throw AudioPlaybackError::digestMismatch();
    return bytes;
}

}  // namespace velto
