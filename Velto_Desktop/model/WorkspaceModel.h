#pragma once

#include <QMetaObject>
#include <QObject>
#include <QString>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Velto_Desktop/model/FeedRetry.h"
#include "Velto_Desktop/model/LaunchOptions.h"
#include "Velto_Desktop/model/WorkspaceEditor.h"
#include "Velto_Desktop/model/WorkspaceRoute.h"
#include "core/ContextRepository.h"
#include "core/model/ContextState.h"
#include "services/feed/FeedImporter.h"
#include "services/retrieval/ContextSearch.h"

namespace velto {

class BackgroundLibrary;
class CaptureCoordinator;
class DesktopHost;
struct FinalizedCapture;
class MirrorIndex;
struct RecoveredTake;
// Handles of work that runs on after the command that started it. Each is defined by the
// sources that run that work; the model only keeps them (a shared_ptr destroys an object whose
// type this header does not know).
struct TransferTask;       // a running backup or restore (LibraryTransfers)
struct TransferOperation;  // what startTransfer runs (LibraryTransfers)
struct DriveFolderTask;    // a Drive-folder set-up or its scheduled retry (DriveFolderWork)
struct UnfiledCaptures;    // finished recordings not yet in the library (CaptureHandOff)
struct FeedImportOutcome;  // how a feed import on the worker ended (FeedImportJob)
struct UniversityEnvironment;
template <class T>
class MainTask;

// The backup or restore now running; a recovery into a new library counts as a restore.
enum class LibraryTransfer { backup, restore };

// The visible classes of one term, or of no term, in the order of visibleClasses().
struct WorkspaceClassGroup {
    std::optional<AcademicTerm> term;  // none: the classes without a term
    std::vector<ClassEnrollment> classes;

    // The group's identity: its term's id, none for the classes without a term.
    std::optional<Uuid> id() const {
        if (!term) return std::nullopt;
        return term->id;
    }
    bool operator==(const WorkspaceClassGroup&) const = default;
};

// The desktop app's one state object. It chooses and opens the library, mirrors the library
// document for the views, holds every piece of navigation and presentation state (the page,
// the sheet, the source reader, the alert, the notice), and the state of search, transfers,
// capture and the lecture-feed poll. Every user command is one of its operations.
//
// QtCore only, and on the main thread only: views, menus, timers and link handlers all call it
// there. A view connects once to changed() and repaints what the named field affects; a field
// announces a change only when its value really changed, so a refresh that finds the library
// as it was disturbs nothing.
//
// The operations of the later parts of the app are declared here and defined in the sources
// of their own concern (the file named at each group), inside this folder or in a `model/`
// folder of the subsystem they belong to.
class WorkspaceModel : public QObject {
    Q_OBJECT

  public:
    // The published fields, in declaration order.
    enum class Field {
        state,
        selection,
        editingTermID,
        presentedEditor,
        presentedCitation,
        errorMessage,
        notice,
        showArchived,
        searchText,
        searchMaterialsOnly,
        searchSelectedMaterialIDs,
        searchTimeLimited,
        searchEventFrom,
        searchEventUntil,
        presentedContextExportClassID,
        searchResults,
        searchHasRun,
        searchOmissions,
        searchOffset,
        searchNextOffset,
        searchTotal,
        isReady,
        missingPayloadCount,
        restoreURL,
        libraryTransfer,
        captureIsRecording,
        captureClassID,
        driveFolderFeedback,
        capture,
        rootURL,
        feedImportProgress,
    };
    Q_ENUM(Field)

    // The gate action of the restore command, which also marks a restore as pending.
    static constexpr const char* kRestoreAction = "Restore Verified Backup";
    // The file in the library folder that remembers the last page.
    static constexpr const char* kWindowContextFileName = "window-context.json";
    // The folder in the library folder where the outside synchronisation puts the lecture feed.
    static constexpr const char* kFeedFolderName = "Feed";

    // ---------------------------------------------------------------------------------------
    // Start-up (WorkspaceModel.cpp)

    // Gives every field its initial value, reads the launch and chooses the library folder
    // (rootURL). Touches nothing on disk.
    WorkspaceModel(DesktopHost& host, LaunchEnvironment launch, QObject* parent = nullptr);
    ~WorkspaceModel() override;

