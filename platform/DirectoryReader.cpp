/*
 * Reads one regular file of limited size by its name within an already open folder. The name is
 * checked first; then the opened file is examined, read in chunks to its end and examined again.
 * Bytes are handed back only when both looks agree, and a failed outcome carries none.
 */
#include "platform/DirectoryReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "platform/Files.h"

namespace velto {

namespace {

using Outcome = DirectoryFileRead::Outcome;

DirectoryFileRead failed(Outcome outcome) {
    return DirectoryFileRead{.outcome = outcome, .bytes = {}};
}

// A name with a separator would let the caller step out of the pinned folder.
bool isPlainEntryName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

bool sameSizeAndTime(const struct stat& before, const struct stat& after) {
    return after.st_size == before.st_size && after.st_mtim.tv_sec == before.st_mtim.tv_sec &&
           after.st_mtim.tv_nsec == before.st_mtim.tv_nsec;
}

}  // namespace

DirectoryFileRead readFileInDirectory(int folderDescriptor, const std::string& name,
                                      std::int64_t maximumBytes, std::size_t chunkBytes) {
    if (!isPlainEntryName(name) || chunkBytes == 0) return failed(Outcome::cannotOpen);
    // O_NOFOLLOW refuses an entry that is a symbolic link, and O_NONBLOCK keeps the open from
    // waiting on a FIFO before the type check can turn it away.
    FileDescriptor file(
        ::openat(folderDescriptor, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (!file) return failed(Outcome::cannotOpen);

    struct stat before {};
    if (::fstat(file.get(), &before) != 0 || !S_ISREG(before.st_mode) || before.st_size < 0 ||
        before.st_size > maximumBytes) {
        return failed(Outcome::notBoundedRegular);
    }

    DirectoryFileRead result{.outcome = Outcome::read, .bytes = {}};
    result.bytes.reserve(std::size_t(before.st_size));
    std::unique_ptr<char[]> chunk(new char[chunkBytes]);
    for (;;) {
        const ssize_t count = ::read(file.get(), chunk.get(), chunkBytes);
        if (count < 0) {
            if (errno == EINTR) continue;
            return failed(Outcome::readFailed);
        }
        if (count == 0) break;
        // The file may have grown since the size check, so the limit holds for each chunk: with a
        // limit of 10 and 8 bytes held, 3 more are refused.
        if (std::int64_t(result.bytes.size()) + count > maximumBytes) {
            return failed(Outcome::exceedsLimit);
        }
        result.bytes.append(chunk.get(), std::size_t(count));
    }

    // A write during the read could mix old and new content, so a different size, modification
    // time or byte count discards the result.
    struct stat after {};
    if (::fstat(file.get(), &after) != 0 || !sameSizeAndTime(before, after) ||
        std::int64_t(result.bytes.size()) != before.st_size) {
        return failed(Outcome::changed);
    }
    return result;
}

}  // namespace velto
