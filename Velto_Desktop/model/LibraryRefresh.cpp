// The model's refresh from what other programs wrote (the agent bridge, another app), without
// holding up the main thread.
//
// Reading a changed library means reading, decoding and validating the whole document and
// auditing its payloads: hundreds of milliseconds for a large library. The main thread does only
// what costs little: it asks its repository, without waiting for the library's lock, whether
// anyone else wrote since. When no one did, the payload audit runs there as before and the
// document stays. When someone did, or is writing now, or the audit would first have to learn
// a whole document the repository took over, the refresh runs on the background library's
// worker (BackgroundLibrary.h), and the main thread publishes the document it comes back
// with, unless the main repository read or committed after the worker's read (this app wrote
// meanwhile): the library is what was read from its file last, not the document with the
// highest revision. A copy put at the library's path or written over it (an older copy put
// back, a sync client's version) holds whatever revision it holds: read after what the window
// shows, it is taken, lower revision or not, and the next edit builds on it; read before this
// app's next commit, it is dropped, though that commit's revision may be lower.
//
// One refresh runs on the worker at a time. Every refresh asked for before it began is served
// by it; those asked for while it runs (it may have read before the change they are about) are
// served together by one more refresh after it.

#include <utility>

#include "Velto_Desktop/model/BackgroundLibrary.h"
#include "Velto_Desktop/model/LectureFeed.h"
#include "Velto_Desktop/model/MainThreadTask.h"
#include "Velto_Desktop/model/MirrorIndex.h"
#include "Velto_Desktop/model/ReleaseInBackground.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "core/ContextRepository.h"
#include "platform/Error.h"

