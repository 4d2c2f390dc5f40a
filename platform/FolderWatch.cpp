#include "platform/FolderWatch.h"

#include <linux/magic.h>
#include <sys/inotify.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace velto {

namespace {

// Everything that can change what an entry holds or which file it names. IN_ATTRIB covers
// times set back by utimensat, mode changes and new hard links; IN_CLOSE_WRITE catches a
// writer through a memory mapping at the latest when it closes the file.
constexpr std::uint32_t kNotices = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_CREATE | IN_DELETE |
                                   IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF;

constexpr std::int64_t kZfsSuperMagic = 0x2FC12FC1;

// Local file systems, where every change passes through this kernel and so gives its notice.
// On network and user-space file systems another machine or a daemon may change a file
// without any.
bool reportsEveryChange(std::int64_t type) {
    switch (type) {
        case EXT4_SUPER_MAGIC:  // also ext2 and ext3
        case XFS_SUPER_MAGIC:
        case BTRFS_SUPER_MAGIC:
        case TMPFS_MAGIC:
        case F2FS_SUPER_MAGIC:
        case OVERLAYFS_SUPER_MAGIC:
        case kZfsSuperMagic:
            return true;
        default:
            return false;
    }
}

}  // namespace

std::optional<FolderWatch> FolderWatch::start(const Folder& folder) {
    struct statfs system {};
    struct stat status {};
    if (::fstatfs(folder.fd(), &system) != 0 || !reportsEveryChange(std::int64_t(system.f_type)) ||
        ::fstat(folder.fd(), &status) != 0) {
        return std::nullopt;
    }
    FileDescriptor fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!fd) return std::nullopt;
    // Through the descriptor's own name in /proc, so the watch lands on exactly the folder the
    // handle holds, whatever its path names by now.
    const std::string self = "/proc/self/fd/" + std::to_string(folder.fd());
    if (::inotify_add_watch(fd.get(), self.c_str(), kNotices | IN_ONLYDIR) < 0) return std::nullopt;
    return FolderWatch(std::move(fd), std::uint64_t(status.st_dev), std::uint64_t(status.st_ino),
                       ::getpid());
}

FolderWatch::Changes FolderWatch::drain() {
    Changes changes;
    if (!active()) {
        changes.complete = false;
        return changes;
    }
    alignas(struct inotify_event) char buffer[65'536];
    for (;;) {
        const ssize_t count = ::read(fd_.get(), buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        if (count <= 0) {
            // Nothing sensible can be read from this queue any more.
            ended_ = true;
            changes.complete = false;
            break;
        }
        for (ssize_t at = 0; at < count;) {
            const auto* notice = reinterpret_cast<const struct inotify_event*>(buffer + at);
            if (notice->mask & IN_Q_OVERFLOW) changes.complete = false;
            // The folder was removed or unmounted; the kernel dropped the watch.
            if (notice->mask & (IN_IGNORED | IN_DELETE_SELF | IN_UNMOUNT)) {
                ended_ = true;
                changes.complete = false;
            }
            if (notice->len > 0)
                changes.names.emplace_back(notice->name, ::strnlen(notice->name, notice->len));
            at += ssize_t(sizeof(struct inotify_event) + notice->len);
        }
    }
    return changes;
}

bool FolderWatch::active() const {
    return fd_ && !ended_ && ::getpid() == owner_;
}

bool FolderWatch::covers(const struct stat& folderStatus) const {
    return active() && std::uint64_t(folderStatus.st_dev) == device_ &&
           std::uint64_t(folderStatus.st_ino) == inode_;
}

}  // namespace velto