    // Opens the library and finishes the start-up: refresh, the demo library or the last page,
    // ready, pending Drive-folder work, the diagnostic selections. Call once, right after
    // construction. Never fails: when the library cannot be opened the alert says so and the
    // model stays not ready, with no repository.
    void init();

    // Re-reads the library from disk; publishes the document only when it differs from the
    // mirror, and the number of unavailable payloads on every success. A failure shows the
    // alert and keeps both. Nothing without a repository.
    //
    // On the main thread only when that is quick: no one else wrote since the repository read
    // the document (so only the payload audit runs) and the library's lock is free now. Else
    // the read, decoding, validation and comparison run on a worker (LibraryRefresh.cpp), one
    // at a time and shared by every refresh asked for meanwhile, and the document is
    // published when it arrives, unless this app holds a newer one by then (its own write).
    // What this app wrote itself is published at once either way.
    void refresh();
    // refresh() on the main thread however long it takes; true when it succeeded. For the
    // start-up, which goes on from what it read, and the few decisions that must see what is
    // stored before they go on (a review that another writer may have overtaken).
    bool refreshNow();
    // Makes a document the mirror, unless it equals the one held (then nothing is announced).
    // For operations that take the repository's state after their own update.
    void publishState(std::shared_ptr<const ContextState> document);
    void publishState(ContextState document);

    // ---------------------------------------------------------------------------------------
    // Published fields, with their setters. Each setter announces the field only when the
    // value changed.

    // The mirror of the library document (never null). Valid until the next publish; hold
    // stateSnapshot() to keep one revision.
    const ContextState& state() const { return *state_; }
    std::shared_ptr<const ContextState> stateSnapshot() const { return state_; }

    // The page shown. Setting it always runs the selection effects (WorkspaceRoutes.cpp): a
    // different page resets the search of the page left and, going from a class page to the
    // capture page while nothing records, preselects that class for capture; the window
    // context is written in every case, also when the page is the same.
    const std::optional<WorkspaceRoute>& selection() const { return selection_; }
    void setSelection(std::optional<WorkspaceRoute> route);

    // Presentation: the sheet, the term it edits, the source reader, the alert, the notice,
    // the context-export review.
    const std::optional<Uuid>& editingTermID() const { return editingTermID_; }
    void setEditingTermID(std::optional<Uuid> termID);
    const std::optional<WorkspaceEditor>& presentedEditor() const { return presentedEditor_; }
    void setPresentedEditor(std::optional<WorkspaceEditor> editor);
    const std::optional<SourceCitation>& presentedCitation() const { return presentedCitation_; }
    void setPresentedCitation(std::optional<SourceCitation> citation);
    // The modal alert's text ("Velto Could Not Complete This Action"); shown while set.
    const std::optional<std::string>& errorMessage() const { return errorMessage_; }
    void setErrorMessage(std::optional<std::string> message);
    // The dismissible notice banner; a new notice replaces the one shown.
    const std::optional<std::string>& notice() const { return notice_; }
    void setNotice(std::optional<std::string> notice);
    const std::optional<Uuid>& presentedContextExportClassID() const {
        return presentedContextExportClassID_;
    }
    void setPresentedContextExportClassID(std::optional<Uuid> classID);

    // Archived terms and classes are listed too.
    bool showArchived() const { return showArchived_; }
    void setShowArchived(bool show);

