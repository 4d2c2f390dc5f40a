#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/LibraryFolder.h"
#include "core/PayloadAccess.h"
#include "core/PayloadAudit.h"
#include "core/PayloadStore.h"
#include "core/Restore.h"
#include "core/SnapshotStore.h"
#include "core/TranscriptCachePurge.h"
#include "core/model/ContextState.h"
#include "platform/Cancellation.h"

namespace velto {

// The one object through which a program reads and changes a library folder. Any number of
// processes may hold one for the same folder at once: every operation takes the folder's
// transaction lock for its own duration only (exclusive to open, update and store payloads,
// shared to refresh), so no lock and no file other than the store connection is held between
// operations, and there is nothing to close.
//
// Used from one thread at a time. The lock is not re-entrant: a change passed to update() runs
// under the exclusive lock and must not open, refresh, update or store payloads of the same
// library (it would wait for its own lock). Store what a change needs with storePayload()
// first; reading payloads inside a change is fine, since reads take no lock.
class ContextRepository {
  public:
    static constexpr std::uint64_t maximumPayloadBytes = PayloadStore::maximumPayloadBytes;
    static constexpr std::uint64_t maximumStateBytes = SnapshotStore::maximumStateBytes;

    // "Velto Desktop" in the user's data folder ($XDG_DATA_HOME, else ~/.local/share).
    static std::filesystem::path defaultRootURL();

    // A change of the library document: receives a copy of the stored document to alter, and
    // may throw to abandon the update.
    using Change = std::function<void(ContextState&)>;

    // Opens the library folder, creating it, its "payloads" folder, its store file and its
    // version file when missing in a library not yet made (one without its version file; a
    // made library without its store file is refused, FileNotFoundError, and nothing is
    // written), and loads and validates the stored document. A missing or
    // damaged payload never prevents opening; it is listed in unavailablePayloads(). The
    // staging library a killed restore left is removed (removeDeadRestoreStagings).
    // A store file that holds no library is refused (unsupportedSchema; IncompleteStoreError
    // for one not all there yet: empty, or shorter than its header says) and neither it nor the
    // version file is written; with SnapshotStore::Opening::openOrCreate (the app), an empty one
    // in a folder without a version file, left by a first open cut short, is made the library.
    // With SnapshotStore::Opening::existingLibrary (the agent bridge) the store file must exist
    // before anything is made in the folder (FileNotFoundError otherwise).
    // `check` says whether the open audits the payloads. An open that leaves them lists none
    // unavailable until the first refresh, which audits them all (refreshIfQuick() answers
    // auditBehind until then): for the app, whose window need not wait for the status of every
    // blob.
    enum class PayloadCheck { atOpen, atFirstRefresh };
    explicit ContextRepository(
        const std::filesystem::path& rootURL,
        SnapshotStore::Opening opening = SnapshotStore::Opening::openOrCreate,
        PayloadCheck check = PayloadCheck::atOpen);
    ContextRepository(const ContextRepository&) = delete;
    ContextRepository& operator=(const ContextRepository&) = delete;

    // Brings state() up to the stored document under the shared lock and recomputes the
    // unavailable payloads. A document another writer committed is read, decoded and
    // validated; when no one wrote since state() was read, nothing is read or decoded (the
    // bridge refreshes before every request, the app every 5 s). The payload audit runs
    // either way, at a cost that follows what changed in "payloads" (PayloadAudit.h). On
    // failure state() and unavailablePayloads() keep their values. A stored document equal to
    // state() leaves snapshot() the same object.
    void refresh();

    // What refreshIfQuick() did.
    enum class QuickRefresh {
        refreshed,        // no one wrote since state() was read; the audit ran
        documentChanged,  // another writer committed: the document must be read again
        auditBehind,      // the audit must first learn a document taken over (a full pass)
        libraryBusy,      // another holder has the library's lock now
    };
    // refresh() when it needs no document read, no full pass over the document and no wait:
    // takes the shared lock only if it is free, and audits the payloads only if no one wrote
    // since state() was read and the audit already follows state(). Otherwise it changes
    // nothing and says why, so that a caller which must not block (the app's main thread) can
    // leave the refresh to a thread that may (see HeldDocument). Throws what refresh() throws
    // for a lock that cannot be taken at all. Unless the library was busy, `changedAt` (if
    // given) receives this object's view of the store at that moment, for adoptDocument().
    QuickRefresh refreshIfQuick(std::optional<StoreVersion>* changedAt = nullptr);

