// Backup, restore and recovery into a new library: the commands, their panels, the one
// transfer that may run, and what the model shows afterwards.
//
// A transfer is split by thread. The short steps that read or replace the open library (the
// destination check and the document read of a backup; the revision check, the last checks
// and the commit of a restore) run on the main thread, where the model and the repository
// live. The long file work (copying, hashing, verifying, staging) runs on a worker thread of
// the transfer's own and touches neither. The transfer is one main-thread task
// (MainThreadTask.h) that awaits its file work to the end, so the window and the event loop
// stay live meanwhile, and a cancelled transfer ends only once its file work has stopped.

#include "Velto_Desktop/model/LibraryTransfers.h"

#include <sys/stat.h>

#include <QMetaObject>
#include <QPointer>
#include <cerrno>
#include <exception>
#include <optional>
#include <stop_token>
#include <utility>

#include "Velto_Desktop/model/CaptureHandOff.h"
#include "Velto_Desktop/model/DesktopHost.h"
#include "Velto_Desktop/model/DesktopUIError.h"
#include "Velto_Desktop/model/DriveFolders.h"
#include "Velto_Desktop/model/LectureFeed.h"
#include "Velto_Desktop/model/MainThreadTask.h"
#include "Velto_Desktop/model/UserDefaults.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "core/BackgroundFileWork.h"
#include "core/BackupExport.h"
#include "core/ContextRepository.h"
#include "core/ContextRepositoryError.h"
#include "core/LibraryFolder.h"
#include "core/Restore.h"
#include "platform/Cancellation.h"
#include "platform/Error.h"
#include "platform/Files.h"
#include "platform/Iso8601.h"