    // The class search: what the search view writes (changing it runs no search) ...
    const std::string& searchText() const { return searchText_; }
    void setSearchText(std::string text);
    bool searchMaterialsOnly() const { return searchMaterialsOnly_; }
    void setSearchMaterialsOnly(bool materialsOnly);
    const std::set<Uuid>& searchSelectedMaterialIDs() const { return searchSelectedMaterialIDs_; }
    void setSearchSelectedMaterialIDs(std::set<Uuid> materialIDs);
    bool searchTimeLimited() const { return searchTimeLimited_; }
    void setSearchTimeLimited(bool timeLimited);
    Instant searchEventFrom() const { return searchEventFrom_; }
    void setSearchEventFrom(Instant from);
    Instant searchEventUntil() const { return searchEventUntil_; }
    void setSearchEventUntil(Instant until);
    // ... and the page it shows (set by runSearch and the selection effects).
    const std::vector<ContextSearchResult>& searchResults() const { return searchResults_; }
    void setSearchResults(std::vector<ContextSearchResult> results);
    bool searchHasRun() const { return searchHasRun_; }
    void setSearchHasRun(bool hasRun);
    const std::vector<std::string>& searchOmissions() const { return searchOmissions_; }
    void setSearchOmissions(std::vector<std::string> omissions);
    std::int64_t searchOffset() const { return searchOffset_; }
    void setSearchOffset(std::int64_t offset);
    const std::optional<std::int64_t>& searchNextOffset() const { return searchNextOffset_; }
    void setSearchNextOffset(std::optional<std::int64_t> offset);
    std::int64_t searchTotal() const { return searchTotal_; }
    void setSearchTotal(std::int64_t total);

    // The library: opened and started up (never false again once true), its folder (changed
    // only when a verified backup is opened as a new library: views close their sheets and
    // panels then), and the payloads it references that are missing or damaged.
    bool isReady() const { return isReady_; }
    void setReady(bool ready);
    const std::filesystem::path& rootURL() const { return rootURL_; }
    void setRootURL(std::filesystem::path root);
    std::int64_t missingPayloadCount() const { return missingPayloadCount_; }
    void setMissingPayloadCount(std::int64_t count);

    // Transfers: the backup chosen for a restore, awaiting confirmation; the transfer running.
    const std::optional<std::filesystem::path>& restoreURL() const { return restoreURL_; }
    void setRestoreURL(std::optional<std::filesystem::path> backup);
    const std::optional<LibraryTransfer>& libraryTransfer() const { return libraryTransfer_; }
    void setLibraryTransfer(std::optional<LibraryTransfer> transfer);

    // Capture: the one coordinator once created (owned by the model), whether it records or
    // finalizes, and the class the capture page records for.
    CaptureCoordinator* capture() const { return capture_.get(); }
    void setCapture(std::shared_ptr<CaptureCoordinator> coordinator);
    bool captureIsRecording() const { return captureIsRecording_; }
    void setCaptureIsRecording(bool recording);
    const std::optional<Uuid>& captureClassID() const { return captureClassID_; }
    void setCaptureClassID(std::optional<Uuid> classID);

    // The lecture feed import running, and how far it has come; none while none runs.
    const std::optional<FeedImportProgress>& feedImportProgress() const {
        return feedImportProgress_;
    }
    void setFeedImportProgress(std::optional<FeedImportProgress> progress);

    // Drive folders, per class: "Checking Google Drive for <name>…" while its attempt runs,
    // then the text of its last failure; no entry after a success.
    const std::map<Uuid, std::string>& driveFolderFeedback() const { return driveFolderFeedback_; }
    void setDriveFolderFeedback(std::map<Uuid, std::string> feedback);

    // ---------------------------------------------------------------------------------------
    // Derived values (WorkspaceModel.cpp). The lists come from the mirror's index: made once
    // per revision of the mirror, on first use, and shared by every view.

    // The lists and lookups of the mirror's current revision (MirrorIndex.h).
    const MirrorIndex& index() const;

    // The class of the class page shown; none on every other page.
    std::optional<Uuid> selectedClassID() const;
    // That class in the library (archived ones included); none when it is not there.
    std::optional<ClassEnrollment> selectedClass() const;
    // The classes listed (archived ones only with showArchived), by class label in the
    // locale's order with numbers by value ("CS 9" before "CS 10"), equal labels by id.
    std::vector<ClassEnrollment> visibleClasses() const;
    // One group per listed term in library order, empty ones included, then the classes
    // without a term when there are any. Classes of a hidden or unknown term are in no group.
    std::vector<WorkspaceClassGroup> visibleClassGroups() const;
    // The same list without a copy: good until the mirror or the archive switch changes.
    const std::vector<WorkspaceClassGroup>& classGroups() const;
    // Recording, finalizing, or asking for microphone permission.
    bool captureInProgress() const;
    // A restore is chosen, queued, running or awaiting confirmation.
    bool restorePending() const;
    // A diagnostic launch on a throwaway library in a temporary folder.
    bool allowsSyntheticDiagnostics() const;
    std::optional<PreviewColorScheme> previewColorScheme() const;

