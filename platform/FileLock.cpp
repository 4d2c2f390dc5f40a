/*
 * Takes flock() locks on a file opened inside a Folder. Both ways of opening go through
 * openWith(), which checks the kind of file on the open descriptor; the lock calls then work on
 * that descriptor and use the stored path for error messages.
 */
#include "platform/FileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace velto {

namespace {

int operationFor(FileLock::Mode mode) {
    return mode == FileLock::Mode::exclusive ? LOCK_EX : LOCK_SH;
}

}  // namespace

FileLock FileLock::open(const Folder& folder, const std::string& name) {
    return openWith(folder, name, O_RDWR | O_CREAT);
}

FileLock FileLock::openExisting(const Folder& folder, const std::string& name) {
    return openWith(folder, name, O_RDONLY);
}

FileLock FileLock::openWith(const Folder& folder, const std::string& name, int access) {
    std::filesystem::path path = folder.pathOf(name);
    // O_NONBLOCK: a FIFO swapped in for the lock file must not block the open.
    FileDescriptor fd(
        ::openat(folder.fd(), name.c_str(), access | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
    if (!fd) throwFileSystemError("open the lock file", path, errno);
    // A folder can be opened with O_RDONLY, so for openExisting() this check is what refuses one.
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        throw UnsafeFileError(UnsafeFileError::Reason::wrongKind, path);
    }
    return FileLock(std::move(fd), std::move(path));
}

void FileLock::lock(Mode mode) {
    // A signal can interrupt the wait before the lock is granted, so EINTR starts the wait again.
    while (::flock(fd_.get(), operationFor(mode)) != 0) {
        if (errno != EINTR) throwFileSystemError("lock", path_, errno);
    }
}

bool FileLock::tryLock(Mode mode) {
    while (::flock(fd_.get(), operationFor(mode) | LOCK_NB) != 0) {
        // Only EWOULDBLOCK means that a conflicting lock is held; other errors except EINTR throw.
        if (errno == EWOULDBLOCK) return false;
        if (errno != EINTR) throwFileSystemError("lock", path_, errno);
    }
    return true;
}

void FileLock::unlock() {
    while (::flock(fd_.get(), LOCK_UN) != 0) {
        if (errno != EINTR) throwFileSystemError("unlock", path_, errno);
    }
}

}  // namespace velto
