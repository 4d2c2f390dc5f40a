#include "Velto_Desktop/shell/LibraryClaim.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "core/LibraryFolder.h"

namespace velto {

namespace {

// A socket's path is at most a few thousand bytes; anything longer is not an address.
constexpr std::uint64_t kMaximumAddressBytes = 8'192;

bool isThisUsersFolder(const Folder& folder) {
    struct stat status {};
    return ::fstat(folder.fd(), &status) == 0 && status.st_uid == ::geteuid();
}

}  // namespace

std::optional<LibraryClaim> LibraryClaim::open(const std::filesystem::path& libraryRoot) {
    try {
        // The app that opens a library first must have claimed it before, also when opening
        // is what makes its folder.
        LibraryFolder::ensureDirectory(libraryRoot);
        // A claim this launch could take but not publish would keep every later launch out.
        if (!LibraryFolder::isWritable(libraryRoot)) return std::nullopt;
        Folder folder = Folder::open(libraryRoot);
        // Nothing is written into a folder someone else made (the demo library's name in the
        // shared temporary folder, say); the app refuses to open that library anyway.
        if (!isThisUsersFolder(folder)) return std::nullopt;
        FileLock lock = FileLock::open(folder, kLockFileName);
        return LibraryClaim(std::move(folder), std::move(lock));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool LibraryClaim::tryTake() {
    return lock_.tryLock(FileLock::Mode::exclusive);
}

void LibraryClaim::release() {
    lock_.unlock();
}

void LibraryClaim::publish(const std::filesystem::path& socket) {
    writeFileAtomically(folder_, kAddressFileName, socket.native() + "\n",
                        LibraryFolder::kPrivateFileMode);
}

void LibraryClaim::withdraw() {
    // What cannot be removed is a stale address, which the next app overwrites.
    ::unlinkat(folder_.fd(), kAddressFileName, 0);
    try {
        release();
    } catch (const std::exception&) {
        // Closing the lock file, when the claim is destroyed, lets it go all the same.
    }
}

std::optional<std::filesystem::path> LibraryClaim::publishedSocket() const {
    std::string text;
    try {
        text = readRegularFile(folder_, kAddressFileName,
                               ReadOptions{.maximumBytes = kMaximumAddressBytes})
                   .bytes;
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (!text.ends_with('\n')) return std::nullopt;
    text.pop_back();
    if (text.find_first_of(std::string_view("\0\n", 2)) != std::string::npos) return std::nullopt;
    std::filesystem::path socket(text);
    if (!socket.is_absolute()) return std::nullopt;
    return socket;
}

}  // namespace velto
