#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/Files.h"

namespace velto {

// Change notices for the entries of one folder (Linux inotify), so that a long-running program
// learns which files changed since it last looked instead of examining every one of them.
//
// A notice names an entry that was created, written, closed after writing, changed in its
// attributes or times, removed, or renamed into or out of the folder. Reading a file gives no
// notice. What no notice covers, and so what a caller must check by other means: writes
// through a shared memory mapping until the writer closes the file, and writes through a hard
// link that lives in another folder.
class FolderWatch {
  public:
    struct Changes {
        // Entries named by notices since the last drain, in the order they came, repeats kept.
        std::vector<std::string> names;
        // False when notices were lost (the kernel's queue overflowed) or the watch ended: then
        // anything in the folder may have changed. After an overflow the watch goes on.
        bool complete = true;
    };

    // Starts watching the folder `folder` refers to. None when the system offers no watch (its
    // limits are reached) or when the folder's file system may change without notices (network
    // and user-space file systems, whose other clients' writes are never reported).
    static std::optional<FolderWatch> start(const Folder& folder);

    FolderWatch(FolderWatch&&) noexcept = default;
    FolderWatch& operator=(FolderWatch&&) noexcept = default;

    // The notices that arrived since the last drain. Never blocks.
    Changes drain();

    // True while notices still arrive: the folder was not removed or unmounted, and this is the
    // process that started the watch. A child made by fork() shares the watch's queue, so one
    // that read it would take notices meant for its parent; in a child the watch is ended.
    bool active() const;

    // True when the watch is active and covers the folder with this status (same device and
    // inode), so that a folder swapped in at the same path is never mistaken for it.
    bool covers(const struct stat& folderStatus) const;

  private:
    FolderWatch(FileDescriptor fd, std::uint64_t device, std::uint64_t inode, pid_t owner)
        : fd_(std::move(fd)), device_(device), inode_(inode), owner_(owner) {}

    FileDescriptor fd_;
    std::uint64_t device_;
    std::uint64_t inode_;
    pid_t owner_;
    bool ended_ = false;
};

}  // namespace velto