namespace velto {

// What startTransfer runs, in three steps. Each may throw; the first failure ends the
// transfer with its sentence as the notice.
struct TransferOperation {
    // Main thread: checks and reads what the file work needs.
    std::function<void()> begin;
    // The transfer's worker thread: the file work. A stop requested on the token cancels it.
    std::function<void(std::stop_token)> work;
    // Main thread, after the file work succeeded: commits and publishes.
    std::function<void()> finish;
};

// The running transfer. Its task owns the worker of its file work: when the model goes away
// during a transfer, the task is dropped, which stops that worker and waits for it.
struct TransferTask {
    LibraryTransfer kind = LibraryTransfer::backup;
    TransferOperation operation;
    TaskHandle handle;
    // The steps have begun: a restore first waits for the app's own commits asked for.
    bool started = false;
    // Run on the main thread once the transfer has ended and its bookkeeping is done.
    std::vector<std::function<void()>> whenEnded;
};

namespace {

const std::string kBackupPanelTitle = "Back Up Velto Library";
const std::string kBackupPanelMessage =
    "Choose a new folder for your class history, original materials, and saved citations.";
const std::string kLinkedAudioCheckbox = "Include linked lecture audio";
const std::string kLinkedAudioHelp =
    "Copies linked recordings into this backup for offline playback after restore.";
const std::string kChooseBackupTitle = "Choose Velto Backup";
const std::string kRecoveryPanelTitle = "Create a Recovered Velto Library";
const std::string kRecoveryProposedName = "Velto Recovered Library";
const std::string kRecoveryPanelMessage =
    "Choose a new folder name. Velto validates the entire backup before opening it. The "
    "unreadable original library is preserved in place.";

const std::string kRestored =
    "Library restored after full payload validation. Agent grants require renewed setup.";
const std::string kCaptureBusy =
    "Finish the current recording or microphone request before restoring your library.";
const std::string kDialogOpen =
    "Restore stopped because a dialog is open. Finish or cancel it before restoring again.";
const std::string kFolderTaken = "Choose a new folder name; existing folders will not be replaced.";

// The three steps of a transfer: the file work on a worker thread at background priority,
// the others on the main thread.
MainTask<void> runTransfer(std::shared_ptr<TransferTask> task) {
    task->operation.begin();
    {
        // Scoped: what the file work holds is let go before the last step runs.
        auto fileWork = [work = task->operation.work](std::stop_token stop) {
            detail::lowerThreadPriority();
            work(std::move(stop));
        };
        co_await onJoinedWorker(fileWork);
    }
    task->operation.finish();
}

// "Velto-Backup-YYYY-MM-DD" with the date in UTC, so the name is the same wherever the
// student happens to be.
std::string proposedBackupName(Instant now) {
    return "Velto-Backup-" + formatInternetDateTime(now).substr(0, 10);
}

std::filesystem::path standardized(const std::filesystem::path& path) {
    std::filesystem::path normal = path.lexically_normal();
    if (!normal.has_filename() && normal != normal.root_path()) normal = normal.parent_path();
    return normal;
}

// The folder of a recovered library, made here and private to the student before any library
// is opened in it. Creating it exclusively is what guarantees that nothing already there (a
// folder the student meant to keep, a link to one) is ever opened and filled: whatever exists
// at the path at that moment is refused.
void createRecoveryFolder(const std::filesystem::path& folder,
                          const std::filesystem::path& currentLibrary) {
    if (!LibraryFolder::isFileURL(folder)) throw ContextRepositoryError::unsafePath();
    if (standardized(folder) == standardized(currentLibrary))
        throw DesktopUIError::message(kFolderTaken);
    if (::mkdir(folder.c_str(), 0700) != 0) {
        if (errno == EEXIST) throw DesktopUIError::message(kFolderTaken);
        throwFileSystemError("create folder", folder, errno);
    }
    if (::chmod(folder.c_str(), 0700) != 0) throwFileSystemError("set the mode of", folder, errno);
}

}  // namespace

LibraryTransfers::LibraryTransfers(WorkspaceModel& model) : model_(model) {}

LibraryTransfers::~LibraryTransfers() = default;

void LibraryTransfers::setRestoreURL(std::optional<std::filesystem::path> backup) {
    model_.assign(restoreURL_, std::move(backup), WorkspaceModel::Field::restoreURL);
}

void LibraryTransfers::setTransfer(std::optional<LibraryTransfer> transfer) {
    model_.assign(transfer_, transfer, WorkspaceModel::Field::libraryTransfer);
}

// ---------------------------------------------------------------------------------------------
// The commands

void LibraryTransfers::exportBackup() {
    model_.inWorkspace("Back Up Library", [this] {
        if (!model_.repository() || task_) return;
        const LaunchEnvironment& launch = model_.launchEnvironment();
        const Instant today = launch.clock ? launch.clock() : Instant::now();
        std::optional<DesktopHost::SaveChoice> choice = model_.host().chooseSaveLocation(
            kBackupPanelTitle, proposedBackupName(today), kBackupPanelMessage,
            DesktopHost::Checkbox{kLinkedAudioCheckbox, kLinkedAudioHelp, false});
        if (!choice || choice->path.empty()) return;

        const std::filesystem::path destination = choice->path;
        const bool includingLinkedAudio = choice->checkboxOn;
        auto job = std::make_shared<std::optional<BackupExportJob>>();
        startTransfer(
            LibraryTransfer::backup,
            {.begin =
                 [this, job, destination, includingLinkedAudio] {
                     job->emplace(BackupExportJob::begin(*model_.repository(), destination,
                                                         includingLinkedAudio));
                 },
             .work = [job](std::stop_token stop) { (*job)->run(std::move(stop)); },
             .finish =
                 [this, destination] {
                     model_.setNotice(
                         "Backup saved to " + standardized(destination).filename().string() + ".",
                         WorkspaceModel::NoticeKind::result);
                 }});
    });
}

void LibraryTransfers::chooseRestore() {
    model_.inWorkspace(WorkspaceModel::kRestoreAction, [this] {
        if (task_) return;
        try {
            verifyRestoreCaptureIdle();
        } catch (const DesktopUIError& refusal) {
            model_.setNotice(refusal.what());
            return;
        }
        std::optional<std::filesystem::path> backup =
            model_.host().chooseFolder(kChooseBackupTitle);
        if (!backup || backup->empty()) return;
        if (model_.repository()) {
            setRestoreURL(*backup);  // the window asks for confirmation
        } else {
            recoverToNewProfile(*backup);
        }
    });
}

void LibraryTransfers::restoreBackup() {
    if (!model_.repository() || !restoreURL_) return;
    // The confirmation that called this is being dismissed: it is no dialog in the way. Held
    // weakly, so a dialog made later at the same address is never mistaken for it.
    const QPointer<QObject> confirmation(const_cast<QObject*>(model_.host().frontSheet()));
    const std::filesystem::path backup = *restoreURL_;
    setRestoreURL(std::nullopt);
    try {
        verifyRestoreCaptureIdle();
    } catch (const DesktopUIError& refusal) {
        model_.setNotice(refusal.what());
        return;
    }

    auto job = std::make_shared<std::optional<RestoreJob>>();
    startTransfer(
        LibraryTransfer::restore,
        {.begin =
             [this, job, backup] {
                 // The library as the student last saw it, with the decisions asked for before
                 // the restore, landed by now (startTransfer): anything written since (by the
                 // agent bridge, say) makes the restore refuse instead of silently replacing
                 // that work.
                 const std::uint64_t expectedRevision = model_.state().revision;
                 job->emplace(RestoreJob::begin(*model_.repository(), backup, expectedRevision));
             },
         .work = [job](std::stop_token stop) { (*job)->prepare(std::move(stop)); },
         .finish =
             [this, job, confirmation] {
                 ContextRepository& repository = *model_.repository();
                 (*job)->commit(repository, [this, confirmation] {
                     verifyRestoreCanCommit(confirmation.data());
                 });
                 model_.publishState(repository.snapshot());
                 model_.setMissingPayloadCount(
                     std::int64_t(repository.unavailablePayloads().size()));
                 model_.setSelection(WorkspaceRoute::welcome());
                 model_.feed().forgetImports();
                 model_.setNotice(kRestored);
             }});
}

void LibraryTransfers::recoverToNewProfile(const std::filesystem::path& backup) {
    std::optional<DesktopHost::SaveChoice> choice = model_.host().chooseSaveLocation(
        kRecoveryPanelTitle, kRecoveryProposedName, kRecoveryPanelMessage, std::nullopt);
    if (!choice || choice->path.empty()) return;
    try {
        verifyRestoreCaptureIdle();
    } catch (const DesktopUIError& refusal) {
        model_.setNotice(refusal.what());
        return;
    }

    // The new library and its restore, handed from step to step.
    struct Recovery {
        std::unique_ptr<ContextRepository> repository;
        std::optional<RestoreJob> job;
    };
    auto recovery = std::make_shared<Recovery>();
    const std::filesystem::path folder = choice->path;
    startTransfer(
        LibraryTransfer::restore,
        {.begin =
             [this, recovery, folder, backup] {
                 createRecoveryFolder(folder, model_.rootURL());
                 recovery->repository = std::make_unique<ContextRepository>(folder);
                 recovery->job.emplace(RestoreJob::begin(*recovery->repository, backup,
                                                         recovery->repository->state().revision));
             },
         .work = [recovery](std::stop_token stop) { recovery->job->prepare(std::move(stop)); },
         .finish =
             [this, recovery] {
                 recovery->job->commit(*recovery->repository,
                                       [this] { verifyRestoreCanCommit(nullptr); });
                 const std::filesystem::path previousRoot = model_.rootURL();
                 // The worker's side and its jobs belong to the library left behind.
                 model_.resetBackgroundLibrary();
                 model_.takeRepository(std::move(recovery->repository));
                 ContextRepository& repository = *model_.repository();
                 model_.setRootURL(repository.rootURL());
                 model_.publishState(repository.snapshot());
                 model_.setMissingPayloadCount(
                     std::int64_t(repository.unavailablePayloads().size()));
                 model_.setReady(true);
                 model_.setSelection(WorkspaceRoute::welcome());
                 model_.setErrorMessage(std::nullopt);
                 model_.feed().forgetImports();
                 // A library named by the launch stays that launch's; only the library the app
                 // chooses by itself follows the student to the recovered one.
                 const LaunchEnvironment& launch = model_.launchEnvironment();
                 if (model_.usesPersistentProfilePreference() && launch.userDefaults)
                     launch.userDefaults->setString(kLibraryRootDefaultsKey,
                                                    model_.rootURL().string());
                 model_.setNotice(
                     "Verified backup opened in a new library. The original remains at " +
                     previousRoot.string() + ". Agent grants require renewed setup.");
             }});
}

void LibraryTransfers::cancel() {
    if (!task_) return;
    if (task_->started) {
        task_->handle.cancel();
    } else {
        // Still waiting for the commits before it: nothing has begun that must stop first.
        end(std::make_exception_ptr(CancellationError()));
    }
}

// ---------------------------------------------------------------------------------------------
// The checks before a restore

void LibraryTransfers::verifyRestoreCaptureIdle() const {
    // Recording, finalizing, or asking for the microphone: a restore must not replace the
    // library under a capture that is about to be filed into it.
    if (model_.captureHandOff().inProgress()) throw DesktopUIError::message(kCaptureBusy);
}

void LibraryTransfers::verifyRestoreCanCommit(const QObject* dismissing) const {
    verifyRestoreCaptureIdle();
    if (model_.host().hasOpenDialog(dismissing) || model_.presentedEditor() ||
        model_.presentedCitation() || model_.presentedContextExportClassID() ||
        model_.errorMessage())
        throw DesktopUIError::message(kDialogOpen);
}

// ---------------------------------------------------------------------------------------------
// The one running transfer

void LibraryTransfers::startTransfer(LibraryTransfer kind, TransferOperation operation) {
    if (task_) return;
    if (kind == LibraryTransfer::restore) model_.driveFolders().resetDriveFolderWork();
    setTransfer(kind);
    auto task = std::make_shared<TransferTask>();
    task->kind = kind;
    task->operation = std::move(operation);
    task_ = task;
    // A restore in place begins once the decisions and saves the student asked for before it
    // have landed, so that its recovery copy holds them and none lands on the restored library
    // afterwards. Those asked for while it runs are refused (LibraryCommits.cpp).
    if (kind == LibraryTransfer::restore && model_.waitForCommitsBeforeRestoring([this, task] {
            if (task_ == task) run(task);
        }))
        return;
    run(task);
}

void LibraryTransfers::run(const std::shared_ptr<TransferTask>& task) {
    task->started = true;
    // A first step that fails ends the task here, inside startTask(). The model owns the task:
    // it ends with the model.
    task->handle = startTask(&model_, runTransfer(task), [this, task](TaskOutcome<void> outcome) {
        if (task_ == task) end(outcome.error());
    });
}

void LibraryTransfers::end(std::exception_ptr failure) {
    std::shared_ptr<TransferTask> task = std::move(task_);
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const CancellationError&) {
            model_.setNotice(
                task->kind == LibraryTransfer::backup ? "Backup cancelled." : "Restore cancelled.",
                WorkspaceModel::NoticeKind::result);
        } catch (const std::exception& error) {
            model_.setNotice(userSentence(error));
        }
    }
    // What the operation still holds (an unfinished restore's staging library, a recovered
    // library that was never opened) goes before anyone hears that the transfer ended.
    task->operation = {};
    setTransfer(std::nullopt);
    if (task->kind == LibraryTransfer::restore) model_.driveFolders().processPendingDriveFolders();
    for (const std::function<void()>& ended : task->whenEnded) ended();
}

// ---------------------------------------------------------------------------------------------
// Quitting during a transfer

bool LibraryTransfers::waitBeforeQuitting(const std::function<void()>& stopRecording,
                                          std::function<bool()> captureReplies) {
    if (quittingDuringTransfer_) return true;
    if (!task_) return false;
    quittingDuringTransfer_ = true;
    // Noted before the cancellation, which ends a restore still waiting to begin at once.
    task_->whenEnded.push_back([this, captureReplies = std::move(captureReplies)] {
        if (!captureReplies || !captureReplies()) model_.host().replyToTermination(true);
        quittingDuringTransfer_ = false;
    });
    cancel();
    if (stopRecording) stopRecording();
    return true;
}

}  // namespace velto
