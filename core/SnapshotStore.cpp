#include "core/SnapshotStore.h"

#include <sqlite3.h>

#include "core/ContextRepositoryError.h"
#include "core/LibraryFolder.h"
#include "core/StoreArrival.h"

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

}  // namespace

SnapshotStore SnapshotStore::open(const std::filesystem::path& storeFile, Opening opening,
                                  LibraryStage stage) {
    return SnapshotStore(connect(storeFile, opening, stage));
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
    SqliteDatabase database = SqliteDatabase::open(storeFile, options);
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

void SnapshotStore::followPath() {
    const std::optional<FileIdentity> atPath = database_.identityAtPath();
    if (atPath && atPath == leftAs_ && database_.isFileAtItsPath()) return;
    reopen();
}

void SnapshotStore::reopen() {
    const std::filesystem::path storeFile = database_.path();
    // Looked at before the open: whatever changes the file while it opens or later shows as a
    // difference at the next look.
    const std::optional<FileIdentity> before = database_.identityAtPath();
    database_ = connect(storeFile, Opening::existingLibrary, LibraryStage::made);
    leftAs_ = before;
    ++connection_;
}

std::optional<std::string> SnapshotStore::readDocument(StoreVersion* version) {
    followPath();
    SqliteTransaction transaction(database_, SqliteTransaction::Kind::deferred);
    if (version) *version = currentVersion();
    SqliteStatement rows = database_.prepare(
        "SELECT rowid, key, schemaVersion, typeof(payload), length(payload) FROM Snapshot "
        "LIMIT 2");
    if (!rows.step()) return std::nullopt;
    RowHeader header = readHeader(rows);
    if (rows.step()) throw multipleSnapshots();
    if (!header.keyIsLibrary || !header.schemaVersionIsOne || !header.payloadIsBytes ||
        header.payloadBytes < 0 || std::uint64_t(header.payloadBytes) > maximumStateBytes) {
        throw ContextRepositoryError::unsupportedSchema();
    }

    SqliteStatement payload = database_.prepare("SELECT payload FROM Snapshot WHERE rowid = ?");
    payload.bindInteger(1, header.rowID);
    if (!payload.step()) throw ContextRepositoryError::unsupportedSchema();
    std::string document = payload.columnBlob(0);
    payload.reset();
    transaction.commit();
    return document;
}

ContextState SnapshotStore::readState() {
    std::optional<std::string> document = readDocument();
    if (!document) return ContextState();
    return decodeState(*document);
}

ContextState SnapshotStore::decodeState(std::string_view document) {
    ContextState state = decodeLibraryDocument(document);
    if (state.schemaVersion != kSchemaVersion) throw ContextRepositoryError::unsupportedSchema();
    return state;
}

void SnapshotStore::writeState(const ContextState& state) {
    writeDocument(encode(state), state.schemaVersion);
}

void SnapshotStore::writeDocument(std::string_view document, std::int64_t schemaVersion) {
    if (document.size() > maximumStateBytes) {
        throw ContextRepositoryError::invalidState("library size limit exceeded");
    }
    try {
        writeRow(document, schemaVersion);
    } catch (const SqliteError& error) {
        // Read-only, in any of its variants: the store file, or its folder where the journal
        // of each commit goes, may not be written to.
        if ((error.resultCode() & 0xff) == SQLITE_READONLY) throw LibraryNotWritableError();
        throw;
    }
}

void SnapshotStore::writeRow(std::string_view document, std::int64_t schemaVersion) {
    followPath();
    SqliteTransaction transaction(database_, SqliteTransaction::Kind::immediate);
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
    // Counted even if the commit fails, and the file no longer known as left: a needless
    // re-read is harmless, a missed one is not.
    ++ownCommits_;
    leftAs_.reset();
    transaction.commit();
    // Our own change of the file; any later one is someone else's.
    leftAs_ = database_.identityAtPath();
}

}  // namespace velto