    // The launch, as the model read it.
    const LaunchEnvironment& launchEnvironment() const { return launch_; }
    const LaunchOptions& launchOptions() const { return options_; }
    // A library opened later as a new library is remembered in the user default.
    bool usesPersistentProfilePreference() const { return usesPersistentProfilePreference_; }
    // The open library; null until opened and when opening failed.
    ContextRepository* repository() const { return repository_.get(); }
    DesktopHost& host() const { return host_; }
    // The gated command waiting to run, and the one running.
    const std::optional<std::string>& queuedWorkspaceAction() const {
        return queuedWorkspaceAction_;
    }
    const std::optional<std::string>& runningWorkspaceAction() const {
        return runningWorkspaceAction_;
    }

    // ---------------------------------------------------------------------------------------
    // The command gate (CommandGate.cpp). Menu, settings and link commands pass it: it brings
    // the window forward, refuses with a notice while something the user must finish is open,
    // and otherwise runs `body` on the next turn of the event loop after checking again.
    void inWorkspace(const std::string& action, std::function<void()> body);

    // Quitting (CaptureHandOff.cpp, LibraryTransfers.cpp): true when quitting must wait; the
    // answer then comes later through DesktopHost::replyToTermination.
    bool prepareToTerminate();

    // The poll and the lecture feed (WorkspacePoll.cpp). Polls never overlap: while a poll's
    // refresh is on its way, a poll only lets Drive folders go on. A feed import runs on a
    // worker, one at a time.
    void pollLocalChanges();
    void importFeed(const std::filesystem::path& folder);
    void confirmUnpinnedCacheCleanup();
    // A lecture feed import runs or waits its turn.
    bool feedImportRunning() const { return feedImportRunning_; }
    // A refresh or an import runs on the worker or waits its turn (LibraryRefresh.cpp).
    bool libraryWorkRunning() const;
    // The clock the feed imports read (the system's by default), once right before their
    // library transaction, on the worker's thread. Tests set one to act at that moment.
    void setFeedImportClock(std::function<Instant()> clock) { feedImportClock_ = std::move(clock); }
    // The clock of the poll's waits before it tries a failed feed index again (the system's by
    // default).
    void setFeedRetryClock(std::function<Instant()> clock) { feedRetryClock_ = std::move(clock); }

    // The demo library (DemoLibrary.cpp) imports each handout through the material service;
    // tests set an import of their own, before init(), to make one of them fail.
    using DemoMaterialImport = std::function<void(const std::filesystem::path&, const Uuid&)>;
    void setDemoMaterialImport(DemoMaterialImport import) {
        demoMaterialImport_ = std::move(import);
    }

    // Class search (WorkspaceSearch.cpp): one page of the selected class's search.
    void runSearch(std::int64_t offset);

    // Materials, context export and originals (MaterialCommands.cpp). A missing class means
    // the selected one.
    void importMaterials(std::optional<Uuid> classID = std::nullopt);
    void exportContextBundle(std::optional<Uuid> classID = std::nullopt);
    bool exportSelectedContext(Uuid classID, std::optional<std::vector<Uuid>> materialIDs,
                               std::optional<Instant> eventFrom, std::optional<Instant> eventUntil);
    void openOriginal(const MaterialRevision& revision);

    // Backup, restore and recovery (LibraryTransfers.cpp).
    void exportBackup();
    void chooseRestore();
    void restoreBackup();
    void recoverToNewProfile(const std::filesystem::path& backup);
    void cancelTransfer();
    // Each throws DesktopUIError with the reason a restore may not go on now.
    void verifyRestoreCaptureIdle() const;
    void verifyRestoreCanCommit(const QObject* dismissing) const;