    // One transaction under the exclusive lock: the change works on the document as stored
    // now (not on state()); the repository adds its own history, checks immutability, reads
    // back the payloads of new revisions, checks citations, validates, and stores the result
    // with the revision raised by one, even when the change altered nothing. A failed update
    // stores nothing and leaves state() as it was.
    //
    // The result lands in the file at the library's path at the moment of its commit, built on
    // what that file held (SnapshotStore::writeDocument). When the file was replaced or written
    // over meanwhile (a sync client, a copy put back), the change is made again on the file now
    // there, so `change` may run more than once, each time on the document then stored; after
    // kCommitAttempts tries it fails with LibraryReplacedError, having changed nothing there.
    // An attempt whose commit landed but could not be read back (the file away for a moment)
    // is found by the next one, which then takes the file's document, holding exactly what was
    // committed, as the change made, instead of making it again.
    void update(const Change& change);
    static constexpr int kCommitAttempts = 4;

    // The document as last read or committed; a failed operation does not change it. The
    // reference is to the current snapshot and is good until the next refresh, update,
    // restore or purge replaces it; hold snapshot() to keep one revision for longer.
    const ContextState& state() const { return *state_; }
    // The current document as one immutable revision. A refresh or commit replaces the
    // repository's pointer and never changes a document handed out, so a caller holding it
    // reads one revision however long it works.
    std::shared_ptr<const ContextState> snapshot() const { return state_; }
    // The references of state() whose payload failed verification at the last open, refresh
    // or committed update, in ascending digest order.
    const std::vector<PayloadReference>& unavailablePayloads() const { return unavailable_; }
    // Whether this object's audit follows state(): not after an open that left the payloads
    // to the first refresh (unavailablePayloads() then lists none), nor after a document was
    // taken over from another object, until the next audit.
    bool auditsCurrentDocument() const { return auditTracksState_; }
    // The audit that keeps unavailablePayloads() current, and what its last run cost.
    const PayloadAudit& payloadAudit() const { return audit_; }
    // The library folder, lexically normalised (links are not resolved).
    const std::filesystem::path& rootURL() const { return rootURL_; }

    // Stores bytes as a payload under the exclusive lock and returns their reference. The
    // document is untouched: a payload joins the library through a later update naming it.
    PayloadReference storePayload(std::string_view bytes, const std::string& mediaType);
    // The same for a writer that may give the bytes up again before any update names them:
    // says whether this store wrote the blob, for removeUnreferencedPayloads().
    TentativePayload storeTentativePayload(std::string_view bytes, const std::string& mediaType);
    // The verified bytes of a payload (length and SHA-256 checked on every call). No lock.
    std::string payloadData(const PayloadReference& reference) const;
    std::string readPayload(const PayloadReference& reference) const;
    // Reads and verifies a payload as payloadData() does, without keeping its bytes. No lock.
    void verifyPayload(const PayloadReference& reference) const;
    // The blob's path, after a verified read.
    std::filesystem::path payloadURL(const PayloadReference& reference) const;

    // -- Backup, restore and cache purge (BackupExport.h, Restore.h, TranscriptCachePurge.h
    //    say what each does and how it fails).

    // Backs the stored library up into `destination`, a folder that must not exist yet.
    void exportBackup(const std::filesystem::path& destination, bool includingLinkedAudio);
    // The same with the file work in a background job; a stop requested on `caller` cancels it.
    void exportBackupInBackground(const std::filesystem::path& destination,
                                  bool includingLinkedAudio,
                                  std::stop_token caller = currentStopToken());
    // Replaces the library document with the backup's, keeping a recovery copy of this one,
    // unless the stored document is not state() at `expectedRevision`, the store changes
    // during the restore, or `beforeCommit` throws. The checking and copying run in a
    // background job that `caller` can cancel.
    void restoreBackupInBackground(const std::filesystem::path& backup,
                                   std::uint64_t expectedRevision, const RestoreVeto& beforeCommit,
                                   std::stop_token caller = currentStopToken());
    // The same on the calling thread, expecting the revision read at its start, with no veto.
    void restoreBackup(const std::filesystem::path& backup);
    // Removes the transcript revisions no pin covers and deletes their unreferenced blobs.
    TranscriptCacheCleanupResult purgeUnpinnedTranscriptCaches();
    // Deletes the blobs that these stores wrote and the stored document does not refer to (the
    // transcripts a feed import stored before it was given up, say), under the exclusive lock;
    // never one that another store has stored again since (PayloadStore.h).
    TranscriptCacheCleanupResult removeUnreferencedPayloads(
        const std::vector<TentativePayload>& stored);

