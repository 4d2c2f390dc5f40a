/*
 * Takes an exclusive lock on the lease file and records the holder in it. acquire() opens the
 * file, checks its type and locks it before it changes any content, so a refused caller leaves the
 * holder's record intact. The descriptor then passes to a CaptureLease, and from there release()
 * ends the lock, whether called directly, by the destructor or after a failed record write.
 */
#include "capture/CaptureLease.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "capture/CaptureConfiguration.h"
#include "capture/CaptureError.h"
#include "platform/Files.h"
#include "platform/Instant.h"
#include "platform/JsonWriter.h"

namespace velto {

namespace {

constexpr mode_t kLeaseFileMode = 0600;

// One compact JSON object without a line break. Readers must not rely on the key order.
std::string ownerRecord(const Uuid& sessionID) {
    JsonWriter writer;
    writer.beginObject();
    writer.key("acquiredAt");
    writer.real(Instant::now().secondsSinceReferenceDate);
    writer.key("processID");
    writer.integer(::getpid());
    writer.key("protocolVersion");
    writer.integer(CaptureLease::kProtocolVersion);
    writer.key("sessionID");
    writer.string(sessionID.string());
    writer.endObject();
    return writer.take();
}

// Makes the held file private and replaces its content with the record.
void writeOwnerRecord(int descriptor, const std::filesystem::path& url, const std::string& record) {
    // The mode given to open() counts only when the file is created; this also covers a file that
    // already existed.
    if (::fchmod(descriptor, kLeaseFileMode) != 0) throw CaptureError::leaseUnavailable();
    // Truncating does not move the file offset, so it is set back to 0; writing at an old offset
    // would leave zero bytes before the record.
    if (::ftruncate(descriptor, 0) != 0 || ::lseek(descriptor, 0, SEEK_SET) != 0) {
        throw CaptureError::leaseUnavailable();
    }
    try {
        writeAll(descriptor, record, url);
    } catch (const FileSystemError&) {
        throw CaptureError::leaseUnavailable();
    }
    if (::fsync(descriptor) != 0) throw CaptureError::leaseUnavailable();
}

}  // namespace

std::unique_ptr<CaptureLease> CaptureLease::acquire(const std::filesystem::path& url,
                                                    const Uuid& sessionID) {
    if (!CaptureConfiguration::isFileURL(url)) throw CaptureError::invalidConfiguration();
    createDirectories(url.parent_path());

    // O_CLOEXEC keeps a program started from this process from inheriting the descriptor, which
    // would hold the lock beyond this process's exit.
    FileDescriptor file(
        ::open(url.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, kLeaseFileMode));
    if (!file) throw CaptureError::leaseUnavailable();
    struct stat status {};
    // Asks the opened descriptor, not the path, so the answer concerns the very file that gets
    // locked.
    if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        throw CaptureError::leaseUnavailable();
    }
    if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) throw CaptureError::captureInUse();
        throw CaptureError::leaseUnavailable();
    }

    std::unique_ptr<CaptureLease> lease(new CaptureLease(file.release()));
    try {
        writeOwnerRecord(lease->descriptor_, url, ownerRecord(sessionID));
    } catch (...) {
        // No lock may outlive a failed acquisition.
        lease->release();
        throw;
    }
    return lease;
}

CaptureLease::~CaptureLease() {
    release();
}

void CaptureLease::release() {
    std::lock_guard<std::mutex> guard(mutex_);
    // A second close could hit an unrelated file that has since been given the same descriptor
    // number.
    if (released_) return;
    released_ = true;
    ::flock(descriptor_, LOCK_UN);
    ::close(descriptor_);
}

}  // namespace velto
