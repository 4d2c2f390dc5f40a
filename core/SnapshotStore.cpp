#include "core/SnapshotStore.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

#include "core/ContextRepositoryError.h"
#include "core/LibraryFolder.h"
#include "core/StoreArrival.h"
#include "platform/FileTimes.h"

namespace velto {

namespace {

constexpr const char* kCreateTable =
    "CREATE TABLE IF NOT EXISTS Snapshot (key TEXT NOT NULL UNIQUE, "
    "schemaVersion INTEGER NOT NULL, payload BLOB NOT NULL)";

ContextRepositoryError multipleSnapshots() {
    return ContextRepositoryError::invalidState("multiple state snapshots");
}

// The row's header, read without loading its payload: length() of a blob does not read it,
// so an oversized payload is refused before any of it is in memory.
struct RowHeader {
    std::int64_t rowID = 0;
    bool keyIsLibrary = false;
    bool schemaVersionIsOne = false;
    bool payloadIsBytes = false;
    std::int64_t payloadBytes = 0;
};

RowHeader readHeader(SqliteStatement& rows) {
    using Type = SqliteStatement::ColumnType;
    return RowHeader{
        .rowID = rows.columnInteger(0),
        .keyIsLibrary =
            rows.columnType(1) == Type::text && rows.columnText(1) == SnapshotStore::kSnapshotKey,
        .schemaVersionIsOne = rows.columnType(2) == Type::integer &&
                              rows.columnInteger(2) == SnapshotStore::kSchemaVersion,
        .payloadIsBytes = rows.columnType(3) == Type::text && rows.columnText(3) == "blob",
        .payloadBytes = rows.columnInteger(4),
    };
}

bool hasSnapshotTable(SqliteDatabase& database) {
    return database
        .prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'Snapshot'")
        .step();
}

// The longest a look waits for the file's times to settle: a few clock ticks, as on file
// systems with fine times. Where the step is seconds, looks read the file again instead.
constexpr std::int64_t kLongestSettleWaitNanoseconds = 30'000'000;
constexpr std::int64_t kShortestSettleWaitNanoseconds = 250'000;
// How often a file put at the path while the store opened the one there is opened in turn.
constexpr int kOpenAttempts = 4;
// How long a commit's read-back waits for a store file that is away: 50, then 100 ms.
constexpr int kCommitReadBackWaits = 2;
constexpr std::chrono::milliseconds kCommitReadBackStep{50};

// The stored row's payload, read in the transaction the caller holds (or through a look, which
// needs none).
std::optional<std::string> readRow(SqliteDatabase& database) {
    SqliteStatement rows = database.prepare(
        "SELECT rowid, key, schemaVersion, typeof(payload), length(payload) FROM Snapshot "
        "LIMIT 2");
    if (!rows.step()) return std::nullopt;
    RowHeader header = readHeader(rows);
    if (rows.step()) throw multipleSnapshots();
    if (!header.keyIsLibrary || !header.schemaVersionIsOne || !header.payloadIsBytes ||
        header.payloadBytes < 0 ||
        std::uint64_t(header.payloadBytes) > SnapshotStore::maximumStateBytes) {
        throw ContextRepositoryError::unsupportedSchema();
    }

    SqliteStatement payload = database.prepare("SELECT payload FROM Snapshot WHERE rowid = ?");
    payload.bindInteger(1, header.rowID);
    if (!payload.step()) throw ContextRepositoryError::unsupportedSchema();
    std::string document = payload.columnBlob(0);
    payload.reset();
    return document;
}

}  // namespace

bool sameDocument(const std::optional<std::string>& document,
                  const std::shared_ptr<const std::string>& held) {
    if (!document || !held) return !document && !held;
    return *document == *held;
}

bool sameDocument(const std::shared_ptr<const std::string>& one,
                  const std::shared_ptr<const std::string>& other) {
    if (one == other) return true;
    if (!one || !other) return false;
    return *one == *other;
}

SnapshotStore SnapshotStore::open(const std::filesystem::path& storeFile, Opening opening,
                                  LibraryStage stage) {
    // Looked at before the open, as reopen() does.
    std::optional<StoreFileNote> note = look(storeFile);
    return SnapshotStore(connect(storeFile, opening, stage), note);
}

SqliteDatabase SnapshotStore::connect(const std::filesystem::path& storeFile, Opening opening,
                                      LibraryStage stage) {
    const bool creating = opening == Opening::openOrCreate;
    // A link, a folder or a pipe put there is never opened (reading a pipe would block), and a
    // missing store is told as missing rather than as a store that cannot be opened.
    if (!creating) LibraryFolder::requireDirectory(storeFile, LibraryFolder::ItemKind::regularFile);
    SqliteDatabase::OpenOptions options;
    if (creating) options.createMode = LibraryFolder::kPrivateFileMode;
    // Half a copy, or another program's file: not a library, and not ours to make one, nor to
    // write to in any way. Its table is looked for before the store's settings are written,
    // which would take another program's database out of WAL mode. The one file without the
    // table that is made a library is the empty one a first open cut short leaves behind.
    // A file that is not all there yet (a copy still arriving, or cut short) is told as that,
    // before SQLite reads pages it does not hold.
    const bool takesAnEmptyFile = creating && stage == LibraryStage::beingMade;
    options.checkBeforeWriting = [takesAnEmptyFile, storeFile](SqliteDatabase& look) {
        const StoreArrival arrival = storeArrival(storeFile);
        if (arrival == StoreArrival::empty && takesAnEmptyFile) return;
        if (arrival != StoreArrival::whole) throw IncompleteStoreError();
        if (hasSnapshotTable(look)) return;
        throw ContextRepositoryError::unsupportedSchema();
    };
    std::optional<SqliteDatabase> opened;
    try {
        opened.emplace(SqliteDatabase::open(storeFile, options));
    } catch (const TornDatabaseError&) {
        // A copy still being written over the store, or one cut short, beside the journal of a
        // commit of the file it replaced: waited for as any store not all there.
        throw IncompleteStoreError();
    }
    SqliteDatabase database = std::move(*opened);
    // The whole document is rewritten by every update, so the store is tuned for one large
    // value: pages of 64 KiB (a 16 MiB document is 256 overflow pages to free, journal and
    // write rather than 4,096; this takes effect only when the table is created in a new,
    // empty file), and dirty pages kept in memory until the commit, so that the journal is
    // written and synced once instead of at every spill of the small page cache.
    database.execute("PRAGMA page_size=65536");
    database.execute("PRAGMA cache_spill=OFF");
    if (creating) database.execute(kCreateTable);
    return database;
}

std::optional<StoreFileNote> SnapshotStore::look(const std::filesystem::path& storeFile) {
    const std::int64_t giveUpAt = fileTimesClockNow() + kLongestSettleWaitNanoseconds;
    for (;;) {
        // Looked at again after each wait: the file may have changed meanwhile.
        const std::optional<FileIdentity> atPath = regularFileIdentity(storeFile);
        if (!atPath) return std::nullopt;
        // Judged on the clock the library's own file system stamps times with, through the
        // library's lock file, which is there whenever a store is looked at under the lock.
        const std::int64_t now =
            fileSystemClockNow(storeFile.parent_path() / LibraryFolder::kLockFileName);
        const std::int64_t wait = nanosecondsUntilTimesSettle(*atPath, now);
        if (wait == 0) return StoreFileNote{.identity = *atPath, .settled = true};
        if (fileTimesClockNow() + wait > giveUpAt)
            return StoreFileNote{.identity = *atPath, .settled = false};
        // The clock moves a tick at a time, so it may take another wait to see it pass.
        std::this_thread::sleep_for(
            std::chrono::nanoseconds(std::max(wait, kShortestSettleWaitNanoseconds)));
    }
}

void SnapshotStore::followPath() {
    if (leftAs_ && leftAs_->settled && database_.identityAtPath() == leftAs_->identity &&
        database_.isFileAtItsPath()) {
        return;
    }
    reopen();
}

void SnapshotStore::reopen() {
    const std::filesystem::path storeFile = database_.path();
    // Looked at before the open: whatever changes the file while it opens or later shows as a
    // difference at the next look. Noted after it, a file written over the one opened, whose
    // first page SQLite already holds, would be taken for the file opened.
    for (int tried = 1;; ++tried) {
        const std::optional<StoreFileNote> before = look(storeFile);
        try {
            database_ = connect(storeFile, Opening::existingLibrary, LibraryStage::made);
        } catch (const FileChangedError&) {
            // Another file was put at the path while this one was opened: opened in turn.
            if (tried == kOpenAttempts) throw;
            continue;
        }
        leftAs_ = before;
        ++connection_;
        return;
    }
}

std::optional<std::string> SnapshotStore::readDocument(StoreVersion* version) {
    followPath();
    SqliteTransaction transaction(database_, SqliteTransaction::Kind::deferred);
    if (version) *version = currentVersion();
    std::optional<std::string> document = readRow(database_);
    transaction.commit();
    return document;
}

std::optional<std::string> SnapshotStore::readAsStoredNow() const {
    SqliteDatabase look = SqliteDatabase::openLook(database_.path());
    return readRow(look);
}

ContextState SnapshotStore::readState() {
    std::optional<std::string> document = readDocument();
    if (!document) return ContextState();
    return decodeState(*document);
}

ContextState SnapshotStore::decodeState(std::string_view document) {
    ContextState state;
    try {
        state = decodeLibraryDocument(document);
    } catch (const JsonDecodeError& failure) {
        // Said as what it is, the library's own document, and with what the student can do.
        const std::string where =
            failure.path().empty() ? std::string() : " at “" + failure.path() + "”";
        throw JsonDecodeError(failure, "The library's document is damaged" + where + ": " +
                                           failure.description() +
                                           " Restore a backup of the library, or recover one "
                                           "to a new library.");
    }
    if (state.schemaVersion != kSchemaVersion) throw ContextRepositoryError::unsupportedSchema();
    return state;
}

void SnapshotStore::writeState(const ContextState& state) {
    writeDocument(encode(state), state.schemaVersion);
}

void SnapshotStore::writeDocument(std::string_view document, std::int64_t schemaVersion) {
    writeRow(document, schemaVersion, nullptr);
}

StoreVersion SnapshotStore::writeDocument(std::string_view document, std::int64_t schemaVersion,
                                          const StoreBasis& builtOn) {
    return writeRow(document, schemaVersion, &builtOn);
}

bool SnapshotStore::holds(const StoreBasis& basis) {
    return vouchesFor(basis) || sameDocument(readDocument(), basis.document);
}

bool SnapshotStore::vouchesFor(const StoreBasis& basis) {
    // version() opens the file afresh first when its note cannot vouch for it.
    return version() == basis.version && basis.version.file && basis.version.file->settled;
}

StoreVersion SnapshotStore::writeRow(std::string_view document, std::int64_t schemaVersion,
                                     const StoreBasis* builtOn) {
    if (document.size() > maximumStateBytes) {
        throw ContextRepositoryError::invalidState("library size limit exceeded");
    }
    try {
        // Never a blind follow of the path for a document built on a read: a file put there
        // since is written to only if it holds what the document was built on.
        const bool known = builtOn && vouchesFor(*builtOn);
        if (!builtOn) followPath();
        SqliteTransaction transaction(database_, SqliteTransaction::Kind::immediate);
        // Whose a journal this commit leaves behind is, should its writer die, is told by this
        // number: in the journal's stamp and, once the commit writes its first page, in the file.
        database_.numberThisCommit();
        SqliteStatement rows = database_.prepare("SELECT rowid FROM Snapshot LIMIT 2");
        std::optional<std::int64_t> rowID;
        if (rows.step()) rowID = rows.columnInteger(0);
        if (rowID && rows.step()) throw multipleSnapshots();
        rows.reset();

        if (!rowID) {
            database_.prepare("INSERT INTO Snapshot (key, schemaVersion, payload) VALUES (?, ?, ?)")
                .bindText(1, kSnapshotKey)
                .bindInteger(2, kSchemaVersion)
                .bindBlob(3, document)
                .run();
        } else {
            database_.prepare("UPDATE Snapshot SET payload = ?, schemaVersion = ? WHERE rowid = ?")
                .bindBlob(1, document)
                .bindInteger(2, schemaVersion)
                .bindInteger(3, *rowID)
                .run();
        }
        // The last look at the file comes from inside the commit, once SQLite has synced the
        // journal and just before it writes the first page, so that what SQLite then writes over
        // is what the document was built on: a copy written in place while the journal synced
        // (which can take long on a slow drive) is seen, and keeps its bytes.
        std::optional<PageWriteCheck> lastLook;
        if (builtOn) {
            // No other connection committed since the bytes were read: asked here, since this
            // connection cannot be asked from inside its own commit (it holds the write lock from
            // here on, so the answer stays).
            if (known && database_.dataVersion() != builtOn->version.othersCommits) {
                throw LibraryReplacedError();
            }
            const std::optional<FileIdentity> noted =
                known ? std::optional<FileIdentity>(leftAs_->identity) : std::nullopt;
            lastLook = [this, builtOn, noted](const PageWriteMoment& moment) {
                requireBuiltOn(*builtOn, noted, moment);
            };
        }
        // Counted even if the commit fails, and the file no longer known as left: a needless
        // re-read is harmless, a missed one is not.
        ++ownCommits_;
        leftAs_.reset();
        if (lastLook) {
            transaction.commit(*lastLook);
        } else {
            transaction.commit();
        }
    } catch (const SqliteError& error) {
        // SQLite refuses to begin writing a file that was moved or removed since it opened it:
        // the file it would write is not the one at the path.
        if (error.resultCode() == SQLITE_READONLY_DBMOVED) throw LibraryReplacedError();
        // Read-only, in any of its other variants: the store file, or its folder where the
        // journal of each commit goes, may not be written to.
        if ((error.resultCode() & 0xff) == SQLITE_READONLY) throw LibraryNotWritableError();
        throw;
    }
    // Our own change of the file, once it reads back as written; any later one is someone
    // else's.
    leftAs_ = noteCommitted(document);
    const StoreVersion committed = currentVersion();
    // The last word, after the store's last call on its files: the file read back is still the
    // one at the path, and the one this store holds. A file put there since the read-back (a copy
    // renamed in while the connection was looked at) did not get the change: it is made again on
    // that file.
    if (!database_.pathNamesItsFile() || database_.identityAtPath() != leftAs_->identity) {
        leftAs_.reset();
        throw LibraryReplacedError();
    }
    return committed;
}

void SnapshotStore::requireBuiltOn(const StoreBasis& builtOn,
                                   const std::optional<FileIdentity>& notedUntouched,
                                   const PageWriteMoment& moment) {
    if (moment.fileMovedSinceOpen || !database_.pathNamesItsFile()) throw LibraryReplacedError();
    if (notedUntouched) {
        // Untouched since the settled note the bytes were read at: any write would have moved a
        // time (the journal's own writes touch only the journal).
        if (database_.identityAtPath() != *notedUntouched) throw LibraryReplacedError();
        return;
    }
    // A copy written in place while the bytes are read shows, where times can tell, as a file
    // that changed during the read.
    const std::optional<FileIdentity> beforeTheRead = database_.identityAtPath();
    std::optional<std::string> storedNow;
    try {
        storedNow = readAsStoredNow();
    } catch (const Error&) {
        throw LibraryReplacedError();  // not a library now: cut short, or written over as read
    }
    // Compared before the look at the path: the file read must still be the connection's.
    if (!sameDocument(storedNow, builtOn.document) || !database_.pathNamesItsFile() ||
        database_.identityAtPath() != beforeTheRead) {
        throw LibraryReplacedError();
    }
}

StoreFileNote SnapshotStore::noteCommitted(std::string_view document) {
    for (int waits = 0;; ++waits) {
        // Looked at before the read-back, so that any change after the read shows at a later
        // look.
        const std::optional<StoreFileNote> note = look(database_.path());
        std::optional<std::string> storedNow;
        bool readable = true;
        try {
            storedNow = readAsStoredNow();
        } catch (const Error&) {
            readable = false;
        }
        if (note && readable && storedNow && *storedNow == document) return adoptCommitted(*note);
        // Another library there is the commit gone. No library at all may be a sync client
        // holding the file away for a moment (moved aside, or an empty file in its place): it
        // is waited for, a little longer each time, before the commit counts as gone.
        if ((note && readable) || waits == kCommitReadBackWaits) throw LibraryReplacedError();
        std::this_thread::sleep_for((waits + 1) * kCommitReadBackStep);
    }
}

StoreFileNote SnapshotStore::adoptCommitted(const StoreFileNote& note) {
    if (!database_.isFileAtItsPath()) {
        // A copy of exactly what was written took the file's place: it is the store now. Gone
        // again before it could be opened, the next attempt looks at what is there then.
        try {
            database_ = connect(database_.path(), Opening::existingLibrary, LibraryStage::made);
        } catch (const Error&) {
            throw LibraryReplacedError();
        }
        ++connection_;
    }
    return note;
}

}  // namespace velto
