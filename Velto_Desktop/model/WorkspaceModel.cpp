#include "Velto_Desktop/model/WorkspaceModel.h"

#include <algorithm>

#include "Velto_Desktop/model/BackgroundLibrary.h"
#include "Velto_Desktop/model/DesktopHost.h"
#include "Velto_Desktop/model/MirrorIndex.h"
#include "core/ContextRepository.h"
#include "core/LibraryFolder.h"
#include "core/model/Lookups.h"
#include "platform/Calendar.h"
#include "platform/TemporaryFolder.h"
#include "platform/Text.h"

namespace velto {

namespace {

const std::string kOpenFailure =
    "The library could not be opened. Your files have been preserved. ";

// The search window starts a week before the launch, in calendar days.
constexpr int kSearchWindowDays = 7;

}  // namespace

// ---------------------------------------------------------------------------------------------
// Start-up

WorkspaceModel::WorkspaceModel(DesktopHost& host, LaunchEnvironment launch, QObject* parent)
    : QObject(parent),
      host_(host),
      launch_(std::move(launch)),
      options_(launch_.arguments),
      state_(std::make_shared<const ContextState>()),
      searchEventFrom_(addingCalendarDays(launch_.now, -kSearchWindowDays).value_or(launch_.now)),
      searchEventUntil_(launch_.now),
      usesPersistentProfilePreference_(velto::usesPersistentProfilePreference(launch_)) {
    LibraryRootChoice choice = chooseLibraryRoot(launch_);
    rootURL_ = std::move(choice.root);
    rootRule_ = choice.rule;
}

WorkspaceModel::~WorkspaceModel() = default;

void WorkspaceModel::init() {
    try {
        // The demo library sits at a fixed name in a folder every user shares: it must be this
        // user's own, or someone else could have prepared what the app opens and writes.
        if (rootRule_ == LibraryRootRule::demo)
            openPrivateFolder(rootURL_.parent_path(), rootURL_.filename().string());
        repository_ = std::make_unique<ContextRepository>(rootURL_);
    } catch (const std::exception& error) {
        setErrorMessage(kOpenFailure + error.what());
        return;
    }

    refreshNow();
    // Known at once, rather than at the first save: the library can be read, not saved.
    if (!LibraryFolder::isWritable(rootURL_)) setNotice(LibraryNotWritableError().what());

    if (options_.isDemo() && state().classes.empty()) {
        try {
            seedDemo();
        } catch (const std::exception& error) {
            setErrorMessage(kOpenFailure + error.what());
            return;
        }
    } else {
        restorePresentation();
    }

    setReady(true);
    recoverInterruptedTakes();
    processPendingDriveFolders();

    if (allowsSyntheticDiagnostics()) {
        if (options_.contains(kRenderPreviewOption) && options_.contains(kPreviewOverviewOption))
            setSelection(WorkspaceRoute::welcome());
        if (options_.contains(kReviewContextShareOption)) {
            if (std::optional<Uuid> classID = selectedClassID())
                setPresentedContextExportClassID(classID);
        }
    }
}

void WorkspaceModel::publishState(std::shared_ptr<const ContextState> document) {
    if (!document) return;
    // The repository hands out the same snapshot while nothing changed, so the common case
    // costs a pointer comparison; a new snapshot of an equal document is not announced either.
    if (document == state_ || *document == *state_) return;
    state_ = std::move(document);
    index_.reset();
    emit changed(Field::state);
}

void WorkspaceModel::publishState(ContextState document) {
    publishState(std::make_shared<const ContextState>(std::move(document)));
}

// ---------------------------------------------------------------------------------------------
// Setters of the published fields (the selection's is in WorkspaceRoutes.cpp)

void WorkspaceModel::setEditingTermID(std::optional<Uuid> termID) {
    assign(editingTermID_, termID, Field::editingTermID);
}
void WorkspaceModel::setPresentedEditor(std::optional<WorkspaceEditor> editor) {
    assign(presentedEditor_, std::move(editor), Field::presentedEditor);
}
void WorkspaceModel::setPresentedCitation(std::optional<SourceCitation> citation) {
    assign(presentedCitation_, std::move(citation), Field::presentedCitation);
}
void WorkspaceModel::setErrorMessage(std::optional<std::string> message) {
    assign(errorMessage_, std::move(message), Field::errorMessage);
}
void WorkspaceModel::setNotice(std::optional<std::string> notice) {
    assign(notice_, std::move(notice), Field::notice);
}
void WorkspaceModel::setPresentedContextExportClassID(std::optional<Uuid> classID) {
    assign(presentedContextExportClassID_, classID, Field::presentedContextExportClassID);
}
void WorkspaceModel::setShowArchived(bool show) {
    assign(showArchived_, show, Field::showArchived);
}
void WorkspaceModel::setSearchText(std::string text) {
    assign(searchText_, std::move(text), Field::searchText);
}
void WorkspaceModel::setSearchMaterialsOnly(bool materialsOnly) {
    assign(searchMaterialsOnly_, materialsOnly, Field::searchMaterialsOnly);
}
void WorkspaceModel::setSearchSelectedMaterialIDs(std::set<Uuid> materialIDs) {
    assign(searchSelectedMaterialIDs_, std::move(materialIDs), Field::searchSelectedMaterialIDs);
}
void WorkspaceModel::setSearchTimeLimited(bool timeLimited) {
    assign(searchTimeLimited_, timeLimited, Field::searchTimeLimited);
}
void WorkspaceModel::setSearchEventFrom(Instant from) {
    assign(searchEventFrom_, from, Field::searchEventFrom);
}
void WorkspaceModel::setSearchEventUntil(Instant until) {
    assign(searchEventUntil_, until, Field::searchEventUntil);
}
void WorkspaceModel::setSearchResults(std::vector<ContextSearchResult> results) {
    assign(searchResults_, std::move(results), Field::searchResults);
}
void WorkspaceModel::setSearchHasRun(bool hasRun) {
    assign(searchHasRun_, hasRun, Field::searchHasRun);
}
void WorkspaceModel::setSearchOmissions(std::vector<std::string> omissions) {
    assign(searchOmissions_, std::move(omissions), Field::searchOmissions);
}
void WorkspaceModel::setSearchOffset(std::int64_t offset) {
    assign(searchOffset_, offset, Field::searchOffset);
}
void WorkspaceModel::setSearchNextOffset(std::optional<std::int64_t> offset) {
    assign(searchNextOffset_, offset, Field::searchNextOffset);
}
void WorkspaceModel::setSearchTotal(std::int64_t total) {
    assign(searchTotal_, total, Field::searchTotal);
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
void WorkspaceModel::setRestoreURL(std::optional<std::filesystem::path> backup) {
    assign(restoreURL_, std::move(backup), Field::restoreURL);
}
void WorkspaceModel::setLibraryTransfer(std::optional<LibraryTransfer> transfer) {
    assign(libraryTransfer_, transfer, Field::libraryTransfer);
}
void WorkspaceModel::setCapture(std::shared_ptr<CaptureCoordinator> coordinator) {
    assign(capture_, std::move(coordinator), Field::capture);
}
void WorkspaceModel::setCaptureIsRecording(bool recording) {
    assign(captureIsRecording_, recording, Field::captureIsRecording);
}
void WorkspaceModel::setCaptureClassID(std::optional<Uuid> classID) {
    assign(captureClassID_, classID, Field::captureClassID);
}
void WorkspaceModel::setDriveFolderFeedback(std::map<Uuid, std::string> feedback) {
    assign(driveFolderFeedback_, std::move(feedback), Field::driveFolderFeedback);
}
void WorkspaceModel::setFeedImportProgress(std::optional<FeedImportProgress> progress) {
    assign(feedImportProgress_, std::move(progress), Field::feedImportProgress);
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

bool WorkspaceModel::captureInProgress() const {
    return captureIsRecording_ || captureRequestingPermission();
}

bool WorkspaceModel::restorePending() const {
    return restoreURL_.has_value() || libraryTransfer_ == LibraryTransfer::restore ||
           queuedWorkspaceAction_ == kRestoreAction || runningWorkspaceAction_ == kRestoreAction;
}

bool WorkspaceModel::allowsSyntheticDiagnostics() const {
    return velto::allowsSyntheticDiagnostics(options_, rootURL_, launch_.temporaryFolder);
}

std::optional<PreviewColorScheme> WorkspaceModel::previewColorScheme() const {
    return velto::previewColorScheme(options_, allowsSyntheticDiagnostics());
}

}  // namespace velto