    // Capture (CaptureHandOff.cpp): creates the one coordinator on first use; opens the page.
    void initializeCapture();
    // Finalizes and files the takes whose recording process ended in the middle (none while a
    // recorder holds the capture lease) and names them in one notice. Run by init().
    void recoverInterruptedTakes();
    // The same for a take that could not be finalized when its session ended (its disk was
    // full), once its disk has room for it; quiet when the library cannot take it yet. Run by
    // each poll; without such a take it reads only the take journal's folder.
    void finalizeWaitingTakes();
    // The capture lease beside which the take journal lies; the user's own by default.
    void setCaptureLeaseURL(std::filesystem::path leaseURL);
    // The notice naming recovered takes: class, start and length of each.
    static QString recoveredTakesNotice(const std::vector<RecoveredTake>& takes);
    void openCapture();
    // Makes the coordinator initializeCapture() creates (the live configuration's by default;
    // tests give one over temporary folders). May throw: the alert shows the sentence.
    using CaptureFactory = std::function<std::shared_ptr<CaptureCoordinator>()>;
    void setCaptureFactory(CaptureFactory factory);
    // Finished recordings whose filing failed; each successful poll refresh files them again.
    std::size_t unfiledCaptureCount() const;

    // Citation links (CitationLinks.cpp).
    void openCitationURL(const std::string& url, const std::string& delivery,
                         std::function<void()> onPresented);
    std::optional<SourceCitation> resolveAndPresentCitationURL(const std::string& url);
    void recordCitationEvent(const SourceCitation& citation, const std::string& delivery);

    // Drive folders (university/model/DriveFolderWork.cpp, DriveFolderLinking.cpp). A class
    // may carry a request for its own Google Drive folder; pending requests are set up in the
    // background, one class at a time, and a class whose attempt failed waits 300 s.
    //
    // The one-line status of a class's folder: none, the linked folder's name, the running or
    // last failed attempt's text, or waiting.
    std::string driveFolderStatus(const ClassEnrollment& enrollment) const;
    // Stores a new request for a class without one and starts its set-up at once, also when
    // it waited after a failure. A linked or unknown class: nothing.
    void requestDriveFolder(const Uuid& classID);
    // Starts the next due attempt, or arms the one wake-up for the earliest retry time.
    void processPendingDriveFolders();
    // Cancels the attempt and the wake-up and forgets every failure and retry time.
    void resetDriveFolderWork();
    // What the Drive-folder work reaches outside the process: the university environment
    // (keyring, transports; the live one by default), the Drive root the synced class list
    // publishes (CaptureConfiguration::live() by default) and the clock of retry times. Tests
    // set their own before init().
    std::shared_ptr<const UniversityEnvironment> universityEnvironment();
    void setUniversityEnvironment(std::shared_ptr<const UniversityEnvironment> environment);
    void setPublishedDriveRootSource(std::function<std::optional<std::string>()> source);
    void setDriveFolderClock(std::function<Instant()> clock) {
        driveFolderClock_ = std::move(clock);
    }

    // Library writes the views ask for (ClassActions.cpp): the archive switches.
    void setTermArchived(Uuid termID, bool archived);
    void setClassArchived(Uuid classID, bool archived);

  signals:
    // A published field changed; views repaint what it affects.
    void changed(velto::WorkspaceModel::Field field);

  private:
    // Assigns a published field and announces it, only when the value differs.
    template <class T>
    bool assign(T& field, T value, Field which) {
        if (field == value) return false;
        field = std::move(value);
        emit changed(which);
        return true;
    }

    // WorkspaceRoutes.cpp: the remembered page.
    void persistPresentation();
    void restorePresentation();

