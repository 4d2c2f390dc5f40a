#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Error.h"

namespace velto {

// ---------------------------------------------------------------------------------------------
// Errors

// A system call on a file or folder failed. Keeps errno so callers can tell causes apart.
class FileSystemError : public Error {
  public:
    FileSystemError(std::string operation, std::filesystem::path path, int errorNumber);

    int errorNumber() const { return errorNumber_; }
    const std::filesystem::path& path() const { return path_; }

  protected:
    // The same failure told in a sentence of the caller's domain.
    FileSystemError(const std::string& sentence, const FileSystemError& cause)
        : Error(sentence), path_(cause.path_), errorNumber_(cause.errorNumber_) {}

  private:
    std::filesystem::path path_;
    int errorNumber_;
};

// The path does not exist (ENOENT). Its own type because "missing" is an answer callers act
// on (a missing payload is unavailable, a missing optional file is simply absent).
class FileNotFoundError : public FileSystemError {
  public:
    using FileSystemError::FileSystemError;
};

// An exclusive create or a no-replace rename found something at the destination (EEXIST).
class FileExistsError : public FileSystemError {
  public:
    using FileSystemError::FileSystemError;
};

// Throws FileNotFoundError, FileExistsError or FileSystemError according to errorNumber.
[[noreturn]] void throwFileSystemError(std::string operation, const std::filesystem::path& path,
                                       int errorNumber);

// The disk, or the user's share of it, is full (ENOSPC, EDQUOT).
bool isOutOfSpace(int errorNumber);

// Whether the file system that holds `folder` has room for one more small file: a free block
// for this user and, where the file system counts them, a free file entry. True when it cannot
// be asked; the write itself then tells.
bool hasRoomForAFile(const std::filesystem::path& folder);

// Writes every byte to `fd`, retrying short and interrupted writes; a failure throws as above,
// naming `path`.
void writeAll(int fd, std::string_view bytes, const std::filesystem::path& path);

// Reads `count` bytes at `offset` into `into`, going on after short and interrupted reads: the
// bytes read, fewer only where the file ends first; -1, with errno, when a read fails.
ssize_t readFullyAt(int fd, char* into, std::size_t count, off_t offset);

// A path refused by the file-safety rules rather than by the system: a symbolic link, an item
// of the wrong kind, a file that cannot be opened, one larger than allowed before reading, or
// a folder that should be private to this user but belongs to another or is open to writes
// by others.
class UnsafeFileError : public Error {
  public:
    enum class Reason { symbolicLink, wrongKind, cannotOpen, tooLarge, notPrivate };

    UnsafeFileError(Reason reason, std::filesystem::path path);

    Reason reason() const { return reason_; }
    const std::filesystem::path& path() const { return path_; }

  private:
    Reason reason_;
    std::filesystem::path path_;
};

// A file changed while it was read: it grew past the bound, its size or modification time
// moved, or it yielded a different number of bytes than its size.
class FileChangedError : public Error {
  public:
    explicit FileChangedError(std::filesystem::path path);

    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// ---------------------------------------------------------------------------------------------
// Descriptors and folder handles

// Owns one file descriptor; closes it when destroyed (a failure to close is ignored: there
// is nothing useful a destructor could do with it).
class FileDescriptor {
  public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() { reset(); }

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release();
    void reset();

  private:
    int fd_ = -1;
};

// What identifies one version of a file's content without reading it. A file rewritten in
// place keeps device and inode but moves its ctime, which no unprivileged caller can set back.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modificationNanoseconds = 0;
    std::int64_t changeNanoseconds = 0;

    static FileIdentity of(const struct stat& status);
    bool operator==(const FileIdentity&) const = default;
};

// The file at `path` as the file system shows it now, a symbolic link not followed; none when
// nothing, or no regular file, is there.
std::optional<FileIdentity> regularFileIdentity(const std::filesystem::path& path);

// An open handle on a real directory, opened without following a symbolic link at its last
// component. Files are then opened relative to it, so a link or another folder swapped in
// for the folder after it was checked cannot redirect them.
class Folder {
  public:
    // Refuses a symbolic link or a non-directory with UnsafeFileError; a missing path gives
    // FileNotFoundError.
    static Folder open(const std::filesystem::path& path);
    // A folder that may be reached through a symbolic link (a location the user chose); only
    // the files inside it are then opened without following links.
    static Folder openFollowingLinks(const std::filesystem::path& path);
    // The rules of open() for an entry of this folder.
    Folder openFolder(const std::string& name) const;

    int fd() const { return fd_.get(); }
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path pathOf(const std::string& name) const { return path_ / name; }

    // The status of an entry itself (a link is not followed); none when it does not exist.
    std::optional<struct stat> entryStatus(const std::string& name) const;
    // fsync of the folder, so that entries created or renamed in it survive a crash.
    void sync() const;
    // The names of its entries, "." and ".." left out, in no particular order.
    std::vector<std::string> entryNames() const;

