#pragma once

#include <filesystem>
#include <optional>

#include "platform/FileLock.h"
#include "platform/Files.h"

namespace velto {

// The running app's claim on its library folder, which every launch on that folder finds
// whatever its environment (a terminal over ssh, cron, another login: a runtime folder of its
// own, or none): an flock on ".desktop-instance.lock" in the library folder, held for the
// app's life, and beside it ".desktop-instance.address", the path of the local socket the app
// listens on. A claim whose app died is free again (the system drops the lock with the
// process); its address is stale, and the next app overwrites it.
//
// The lock file is never removed: a launch may have it open already, and would then lock a
// file nobody else can find. Neither file is part of the library's content: backups, restores
// and the payload audit never look at either.
class LibraryClaim {
  public:
    static constexpr const char* kLockFileName = ".desktop-instance.lock";
    static constexpr const char* kAddressFileName = ".desktop-instance.address";

    // The claim of `libraryRoot`, not yet taken; the folder is made as opening the library
    // would make it (LibraryFolder::ensureDirectory). None when the folder cannot hold a claim
    // (it cannot be made, is read-only, is a link or is not this user's): launches on it then
    // meet only in their runtime folder, and the library, if it opens at all, opens read-only.
    static std::optional<LibraryClaim> open(const std::filesystem::path& libraryRoot);

    LibraryClaim(LibraryClaim&&) noexcept = default;
    LibraryClaim& operator=(LibraryClaim&&) noexcept = default;
    // Closing the lock file lets the claim go.
    ~LibraryClaim() = default;

    // Takes the claim unless another app holds it. Platform file errors when the lock cannot
    // be asked at all.
    bool tryTake();
    // Lets the claim go, for a launch that turned out not to be the library's app.
    void release();
    // Tells later launches where the app listens: written atomically, readable by this user
    // only. Platform file errors when it cannot be written.
    void publish(const std::filesystem::path& socket);
    // Removes the address and lets the claim go, for an app that stops listening.
    void withdraw();

    // The socket the claim's holder published: none when there is no address yet (the holder
    // is starting) or what is there is not an absolute path.
    std::optional<std::filesystem::path> publishedSocket() const;

  private:
    LibraryClaim(Folder folder, FileLock lock)
        : folder_(std::move(folder)), lock_(std::move(lock)) {}

    Folder folder_;
    FileLock lock_;
};

}  // namespace velto