    // DemoLibrary.cpp: fictional classes for an empty "--demo" library.
    void seedDemo();
    // CommandGate.cpp
    bool canBeginWorkspaceAction(const std::string& action);
    // LibraryRefresh.cpp
    // Who asked for a refresh: a poll reports a failure only when it is not the one the
    // refresh before it met.
    enum class RefreshBy { command, poll };
    void reportRefreshFailure(const std::string& description, RefreshBy caller);
    // refresh(), then `then` on the main thread with whether the library was read: at once
    // when the refresh was quick, else when the worker's refresh has ended.
    void refreshLibrary(std::function<void(bool refreshed)> then,
                        RefreshBy caller = RefreshBy::command);
    // `changedAt`: the main repository's view of the store when it found it changed.
    void refreshInBackground(std::optional<StoreVersion> changedAt,
                             std::function<void(bool refreshed)> then, RefreshBy caller);
    void startBackgroundRefresh();
    // Takes over a document a worker's job ended with, unless this app holds a newer one.
    void takeBackgroundDocument(const ContextRepository::HeldDocument& document,
                                std::optional<StoreVersion> changedAt = std::nullopt);
    // The worker's side of the open library, made on first use.
    BackgroundLibrary& backgroundLibrary();
    // Forgets the worker's side and what waits for it (the library was replaced).
    void resetBackgroundLibrary();
    // WorkspacePoll.cpp
    static std::optional<std::string> readFeedIndexHint(const std::filesystem::path& index);
    // The poll's feed step: imports the library's feed when its index is new or due again.
    void importChangedFeed();
    struct FeedImportRequest;
    void startFeedImport(FeedImportRequest request);
    void finishFeedImport(const FeedImportRequest& request, FeedImportOutcome outcome);
    void finishAutomaticFeedImport(const std::optional<std::string>& index,
                                   const FeedImportOutcome& outcome);
    void clearFeedFailureNotice();
    void purgeUnpinnedTranscriptCaches();
    // LibraryTransfers.cpp
    void startTransfer(LibraryTransfer kind, TransferOperation operation);
    void endTransfer(std::exception_ptr failure);
    // The transfer half of a quit request: true when the quit must wait, because a transfer
    // runs (it is cancelled now, `stopRecording` runs, and the reply goes out once the
    // transfer has ended) or an earlier quit already waits; false when no transfer runs.
    // After the transfer, `captureReplies` (when given) returns true when the capture
    // coordinator will send the reply itself.
    bool waitForTransferBeforeQuitting(const std::function<void()>& stopRecording,
                                       std::function<bool()> captureReplies);
    // university/model/DriveFolderWork.cpp, DriveFolderLinking.cpp
    void startDriveFolderAttempt(const ClassEnrollment& enrollment);
    void finishDriveFolderAttempt(const std::shared_ptr<DriveFolderTask>& task,
                                  std::exception_ptr failure);
    void scheduleDriveFolderRetry();
    // One attempt for one class: finds the class's folder in Drive or creates it under an
    // identifier reserved in the library, and links it to the request.
    MainTask<void> linkDriveFolder(Uuid classID, ClassDriveFolder request,
                                   ContextRepository* repository);
    // CaptureHandOff.cpp
    void saveFinalizedCapture(const FinalizedCapture& capture);
    // One library update that files the capture, whose take then leaves the take journal;
    // false when it failed (the alert shows why when `reportsFailure`).
    bool fileCapture(const FinalizedCapture& capture, bool reportsFailure = true);
    // Keeps a capture whose filing failed for the poll to file (once per session).
    void keepUnfiled(const FinalizedCapture& capture);
    void fileUnfiledCaptures();
    // InterruptedTakes.cpp: files recovered takes of this library's classes and names them in
    // one notice; one that fails is kept for the poll.
    void fileRecoveredTakes(const std::vector<RecoveredTake>& takes, bool reportsFailure);
    std::filesystem::path captureLeaseURL() const;
    // The coordinator exists and is asking for microphone permission.
    bool captureRequestingPermission() const;

    // -- The launch
    DesktopHost& host_;
    LaunchEnvironment launch_;
    LaunchOptions options_;
    LibraryRootRule rootRule_ = LibraryRootRule::defaultFolder;

