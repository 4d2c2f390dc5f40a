#pragma once

#include <string>

#include "platform/Files.h"

namespace velto {

// An advisory flock() lock on a dedicated lock file. flock (never fcntl) because its lock
// belongs to the open file description: closing some other descriptor of the same file in
// this process does not silently drop it, and two opens in one process exclude each other
// exactly like two processes do. It is not re-entrant.
class FileLock {
  public:
    enum class Mode { shared, exclusive };

    // Opens `name` in `folder` for locking, creating it empty with mode 0600. A symbolic link
    // or a folder at the path cannot be opened (FileSystemError); an opened item that is not a
    // regular file (a FIFO, a device) gives UnsafeFileError.
    static FileLock open(const Folder& folder, const std::string& name);
    // Opens an existing lock file for reading only, creating nothing: for a folder this
    // process may not write to. flock needs no write access, so both modes can be taken on it.
    // A missing file gives FileNotFoundError; otherwise as open().
    static FileLock openExisting(const Folder& folder, const std::string& name);

    FileLock(FileLock&&) noexcept = default;
    FileLock& operator=(FileLock&&) noexcept = default;
    // Closing the descriptor releases any lock still held.
    ~FileLock() = default;

    // Waits as long as another holder has a conflicting lock. EINTR is retried.
    void lock(Mode mode);
    // Takes the lock only if it is free now; false when another holder has it.
    bool tryLock(Mode mode);
    void unlock();

    int fd() const { return fd_.get(); }
    const std::filesystem::path& path() const { return path_; }

  private:
    // Opens with `access` (open flags: the access mode, O_CREAT or not) and the flags every
    // lock file is opened with.
    static FileLock openWith(const Folder& folder, const std::string& name, int access);
    FileLock(FileDescriptor fd, std::filesystem::path path)
        : fd_(std::move(fd)), path_(std::move(path)) {}

    FileDescriptor fd_;
    std::filesystem::path path_;
};

}  // namespace velto
