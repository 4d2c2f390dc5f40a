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

#include "Velto_Desktop/model/LaunchOptions.h"
#include "Velto_Desktop/model/MainThreadTask.h"
#include "Velto_Desktop/model/MirrorIndex.h"
#include "Velto_Desktop/model/StoreWait.h"
#include "Velto_Desktop/model/WorkspaceClassGroup.h"
#include "Velto_Desktop/model/WorkspaceEditor.h"
#include "Velto_Desktop/model/WorkspaceRoute.h"
#include "core/ContextRepository.h"
#include "core/model/ContextState.h"

namespace velto {

class BackgroundLibrary;
class CaptureHandOff;
class DesktopHost;
class DriveFolders;
class LectureFeed;
class LibraryTransfers;
class WindowContextWriter;
class WorkspaceSearch;
struct UniversityEnvironment;

// The desktop app's one state object. It chooses and opens the library, mirrors the library
// document for the views, holds the navigation and presentation state (the page, the sheet,
// the source reader, the alert, the notice), and owns the models of one concern each, which
// views of that concern use directly: the class search (WorkspaceSearch.h), backup and restore
// (LibraryTransfers.h), the lecture feed (LectureFeed.h), the capture hand-off
// (CaptureHandOff.h) and the classes' Drive folders (DriveFolders.h). Every user command is one
// of its operations or theirs.
//
// QtCore only, and on the main thread only: views, menus, timers and link handlers all call it
// there; work that runs on a worker (a refresh, a feed import, a transfer's file work) hands
// its result back to the main thread before anything here changes. There is one change signal
// for the model and its concern models: a view connects once to changed() and repaints what
// the named field affects; a field announces a change only when its value really changed, so
// a refresh that finds the library as it was disturbs nothing.
//
// A failure reaches the student one of four ways, each in the sentence userSentence() makes of
// it (ours word for word, anything else one general sentence, logged on standard error):
//   - the alert (errorMessage): an action the student started failed and must be acknowledged
//     — opening the library, a refresh the student asked for (the poll tells the same failure
//     once), a search, a save, an import they chose, the purge of transcript caches, filing a
//     recording that just finished;
//   - the notice: a result, or a failure that passes or was not the student's own action — the
//     command gate's refusals, a backup or restore that was refused, cancelled or failed, the
//     poll's feed import (once per index and failure), a library that can be read but not saved;
//   - the source browser's notice (UniversitySourceBrowser): failures inside the university
//     source browser, shown in the browser over what it had loaded;
//   - the capture status (CaptureCoordinator::statusMessage): failures of a recording in
//     progress, shown in the capture controls' status row.
// A sheet that keeps its input after a failed save may show the sentence in its own feedback
// line instead, and a class's Drive folder shows its last failure in its status line.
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
    // init() with the library's open (reading, decoding and checking the whole document: most
    // of a second for a large library) on a worker; the rest of the start-up runs on the main
    // thread when the library is open. The payloads' audit is left to the start-up's refresh,
    // which then runs on the background library's worker: the count of unavailable payloads
    // follows a moment later. Meanwhile the model is not ready and has no repository. For the
    // app, whose launch need not wait for the read: its window shows once the start-up has
    // ended (startedUp()).
    void initInBackground();
    // The start-up has ended, ready or not: init() returned, or initInBackground()'s open came
    // back and the start-up went on from it.
    bool hasStartedUp() const { return startedUp_; }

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
    // Makes a document the mirror, unless it is the one held (then nothing is announced): a
    // repository's snapshot is the same object while its document is unchanged. A document
    // given by value is compared with the mirror. For operations that take the repository's
    // state after their own update.
    // `index`, when given, is one made ahead over `document` (on the worker that read it).
    void publishState(std::shared_ptr<const ContextState> document,
                      std::shared_ptr<const MirrorIndex> index = nullptr);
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
    // context is written in every case, also when the page is the same, on a worker
    // (WindowContextWriter.h): waitUntilPageRemembered() returns once it is on the disk.
    const std::optional<WorkspaceRoute>& selection() const { return selection_; }
    void setSelection(std::optional<WorkspaceRoute> route);
    void waitUntilPageRemembered();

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
    // A failed task's or commit's sentence goes to the alert; a cancellation says nothing.
    void showFailure(const std::exception_ptr& failure);
    // The dismissible notice banner; a new notice replaces the one shown. A notice set again
    // while it shows is announced again: the same result twice (a second import of the same
    // feed, a second refusal) is news both times.
    //
    // How long a notice stays: a failure, a refusal or a warning (and what the student must
    // still act on: where a restore left the library) until it is dismissed or replaced; the
    // result of an action the student took (an import, a backup, a saved sheet) only while it
    // is the news of what they are doing, giving way once they go on to another page or
    // another action (a sheet, the source reader or an export review opened, a command let
    // through the gate). Nothing clears a notice on a timer.
    enum class NoticeKind { lasting, result };
    const std::optional<std::string>& notice() const { return notice_; }
    void setNotice(std::optional<std::string> notice, NoticeKind kind = NoticeKind::lasting);
    const std::optional<Uuid>& presentedContextExportClassID() const {
        return presentedContextExportClassID_;
    }
    void setPresentedContextExportClassID(std::optional<Uuid> classID);