  private:
    Folder(FileDescriptor fd, std::filesystem::path path)
        : fd_(std::move(fd)), path_(std::move(path)) {}

    FileDescriptor fd_;
    std::filesystem::path path_;
};

// Creates the folder and any missing parents with exactly `mode` (existing folders keep
// theirs). Fails with the platform's error when a component cannot be created.
// Whether anything is at `path`, a dangling symbolic link included (the link is not followed).
bool somethingExistsAt(const std::filesystem::path& path);

void createDirectories(const std::filesystem::path& path, mode_t mode);
// The same with the default permission bits of a new folder (0777 less the umask), for
// shared folders that are not the program's private ones.
void createDirectories(const std::filesystem::path& path);

// ---------------------------------------------------------------------------------------------
// The one bounded read of a stored or untrusted file

inline constexpr std::size_t kReadChunkBytes = 1'048'576;

struct ReadOptions {
    std::uint64_t maximumBytes = 0;
    // Checked before each chunk, together with the running job's cancellation
    // (platform/Cancellation.h); a stop request ends the read with CancellationError.
    std::stop_token stopToken = {};
    // fsync the file before closing it, so that bytes verified now are also on disk.
    bool syncBeforeClose = false;
};

// Opens the file `name` of `folder` as the bounded read below does: read-only, no link
// followed, non-blocking. Failures: FileNotFoundError (missing), UnsafeFileError (a symbolic
// link, or anything else that cannot be opened: no permission, a socket, an I/O error). Whether
// it is a regular file is the caller's check.
FileDescriptor openForReading(const Folder& folder, const std::string& name);

// Reads the regular file `name` of `folder`: opened with O_NOFOLLOW and O_NONBLOCK (a FIFO
// swapped in cannot block the caller), required to be a regular file no larger than the
// maximum, read at most 1 MiB at a time, and required afterwards to have the same size and
// modification time and to have yielded exactly its size. Each chunk goes to `consume`.
// Returns the file's identity as it was after reading.
//
// Failures: FileNotFoundError (missing), UnsafeFileError (link, not regular, cannot be
// opened, larger than the maximum before reading), FileChangedError (grew past the maximum,
// changed while read), CancellationError, FileSystemError (a failed read).
FileIdentity readRegularFileChunks(const Folder& folder, const std::string& name,
                                   const ReadOptions& options,
                                   const std::function<void(std::string_view)>& consume);

struct FileContents {
    std::string bytes;
    FileIdentity identity;
};

FileContents readRegularFile(const Folder& folder, const std::string& name,
                             const ReadOptions& options);

// The same read for a file named by path. The containing folder is opened following links
// (a user's chosen location may sit below one); the file itself is never followed.
FileContents readRegularFile(const std::filesystem::path& path, const ReadOptions& options);

// The same read for a file that another program places and may reach through symbolic links,
// its own name included. Opened with O_NONBLOCK, so a FIFO at the path is refused as not
// regular instead of blocking; a missing file gives FileNotFoundError and any other failure
// to open the platform's FileSystemError.
FileContents readRegularFileFollowingLinks(const std::filesystem::path& path,
                                           const ReadOptions& options);

// ---------------------------------------------------------------------------------------------
// Writes

// The one atomic write: the bytes go to a new temporary file in the same folder, which gets
// its mode and is fsynced, then renamed over `name`, after which the folder is fsynced. A
// reader sees the old file or the new one, never a partial one, and after a crash the new
// file is either absent or complete. Without a mode the file keeps the default permission
// bits (0666 less the umask). A failure removes the temporary file.
void writeFileAtomically(const Folder& folder, const std::string& name, std::string_view bytes,
                         std::optional<mode_t> mode);
// Whether `entry` is a name writeFileAtomically() gives its temporary file for `name`
// (".<name>.tmp-<UUID>"): what a writer that ended between creating and renaming it leaves.
bool isTemporaryFileOf(std::string_view entry, const std::string& name);

// Creates `name` only if nothing exists there (FileExistsError otherwise), writes the bytes,
// sets the mode, fsyncs the file and the folder. A failure after creating removes the file.
void createFileExclusively(const Folder& folder, const std::string& name, std::string_view bytes,
                           mode_t mode);

// Renames an entry without replacing anything at the destination (FileExistsError), then
// fsyncs both folders.
void renameWithoutReplacing(const Folder& fromFolder, const std::string& fromName,
                            const Folder& toFolder, const std::string& toName);

// renameat2(RENAME_NOREPLACE), also on file systems that refuse the flag (exFAT and other FUSE
// file systems answer EINVAL): there an empty entry of the same kind is made at the destination
// first, which fails if anything is there, and the rename then replaces that placeholder. Its
// rename is as atomic as any; only the placeholder can be left behind, empty, by a process that
// dies in between. 0, or -1 with errno set, as renameat2.
int renameatWithoutReplacing(int fromFolderFd, const char* fromName, int toFolderFd,
                             const char* toName);

}  // namespace velto
