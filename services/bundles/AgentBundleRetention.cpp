#include "services/bundles/AgentBundleRetention.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <string_view>
#include <system_error>

#include "platform/FileLock.h"

namespace velto {

namespace {

constexpr std::string_view kExportsLockName = ".velto-agent-exports.lock";
constexpr std::string_view kLeasePrefix = ".velto-agent-session-";
constexpr std::string_view kLeaseSuffix = ".lease";
// A lease lists at most the 16 bundles of a session and the one being written.
constexpr std::uint64_t kMaximumLeaseBytes = 4'096;

FileLock lockExports(const Folder& exportsFolder) {
    FileLock lock = FileLock::open(exportsFolder, std::string(kExportsLockName));
    lock.lock(FileLock::Mode::exclusive);
    return lock;
}

// A bundle's folder is named by its UUID exactly as the bridge writes it: upper-case text.
std::optional<Uuid> bundleOfName(const std::string& name) {
    const std::optional<Uuid> id = Uuid::parse(name);
    if (!id || id->string() != name) return std::nullopt;
    return id;
}

bool isLeaseName(std::string_view name) {
    return name.starts_with(kLeasePrefix) && name.ends_with(kLeaseSuffix);
}

// The bundles a lease claims when its session still runs; a lease whose lock is free belongs
// to a session that ended, and is removed. One that cannot be opened or read claims nothing.
void collectClaims(const Folder& exportsFolder, const std::string& name, std::set<Uuid>& claimed) {
    FileDescriptor lease;
    try {
        lease = openForReading(exportsFolder, name);
    } catch (const std::exception&) {
        return;
    }
    struct stat status {};
    if (::fstat(lease.get(), &status) != 0 || !S_ISREG(status.st_mode)) return;
    if (::flock(lease.get(), LOCK_EX | LOCK_NB) == 0) {
        ::unlinkat(exportsFolder.fd(), name.c_str(), 0);
        return;
    }
    if (errno != EWOULDBLOCK) return;
    std::string text;
    try {
        text = readRegularFile(exportsFolder, name, {.maximumBytes = kMaximumLeaseBytes}).bytes;
    } catch (const std::exception&) {
        return;
    }
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        if (const std::optional<Uuid> id = Uuid::parse(text.substr(start, end - start)))
            claimed.insert(*id);
        start = end + 1;
    }
}

struct StoredBundle {
    Uuid id;
    std::string name;
    struct timespec modified;
};

bool newerFirst(const StoredBundle& a, const StoredBundle& b) {
    if (a.modified.tv_sec != b.modified.tv_sec) return a.modified.tv_sec > b.modified.tv_sec;
    if (a.modified.tv_nsec != b.modified.tv_nsec) return a.modified.tv_nsec > b.modified.tv_nsec;
    return a.name > b.name;
}

}  // namespace

AgentBundleLease::~AgentBundleLease() {
    // Removed before the descriptor closes and the lock goes, so no one sees it unlocked.
    if (file_ && folder_) ::unlinkat(folder_->fd(), name_.c_str(), 0);
}

void AgentBundleLease::claim(const Folder& exportsFolder, const Uuid& bundleID) {
    const FileLock lock = lockExports(exportsFolder);
    if (!holdsLeaseIn(exportsFolder)) createLease(exportsFolder);
    bundles_.push_back(bundleID);
    try {
        write();
    } catch (...) {
        bundles_.pop_back();
        throw;
    }
}

void AgentBundleLease::release(const Uuid& bundleID) {
    // The file keeps the id until the next claim rewrites it; a claim on a folder that never
    // appears protects nothing.
    std::erase(bundles_, bundleID);
}

bool AgentBundleLease::holdsLeaseIn(const Folder& exportsFolder) const {
    if (!file_) return false;
    struct stat held {};
    if (::fstat(file_.get(), &held) != 0) return false;
    const std::optional<struct stat> named = exportsFolder.entryStatus(name_);
    return named && named->st_dev == held.st_dev && named->st_ino == held.st_ino;
}

void AgentBundleLease::createLease(const Folder& exportsFolder) {
    if (file_ && folder_) ::unlinkat(folder_->fd(), name_.c_str(), 0);
    Folder folder = Folder::open(exportsFolder.path());
    const std::string name =
        std::string(kLeasePrefix) + Uuid::random().string() + std::string(kLeaseSuffix);
    FileDescriptor file(::openat(folder.fd(), name.c_str(),
                                 O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file) throwFileSystemError("create", folder.pathOf(name), errno);
    // Locked before the exports lock is released: no one has looked at it unlocked.
    if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::unlinkat(folder.fd(), name.c_str(), 0);
        throwFileSystemError("lock", folder.pathOf(name), error);
    }
    folder_.emplace(std::move(folder));
    file_ = std::move(file);
    name_ = name;
}

void AgentBundleLease::write() const {
    std::string text;
    for (const Uuid& id : bundles_) text += id.string() + "\n";
    const std::filesystem::path path = folder_->pathOf(name_);
    if (::lseek(file_.get(), 0, SEEK_SET) != 0) throwFileSystemError("write", path, errno);
    writeAll(file_.get(), text, path);
    if (::ftruncate(file_.get(), off_t(text.size())) != 0)
        throwFileSystemError("write", path, errno);
}

void removeOldAgentBundles(const Folder& exportsFolder) {
    const FileLock lock = lockExports(exportsFolder);
    std::vector<StoredBundle> bundles;
    std::set<Uuid> claimed;
    for (const std::string& name : exportsFolder.entryNames()) {
        if (isLeaseName(name)) {
            collectClaims(exportsFolder, name, claimed);
        } else if (const std::optional<Uuid> id = bundleOfName(name)) {
            const std::optional<struct stat> status = exportsFolder.entryStatus(name);
            if (status && S_ISDIR(status->st_mode)) bundles.push_back({*id, name, status->st_mtim});
        }
    }
    if (bundles.size() <= kAgentBundlesKept) return;
    std::sort(bundles.begin(), bundles.end(), newerFirst);
    for (std::size_t index = kAgentBundlesKept; index < bundles.size(); ++index) {
        if (claimed.contains(bundles[index].id)) continue;
        std::error_code ignored;
        std::filesystem::remove_all(exportsFolder.pathOf(bundles[index].name), ignored);
    }
}

}  // namespace velto