    // Archived terms and classes are listed too.
    bool showArchived() const { return showArchived_; }
    void setShowArchived(bool show);

    // The class page's search: its words, scope and the page it shows (WorkspaceSearch.h).
    WorkspaceSearch& search() { return *search_; }
    const WorkspaceSearch& search() const { return *search_; }

    // The library: opened and started up (never false again once true), its folder (changed
    // only when a verified backup is opened as a new library: views close their sheets and
    // panels then), and the payloads it references that are missing or damaged.
    bool isReady() const { return isReady_; }
    void setReady(bool ready);
    const std::filesystem::path& rootURL() const { return rootURL_; }
    void setRootURL(std::filesystem::path root);
    std::int64_t missingPayloadCount() const { return missingPayloadCount_; }
    void setMissingPayloadCount(std::int64_t count);

    // Backup, restore and recovery into a new library (LibraryTransfers.h).
    LibraryTransfers& transfers() { return *transfers_; }
    const LibraryTransfers& transfers() const { return *transfers_; }

    // The capture coordinator, its finished and recovered recordings, and the class the
    // capture page records for (CaptureHandOff.h).
    CaptureHandOff& captureHandOff() { return *captureHandOff_; }
    const CaptureHandOff& captureHandOff() const { return *captureHandOff_; }

    // Each class's own Google Drive folder, set up in the background (DriveFolders.h).
    DriveFolders& driveFolders() { return *driveFolders_; }
    const DriveFolders& driveFolders() const { return *driveFolders_; }

    // ---------------------------------------------------------------------------------------
    // Derived values (WorkspaceModel.cpp). The lists come from the mirror's index: made once
    // per revision of the mirror, on first use, and shared by every view.

    // The lists and lookups of the mirror's current revision (MirrorIndex.h).
    const MirrorIndex& index() const;
    // The same, held: it keeps its lists and its revision for as long as a view needs them.
    std::shared_ptr<const MirrorIndex> indexSnapshot() const;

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

    // The poll (WorkspacePoll.cpp): a refresh, then the lecture feed, finished recordings
    // waiting to be filed and the Drive folders. Polls never overlap: while a poll's refresh is
    // on its way, a poll only lets Drive folders go on.
    void pollLocalChanges();
    // The lecture feed's imports and the purge of transcript caches (LectureFeed.h).
    LectureFeed& feed() { return *feed_; }
    const LectureFeed& feed() const { return *feed_; }
    // A refresh, an import or a commit runs on the worker or waits its turn (LibraryRefresh.cpp),
    // or a library that could not be opened is being opened again, or the class material lists
    // are being made ahead (makeMaterialListsAhead).
    bool libraryWorkRunning() const;

    // The app's own commits (LibraryCommits.cpp). Encoding, checking and writing a large library
    // document takes most of a second, so a command that changes the library hands its change
    // here rather than updating the repository on the main thread: `work` runs on the background
    // library's worker, over the worker's repository object, once the refreshes, imports and
    // commits asked for before it have ended. It decides whatever depends on the library inside
    // its update, on the document as stored then, and throws to refuse. The model then takes
    // over the document the worker ended with, unless it holds one read or committed after it,
    // with the lists the pages use made there too, and calls `done` on the main thread with the
    // work's failure (null when it committed). Nothing without a repository: `done` is told
    // the library is unavailable. Commands keep their commits running through RecordCommits.h.
    // Quitting waits for the commits asked for (prepareToTerminate()), and one that fails
    // meanwhile calls the quit off, so that its alert is seen. A restore in place waits for them
    // before it reads the library, and refuses those asked for while it runs: nothing asked for
    // before it lands on the library it restored. A library left behind (a restore opened
    // another) ends its commits as cancelled.
    using CommitWork = std::function<void(ContextRepository& repository)>;
    using CommitDone = std::function<void(std::exception_ptr failure)>;
    void commitInBackground(CommitWork work, CommitDone done);

