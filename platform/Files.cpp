/*
 * Opens, reads, writes, lists and renames entries relative to an open folder descriptor, so that a
 * folder renamed or replaced meanwhile does not redirect later steps. A read goes from
 * openForReading() to readOpenRegularFile(), which stats the descriptor, hands chunks to a
 * callback and stats it again before returning the identity. A write creates its file with O_EXCL,
 * guards it with RemoveOnFailure, then writes, syncs and closes it before the guard is disarmed
 * and the folder synced. Failed system calls pass errno to throwFileSystemError(), which picks the
 * exception type, so errno must be saved before another call can overwrite it.
 */
#include "platform/Files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "platform/Cancellation.h"
#include "platform/Uuid.h"

namespace velto {

namespace {

std::string describeFileSystemFailure(const std::string& operation,
                                      const std::filesystem::path& path, int errorNumber) {
    return "Could not " + operation + " \"" + path.string() +
           "\": " + std::generic_category().message(errorNumber) + ".";
}

// Built by appending rather than by `"\"" + text + ...`, which GCC 12 at -O3 flags with a
// false -Wrestrict warning.
std::string quoted(const std::filesystem::path& path, std::string_view rest) {
    std::string text;
    // The 2 counts the quotation marks, so the appends below need no second allocation.
    text.reserve(path.native().size() + rest.size() + 2);
    text.append("\"").append(path.native()).append("\"").append(rest);
    return text;
}

std::string describeUnsafe(UnsafeFileError::Reason reason, const std::filesystem::path& path) {
    switch (reason) {
        case UnsafeFileError::Reason::symbolicLink:
            return quoted(path, " is a symbolic link, which is not followed.");
        case UnsafeFileError::Reason::wrongKind:
            return quoted(path, " is not of the required kind.");
        case UnsafeFileError::Reason::cannotOpen:
            return quoted(path, " could not be opened.");
        case UnsafeFileError::Reason::tooLarge:
            return quoted(path, " is larger than allowed.");
        case UnsafeFileError::Reason::notPrivate:
            return quoted(path, " is not a private folder of this user.");
    }
    // Reached only for a value outside the cases above; the switch has no default.
    return quoted(path, " is not a supported file.");
}

// Entries are always single path components: a name holding "/" would let a caller step
// out of the folder the handle pins down.
void requireEntryName(const std::string& name) {
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
        throw std::invalid_argument("not a single folder entry name: " + name);
    }
}

std::int64_t nanoseconds(const struct timespec& time) {
    // The seconds are widened before the multiplication, so it is done in 64 bits: 2 s and 5 ns
    // give 2,000,000,005.
    return std::int64_t(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

void syncDescriptor(int fd, const std::filesystem::path& path) {
    while (::fsync(fd) != 0) {
        if (errno == EINTR) continue;
        // Some file systems cannot sync a folder; nothing stronger is available there.
        if (errno == EINVAL) return;
        throwFileSystemError("sync", path, errno);
    }
}

// Closes a descriptor whose writes matter: on some file systems close reports a failed
// write, which must not pass silently.
void closeChecked(FileDescriptor& fd, const std::filesystem::path& path) {
    // Ownership is given up before close(), so the destructor cannot close the same number again,
    // by then perhaps reused for another file. EINTR is not retried for the same reason: Linux has
    // already freed the descriptor.
    int raw = fd.release();
    if (::close(raw) != 0 && errno != EINTR) throwFileSystemError("close", path, errno);
}

// For "a.json" this gives ".a.json.tmp-". Both the writer and isTemporaryFileOf() build on it, so
// a change here also changes which leftovers are recognised.
std::string temporaryPrefixFor(const std::string& name) {
    return "." + name + ".tmp-";
}

std::string temporaryNameFor(const std::string& name) {
    return temporaryPrefixFor(name) + Uuid::random().string();
}

// Removes an entry this module created, when a later step failed.
class RemoveOnFailure {
  public:
    // Construct it only after the entry has been created: with O_EXCL a failed create may mean
    // that the name belongs to someone else, and that entry must not be removed.
    RemoveOnFailure(const Folder& folder, std::string name)
        : folder_(folder), name_(std::move(name)) {}
    ~RemoveOnFailure() {
        // The result is ignored because this may run while an exception unwinds, and the first
        // failure is the one to report. Flag 0 removes files, not folders.
        if (armed_) ::unlinkat(folder_.fd(), name_.c_str(), 0);
    }
    void disarm() { armed_ = false; }

  private:
    // Held by reference, so the folder must outlive the guard.
    const Folder& folder_;
    std::string name_;
    bool armed_ = true;
};

// The read loop shared by both forms of the bounded read.
template <class Consume>
FileIdentity readOpenRegularFile(int fd, const std::filesystem::path& path,
                                 const ReadOptions& options, Consume&& consume) {
    // Checks are made on the open descriptor, not the name, so they describe the very file that is
    // read. The caller keeps ownership of `fd`.
    struct stat before {};
    if (::fstat(fd, &before) != 0) throw UnsafeFileError(UnsafeFileError::Reason::cannotOpen, path);
    if (!S_ISREG(before.st_mode)) throw UnsafeFileError(UnsafeFileError::Reason::wrongKind, path);
    if (before.st_size < 0 || std::uint64_t(before.st_size) > options.maximumBytes) {
        throw UnsafeFileError(UnsafeFileError::Reason::tooLarge, path);
    }

    // One more byte than the file holds is enough to see its end in one read for small
    // files; growth is caught by the loop and the check after it either way.
    std::size_t bufferBytes =
        std::min<std::uint64_t>(kReadChunkBytes, std::uint64_t(before.st_size) + 1);
    std::unique_ptr<char[]> buffer(new char[bufferBytes]);
    std::uint64_t total = 0;
    for (;;) {
        // Two sources can cancel the read, the token in the options and checkCancellation(); both
        // are asked before each chunk, but neither interrupts a read() already under way.
        if (options.stopToken.stop_requested()) throw CancellationError();
        checkCancellation();
        ssize_t count = ::read(fd, buffer.get(), bufferBytes);
        if (count < 0) {
            if (errno == EINTR) continue;
            throwFileSystemError("read", path, errno);
        }
        if (count == 0) break;
        // The size was within the bound at the first fstat, so passing it now means that the file
        // grew. With a bound of 100 and 90 bytes read, a chunk of 11 is refused before it reaches
        // `consume`.
        if (total + std::uint64_t(count) > options.maximumBytes) throw FileChangedError(path);
        consume(std::string_view(buffer.get(), std::size_t(count)));
        total += std::uint64_t(count);
    }

    struct stat after {};
    if (::fstat(fd, &after) != 0) throwFileSystemError("inspect", path, errno);
    // The byte count is compared as well as the stat fields, because a file cut short and restored
    // during the read could end with its old size. Chunks have been consumed by now, so a consumer
    // must not act on them as final until this function returns.
    bool unchanged =
        after.st_size == before.st_size && after.st_mtim.tv_sec == before.st_mtim.tv_sec &&
        after.st_mtim.tv_nsec == before.st_mtim.tv_nsec && total == std::uint64_t(before.st_size);
    if (!unchanged) throw FileChangedError(path);
    if (options.syncBeforeClose) syncDescriptor(fd, path);
    return FileIdentity::of(after);
}

FileDescriptor openFolderDescriptor(int base, const char* name, const std::filesystem::path& path) {
    int fd = ::openat(base, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        // Saved at once, since the fstatat() below and the building of an exception can change
        // errno.
        int error = errno;
        if (error == ELOOP) throw UnsafeFileError(UnsafeFileError::Reason::symbolicLink, path);
        if (error == ENOTDIR) {
            // Linux reports a link at the last component as ENOTDIR when O_DIRECTORY is set.
            struct stat status {};
            bool isLink =
                ::fstatat(base, name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(status.st_mode);
            throw UnsafeFileError(
                isLink ? UnsafeFileError::Reason::symbolicLink : UnsafeFileError::Reason::wrongKind,
                path);
        }
        throwFileSystemError("open folder", path, error);
    }
    return FileDescriptor(fd);
}

// "a/b/" names the same folder as "a/b" but would make open() follow a link at "b".
std::filesystem::path withoutTrailingSeparator(const std::filesystem::path& path) {
    // Normalising works on the text alone: "a/x/../b" becomes "a/b" without looking at x on disk.
    // "a/b/" has an empty file name, so its parent path "a/b" is returned, while "/" is its own
    // root path and stays as it is.
    std::filesystem::path normal = path.lexically_normal();
    if (!normal.has_filename() && normal.has_parent_path() && normal != normal.root_path()) {
        return normal.parent_path();
    }
    return normal;
}

}  // namespace

// write() may take only part of the bytes, so the loop drops what was taken and offers the rest:
// of 10 bytes with 4 taken, the last 6 go next. Empty input makes no system call.
void writeAll(int fd, std::string_view bytes, const std::filesystem::path& path) {
    while (!bytes.empty()) {
        ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            throwFileSystemError("write", path, errno);
        }
        // A write that takes nothing would repeat forever; the device is not accepting data.
        if (written == 0) throwFileSystemError("write", path, EIO);
        bytes.remove_prefix(std::size_t(written));
    }
}

// Reads by position, leaving the descriptor's own offset alone. A result below `count` means that
// the file ended: asking for 100 bytes at offset 50 of a 120-byte file gets 70, then 0, and
// returns 70. An error returns -1 with errno set, even if earlier rounds had read something.
ssize_t readFullyAt(int fd, char* into, std::size_t count, off_t offset) {
    std::size_t done = 0;
    while (done < count) {
        const ssize_t got = ::pread(fd, into + done, count - done, offset + off_t(done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return -1;
        if (got == 0) break;
        done += std::size_t(got);
    }
    return ssize_t(done);
}

// ---------------------------------------------------------------------------------------------

FileSystemError::FileSystemError(std::string operation, std::filesystem::path path, int errorNumber)
    : Error(describeFileSystemFailure(operation, path, errorNumber)),
      path_(std::move(path)),
      errorNumber_(errorNumber) {}

// Never returns. A missing and an already existing entry get their own types, so that callers can
// catch these cases without comparing error numbers.
void throwFileSystemError(std::string operation, const std::filesystem::path& path,
                          int errorNumber) {
    if (errorNumber == ENOENT) throw FileNotFoundError(std::move(operation), path, errorNumber);
    if (errorNumber == EEXIST) throw FileExistsError(std::move(operation), path, errorNumber);
    throw FileSystemError(std::move(operation), path, errorNumber);
}

bool isOutOfSpace(int errorNumber) {
    // A used-up disk quota counts as well, since to the writer it has the same effect as a full
    // disk.
    return errorNumber == ENOSPC || errorNumber == EDQUOT;
}

// Answers true when the file system cannot be asked, so that an unknown state is not reported as
// full. One free block and one free file entry are enough. With f_bavail 0 and f_bfree 500, an
// ordinary user gets false, while the superuser gets true if file entries remain.
bool hasRoomForAFile(const std::filesystem::path& folder) {
    struct statvfs space {};
    if (::statvfs(folder.c_str(), &space) != 0) return true;
    // What the file system keeps back for the superuser is room only for the superuser.
    const bool privileged = ::geteuid() == 0;
    const auto freeBlocks = privileged ? space.f_bfree : space.f_bavail;
    const auto freeFiles = privileged ? space.f_ffree : space.f_favail;
    // Some file systems (btrfs) report no file entries at all: they do not run out of them.
    const bool countsFiles = space.f_files != 0;
    return freeBlocks > 0 && (!countsFiles || freeFiles > 0);
}

UnsafeFileError::UnsafeFileError(Reason reason, std::filesystem::path path)
    : Error(describeUnsafe(reason, path)), reason_(reason), path_(std::move(path)) {}

FileChangedError::FileChangedError(std::filesystem::path path)
    : Error(quoted(path, " changed while it was read.")), path_(std::move(path)) {}

// ---------------------------------------------------------------------------------------------

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
    // Without this test, moving a descriptor onto itself would close it and leave -1 behind.
    if (this != &other) {
        reset();
        fd_ = other.release();
    }
    return *this;
}

// The caller must close the returned descriptor; this object then holds -1, and its reset() does
// nothing.
int FileDescriptor::release() {
    return std::exchange(fd_, -1);
}

void FileDescriptor::reset() {
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

FileIdentity FileIdentity::of(const struct stat& status) {
    return {.device = std::uint64_t(status.st_dev),
            .inode = std::uint64_t(status.st_ino),
            .size = std::int64_t(status.st_size),
            .modificationNanoseconds = nanoseconds(status.st_mtim),
            .changeNanoseconds = nanoseconds(status.st_ctim)};
}

// Looks at the name itself, so a symbolic link gives no identity even if it leads to a regular
// file. A missing entry and a failed lstat() also give nullopt and cannot be told apart.
std::optional<FileIdentity> regularFileIdentity(const std::filesystem::path& path) {
    struct stat named {};
    if (::lstat(path.c_str(), &named) != 0 || !S_ISREG(named.st_mode)) return std::nullopt;
    return FileIdentity::of(named);
}

// Only a link at the last component is refused; links in earlier components are still followed by
// the system.
Folder Folder::open(const std::filesystem::path& path) {
    std::filesystem::path folderPath = withoutTrailingSeparator(path);
    return Folder(openFolderDescriptor(AT_FDCWD, folderPath.c_str(), folderPath), folderPath);
}

Folder Folder::openFollowingLinks(const std::filesystem::path& path) {
    std::filesystem::path folderPath = withoutTrailingSeparator(path);
    FileDescriptor fd(::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) {
        if (errno == ENOTDIR) throw UnsafeFileError(UnsafeFileError::Reason::wrongKind, folderPath);
        throwFileSystemError("open folder", folderPath, errno);
    }
    return Folder(std::move(fd), folderPath);
}

// Resolved from this folder's descriptor, so it finds the child even if this folder has been
// renamed since it was opened. The path is kept alongside for messages.
Folder Folder::openFolder(const std::string& name) const {
    requireEntryName(name);
    return Folder(openFolderDescriptor(fd(), name.c_str(), pathOf(name)), pathOf(name));
}

// Describes a link itself, not its target. Only ENOENT means absence; other failures throw, so
// nullopt can be relied on to mean that there was no such entry.
std::optional<struct stat> Folder::entryStatus(const std::string& name) const {
    requireEntryName(name);
    struct stat status {};
    if (::fstatat(fd(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) return status;
    if (errno == ENOENT) return std::nullopt;
    throwFileSystemError("inspect", pathOf(name), errno);
}

void Folder::sync() const {
    syncDescriptor(fd(), path_);
}

std::vector<std::string> Folder::entryNames() const {
    // Opens "." anew instead of duplicating fd(): a duplicate would share its read position, and a
    // second listing would start where the first ended. fdopendir() takes over the new descriptor,
    // which is closed by hand only if that call fails.
    const int listing = ::openat(fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0) throwFileSystemError("list", path_, errno);
    DIR* directory = ::fdopendir(listing);
    if (!directory) {
        const int error = errno;
        ::close(listing);
        throwFileSystemError("list", path_, error);
    }
    std::vector<std::string> names;
    // readdir() returns null both at the end and on an error, and only errno tells them apart. It
    // is cleared here and after each entry, because storing a name may change it.
    errno = 0;
    while (const dirent* entry = ::readdir(directory)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
        errno = 0;
    }
    // Read before closedir(), which may overwrite it.
    const int error = errno;
    ::closedir(directory);
    if (error != 0) throwFileSystemError("list", path_, error);
    return names;
}

namespace {

// Without an exact mode, new folders keep what mkdir gives them under the umask.
void createMissingFolders(const std::filesystem::path& path, std::optional<mode_t> exactMode) {
    // Creates one level at a time: "/a/b" gives the prefixes "/", "/a" and "/a/b", with the root
    // skipped.
    std::filesystem::path prefix;
    for (const auto& component : withoutTrailingSeparator(path)) {
        prefix /= component;
        if (component == prefix.root_path() || component.empty()) continue;
        if (::mkdir(prefix.c_str(), exactMode.value_or(0777)) != 0) {
            // Also covers another process creating the folder first. An entry that was already
            // there keeps its mode; `exactMode` applies only to folders made here.
            if (errno == EEXIST) continue;
            throwFileSystemError("create folder", prefix, errno);
        }
        if (!exactMode) continue;
        // mkdir's mode passes through the umask; the folder must end up with exactly `mode`.
        FileDescriptor created(
            ::open(prefix.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!created || ::fchmod(created.get(), *exactMode) != 0) {
            throwFileSystemError("set the mode of", prefix, errno);
        }
    }
}

}  // namespace

void createDirectories(const std::filesystem::path& path, mode_t mode) {
    createMissingFolders(path, mode);
}

void createDirectories(const std::filesystem::path& path) {
    createMissingFolders(path, std::nullopt);
}

// ---------------------------------------------------------------------------------------------

FileDescriptor openForReading(const Folder& folder, const std::string& name) {
    // Does not check the kind of file: O_NONBLOCK keeps a named pipe from blocking the open, and
    // the caller must fstat the result, as readOpenRegularFile() does. Failures other than a
    // missing file or a link become cannotOpen.
    requireEntryName(name);
    int fd = ::openat(folder.fd(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        int error = errno;
        if (error == ENOENT) throw FileNotFoundError("open", folder.pathOf(name), error);
        if (error == ELOOP) {
            throw UnsafeFileError(UnsafeFileError::Reason::symbolicLink, folder.pathOf(name));
        }
        throw UnsafeFileError(UnsafeFileError::Reason::cannotOpen, folder.pathOf(name));
    }
    return FileDescriptor(fd);
}

FileIdentity readRegularFileChunks(const Folder& folder, const std::string& name,
                                   const ReadOptions& options,
                                   const std::function<void(std::string_view)>& consume) {
    // The views passed to `consume` point into one buffer that is reused for the next chunk, so a
    // consumer must copy what it wants to keep.
    FileDescriptor fd = openForReading(folder, name);
    return readOpenRegularFile(fd.get(), folder.pathOf(name), options, consume);
}

FileContents readRegularFile(const Folder& folder, const std::string& name,
                             const ReadOptions& options) {
    FileDescriptor fd = openForReading(folder, name);
    FileContents contents;
    struct stat status {};
    // Only a hint that spares reallocations. A size beyond the bound reserves nothing and is
    // refused by the read below, which makes its own checks.
    if (::fstat(fd.get(), &status) == 0 && status.st_size > 0 &&
        std::uint64_t(status.st_size) <= options.maximumBytes) {
        contents.bytes.reserve(std::size_t(status.st_size));
    }
    contents.identity =
        readOpenRegularFile(fd.get(), folder.pathOf(name), options,
                            [&](std::string_view chunk) { contents.bytes += chunk; });
    return contents;
}

FileContents readRegularFile(const std::filesystem::path& path, const ReadOptions& options) {
    std::filesystem::path filePath = withoutTrailingSeparator(path);
    std::filesystem::path parent = filePath.parent_path();
    // A bare name such as "a.txt" has no parent path, so it is looked up in the current folder.
    // Links are followed on the way to the parent, but not at the file itself.
    if (parent.empty()) parent = ".";
    return readRegularFile(Folder::openFollowingLinks(parent), filePath.filename().string(),
                           options);
}

FileContents readRegularFileFollowingLinks(const std::filesystem::path& path,
                                           const ReadOptions& options) {
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd) throwFileSystemError("open", path, errno);
    FileContents contents;
    contents.identity = readOpenRegularFile(
        fd.get(), path, options, [&](std::string_view chunk) { contents.bytes += chunk; });
    return contents;
}

// ---------------------------------------------------------------------------------------------

void writeFileAtomically(const Folder& folder, const std::string& name, std::string_view bytes,
                         std::optional<mode_t> mode) {
    requireEntryName(name);
    // The temporary file lies in the same folder, so the rename stays within one file system and
    // replaces the old file in one step. Readers see either the old content or the new, never a
    // part.
    std::string temporaryName = temporaryNameFor(name);
    std::filesystem::path temporaryPath = folder.pathOf(temporaryName);
    FileDescriptor fd(::openat(folder.fd(), temporaryName.c_str(),
                               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                               mode.value_or(0666)));
    if (!fd) throwFileSystemError("create", temporaryPath, errno);
    RemoveOnFailure removeTemporary(folder, temporaryName);

    writeAll(fd.get(), bytes, temporaryPath);
    // The mode is set before the rename so the file never appears under its name with
    // broader permissions than asked for.
    if (mode && ::fchmod(fd.get(), *mode) != 0) {
        throwFileSystemError("set the mode of", temporaryPath, errno);
    }
    // The data must reach the disk before the rename; otherwise a crash could leave the name
    // pointing at a file whose content was never stored.
    syncDescriptor(fd.get(), temporaryPath);
    closeChecked(fd, temporaryPath);

    if (::renameat(folder.fd(), temporaryName.c_str(), folder.fd(), name.c_str()) != 0) {
        throwFileSystemError("replace", folder.pathOf(name), errno);
    }
    // The temporary name is gone after the rename. If the folder sync below throws, the new file
    // is nevertheless in place, so an exception from this function does not prove that the old
    // content remains.
    removeTemporary.disarm();
    folder.sync();
}

bool isTemporaryFileOf(std::string_view entry, const std::string& name) {
    const std::string prefix = temporaryPrefixFor(name);
    if (!entry.starts_with(prefix)) return false;
    const std::string_view suffix = entry.substr(prefix.size());
    const std::optional<Uuid> uuid = Uuid::parse(suffix);
    // The suffix must print back exactly as it was written, so another spelling of a UUID is
    // refused. Since temporaryNameFor() uses string(), its own names pass.
    return uuid && uuid->string() == suffix;
}

void createFileExclusively(const Folder& folder, const std::string& name, std::string_view bytes,
                           mode_t mode) {
    // Writes directly under the final name, so another process can see the file before it is
    // complete. O_EXCL makes an existing entry fail with EEXIST, and it is left untouched.
    requireEntryName(name);
    std::filesystem::path path = folder.pathOf(name);
    FileDescriptor fd(::openat(folder.fd(), name.c_str(),
                               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (!fd) throwFileSystemError("create", path, errno);
    RemoveOnFailure removeCreated(folder, name);

    writeAll(fd.get(), bytes, path);
    // The mode given to openat() was narrowed by the umask; this sets it exactly.
    if (::fchmod(fd.get(), mode) != 0) throwFileSystemError("set the mode of", path, errno);
    syncDescriptor(fd.get(), path);
    closeChecked(fd, path);
    removeCreated.disarm();
    folder.sync();
}

// Returns 0, or -1 with errno set, like the system call it wraps.
int renameatWithoutReplacing(int fromFolderFd, const char* fromName, int toFolderFd,
                             const char* toName) {
    if (::renameat2(fromFolderFd, fromName, toFolderFd, toName, RENAME_NOREPLACE) == 0) return 0;
    // These three errors mean that the kernel or file system may not support RENAME_NOREPLACE, so
    // the fallback is tried. Others, such as EEXIST, are final answers.
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return -1;
    struct stat moving {};
    if (::fstatat(fromFolderFd, fromName, &moving, AT_SYMLINK_NOFOLLOW) != 0) return -1;
    // A rename replaces an empty folder with a folder, and a file with a file.
    const bool folder = S_ISDIR(moving.st_mode);
    if (folder) {
        // Creating the placeholder is what detects a taken name: mkdirat() and O_EXCL both fail
        // with EEXIST. The plain rename then replaces the placeholder, which must be of the
        // matching kind.
        if (::mkdirat(toFolderFd, toName, 0700) != 0) return -1;
    } else {
        const int placeholder = ::openat(
            toFolderFd, toName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (placeholder < 0) return -1;
        ::close(placeholder);
    }
    if (::renameat(fromFolderFd, fromName, toFolderFd, toName) == 0) return 0;
    // The rename's error is what the caller needs, so it is put back after the placeholder has
    // been removed.
    const int failure = errno;
    ::unlinkat(toFolderFd, toName, folder ? AT_REMOVEDIR : 0);
    errno = failure;
    return -1;
}

void renameWithoutReplacing(const Folder& fromFolder, const std::string& fromName,
                            const Folder& toFolder, const std::string& toName) {
    requireEntryName(fromName);
    requireEntryName(toName);
    if (renameatWithoutReplacing(fromFolder.fd(), fromName.c_str(), toFolder.fd(),
                                 toName.c_str()) != 0) {
        throwFileSystemError("move", toFolder.pathOf(toName), errno);
    }
    toFolder.sync();
    // Compares descriptor numbers, so two handles on one folder merely sync it twice.
    if (fromFolder.fd() != toFolder.fd()) fromFolder.sync();
}

// A link whose target is missing still counts as something, since lstat() does not follow it.
// False also covers a failed lookup, such as one without permission.
bool somethingExistsAt(const std::filesystem::path& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

}  // namespace velto
