#include "core/LibraryFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace velto {

namespace {

// Opens the folder that holds `url` (which must itself be a real directory) and returns it
// with the entry's name.
std::pair<Folder, std::string> containingFolder(const std::filesystem::path& url) {
    std::filesystem::path normal = url.lexically_normal();
    if (!normal.has_filename()) normal = normal.parent_path();
    return {Folder::open(normal.parent_path()), normal.filename().string()};
}

// True when the open failed for want of write access: the file's or folder's mode, or a
// read-only file system.
bool deniedWriting(const FileSystemError& error) {
    const int number = error.errorNumber();
    return number == EACCES || number == EPERM || number == EROFS;
}

// The lock file, opened for writing (and created) where this process may, else opened for
// reading: a lock needs no write access to its file, so a library this process may not write
// to still opens and reads. A read-only folder never gets a lock file of its own.
FileLock openLockFile(const Folder& folder, const std::string& name) {
    try {
        return FileLock::open(folder, name);
    } catch (const FileSystemError& error) {
        if (!deniedWriting(error)) throw;
    }
    return FileLock::openExisting(folder, name);
}

// A lock file that cannot be opened (a link or a folder at its path included) leaves the
// library without its lock; one that opens but is not a regular file is refused as unsafe.
FileLock openLockIn(const Folder& folder, const std::string& name) {
    try {
        return openLockFile(folder, name);
    } catch (const FileSystemError&) {
        throw ContextRepositoryError::lockUnavailable();
    } catch (const UnsafeFileError&) {
        throw ContextRepositoryError::unsafePath();
    }
}

}  // namespace

void LibraryFolder::ensureDirectory(const std::filesystem::path& url) {
    if (!isFileURL(url)) throw ContextRepositoryError::unsafePath();
    std::error_code error;
    // "Nothing there" follows links: a link to a folder is refused below, not replaced.
    if (!std::filesystem::exists(url, error)) createDirectories(url, kPrivateFolderMode);
    requireDirectory(url, ItemKind::directory);
}

void LibraryFolder::requireDirectory(const std::filesystem::path& url, ItemKind kind) {
    if (!isFileURL(url)) throw ContextRepositoryError::unsafePath();
    struct stat status {};
    if (::lstat(url.lexically_normal().c_str(), &status) != 0) {
        throwFileSystemError("inspect", url, errno);
    }
    bool rightKind =
        kind == ItemKind::directory ? S_ISDIR(status.st_mode) : S_ISREG(status.st_mode);
    if (!rightKind) throw ContextRepositoryError::unsafePath();
}

std::string LibraryFolder::readRegularFile(const std::filesystem::path& url,
                                           std::uint64_t maximum) {
    if (!isFileURL(url)) throw ContextRepositoryError::unsafePath();
    return translatingRefusals([&] {
        auto [folder, name] = containingFolder(url);
        return velto::readRegularFile(folder, name, ReadOptions{.maximumBytes = maximum}).bytes;
    });
}

FileLock LibraryFolder::openLock(const std::filesystem::path& lockURL) {
    if (!isFileURL(lockURL)) throw ContextRepositoryError::unsafePath();
    std::filesystem::path normal = lockURL.lexically_normal();
    Folder folder = [&] {
        try {
            return Folder::open(normal.parent_path());
        } catch (const Error&) {
            // A library folder that was removed or replaced leaves no lock file to open.
            throw ContextRepositoryError::lockUnavailable();
        }
    }();
    return openLockIn(folder, normal.filename().string());
}

// ---------------------------------------------------------------------------------------------

LibraryLock LibraryLock::acquire(const std::filesystem::path& rootURL, Mode mode, Making making) {
    return *take(rootURL, mode, making, true);
}

std::optional<LibraryLock> LibraryLock::tryAcquire(const std::filesystem::path& rootURL,
                                                   Mode mode) {
    return take(rootURL, mode, Making::none, false);
}

std::optional<LibraryLock> LibraryLock::take(const std::filesystem::path& rootURL, Mode mode,
                                             Making making, bool waiting) {
    if (!LibraryFolder::isFileURL(rootURL)) throw ContextRepositoryError::unsafePath();
    Folder root = [&] {
        try {
            return Folder::open(rootURL);
        } catch (const Error&) {
            // A library folder that was removed or replaced leaves no lock file to take.
            throw ContextRepositoryError::lockUnavailable();
        }
    }();
    // Looked at through the handle the lock file is opened through: a drive mounted or
    // unmounted in between is seen the same by both.
    if (making == Making::none && !LibraryFolder::holdsLibrary(root)) {
        throwFileSystemError("inspect", rootURL / LibraryFolder::kStoreFileName, ENOENT);
    }
    FileLock lock = openLockIn(root, LibraryFolder::kLockFileName);
    const FileLock::Mode fileMode =
        mode == Mode::exclusive ? FileLock::Mode::exclusive : FileLock::Mode::shared;
    try {
        if (waiting) {
            lock.lock(fileMode);
        } else if (!lock.tryLock(fileMode)) {
            return std::nullopt;
        }
    } catch (const FileSystemError&) {
        throw ContextRepositoryError::lockUnavailable();
    }
    return LibraryLock(std::move(root), std::move(lock), mode);
}

LibraryLock::~LibraryLock() {
    // A moved-from hold has no descriptor left to unlock.
    if (lock_.fd() < 0) return;
    try {
        lock_.unlock();
    } catch (const Error&) {
        // Closing the descriptor (FileLock's destructor) releases the lock all the same.
    }
}

bool LibraryFolder::holdsLibrary(const Folder& folder) {
    return folder.entryStatus(kStoreFileName) || folder.entryStatus(kSchemaVersionFileName);
}

bool LibraryFolder::isWritable(const std::filesystem::path& url) {
    // Checked as this process's effective user, the one that will write.
    return ::faccessat(AT_FDCWD, url.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

}  // namespace velto