    // The demo library (DemoLibrary.cpp) imports each handout through the material service;
    // tests set an import of their own, before init(), to make one of them fail.
    using DemoMaterialImport = std::function<void(const std::filesystem::path&, const Uuid&)>;
    void setDemoMaterialImport(DemoMaterialImport import) {
        demoMaterialImport_ = std::move(import);
    }

    // Materials, context export and originals (MaterialCommands.cpp). A missing class means
    // the selected one.
    void importMaterials(std::optional<Uuid> classID = std::nullopt);
    void exportContextBundle(std::optional<Uuid> classID = std::nullopt);
    bool exportSelectedContext(Uuid classID, std::optional<std::vector<Uuid>> materialIDs,
                               std::optional<Instant> eventFrom, std::optional<Instant> eventUntil);
    void openOriginal(const MaterialRevision& revision);

    // Citation links (CitationLinks.cpp).
    void openCitationURL(const std::string& url, const std::string& delivery,
                         std::function<void()> onPresented);
    std::optional<SourceCitation> resolveAndPresentCitationURL(const std::string& url);
    void recordCitationEvent(const SourceCitation& citation, const std::string& delivery);

    // The university environment (keyring, transports) the university work reaches outside
    // the process through: the live one by default, made on first use. Tests set their own
    // before init().
    std::shared_ptr<const UniversityEnvironment> universityEnvironment();
    void setUniversityEnvironment(std::shared_ptr<const UniversityEnvironment> environment);

    // Library writes the views ask for (ClassActions.cpp): the archive switches.
    void setTermArchived(Uuid termID, bool archived);
    void setClassArchived(Uuid classID, bool archived);

  signals:
    // A published field changed; views repaint what it affects.
    void changed(velto::WorkspaceModel::Field field);
    // The start-up has ended (hasStartedUp()).
    void startedUp();

  private:
    // Makes `repository` the library's; its document, when it equals the mirror (an empty
    // library opened on the empty mirror), becomes the mirror unannounced.
    void takeRepository(std::unique_ptr<ContextRepository> repository);
    // The models of one concern each publish their fields through assign().
    friend class CaptureHandOff;
    friend class DriveFolders;
    friend class LectureFeed;
    friend class LibraryTransfers;
    friend class WorkspaceSearch;

    // Assigns a published field and announces it, only when the value differs.
    template <class T>
    bool assign(T& field, T value, Field which) {
        if (field == value) return false;
        field = std::move(value);
        emit changed(which);
        return true;
    }

    // The start-up from an opened library (or the sentence of why it could not be opened).
    struct OpenedLibrary {
        std::unique_ptr<ContextRepository> repository;
        std::optional<std::string> failure;
        StoreWait wait = StoreWait::none;
        // The library's files just after the open failed.
        LibraryFiles files = {};
    };
    static OpenedLibrary openLibrary(const std::filesystem::path& root, LibraryRootRule rule,
                                     ContextRepository::PayloadCheck check,
                                     SnapshotStore::Opening opening);
    MainTask<OpenedLibrary> openingLibrary(SnapshotStore::Opening opening);
    // The start-up's steps after the open, then startedUp().
    void finishStartUp(OpenedLibrary opened);
    // Opens the library again when the start-up could not, once what it waits for has come:
    // its store is back, or there and maybe whole now, or another file than the one refused.
    // It is opened as an existing library: no new one is made in its folder.
    void reopenOnceTheStoreIsBack();
    void startFromLibrary(OpenedLibrary opened);
    // Tells, in the notice, of journals set aside beside the store that the student was not
    // told of yet (SetAsideJournals.h).
    void tellJournalsSetAside();
    // Alerts why the library could not be opened, unless that is what was told last: the
    // polls that wait for the store meet the same failure every few seconds.
    void tellOpenFailure(const std::string& sentence);

