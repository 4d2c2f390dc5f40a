// The app's own commits of the library, run on the background library's worker.
//
// A commit encodes, checks and writes the whole library document, and the repository reads
// back the payloads it names: most of a second for a library near its 64 MiB, which on the
// main thread would hold the window that long. So a command's change runs where refreshes and
// feed imports run, one job at a time, over the worker's repository object, which the
// background library first brings up to the document the main thread holds. The change itself
// decides on the document as stored at its commit (ContextRepository::update), as it did on
// the main thread, so nothing another writer committed meanwhile is overwritten.
//
// The main thread then takes over what the worker holds (LibraryRefresh.cpp), together with
// the index parts the pages had made over the document shown, made over the new one on the
// worker: after accepting one of 100,000 proposals the review lists the others again without
// a pass over them on the main thread.

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <utility>

#include "Velto_Desktop/model/BackgroundLibrary.h"
#include "Velto_Desktop/model/DesktopHost.h"
#include "Velto_Desktop/model/DesktopUIError.h"
#include "Velto_Desktop/model/LibraryTransfers.h"
#include "Velto_Desktop/model/MirrorIndex.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "platform/Error.h"

namespace velto {

namespace {

const std::string kRestoreRunning =
    "Your library is being restored. Nothing was changed; try again once the restore has "
    "finished.";

}  // namespace

void WorkspaceModel::commitInBackground(CommitWork work, CommitDone done) {
    if (!repository_) {
        if (done) done(std::make_exception_ptr(DesktopUIError::message(kLibraryUnavailable)));
        return;
    }
    // The restore waits for the commits asked for before it and reads what they left. One asked
    // for now would land on the library the restore is about to replace, refusing the restore,
    // or on the library it restored, bringing back what the student restored to undo.
    if (transfers_->transfer() == LibraryTransfer::restore) {
        if (done) done(std::make_exception_ptr(DesktopUIError::message(kRestoreRunning)));
        return;
    }
    const std::uint64_t commit = nextCommit_++;
    commitsRunning_.emplace(commit, std::move(done));
    auto indexed = std::make_shared<std::shared_ptr<const MirrorIndex>>();
    backgroundLibrary().run(
        [work = std::move(work), indexed, parts = indexPartsMade()](ContextRepository& repository,
                                                                    const WorkerContext&) {
            const std::shared_ptr<const ContextState> before = repository.snapshot();
            work(repository);
            *indexed = indexAhead(repository.snapshot(), before, parts);
        },
        [this, commit, indexed](std::exception_ptr failure,
                                std::optional<ContextRepository::HeldDocument> document) {
            // Also after a failure: the work may have read what another writer committed.
            if (document) takeBackgroundDocument(*document, std::nullopt, *indexed);
            commitEnded(commit, failure);
        });
}

void WorkspaceModel::commitEnded(std::uint64_t commit, const std::exception_ptr& failure) {
    const auto found = commitsRunning_.find(commit);
    if (found == commitsRunning_.end()) return;
    CommitDone done = std::move(found->second);
    commitsRunning_.erase(found);
    if (done) done(failure);
    // Quitting on would close the window under the alert just raised: the student would never
    // learn that the decision was not saved. The quit is called off instead; the next one goes
    // as usual.
    if (afterCommits_ && shownFailure(failure)) {
        afterCommits_ = nullptr;
        host_.replyToTermination(false);
    }
    if (!commitsRunning_.empty()) return;
    // A restore waiting as well begins first, so that a quit waiting with it finds it running
    // and cancels it as any other.
    if (restoreAfterCommits_) std::exchange(restoreAfterCommits_, nullptr)();
    if (afterCommits_) std::exchange(afterCommits_, nullptr)();
}

void WorkspaceModel::dropCommits() {
    const auto cancelled = std::make_exception_ptr(CancellationError());
    while (!commitsRunning_.empty()) commitEnded(commitsRunning_.begin()->first, cancelled);
}

bool WorkspaceModel::waitForCommitsBeforeQuitting(std::function<void()> thenQuit) {
    // A commit asked for may wait behind a refresh on the worker, which the app's end would
    // drop: the student's decision would be lost without a word.
    if (commitsRunning_.empty()) return false;
    afterCommits_ = std::move(thenQuit);
    return true;
}

bool WorkspaceModel::waitForCommitsBeforeRestoring(std::function<void()> thenRestore) {
    // A commit asked for may wait behind a refresh or a feed import on the worker. Landing
    // after the restore read the library, it would refuse the restore or land on the restored
    // library; landing first, it is in the library the recovery copy keeps.
    if (commitsRunning_.empty()) return false;
    restoreAfterCommits_ = std::move(thenRestore);
    return true;
}

}  // namespace velto