    // -- Two objects over one library in one process: the desktop app reads and imports with a
    //    second object on worker threads while its main thread keeps the first. Each object is
    //    still used from one thread at a time; what they hand each other never changes.

    // A document as this object holds it.
    struct HeldDocument {
        std::shared_ptr<const ContextState> state;  // never null
        // The stored bytes the document was read from or written as; null for no stored row.
        std::shared_ptr<const std::string> storedBytes;
        std::vector<PayloadReference> unavailable;
        // When the store was last known to hold the document (readMark()).
        std::uint64_t readAt = 0;
    };
    HeldDocument heldDocument() const;
    // Opens the library at `rootURL`, which another object of this process holds open, taking
    // over that object's document instead of reading, decoding and validating it again.
    ContextRepository(const std::filesystem::path& rootURL, HeldDocument held);
    // Takes over a document another object over the same library read or committed: it
    // becomes state() with its unavailable payloads. The next refresh or update reads the
    // stored bytes again (another connection's commits are not this one's to count), and
    // decodes them only when they differ from the held ones. Unless: `changedAt` is what
    // refreshIfQuick() of this object gave before the other object began its read, and no one
    // has changed the store since (checked without waiting); then the held document is known
    // as the stored one and the next quick refresh is quick again. Whether a document is newer
    // than state() is the caller's to decide, by stateReadAt().
    void adoptDocument(HeldDocument held, std::optional<StoreVersion> changedAt = std::nullopt);
    // When the store was last known, under the lock, to hold state(): a mark from readMark().
    // Of two documents of one library, the one read later is the library, whatever revisions
    // they carry: a file put at the path or written over in place (an older copy put back, a
    // sync client's version) holds whatever revision it holds, and what was read before a
    // commit is older than the commit.
    std::uint64_t stateReadAt() const { return stateReadAt_; }
    // The next mark of the one sequence of this process's reads and commits of any library:
    // taken under the library's lock, so that for one library a larger mark is a later look at
    // its store.
    static std::uint64_t readMark();

    // -- For the repository's own operations that commit outside update() (restore, cache
    //    purge), which take the lock and run their own checks.

    LibraryLock lock(LibraryLock::Mode mode) const { return LibraryLock::acquire(rootURL_, mode); }
    // The store; the caller holds the lock (shared or exclusive to read, exclusive to write).
    SnapshotStore& snapshotStore() { return *container_; }
    // Stores a payload; the caller already holds the exclusive lock.
    PayloadReference writePayload(std::string_view bytes, const std::string& mediaType);
    // The stored document, with what a commit built on it must find stored (SnapshotStore.h).
    struct StoredDocument {
        std::shared_ptr<const ContextState> state;  // never null
        StoreBasis basis;
    };
    // The stored document; the caller holds the lock. state() when no one wrote since it was
    // read (or the stored bytes are its own), else the stored bytes decoded; state() stays.
    StoredDocument storedDocumentLocked();
    // How the payloads of a document to commit are known to verify.
    enum class PayloadsAt {
        audited,       // audited as the commit lands (an update, a purge)
        justVerified,  // every one was just put in place verified (a restore): none is
                       // unavailable, and the lock is not held to hash them all again; the next
                       // refresh audits them as usual
    };
    // Builds the next document from the one stored now; may throw to give up, changing nothing.
    // Its revision is set by the commit.
    using Build = std::function<ContextState(const StoredDocument& stored)>;
    // The one way a document is committed, for an update, a restore and a cache purge alike:
    // under the exclusive lock the caller holds, reads the stored document, builds the next one
    // on it with the revision one higher, commits it into the file at the library's path and
    // reads it back (SnapshotStore::writeDocument), and makes it state() with its unavailable
    // payloads. When the file was replaced or written over meanwhile, nothing of the attempt is
    // in it, and the next attempt builds again on the file there now: `build` may run more than
    // once, kCommitAttempts times in all, after which LibraryReplacedError passes on with
    // state() as it was. An attempt whose commit landed but could not be read back (the file
    // away for a moment) is found by the next, which takes the file's document, holding exactly
    // what was committed, as the commit made, without building again: a change made twice on
    // top of itself would be made twice.
    void commitUntilLanded(const Build& build, PayloadsAt payloads);