namespace velto {

namespace {

const std::string kRefreshFailure =
    "The library could not be refreshed. Current context is preserved. ";

}  // namespace

void WorkspaceModel::refresh() {
    refreshLibrary(nullptr);
}

void WorkspaceModel::reportRefreshFailure(const std::string& description, RefreshBy caller) {
    // A failure that stays (a library that cannot be locked, a damaged store) is met by every
    // poll, every few seconds: raised again after each dismissal it would leave the student
    // nothing but the alert. A poll tells it once; a refresh the student asked for, a failure
    // of another kind, or the same one after a refresh succeeded is told again.
    const bool toldBefore = caller == RefreshBy::poll && lastRefreshFailure_ == description;
    lastRefreshFailure_ = description;
    if (!toldBefore) setErrorMessage(kRefreshFailure + description);
}

bool WorkspaceModel::refreshNow() {
    if (!repository_) return false;
    try {
        repository_->refresh();
    } catch (const std::exception& error) {
        reportRefreshFailure(userSentence(error), RefreshBy::command);
        return false;
    }
    lastRefreshFailure_.reset();
    publishState(repository_->snapshot());
    setMissingPayloadCount(std::int64_t(repository_->unavailablePayloads().size()));
    return true;
}

void WorkspaceModel::refreshLibrary(std::function<void(bool refreshed)> then, RefreshBy caller) {
    auto finish = [&then](bool refreshed) {
        if (then) then(refreshed);
    };
    if (!repository_) return finish(false);
    ContextRepository::QuickRefresh quick = ContextRepository::QuickRefresh::refreshed;
    std::optional<StoreVersion> changedAt;
    try {
        quick = repository_->refreshIfQuick(&changedAt);
    } catch (const std::exception& error) {
        reportRefreshFailure(userSentence(error), caller);
        return finish(false);
    }
    if (quick != ContextRepository::QuickRefresh::refreshed) {
        // What this app itself committed is shown now; others' writes follow from the worker.
        publishState(repository_->snapshot());
        refreshInBackground(changedAt, std::move(then), caller);
        return;
    }
    lastRefreshFailure_.reset();
    publishState(repository_->snapshot());
    setMissingPayloadCount(std::int64_t(repository_->unavailablePayloads().size()));
    finish(true);
}

void WorkspaceModel::refreshInBackground(std::optional<StoreVersion> changedAt,
                                         std::function<void(bool refreshed)> then,
                                         RefreshBy caller) {
    BackgroundRefresh& next = backgroundRefresh_.next;
    next.requested = true;
    // A failure is told as the student's own refresh when any of those it serves was one.
    if (caller == RefreshBy::command) next.caller = RefreshBy::command;
    // The latest mark: the worker's read begins after it all the same.
    if (changedAt) next.changedAt = changedAt;
    if (then) next.waiting.push_back(std::move(then));
    if (!backgroundRefresh_.running) startBackgroundRefresh();
}

void WorkspaceModel::startBackgroundRefresh() {
    auto refresh = std::make_shared<BackgroundRefresh>(std::move(backgroundRefresh_.next));
    backgroundRefresh_.next = {};
    backgroundRefresh_.running = true;
    // A newer document comes with the index parts the pages made over the one shown, made on
    // the worker: listing a class of many materials again is a pass over the library.
    auto indexed = std::make_shared<std::shared_ptr<const MirrorIndex>>();
    backgroundLibrary().run(
        [indexed, parts = indexPartsMade()](ContextRepository& repository, const WorkerContext&) {
            const std::shared_ptr<const ContextState> before = repository.snapshot();
            repository.refresh();
            *indexed = indexAhead(repository.snapshot(), before, parts);
        },
        [this, refresh, indexed](std::exception_ptr failure,
                                 std::optional<ContextRepository::HeldDocument> document) {
            backgroundRefresh_.running = false;
            if (std::optional<std::string> sentence = shownFailure(failure)) {
                reportRefreshFailure(*sentence, refresh->caller);
            } else if (!failure) {
                lastRefreshFailure_.reset();
                if (document) takeBackgroundDocument(*document, refresh->changedAt, *indexed);
            }
            for (const std::function<void(bool)>& then : refresh->waiting) then(!failure);
            if (backgroundRefresh_.next.requested && !backgroundRefresh_.running)
                startBackgroundRefresh();
        });
}

void WorkspaceModel::takeBackgroundDocument(const ContextRepository::HeldDocument& document,
                                            std::optional<StoreVersion> changedAt,
                                            std::shared_ptr<const MirrorIndex> index) {
    if (!repository_) return;
    if (document.readAt <= repository_->stateReadAt()) return;
    repository_->adoptDocument(document, changedAt);
    publishState(repository_->snapshot(), std::move(index));
    setMissingPayloadCount(std::int64_t(document.unavailable.size()));
}

MirrorIndex::Parts WorkspaceModel::indexPartsMade() const {
    return index_ ? index_->partsMade() : MirrorIndex::Parts();
}

std::shared_ptr<const MirrorIndex> WorkspaceModel::indexAhead(
    const std::shared_ptr<const ContextState>& document,
    const std::shared_ptr<const ContextState>& before, const MirrorIndex::Parts& parts) {
    if (document == before) return nullptr;
    auto index = std::make_shared<const MirrorIndex>(document);
    index->make(parts);
    return index;
}

void WorkspaceModel::makeMaterialListsAhead() {
    materialListsAhead_.cancel();
    if (state_->materials.empty() ||
        (index_ && index_->hasMaterialLists() && index_->hasRecordCounts()))
        return;
    materialListsAhead_ = startTask(this, listingMaterialsAhead(state_));
}

MainTask<> WorkspaceModel::listingMaterialsAhead(std::shared_ptr<const ContextState> document) {
    // The worker reads the revision this task holds: the task waits for it to end, even when a
    // newer revision shown meanwhile cancels it.
    const ContextState* read = document.get();
    // The class page's counts come with the lists: opening a class needs both. Only what the
    // revision shown lacks is made.
    struct Made {
        std::shared_ptr<const MirrorIndex::MaterialListsByClass> lists;
        MirrorIndex::RecordCountsByClass counts;
    };
    const bool listsWanted = !index().hasMaterialLists();
    auto list = [read, listsWanted](std::stop_token) {
        return Made{.lists = listsWanted ? MirrorIndex::listEveryClassMaterials(*read) : nullptr,
                    .counts = MirrorIndex::countEveryClassRecords(*read)};
    };
    Made made = co_await onJoinedWorker(list);
    std::shared_ptr<const MirrorIndex::MaterialListsByClass> lists = std::move(made.lists);
    if (document == state_) {
        index().adoptRecordCounts(std::move(made.counts));
        if (lists && !index().hasMaterialLists()) {
            index().adoptMaterialLists(std::move(lists));
            co_return;
        }
    }
    // A newer revision is shown (its lists come another way), or the main thread made them
    // first: these go, off the main thread, with the revision should this task hold it last.
    releaseTogetherInBackground(std::move(lists), std::move(document));
}

BackgroundLibrary& WorkspaceModel::backgroundLibrary() {
    if (!backgroundLibrary_)
        backgroundLibrary_ = std::make_unique<BackgroundLibrary>(
            repository_->rootURL(), [this] { return repository_->heldDocument(); });
    return *backgroundLibrary_;
}

bool WorkspaceModel::libraryWorkRunning() const {
    return reopening_ || (backgroundLibrary_ && backgroundLibrary_->busy()) ||
           materialListsAhead_.running();
}

void WorkspaceModel::resetBackgroundLibrary() {
    backgroundLibrary_.reset();
    dropCommits();
    backgroundRefresh_ = {};
    pollRefreshRunning_ = false;
    feed_->forgetRunningImport();
}

}  // namespace velto
