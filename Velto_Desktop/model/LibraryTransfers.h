#pragma once

#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

class QObject;

namespace velto {

class WorkspaceModel;
struct TransferOperation;  // what startTransfer() runs (LibraryTransfers.cpp)
struct TransferTask;       // the running backup or restore (LibraryTransfers.cpp)

// The backup or restore now running; a recovery into a new library counts as a restore.
enum class LibraryTransfer { backup, restore };

// Backup, restore and recovery into a new library: the commands, their panels, the one
// transfer that may run, and what the workspace shows afterwards. The workspace model owns
// one; a restore or a recovery replaces the library the model holds open.
//
// Main thread only, like its owner. A transfer is split by thread: the short steps that read
// or replace the open library run on the main thread, the long file work (copying, hashing,
// verifying, staging) on a worker thread of the transfer's own, awaited by one main-thread
// task (MainThreadTask.h), so the window stays live and a cancelled transfer ends only once
// its file work has stopped. Publishes through the workspace model's changed(), only when
// the value changed: Field::restoreURL (the backup awaiting confirmation) and
// Field::libraryTransfer (the transfer running). Refusals and the end of a transfer
// (success, cancellation, failure) are the notice.
class LibraryTransfers {
  public:
    explicit LibraryTransfers(WorkspaceModel& model);
    ~LibraryTransfers();

    // The backup chosen for a restore, awaiting confirmation; the transfer running.
    const std::optional<std::filesystem::path>& restoreURL() const { return restoreURL_; }
    void setRestoreURL(std::optional<std::filesystem::path> backup);
    const std::optional<LibraryTransfer>& transfer() const { return transfer_; }
    void setTransfer(std::optional<LibraryTransfer> transfer);

    // The commands. A backup and the choice of a restore pass the command gate; the restore
    // runs once the window confirmed restoreURL, and once the app's own commits asked for
    // before it have ended (WorkspaceModel::commitInBackground). Without an open library, the
    // chosen backup is recovered into a new library instead.
    void exportBackup();
    void chooseRestore();
    void restoreBackup();
    void recoverToNewProfile(const std::filesystem::path& backup);
    void cancel();
    // Each throws DesktopUIError with the reason a restore may not go on now.
    void verifyRestoreCaptureIdle() const;
    void verifyRestoreCanCommit(const QObject* dismissing) const;

    // The transfer half of a quit request: true when the quit must wait, because a transfer
    // runs (it is cancelled now, `stopRecording` runs, and the reply goes out once the
    // transfer has ended) or an earlier quit already waits; false when no transfer runs.
    // After the transfer, `captureReplies` (when given) returns true when the capture
    // coordinator will send the reply itself.
    bool waitBeforeQuitting(const std::function<void()>& stopRecording,
                            std::function<bool()> captureReplies);
    // A transfer runs, or a quit waits for one that ended.
    bool holdsQuit() const { return quittingDuringTransfer_ || task_ != nullptr; }

  private:
    void startTransfer(LibraryTransfer kind, TransferOperation operation);
    // Runs the steps of the transfer startTransfer() made.
    void run(const std::shared_ptr<TransferTask>& task);
    void end(std::exception_ptr failure);

    WorkspaceModel& model_;
    std::optional<std::filesystem::path> restoreURL_;  // published
    std::optional<LibraryTransfer> transfer_;          // published
    std::shared_ptr<TransferTask> task_;
    bool quittingDuringTransfer_ = false;
};

}  // namespace velto
