#include "Velto_Desktop/model/WorkspaceModel.h"

#include <algorithm>
#include <filesystem>

#include "Velto_Desktop/model/BackgroundLibrary.h"
#include "Velto_Desktop/model/CaptureHandOff.h"
#include "Velto_Desktop/model/DesktopHost.h"
#include "Velto_Desktop/model/DriveFolders.h"
#include "Velto_Desktop/model/LectureFeed.h"
#include "Velto_Desktop/model/LibraryTransfers.h"
#include "Velto_Desktop/model/MirrorIndex.h"
#include "Velto_Desktop/model/ReleaseInBackground.h"
#include "Velto_Desktop/model/SetAsideJournals.h"
#include "Velto_Desktop/model/UniversityEnvironment.h"
#include "Velto_Desktop/model/WindowContextWriter.h"
#include "Velto_Desktop/model/WorkspaceSearch.h"
#include "core/ContextRepository.h"
#include "core/LibraryFolder.h"
#include "core/model/Lookups.h"
#include "platform/Calendar.h"
#include "platform/Error.h"
#include "platform/Files.h"
#include "platform/TemporaryFolder.h"
#include "platform/Text.h"

namespace velto {

namespace {

const std::string kOpenFailure =
    "The library could not be opened. Your files have been preserved. ";

}  // namespace

// ---------------------------------------------------------------------------------------------
// Start-up

WorkspaceModel::WorkspaceModel(DesktopHost& host, LaunchEnvironment launch, QObject* parent)
    : QObject(parent),
      host_(host),
      launch_(std::move(launch)),
      options_(launch_.arguments),
      state_(std::make_shared<const ContextState>()),
      search_(std::make_unique<WorkspaceSearch>(*this, launch_.now)),
      transfers_(std::make_unique<LibraryTransfers>(*this)),
      driveFolders_(std::make_unique<DriveFolders>(*this)),
      captureHandOff_(std::make_unique<CaptureHandOff>(*this)),
      usesPersistentProfilePreference_(velto::usesPersistentProfilePreference(launch_)),
      feed_(std::make_unique<LectureFeed>(*this)),
      windowContext_(std::make_unique<WindowContextWriter>()) {
    LibraryRootChoice choice = chooseLibraryRoot(launch_);
    rootURL_ = std::move(choice.root);
    rootRule_ = choice.rule;
}

WorkspaceModel::~WorkspaceModel() = default;

void WorkspaceModel::init() {
    finishStartUp(openLibrary(rootURL_, rootRule_, ContextRepository::PayloadCheck::atOpen,
                              SnapshotStore::Opening::openOrCreate));
}

void WorkspaceModel::initInBackground() {
    startTask(
        this, openingLibrary(SnapshotStore::Opening::openOrCreate),
        [this](TaskOutcome<OpenedLibrary> outcome) {
            // The open catches what it meets; what escapes it (out of memory, say) is told alike.
            if (outcome.error()) {
                finishStartUp({.repository = nullptr,
                               .failure = shownFailure(outcome.error()).value_or(std::string())});
            } else {
                finishStartUp(outcome.get());
            }
        });
}

MainTask<WorkspaceModel::OpenedLibrary> WorkspaceModel::openingLibrary(
    SnapshotStore::Opening opening) {
    // The status of every blob is not needed for the window: the start-up's refresh reads it
    // on the background library's worker, and the count of unavailable payloads follows.
    auto open = [root = rootURL_, rule = rootRule_, opening](std::stop_token) {
        return openLibrary(root, rule, ContextRepository::PayloadCheck::atFirstRefresh, opening);
    };
    co_return co_await onWorker(open);
}

WorkspaceModel::OpenedLibrary WorkspaceModel::openLibrary(const std::filesystem::path& root,
                                                          LibraryRootRule rule,
                                                          ContextRepository::PayloadCheck check,
                                                          SnapshotStore::Opening opening) {
    const LibraryFiles before = libraryFiles(root);
    try {
        // The demo library sits at a fixed name in a folder every user shares: it must be this
        // user's own, or someone else could have prepared what the app opens and writes.
        if (rule == LibraryRootRule::demo)
            openPrivateFolder(root.parent_path(), root.filename().string());
        return {.repository = std::make_unique<ContextRepository>(root, opening, check),
                .failure = std::nullopt};
    } catch (const std::exception& error) {
        const LibraryFiles after = libraryFiles(root);
        return {.repository = nullptr,
                .failure = userSentence(error),
                .wait = storeWaitAfter(error, root, before, after),
                .files = after};
    }
}

void WorkspaceModel::reopenOnceTheStoreIsBack() {
    if (repository_ || storeWait_ == StoreWait::none || reopening_) return;
    const LibraryFiles files = libraryFiles(rootURL_);
    if (!files.store) return;
    if (storeWait_ == StoreWait::refused && files == filesAtOpenFailure_) return;
    reopening_ = true;
    startTask(this, openingLibrary(SnapshotStore::Opening::existingLibrary),
              [this](TaskOutcome<OpenedLibrary> outcome) {
                  reopening_ = false;
                  // What escaped the open (out of memory, say) leaves the wait as it was.
                  if (repository_ || outcome.error()) return;
                  startFromLibrary(outcome.get());
              });
}

void WorkspaceModel::tellOpenFailure(const std::string& sentence) {
    if (lastOpenFailure_ == sentence) return;
    lastOpenFailure_ = sentence;
    setErrorMessage(kOpenFailure + sentence);
}

void WorkspaceModel::finishStartUp(OpenedLibrary opened) {
    startFromLibrary(std::move(opened));
    startedUp_ = true;
    emit startedUp();
}

void WorkspaceModel::startFromLibrary(OpenedLibrary opened) {
    if (opened.failure) {
        // A library whose store is away (a sync client between deleting and writing it, a
        // student moving it) or still arriving is shown once the store is back and whole;
        // nothing is made in its place.
        storeWait_ = opened.wait;
        filesAtOpenFailure_ = opened.files;
        tellOpenFailure(*opened.failure);
        return;
    }
    storeWait_ = StoreWait::none;
    lastOpenFailure_.reset();
    takeRepository(std::move(opened.repository));
    // Shown as opened, whatever the refresh below meets: a store changed in between (written
    // over in place, say) fails that refresh, and the window would show no library at all.
    publishState(repository_->snapshot());

    // A repository that audited its payloads as it opened refreshes at once; one that left
    // them to its first refresh has that refresh run on the worker.
    if (repository_->auditsCurrentDocument()) {
        refreshNow();
    } else {
        refresh();
    }
    // Known at once, rather than at the first save: the library can be read, not saved.
    if (!LibraryFolder::isWritable(rootURL_)) setNotice(LibraryNotWritableError().what());
    tellJournalsSetAside();

    if (options_.isDemo() && state().classes.empty()) {
        try {
            seedDemo();
        } catch (const std::exception& error) {
            setErrorMessage(kOpenFailure + userSentence(error));
            return;
        }
    } else {
        restorePresentation();
    }

    setReady(true);
    captureHandOff_->recoverInterruptedTakes();
    driveFolders_->processPendingDriveFolders();

    if (allowsSyntheticDiagnostics()) {
        if (options_.contains(kRenderPreviewOption) && options_.contains(kPreviewOverviewOption))
            setSelection(WorkspaceRoute::welcome());
        if (options_.contains(kReviewContextShareOption)) {
            if (std::optional<Uuid> classID = selectedClassID())
                setPresentedContextExportClassID(classID);
        }
    }
}

void WorkspaceModel::tellJournalsSetAside() {
    if (std::optional<std::string> news = newsOfJournalsSetAside(rootURL_, *launch_.userDefaults))
        setNotice(std::move(news));
}

void WorkspaceModel::publishState(std::shared_ptr<const ContextState> document,
                                  std::shared_ptr<const MirrorIndex> index) {
    // A repository hands out the same snapshot while its document is unchanged, however it was
    // refreshed: a comparison of whole documents here would hold up the window for as long as
    // one takes on a large library, on every change another writer makes.
    if (!document || document == state_) return;
    std::shared_ptr<const ContextState> previous = std::exchange(state_, std::move(document));
    std::shared_ptr<const MirrorIndex> previousIndex =
        std::exchange(index_, index && index->snapshot() == state_ ? std::move(index) : nullptr);
    makeMaterialListsAhead();
    emit changed(Field::state);
    // The views have moved on to the new document: the old one, which takes as long to free as
    // to read on a large library, is freed off the main thread.
    releaseTogetherInBackground(std::move(previousIndex), std::move(previous));
}

void WorkspaceModel::takeRepository(std::unique_ptr<ContextRepository> repository) {
    repository_ = std::move(repository);
    std::shared_ptr<const ContextState> document = repository_->snapshot();
    if (document != state_ && *document == *state_) {
        state_ = std::move(document);
        index_.reset();
    }
}

void WorkspaceModel::publishState(ContextState document) {
    if (state_ && document == *state_) return;
    publishState(std::make_shared<const ContextState>(std::move(document)));
}

// ---------------------------------------------------------------------------------------------
// What the university work reaches outside the process

std::shared_ptr<const UniversityEnvironment> WorkspaceModel::universityEnvironment() {
    if (!universityEnvironment_) universityEnvironment_ = UniversityEnvironment::live(host_);
    return universityEnvironment_;
}

void WorkspaceModel::setUniversityEnvironment(
    std::shared_ptr<const UniversityEnvironment> environment) {
    universityEnvironment_ = std::move(environment);
}

// ---------------------------------------------------------------------------------------------
// Setters of the published fields (the selection's is in WorkspaceRoutes.cpp)

void WorkspaceModel::setEditingTermID(std::optional<Uuid> termID) {
    assign(editingTermID_, termID, Field::editingTermID);
}
void WorkspaceModel::setPresentedEditor(std::optional<WorkspaceEditor> editor) {
    if (editor) wentOn();
    assign(presentedEditor_, std::move(editor), Field::presentedEditor);
}
void WorkspaceModel::setPresentedCitation(std::optional<SourceCitation> citation) {
    if (citation) wentOn();
    assign(presentedCitation_, std::move(citation), Field::presentedCitation);
}
void WorkspaceModel::setErrorMessage(std::optional<std::string> message) {
    assign(errorMessage_, std::move(message), Field::errorMessage);
}
void WorkspaceModel::showFailure(const std::exception_ptr& failure) {
    if (std::optional<std::string> sentence = shownFailure(failure))
        setErrorMessage(std::move(sentence));
}
void WorkspaceModel::setNotice(std::optional<std::string> notice, NoticeKind kind) {
    noticeKind_ = kind;
    if (assign(notice_, std::move(notice), Field::notice) || !notice_) return;
    emit changed(Field::notice);
}
void WorkspaceModel::wentOn() {
    if (notice_ && noticeKind_ == NoticeKind::result) setNotice(std::nullopt);
}
void WorkspaceModel::setPresentedContextExportClassID(std::optional<Uuid> classID) {
    if (classID) wentOn();
    assign(presentedContextExportClassID_, classID, Field::presentedContextExportClassID);
}
void WorkspaceModel::setShowArchived(bool show) {
    assign(showArchived_, show, Field::showArchived);
}
void WorkspaceModel::setReady(bool ready) {
    assign(isReady_, ready, Field::isReady);
}
void WorkspaceModel::setRootURL(std::filesystem::path root) {
    assign(rootURL_, std::move(root), Field::rootURL);
}
void WorkspaceModel::setMissingPayloadCount(std::int64_t count) {
    assign(missingPayloadCount_, count, Field::missingPayloadCount);
}

// ---------------------------------------------------------------------------------------------
// Derived values

std::optional<Uuid> WorkspaceModel::selectedClassID() const {
    if (!selection_) return std::nullopt;
    return selection_->classID();
}

std::optional<ClassEnrollment> WorkspaceModel::selectedClass() const {
    std::optional<Uuid> classID = selectedClassID();
    if (!classID) return std::nullopt;
    if (const ClassEnrollment* enrollment = findClass(state(), *classID)) return *enrollment;
    return std::nullopt;
}

const MirrorIndex& WorkspaceModel::index() const {
    if (!index_) index_ = std::make_shared<const MirrorIndex>(state_);
    return *index_;
}

std::shared_ptr<const MirrorIndex> WorkspaceModel::indexSnapshot() const {
    index();
    return index_;
}

std::vector<ClassEnrollment> WorkspaceModel::visibleClasses() const {
    const std::vector<const ClassEnrollment*>& sorted = index().sortedClasses(showArchived_);
    std::vector<ClassEnrollment> classes;
    classes.reserve(sorted.size());
    for (const ClassEnrollment* enrollment : sorted) classes.push_back(*enrollment);
    return classes;
}

std::vector<WorkspaceClassGroup> WorkspaceModel::visibleClassGroups() const {
    return classGroups();
}

const std::vector<WorkspaceClassGroup>& WorkspaceModel::classGroups() const {
    return index().classGroups(showArchived_);
}

bool WorkspaceModel::restorePending() const {
    return transfers_->restoreURL().has_value() ||
           transfers_->transfer() == LibraryTransfer::restore ||
           queuedWorkspaceAction_ == kRestoreAction || runningWorkspaceAction_ == kRestoreAction;
}

bool WorkspaceModel::allowsSyntheticDiagnostics() const {
    return velto::allowsSyntheticDiagnostics(options_, rootURL_, launch_.temporaryFolder);
}

std::optional<PreviewColorScheme> WorkspaceModel::previewColorScheme() const {
    return velto::previewColorScheme(options_, allowsSyntheticDiagnostics());
}

}  // namespace velto
