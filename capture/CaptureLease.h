#pragma once

#include <filesystem>
#include <memory>
#include <mutex>

#include "platform/Uuid.h"

namespace velto {

// The shared capture lease: while one recording or microphone check runs on this computer,
// its program holds an exclusive flock on one file, shared with the separate recorder
// application. The lock is taken without waiting; a busy lease refuses the recording. The
// holder writes an owner record into the file (protocol version, process, session and time)
// so the other side can see who holds it; after release the file and its last record stay.
//
// The lock belongs to the open file description, so a second acquisition in the same process
// is refused like one in another process, and the system ends it when the holder exits,
// however it exits: a stale owner record never blocks anybody.
class CaptureLease {
  public:
    static constexpr int kProtocolVersion = 1;

    // Creates the lease file's folder with any missing parents, opens the file (creating it
    // with mode 0600, never through a symbolic link), locks it exclusively without waiting,
    // sets mode 0600 and replaces its content with the owner record.
    //
    // CaptureError::invalidConfiguration for a path that is not a file URL (nothing touched);
    // the platform's error when the folder cannot be created; CaptureError::captureInUse when
    // anybody holds the lease; CaptureError::leaseUnavailable when the file cannot be opened or
    // is not a regular file (a link or a folder at the path included), when locking fails
    // otherwise, or when the record cannot be written (the lock is then given up first).
    static std::unique_ptr<CaptureLease> acquire(const std::filesystem::path& url,
                                                 const Uuid& sessionID);

    CaptureLease(const CaptureLease&) = delete;
    CaptureLease& operator=(const CaptureLease&) = delete;
    // Releases the lease.
    ~CaptureLease();

    // Unlocks and closes the file. Harmless to repeat, and safe from several threads at once.
    void release();

  private:
    explicit CaptureLease(int descriptor) : descriptor_(descriptor) {}

    const int descriptor_;
    std::mutex mutex_;
    bool released_ = false;  // guarded by mutex_
};

}  // namespace velto
