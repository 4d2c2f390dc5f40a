#include "core/ContextRepository.h"

#include <sys/stat.h>

#include <atomic>
#include <exception>
#include <limits>
#include <stdexcept>
#include <thread>
#include <unordered_set>
#include <utility>

#include "core/BackupExport.h"
#include "core/CitationChecks.h"
#include "core/ContextRepositoryError.h"
#include "core/DocumentReferences.h"
#include "core/RepositoryHistory.h"
#include "core/StateValidation.h"
#include "platform/JsonReader.h"
#include "platform/UserFolders.h"

namespace velto {

namespace {

constexpr const char* kDefaultLibraryName = "Velto Desktop";

// The version file holds the JSON integer 1; any other content is a library of another form.
void requireSupportedVersionFile(const std::filesystem::path& rootURL) {
    std::filesystem::path url = rootURL / LibraryFolder::kSchemaVersionFileName;
    struct stat status {};
    if (::lstat(url.c_str(), &status) != 0) return;  // not written yet: a new library
    std::string content =
        LibraryFolder::readRegularFile(url, LibraryFolder::kMaximumSchemaVersionFileBytes);
    bool versionOne = false;
    try {
        nlohmann::json value = parseJsonValue(content);
        versionOne = (value.is_number_integer() || value.is_number_unsigned())
                         ? value.get<std::int64_t>() == 1
                         : value.is_number_float() && value.get<double>() == 1.0;
    } catch (const JsonDecodeError&) {
        versionOne = false;
    }
    if (!versionOne) throw ContextRepositoryError::unsupportedSchema();
}

// The store may be missing (it is created under the lock), but never a link or a folder.
void requireStoreFileIfPresent(const std::filesystem::path& rootURL) {
    std::filesystem::path url = rootURL / LibraryFolder::kStoreFileName;
    struct stat status {};
    if (::lstat(url.c_str(), &status) != 0) return;
    LibraryFolder::requireDirectory(url, LibraryFolder::ItemKind::regularFile);
}

// Every payload a revision new in this update names, in the order they are read back:
// material revisions (original, then extracted text), then transcript revisions.
std::vector<PayloadReference> newRevisionPayloads(const ContextState& previous,
                                                  const ContextState& next) {
    std::unordered_set<Uuid> storedMaterialRevisions;
    for (const MaterialRevision& revision : previous.materialRevisions) {
        storedMaterialRevisions.insert(revision.id);
    }
    std::unordered_set<Uuid> storedTranscripts;
    for (const TranscriptRevision& revision : previous.transcriptRevisions) {
        storedTranscripts.insert(revision.id);
    }
    std::vector<PayloadReference> references;
    for (const MaterialRevision& revision : next.materialRevisions) {
        if (storedMaterialRevisions.contains(revision.id)) continue;
        references.push_back(revision.original);
        if (revision.text) references.push_back(*revision.text);
    }
    for (const TranscriptRevision& revision : next.transcriptRevisions) {
        if (!storedTranscripts.contains(revision.id)) references.push_back(revision.content);
    }
    return references;
}

// The bytes read from the store, shared; null for no stored row.
std::shared_ptr<const std::string> sharedBytes(std::optional<std::string> document) {
    if (!document) return nullptr;
    return std::make_shared<const std::string>(std::move(*document));
}

}  // namespace

std::uint64_t ContextRepository::readMark() {
    static std::atomic<std::uint64_t> lastMark{0};
    return lastMark.fetch_add(1, std::memory_order_relaxed) + 1;
}

std::filesystem::path ContextRepository::defaultRootURL() {
    return userDataFolder() / kDefaultLibraryName;
}

std::filesystem::path ContextRepository::checkedRoot(const std::filesystem::path& rootURL) {
    if (!LibraryFolder::isFileURL(rootURL)) throw ContextRepositoryError::unsafePath();
    std::filesystem::path normal = rootURL.lexically_normal();
    if (!normal.has_filename() && normal != normal.root_path()) normal = normal.parent_path();
    return normal;
}

ContextRepository::ContextRepository(const std::filesystem::path& rootURL,
                                     SnapshotStore::Opening opening, PayloadCheck check)
    : rootURL_(checkedRoot(rootURL)),
      state_(std::make_shared<const ContextState>()),
      payloads_(rootURL_),
      audit_(rootURL_) {
    const bool makesALibrary = opening == SnapshotStore::Opening::openOrCreate;
    if (makesALibrary) {
        LibraryFolder::ensureDirectory(rootURL_);
    } else {
        // An existing library's store is looked for before anything is made in its folder,
        // which may be the empty mount point of a drive that is away.
        LibraryFolder::requireDirectory(rootURL_, LibraryFolder::ItemKind::directory);
        LibraryFolder::requireDirectory(rootURL_ / LibraryFolder::kStoreFileName,
                                        LibraryFolder::ItemKind::regularFile);
    }
    LibraryFolder::ensureDirectory(rootURL_ / LibraryFolder::kPayloadsFolderName);
    requireStoreFileIfPresent(rootURL_);
    // Checked before the lock: a library of another version is left entirely untouched.
    requireSupportedVersionFile(rootURL_);

    LibraryLock held = LibraryLock::acquire(
        rootURL_, LibraryLock::Mode::exclusive,
        makesALibrary ? LibraryLock::Making::newLibrary : LibraryLock::Making::none);
    // The version file is written once the first open is done (below): until then the library
    // is being made.
    const SnapshotStore::LibraryStage stage =
        held.root().entryStatus(LibraryFolder::kSchemaVersionFileName)
            ? SnapshotStore::LibraryStage::made
            : SnapshotStore::LibraryStage::beingMade;
    // A library that was made and has no store now is one whose store is away for a while (a
    // sync client between deleting and writing it, a student moving it): making an empty one
    // there would show an empty library, and a sync client could carry it to the student's
    // other machines. Its store is opened as an existing one, unavailable until it is back.
    const SnapshotStore::Opening storeOpening = stage == SnapshotStore::LibraryStage::made
                                                    ? SnapshotStore::Opening::existingLibrary
                                                    : opening;
    container_.emplace(
        SnapshotStore::open(rootURL_ / LibraryFolder::kStoreFileName, storeOpening, stage));
    StoreVersion storeVersion;
    std::optional<std::string> document = container_->readDocument(&storeVersion);
    ContextState loaded = decodeStored(document);
    if (check == PayloadCheck::atOpen) {
        std::vector<PayloadReference> unavailable = validateWhileAuditing(loaded);
        adopt(std::move(loaded), sharedBytes(std::move(document)), storeVersion);
        unavailable_ = std::move(unavailable);
        auditTracksState_ = true;
    } else {
        validate(loaded, false, verifiedReader());
        adopt(std::move(loaded), sharedBytes(std::move(document)), storeVersion);
    }

    if (stage == SnapshotStore::LibraryStage::beingMade) {
        writeFileAtomically(held.root(), LibraryFolder::kSchemaVersionFileName, "1", std::nullopt);
    }
    // What a restore killed midway left; nothing else would ever remove it.
    removeDeadRestoreStagings(held.root());
}

void ContextRepository::refresh() {
    LibraryLock held = lock(LibraryLock::Mode::shared);
    if (!storeChangedSinceState()) {
        // The document that was validated when it became state_: only the payloads can have
        // changed since.
        stateReadAt_ = readMark();
        auditCurrentPayloads();
        return;
    }
    StoreVersion storeVersion;
    std::optional<std::string> document = container_->readDocument(&storeVersion);
    if (sameDocument(document, stateDocument_)) {
        storedAt(storeVersion);
        auditCurrentPayloads();
        return;
    }
    ContextState loaded = decodeStored(document);
    validate(loaded, false, verifiedReader());
    std::vector<PayloadReference> references = allPayloads(loaded);
    // Other bytes can hold the same document (another writer's formatting): state() stays the
    // object it was, so a reader on another thread sees no change with one pointer comparison.
    if (loaded == *state_) {
        stateDocument_ = sharedBytes(std::move(document));
        storedAt(storeVersion);
    } else {
        adopt(std::move(loaded), sharedBytes(std::move(document)), storeVersion);
    }
    auditPayloads(std::move(references));
}

ContextRepository::QuickRefresh ContextRepository::refreshIfQuick(
    std::optional<StoreVersion>* changedAt) {
    std::optional<LibraryLock> held = LibraryLock::tryAcquire(rootURL_, LibraryLock::Mode::shared);
    if (!held) return QuickRefresh::libraryBusy;
    const bool changed = storeChangedSinceState();
    if (changed || !auditTracksState_) {
        if (changedAt) *changedAt = container_->version();
        return changed ? QuickRefresh::documentChanged : QuickRefresh::auditBehind;
    }
    stateReadAt_ = readMark();
    auditCurrentPayloads();
    return QuickRefresh::refreshed;
}

ContextRepository::HeldDocument ContextRepository::heldDocument() const {
    return {.state = state_,
            .storedBytes = stateDocument_,
            .unavailable = unavailable_,
            .readAt = stateReadAt_};
}

ContextRepository::ContextRepository(const std::filesystem::path& rootURL, HeldDocument held)
    : rootURL_(checkedRoot(rootURL)),
      state_(std::make_shared<const ContextState>()),
      payloads_(rootURL_),
      audit_(rootURL_) {
    requireStoreFileIfPresent(rootURL_);
    {
        // The other object opened (and, if need be, made) the library already.
        LibraryLock locked = lock(LibraryLock::Mode::exclusive);
        container_.emplace(SnapshotStore::open(rootURL_ / LibraryFolder::kStoreFileName,
                                               SnapshotStore::Opening::existingLibrary));
    }
    adoptDocument(std::move(held));
}

void ContextRepository::adoptDocument(HeldDocument held, std::optional<StoreVersion> changedAt) {
    if (!held.state) throw std::invalid_argument("An adopted library document is null.");
    // The audit follows the document it tracks; the same document needs no new tracking.
    if (held.state != state_) auditTracksState_ = false;
    state_ = std::move(held.state);
    stateDocument_ = std::move(held.storedBytes);
    stateVersion_.reset();
    unavailable_ = std::move(held.unavailable);
    stateReadAt_ = held.readAt;
    if (!changedAt) return;
    // The other object read after `changedAt`; with no change of the store since, the store
    // still holds what it read.
    try {
        std::optional<LibraryLock> locked =
            LibraryLock::tryAcquire(rootURL_, LibraryLock::Mode::shared);
        if (locked && container_->version() == *changedAt) stateVersion_ = changedAt;
    } catch (const Error&) {
        // Unknown then: the next refresh reads the stored bytes.
    }
}

void ContextRepository::update(const Change& change) {
    LibraryLock held = lock(LibraryLock::Mode::exclusive);
    // The change applies to what is stored now, never to the cached state (which is what is
    // stored now only when no one else has written since it was read).
    commitUntilLanded([&](const StoredDocument& stored) { return changed(*stored.state, change); },
                      PayloadsAt::audited);
}

void ContextRepository::commitUntilLanded(const Build& build, PayloadsAt payloads) {
    unconfirmedCommit_.reset();
    for (int tried = 1;; ++tried) {
        try {
            commitOnce(build, payloads);
            return;
        } catch (const LibraryReplacedError&) {
            if (tried == kCommitAttempts) throw;
        }
    }
}

void ContextRepository::commitOnce(const Build& build, PayloadsAt payloads) {
    // Held, since the commit replaces state_.
    const StoredDocument stored = storedDocumentLocked();
    if (unconfirmedCommit_ && stored.basis.document &&
        *stored.basis.document == *unconfirmedCommit_) {
        // An earlier attempt's commit is there after all: the file could not be read back for
        // a while, no other file took its place.
        adoptLanded(*stored.state, unconfirmedCommit_, stored.basis.version);
        return;
    }
    ContextState next = build(stored);
    if (stored.state->revision == std::numeric_limits<std::uint64_t>::max()) {
        throw ContextRepositoryError::invalidState("revision overflow");
    }
    next.revision = stored.state->revision + 1;
    commitDocument(std::move(next), payloads, stored.basis);
}

ContextState ContextRepository::changed(const ContextState& previous, const Change& change) {
    ContextState next = previous;
    change(next);

    prepareRecordingAssociations(next, previous);
    prepareActivities(next, previous, [this](std::string_view bytes, const std::string& mediaType) {
        return payloads_.writePayload(bytes, mediaType);
    });
    preserveImmutableHistory(previous, next);
    // New revisions must name bytes that verify now and that are on disk before a document
    // naming them is: a crash right after the commit must not leave a dangling reference.
    payloads_.readBackDurably(newRevisionPayloads(previous, next));
    pinCitations(next, previous, verifiedReader());
    validate(next, false, verifiedReader());
    return next;
}

void ContextRepository::commitDocument(ContextState next, PayloadsAt payloads,
                                       const StoreBasis& builtOn) {
    // Collected before writing, so a document whose references cannot be collected is
    // refused instead of committed.
    std::vector<PayloadReference> references = allPayloads(next);
    // A change rarely moves the size much: room for the stored size plus a sixteenth.
    std::size_t expectedBytes =
        stateDocument_ ? stateDocument_->size() + stateDocument_->size() / 16 : 0;
    auto encoded = std::make_shared<const std::string>(SnapshotStore::encode(next, expectedBytes));
    StoreVersion written;
    try {
        written = container_->writeDocument(*encoded, next.schemaVersion, builtOn);
    } catch (const LibraryReplacedError&) {
        unconfirmedCommit_ = encoded;
        throw;
    }
    adopt(std::move(next), std::move(encoded), written);
    if (payloads == PayloadsAt::audited) {
        auditPayloads(std::move(references));
    } else {
        audit_.track(std::move(references));
        auditTracksState_ = true;
        unavailable_.clear();
    }
}

PayloadReference ContextRepository::storePayload(std::string_view bytes,
                                                 const std::string& mediaType) {
    LibraryLock held = lock(LibraryLock::Mode::exclusive);
    return payloads_.writePayload(bytes, mediaType);
}

TentativePayload ContextRepository::storeTentativePayload(std::string_view bytes,
                                                          const std::string& mediaType) {
    LibraryLock held = lock(LibraryLock::Mode::exclusive);
    return payloads_.writeTentativePayload(bytes, mediaType);
}

PayloadReference ContextRepository::writePayload(std::string_view bytes,
                                                 const std::string& mediaType) {
    return payloads_.writePayload(bytes, mediaType);
}

std::string ContextRepository::payloadData(const PayloadReference& reference) const {
    return payloads_.readPayload(reference);
}

std::string ContextRepository::readPayload(const PayloadReference& reference) const {
    return payloads_.readPayload(reference);
}

void ContextRepository::verifyPayload(const PayloadReference& reference) const {
    payloads_.verifyPayload(reference);
}

std::filesystem::path ContextRepository::payloadURL(const PayloadReference& reference) const {
    return payloads_.payloadURL(reference);
}

// ---------------------------------------------------------------------------------------------
// Backup, restore and cache purge: the work lives in its own files, over this repository.

void ContextRepository::exportBackup(const std::filesystem::path& destination,
                                     bool includingLinkedAudio) {
    velto::exportBackup(*this, destination, includingLinkedAudio);
}

void ContextRepository::exportBackupInBackground(const std::filesystem::path& destination,
                                                 bool includingLinkedAudio,
                                                 std::stop_token caller) {
    velto::exportBackupInBackground(*this, destination, includingLinkedAudio, std::move(caller));
}

void ContextRepository::restoreBackupInBackground(const std::filesystem::path& backup,
                                                  std::uint64_t expectedRevision,
                                                  const RestoreVeto& beforeCommit,
                                                  std::stop_token caller) {
    velto::restoreBackupInBackground(*this, backup, expectedRevision, beforeCommit,
                                     std::move(caller));
}

void ContextRepository::restoreBackup(const std::filesystem::path& backup) {
    velto::restoreBackup(*this, backup);
}

TranscriptCacheCleanupResult ContextRepository::purgeUnpinnedTranscriptCaches() {
    return velto::purgeUnpinnedTranscriptCaches(*this);
}

TranscriptCacheCleanupResult ContextRepository::removeUnreferencedPayloads(
    const std::vector<TentativePayload>& stored) {
    return velto::removeUnreferencedPayloads(*this, stored);
}

ContextRepository::StoredDocument ContextRepository::storedDocumentLocked() {
    if (!storeChangedSinceState()) {
        return {.state = state_, .basis = {.document = stateDocument_, .version = *stateVersion_}};
    }
    StoreVersion storeVersion;
    std::optional<std::string> document = container_->readDocument(&storeVersion);
    if (sameDocument(document, stateDocument_)) {
        storedAt(storeVersion);
        return {.state = state_, .basis = {.document = stateDocument_, .version = storeVersion}};
    }
    auto decoded = std::make_shared<const ContextState>(decodeStored(document));
    return {.state = std::move(decoded),
            .basis = {.document = sharedBytes(std::move(document)), .version = storeVersion}};
}

// ---------------------------------------------------------------------------------------------

ContextState ContextRepository::decodeStored(const std::optional<std::string>& document) const {
    if (sameDocument(document, stateDocument_)) return *state_;
    if (!document) return ContextState();
    return SnapshotStore::decodeState(*document);
}

PayloadSource ContextRepository::verifiedReader() const {
    return [this](const PayloadReference& reference) { return payloads_.readPayload(reference); };
}

bool ContextRepository::storeChangedSinceState() {
    return !stateVersion_ || container_->version() != *stateVersion_;
}

void ContextRepository::adopt(ContextState state, std::shared_ptr<const std::string> storedDocument,
                              StoreVersion storeVersion) {
    state_ = std::make_shared<const ContextState>(std::move(state));
    stateDocument_ = std::move(storedDocument);
    storedAt(storeVersion);
}

void ContextRepository::adoptLanded(ContextState state,
                                    std::shared_ptr<const std::string> storedDocument,
                                    StoreVersion storeVersion) {
    std::vector<PayloadReference> references = allPayloads(state);
    adopt(std::move(state), std::move(storedDocument), storeVersion);
    auditPayloads(std::move(references));
}

void ContextRepository::storedAt(StoreVersion storeVersion) {
    stateVersion_ = storeVersion;
    stateReadAt_ = readMark();
}

void ContextRepository::auditPayloads(std::vector<PayloadReference> references) {
    audit_.track(std::move(references));
    auditTracksState_ = true;
    unavailable_ = audit_.run();
}

void ContextRepository::auditCurrentPayloads() {
    if (!auditTracksState_) {
        auditPayloads(allPayloads(*state_));
        return;
    }
    unavailable_ = audit_.run();
}

std::vector<PayloadReference> ContextRepository::validateWhileAuditing(const ContextState& loaded) {
    std::vector<PayloadReference> references;
    try {
        references = allPayloads(loaded);
    } catch (const ContextRepositoryError&) {
        // validate() reports the first rule the document breaks, which may come before this.
        validate(loaded, false, verifiedReader());
        throw;
    }
    std::vector<PayloadReference> unavailable;
    std::exception_ptr auditFailure;
    {
        // Neither needs the other: the audit reads files, validation reads only `loaded`.
        std::jthread auditing([&] {
            try {
                audit_.track(std::move(references));
                unavailable = audit_.run();
            } catch (...) {
                auditFailure = std::current_exception();  // out of memory, say
            }
        });
        validate(loaded, false, verifiedReader());
    }
    if (auditFailure) std::rethrow_exception(auditFailure);
    return unavailable;
}

}  // namespace velto