    // The student went on to another page or action: the result of the last one gives way.
    void wentOn();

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
    // Takes over a document a worker's job ended with, unless the app holds one read or
    // committed after it (see ContextRepository::stateReadAt).
    // `index`: one made on the worker over the document, if any.
    void takeBackgroundDocument(const ContextRepository::HeldDocument& document,
                                std::optional<StoreVersion> changedAt = std::nullopt,
                                std::shared_ptr<const MirrorIndex> index = nullptr);
    // The worker's side of the open library, made on first use.
    BackgroundLibrary& backgroundLibrary();
    // The parts of the mirror's index the pages made: a worker that ends with a newer document
    // makes them over it (MirrorIndex::make), so the pages list it without a pass on the main
    // thread.
    MirrorIndex::Parts indexPartsMade() const;
    // Over `document`, the index with `parts` made, for a document other than `before`; null
    // when the document is `before` (nothing new to show). On the worker.
    static std::shared_ptr<const MirrorIndex> indexAhead(
        const std::shared_ptr<const ContextState>& document,
        const std::shared_ptr<const ContextState>& before, const MirrorIndex::Parts& parts);
    // Makes every class's material list of the mirror's revision on a worker, unless its index
    // has them: opening a class of many materials then looks its list up rather than passing
    // over the library on the main thread. For a revision shown without an index made on a
    // worker (at start-up, say); one that comes with one brings them along (indexAhead).
    void makeMaterialListsAhead();
    MainTask<> listingMaterialsAhead(std::shared_ptr<const ContextState> document);
    // Forgets the worker's side and what waits for it (the library was replaced).
    void resetBackgroundLibrary();
    // LibraryCommits.cpp: true when quitting must wait for the app's own commits asked for;
    // `thenQuit` runs once they have all ended.
    bool waitForCommitsBeforeQuitting(std::function<void()> thenQuit);
    // True when a restore must wait for the app's own commits asked for before it; `thenRestore`
    // runs once they have all ended, before what waits to quit.
    bool waitForCommitsBeforeRestoring(std::function<void()> thenRestore);
    // Ends the commits of a library left behind, whose worker is gone: each is told it was
    // cancelled (which shows nothing), so no control waits for it any longer.
    void dropCommits();
    // One commit has ended: what waits for the last one runs once none is left.
    void commitEnded(std::uint64_t commit, const std::exception_ptr& failure);

    // -- The launch
    DesktopHost& host_;
    LaunchEnvironment launch_;
    LaunchOptions options_;
    LibraryRootRule rootRule_ = LibraryRootRule::defaultFolder;

    // -- The fields, in declaration order; the published ones announce their changes.
    std::shared_ptr<const ContextState> state_;         // published, never null
    mutable std::shared_ptr<const MirrorIndex> index_;  // of state_, made on first use
    TaskHandle materialListsAhead_;                     // makeMaterialListsAhead()'s work
    std::optional<WorkspaceRoute> selection_ = WorkspaceRoute::welcome();  // published
    std::optional<Uuid> editingTermID_;                                    // published
    std::optional<WorkspaceEditor> presentedEditor_;                       // published
    std::optional<SourceCitation> presentedCitation_;                      // published
    std::optional<std::string> errorMessage_;                              // published
    std::optional<std::string> notice_;                                    // published
    NoticeKind noticeKind_ = NoticeKind::lasting;
    bool showArchived_ = false;                          // published
    std::optional<Uuid> presentedContextExportClassID_;  // published
    std::unique_ptr<WorkspaceSearch> search_;            // publishes the search fields
    bool isReady_ = false;                               // published
    std::int64_t missingPayloadCount_ = 0;               // published
    std::unique_ptr<LibraryTransfers> transfers_;        // publishes restoreURL, libraryTransfer
    std::unique_ptr<DriveFolders> driveFolders_;         // publishes driveFolderFeedback
    std::shared_ptr<const UniversityEnvironment> universityEnvironment_;
    // Publishes capture, captureIsRecording, captureClassID.
    std::unique_ptr<CaptureHandOff> captureHandOff_;
    std::filesystem::path rootURL_;  // published
    bool usesPersistentProfilePreference_ = false;
    // The description of the last refresh's failure; none once a refresh succeeds.
    std::optional<std::string> lastRefreshFailure_;
    std::unique_ptr<LectureFeed> feed_;                   // publishes feedImportProgress
    std::unique_ptr<WindowContextWriter> windowContext_;  // writes the remembered page
    DemoMaterialImport demoMaterialImport_;
    std::optional<std::string> queuedWorkspaceAction_;
    std::optional<std::string> runningWorkspaceAction_;
    std::unique_ptr<ContextRepository> repository_;
    bool startedUp_ = false;
    // What the last opening that failed waits for, and the library's files just after it.
    StoreWait storeWait_ = StoreWait::none;
    LibraryFiles filesAtOpenFailure_;
    // The sentence of the last failure to open that was told; none once the library opens.
    std::optional<std::string> lastOpenFailure_;
    bool reopening_ = false;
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
    // The app's own commits asked for and not ended, each with what its end tells, and what
    // runs once none is left while quitting or a restore waits for them.
    std::map<std::uint64_t, CommitDone> commitsRunning_;
    std::uint64_t nextCommit_ = 0;
    std::function<void()> afterCommits_;
    std::function<void()> restoreAfterCommits_;
    bool pollRefreshRunning_ = false;
};

}  // namespace velto