    // -- The fields, in declaration order; the published ones announce their changes.
    std::shared_ptr<const ContextState> state_;         // published, never null
    mutable std::shared_ptr<const MirrorIndex> index_;  // of state_, made on first use
    std::optional<WorkspaceRoute> selection_ = WorkspaceRoute::welcome();  // published
    std::optional<Uuid> editingTermID_;                                    // published
    std::optional<WorkspaceEditor> presentedEditor_;                       // published
    std::optional<SourceCitation> presentedCitation_;                      // published
    std::optional<std::string> errorMessage_;                              // published
    std::optional<std::string> notice_;                                    // published
    bool showArchived_ = false;                                            // published
    std::string searchText_;                                               // published
    bool searchMaterialsOnly_ = false;                                     // published
    std::set<Uuid> searchSelectedMaterialIDs_;                             // published
    bool searchTimeLimited_ = false;                                       // published
    Instant searchEventFrom_;                                              // published
    Instant searchEventUntil_;                                             // published
    std::optional<Uuid> presentedContextExportClassID_;                    // published
    std::vector<ContextSearchResult> searchResults_;                       // published
    bool searchHasRun_ = false;                                            // published
    std::vector<std::string> searchOmissions_;                             // published
    std::int64_t searchOffset_ = 0;                                        // published
    std::optional<std::int64_t> searchNextOffset_;                         // published
    std::int64_t searchTotal_ = 0;                                         // published
    bool isReady_ = false;                                                 // published
    std::int64_t missingPayloadCount_ = 0;                                 // published
    std::optional<std::filesystem::path> restoreURL_;                      // published
    std::optional<LibraryTransfer> libraryTransfer_;                       // published
    std::shared_ptr<TransferTask> transferTask_;
    bool quittingDuringTransfer_ = false;
    bool captureIsRecording_ = false;     // published
    std::optional<Uuid> captureClassID_;  // published
    std::shared_ptr<DriveFolderTask> driveFolderTask_;
    std::shared_ptr<DriveFolderTask> driveFolderRetryTask_;
    std::map<Uuid, std::string> driveFolderFeedback_;  // published
    std::map<Uuid, Instant> driveFolderRetryAfter_;    // earliest retry per class
    std::shared_ptr<const UniversityEnvironment> universityEnvironment_;
    std::function<std::optional<std::string>()> publishedDriveRoot_;
    std::function<Instant()> driveFolderClock_ = &Instant::now;
    std::shared_ptr<CaptureCoordinator> capture_;  // published
    std::vector<QMetaObject::Connection> captureSubscriptions_;
    CaptureFactory captureFactory_;
    std::filesystem::path captureLeaseURL_;  // empty: the user's own
    std::shared_ptr<UnfiledCaptures> unfiledCaptures_;
    std::filesystem::path rootURL_;  // published
    bool usesPersistentProfilePreference_ = false;
    // Bytes of Feed/index.json as last imported, last attempted and suspended, and the last
    // automatic import's failure, with when the poll may try that index again.
    std::optional<std::string> lastImportedFeedIndex_;
    std::optional<std::string> lastAttemptedFeedIndex_;
    std::optional<std::string> lastFeedError_;
    std::optional<std::string> automaticFeedSuspendedIndex_;
    // The description of the last refresh's failure; none once a refresh succeeds.
    std::optional<std::string> lastRefreshFailure_;
    FeedRetrySchedule feedRetry_;
    // Transcripts the poll's failed attempts stored, kept for its next try (FeedImportJob.h).
    std::vector<PayloadReference> retainedFeedPayloads_;
    bool feedImportRunning_ = false;
    std::optional<FeedImportProgress> feedImportProgress_;  // published
    std::function<Instant()> feedImportClock_ = &Instant::now;
    std::function<Instant()> feedRetryClock_ = &Instant::now;
    DemoMaterialImport demoMaterialImport_;
    std::optional<std::string> queuedWorkspaceAction_;
    std::optional<std::string> runningWorkspaceAction_;
    std::unique_ptr<ContextRepository> repository_;
    // The refresh and the feed imports that run on a worker (LibraryRefresh.cpp): the refresh
    // running there, and the one asked for since, with what waits for each.
    struct BackgroundRefresh {
        bool requested = false;
        std::optional<StoreVersion> changedAt;
        RefreshBy caller = RefreshBy::poll;
        std::vector<std::function<void(bool refreshed)>> waiting;
    };
    struct BackgroundRefreshes {
        bool running = false;
        BackgroundRefresh next;
    };
    std::unique_ptr<BackgroundLibrary> backgroundLibrary_;
    BackgroundRefreshes backgroundRefresh_;
    bool pollRefreshRunning_ = false;
};

}  // namespace velto
