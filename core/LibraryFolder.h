#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "core/ContextRepositoryError.h"
#include "platform/FileLock.h"
#include "platform/Files.h"

namespace velto {

// What a library folder holds and the rules by which the repository touches it. Every folder
// the repository creates is private (0700); every path that must be a folder or a file must be
// exactly that, never a symbolic link, even one pointing at the right kind of item.
class LibraryFolder {
  public:
    static constexpr const char* kLockFileName = "transaction.lock";
    static constexpr const char* kSchemaVersionFileName = "schema-version.json";
    static constexpr const char* kStoreFileName = "Library.store";
    static constexpr const char* kPayloadsFolderName = "payloads";
    static constexpr const char* kBackupsFolderName = "backups";
    static constexpr const char* kRecordingAudioFolderName = "recording-audio";

    static constexpr mode_t kPrivateFolderMode = 0700;
    static constexpr mode_t kPrivateFileMode = 0600;
    // The version file is one byte; anything much larger is not a version file.
    static constexpr std::uint64_t kMaximumSchemaVersionFileBytes = 1024;

    enum class ItemKind { directory, regularFile };

    // Paths stand for the file URLs of the library: only an absolute path names a place on
    // disk independently of the process's working folder.
    static bool isFileURL(const std::filesystem::path& url) { return url.is_absolute(); }

    // Creates the folder (and missing parents) with mode 0700 when nothing is at its path,
    // then requires a real directory. An existing folder keeps its mode.
    static void ensureDirectory(const std::filesystem::path& url);
    // Refuses (unsafePath) anything at the path but the given kind, and any symbolic link;
    // a missing path passes on the platform's FileNotFoundError.
    static void requireDirectory(const std::filesystem::path& url, ItemKind kind);
    // The bounded read of a stored file (platform readRegularFile), with its refusals as the
    // repository's errors: unsafePath for a link, a wrong kind, an unopenable or oversized
    // file; invalidPayload for a file that changed while read.
    static std::string readRegularFile(const std::filesystem::path& url, std::uint64_t maximum);
    // Opens (creating with mode 0600) the lock file, or, where this process may not write to
    // it or its folder, opens the existing one for reading (locks need no write access):
    // lockUnavailable when it cannot be opened (a link or a folder at its path, or none in a
    // read-only folder, included), unsafePath when it is not a regular file.
    static FileLock openLock(const std::filesystem::path& lockURL);

    // Whether the folder holds a library: its store or its version file is there (of whatever
    // kind). A folder at the library's path that answers is not proof that it is the library's:
    // a drive or a sync client's folder not mounted yet leaves the empty mount point there, and
    // whatever is made in it would be hidden under the library once it is back. Nothing is
    // made in a folder that holds no library, except by the opening that makes a new one.
    static bool holdsLibrary(const Folder& folder);

    // False when this process may not create or change items in the folder (its mode, a
    // read-only file system), or the folder cannot be checked; saving to the library then
    // fails.
    static bool isWritable(const std::filesystem::path& url);

    // Runs `operation`, turning the platform's file-safety refusals into the repository's
    // errors. Every other failure (a missing file, a failed system call, cancellation)
    // passes unchanged.
    template <class Operation>
    static decltype(auto) translatingRefusals(Operation&& operation) {
        try {
            return std::forward<Operation>(operation)();
        } catch (const UnsafeFileError&) {
            throw ContextRepositoryError::unsafePath();
        } catch (const FileChangedError&) {
            throw ContextRepositoryError::invalidPayload();
        }
    }
};

// One operation's hold on the library's transaction lock: a no-follow handle on the library
// folder and an flock on its "transaction.lock", taken waiting. Destroying it unlocks and
// closes, so every exit of an operation releases the lock. Not re-entrant: a second
// acquisition in the same process while one is held waits for itself.
class LibraryLock {
  public:
    enum class Mode { shared, exclusive };
    // Whether the folder may hold no library yet. Only the opening that makes a new library
    // takes the lock (making its file) in such a folder; every other operation meets a folder
    // without the library's store and version file (LibraryFolder::holdsLibrary) as a library
    // whose store is away: FileNotFoundError naming the store, and nothing made.
    enum class Making { none, newLibrary };

    // lockUnavailable when the folder or the lock file cannot be opened or flock fails;
    // unsafePath when the lock path is not a regular file.
    static LibraryLock acquire(const std::filesystem::path& rootURL, Mode mode,
                               Making making = Making::none);
    // The same without waiting: none while another holder's lock conflicts.
    static std::optional<LibraryLock> tryAcquire(const std::filesystem::path& rootURL, Mode mode);

    LibraryLock(LibraryLock&&) noexcept = default;
    LibraryLock& operator=(LibraryLock&&) = delete;
    ~LibraryLock();

    // The library folder as it was when the lock was taken.
    const Folder& root() const { return root_; }
    Mode mode() const { return mode_; }

  private:
    LibraryLock(Folder root, FileLock lock, Mode mode)
        : root_(std::move(root)), lock_(std::move(lock)), mode_(mode) {}
    // Takes the lock, waiting or not; none when `waiting` is false and it is held elsewhere.
    static std::optional<LibraryLock> take(const std::filesystem::path& rootURL, Mode mode,
                                           Making making, bool waiting);

    Folder root_;
    FileLock lock_;
    Mode mode_;
};

}  // namespace velto