  private:
    static std::filesystem::path checkedRoot(const std::filesystem::path& rootURL);
    // The stored document as a ContextState, reusing state_ when the bytes are the ones it
    // came from.
    ContextState decodeStored(const std::optional<std::string>& document) const;
    PayloadSource verifiedReader() const;
    // True unless the store is known to hold exactly the bytes of state_: another connection
    // committed since, or nothing was read yet.
    bool storeChangedSinceState();
    // adopt(), then audits the payloads `state` names: a commit's document found stored.
    void adoptLanded(ContextState state, std::shared_ptr<const std::string> storedDocument,
                     StoreVersion storeVersion);
    // Makes `state` the current snapshot, stored as `storedDocument` at `storeVersion`.
    void adopt(ContextState state, std::shared_ptr<const std::string> storedDocument,
               StoreVersion storeVersion);
    // Notes that the store held exactly stateDocument_ at `storeVersion`, which the caller
    // took under the lock just now.
    void storedAt(StoreVersion storeVersion);
    // Audits `references` (allPayloads() of the current snapshot) into unavailable_.
    void auditPayloads(std::vector<PayloadReference> references);
    // Audits the payloads of state_ into unavailable_, tracking them first when the audit
    // follows another document (one adopted from another object).
    void auditCurrentPayloads();
    // validate() of a document read at opening, while the payload audit of its references
    // runs on another thread: on a large library both take long (the audit reads the status of
    // every payload file in a new process) and neither needs the other. Returns the unavailable
    // payloads; throws what validate() throws, checked before anything of the audit counts.
    std::vector<PayloadReference> validateWhileAuditing(const ContextState& loaded);
    void commitDocument(ContextState next, PayloadsAt payloads, const StoreBasis& builtOn);
    // One attempt of commitUntilLanded().
    void commitOnce(const Build& build, PayloadsAt payloads);
    // update()'s document: `change` applied to `stored`, with the repository's own additions
    // and checks.
    ContextState changed(const ContextState& stored, const Change& change);

    std::filesystem::path rootURL_;
    // Never null. Replaced, never changed in place: snapshot() hands out this pointer.
    std::shared_ptr<const ContextState> state_;
    std::vector<PayloadReference> unavailable_;
    // The stored bytes state_ was decoded from or encoded to (null: no stored row). A refresh
    // or update that finds the same bytes has nothing to decode or validate again. Shared
    // with another object that adopts this document; never changed.
    std::shared_ptr<const std::string> stateDocument_;
    // The document the last attempt of commitUntilLanded() committed, or was about to, when it
    // was told LibraryReplacedError; reset when the next one begins, so that only its own
    // attempts may count as landed.
    std::shared_ptr<const std::string> unconfirmedCommit_;
    // The store's version when it held exactly stateDocument_; none when unknown (a document
    // adopted from another object, whose connection counts commits its own way).
    std::optional<StoreVersion> stateVersion_;
    // readMark() when the store was last known to hold state_ (see stateReadAt()).
    std::uint64_t stateReadAt_ = 0;
    PayloadStore payloads_;
    // Tracks allPayloads(state_), except after adoptDocument() until the next audit.
    PayloadAudit audit_;
    bool auditTracksState_ = false;
    // Opened under the lock by the constructor; the object's one long-lived resource. It
    // follows a store file replaced by rename, so it always works on the file at the path.
    std::optional<SnapshotStore> container_;
};

}  // namespace velto
