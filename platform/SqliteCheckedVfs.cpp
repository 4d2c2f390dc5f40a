#include "platform/SqliteCheckedVfs.h"

#include <sqlite3.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/SqliteJournal.h"

namespace velto {

namespace {

constexpr const char* kVfsName = "velto-checked";

// The VFS calls go to: SQLite's default as it is when asked, never this one.
sqlite3_vfs* innerVfs(sqlite3_vfs* self) {
    sqlite3_vfs* current = sqlite3_vfs_find(nullptr);
    return current && current != self ? current : sqlite3_vfs_find("unix");
}

struct CheckedFile {
    sqlite3_file base;
    sqlite3_file* inner = nullptr;
    int flags = 0;
    // SQLite's name of a database file, by which its journal finds it (sqlite3_filename_database
    // gives a journal's database name as this very pointer).
    const char* name = nullptr;
    // For a journal: its database's file, open for as long as the journal is.
    CheckedFile* database = nullptr;
    // For a database: its journal while one is open, the number its commits stamp journals with,
    // the check the next page write runs, and what it threw.
    CheckedFile* journal = nullptr;
    std::uint32_t commitNumber = 0;
    const PageWriteCheck* check = nullptr;
    std::exception_ptr refusal;
    // Once a check refused: nothing more is written to the database through this connection.
    bool detached = false;
};

// The database files open through this VFS, by SQLite's name pointer, so that a journal finds the
// connection it belongs to (and not merely a file at a path, which may be another by then).
std::mutex& openDatabasesMutex() {
    static std::mutex mutex;
    return mutex;
}
std::unordered_map<const char*, CheckedFile*>& openDatabases() {
    static std::unordered_map<const char*, CheckedFile*> databases;
    return databases;
}

CheckedFile& asChecked(sqlite3_file* file) {
    return *reinterpret_cast<CheckedFile*>(file);
}

sqlite3_file* innerOf(sqlite3_file* file) {
    return asChecked(file).inner;
}

bool isJournal(const CheckedFile& file) {
    return (file.flags & SQLITE_OPEN_MAIN_JOURNAL) != 0;
}

// Makes the journal of a commit that will not be finished not hot: SQLite never rolls back a
// journal whose first bytes are zero, so nothing is applied from it to whatever file is at the
// path by the time another connection looks, even if this process dies before the journal goes.
void disarmJournal(CheckedFile& database) {
    if (!database.journal) return;
    sqlite3_file* journal = database.journal->inner;
    const std::array<unsigned char, kJournalHeaderBytesToZero> zeros{};
    if (journal->pMethods->xWrite(journal, zeros.data(), int(zeros.size()), 0) == SQLITE_OK) {
        journal->pMethods->xSync(journal, SQLITE_SYNC_FULL);
    }
}

// Runs an armed check before the first change of the database file; false when it refused.
bool passesCheck(CheckedFile& file) {
    if (!file.check) return true;
    const PageWriteCheck* check = std::exchange(file.check, nullptr);
    PageWriteMoment moment;
    int moved = 0;
    if (file.inner->pMethods->xFileControl(file.inner, SQLITE_FCNTL_HAS_MOVED, &moved) ==
        SQLITE_OK) {
        moment.fileMovedSinceOpen = moved != 0;
    }
    try {
        (*check)(moment);
        return true;
    } catch (...) {
        file.refusal = std::current_exception();
        file.detached = true;
        disarmJournal(file);
        return false;
    }
}

int closeFile(sqlite3_file* file) {
    CheckedFile& checked = asChecked(file);
    if (checked.database) checked.database->journal = nullptr;
    if (checked.flags & SQLITE_OPEN_MAIN_DB) {
        const std::lock_guard lock(openDatabasesMutex());
        openDatabases().erase(checked.name);
    }
    int result = SQLITE_OK;
    if (checked.inner->pMethods) result = checked.inner->pMethods->xClose(checked.inner);
    sqlite3_free(checked.inner);
    checked.~CheckedFile();
    return result;
}

int readFile(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset) {
    sqlite3_file* inner = innerOf(file);
    return inner->pMethods->xRead(inner, buffer, amount, offset);
}

int writeFile(sqlite3_file* file, const void* buffer, int amount, sqlite3_int64 offset) {
    CheckedFile& checked = asChecked(file);
    sqlite3_file* inner = checked.inner;
    if (isJournal(checked) && offset == 0 && checked.database &&
        checked.database->commitNumber != 0) {
        std::vector<unsigned char> header(static_cast<const unsigned char*>(buffer),
                                          static_cast<const unsigned char*>(buffer) + amount);
        const JournalStamp stamp{.commitNumber = checked.database->commitNumber};
        if (stampJournalHeader(header.data(), header.size(), stamp)) {
            return inner->pMethods->xWrite(inner, header.data(), amount, offset);
        }
    }
    if (checked.detached) return SQLITE_OK;
    if (!passesCheck(checked)) return SQLITE_IOERR_WRITE;
    return inner->pMethods->xWrite(inner, buffer, amount, offset);
}

int truncateFile(sqlite3_file* file, sqlite3_int64 size) {
    CheckedFile& checked = asChecked(file);
    if (checked.detached) return SQLITE_OK;
    if (!passesCheck(checked)) return SQLITE_IOERR_TRUNCATE;
    return checked.inner->pMethods->xTruncate(checked.inner, size);
}

int syncFile(sqlite3_file* file, int flags) {
    CheckedFile& checked = asChecked(file);
    if (checked.detached) return SQLITE_OK;
    return checked.inner->pMethods->xSync(checked.inner, flags);
}

int fileSize(sqlite3_file* file, sqlite3_int64* size) {
    sqlite3_file* inner = innerOf(file);
    return inner->pMethods->xFileSize(inner, size);
}

int lockFile(sqlite3_file* file, int level) {
    sqlite3_file* inner = innerOf(file);
    return inner->pMethods->xLock(inner, level);
}

int unlockFile(sqlite3_file* file, int level) {
    sqlite3_file* inner = innerOf(file);
    return inner->pMethods->xUnlock(inner, level);
}

int checkReservedLock(sqlite3_file* file, int* reserved) {
    sqlite3_file* inner = innerOf(file);
    return inner->pMethods->xCheckReservedLock(inner, reserved);
}

int fileControl(sqlite3_file* file, int operation, void* argument) {
    CheckedFile& checked = asChecked(file);
    if (operation == checked_vfs::kArmPageWriteCheck) {
        checked.check = static_cast<const PageWriteCheck*>(argument);
        checked.refusal = nullptr;
        return SQLITE_OK;
    }
    if (operation == checked_vfs::kSetCommitNumber) {
        checked.commitNumber = *static_cast<const std::uint32_t*>(argument);
        return SQLITE_OK;
    }
    if (operation == checked_vfs::kTakeRefusal) {
        checked.check = nullptr;
        *static_cast<std::exception_ptr*>(argument) = std::exchange(checked.refusal, nullptr);
        return SQLITE_OK;
    }
    return checked.inner->pMethods->xFileControl(checked.inner, operation, argument);
}

int sectorSize(sqlite3_file* file) {
    sqlite3_file* inner = innerOf(file);
    return inner->pMethods->xSectorSize(inner);
}

int deviceCharacteristics(sqlite3_file* file) {
    sqlite3_file* inner = innerOf(file);
    return inner->pMethods->xDeviceCharacteristics(inner);
}

int shmMap(sqlite3_file* file, int region, int size, int extend, void volatile** memory) {
    sqlite3_file* inner = innerOf(file);
    return inner->pMethods->xShmMap(inner, region, size, extend, memory);
}

int shmLock(sqlite3_file* file, int offset, int count, int flags) {
    sqlite3_file* inner = innerOf(file);
    return inner->pMethods->xShmLock(inner, offset, count, flags);
}

void shmBarrier(sqlite3_file* file) {
    sqlite3_file* inner = innerOf(file);
    inner->pMethods->xShmBarrier(inner);
}

int shmUnmap(sqlite3_file* file, int deleteFlag) {
    sqlite3_file* inner = innerOf(file);
    return inner->pMethods->xShmUnmap(inner, deleteFlag);
}

// Memory-mapped reads are left off (version 2 of the methods): every page SQLite reads comes
// through readFile.
const sqlite3_io_methods kMethods = {
    2,
    closeFile,
    readFile,
    writeFile,
    truncateFile,
    syncFile,
    fileSize,
    lockFile,
    unlockFile,
    checkReservedLock,
    fileControl,
    sectorSize,
    deviceCharacteristics,
    shmMap,
    shmLock,
    shmBarrier,
    shmUnmap,
    nullptr,
    nullptr,
};

int openFile(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* outFlags) {
    sqlite3_vfs* inner = innerVfs(vfs);
    auto* checked = new (file) CheckedFile();
    checked->base.pMethods = nullptr;
    checked->flags = flags;
    checked->inner = static_cast<sqlite3_file*>(sqlite3_malloc(inner->szOsFile));
    if (!checked->inner) {
        checked->~CheckedFile();
        return SQLITE_NOMEM;
    }
    std::memset(checked->inner, 0, std::size_t(inner->szOsFile));
    checked->name = name;
    const int result = inner->xOpen(inner, name, checked->inner, flags, outFlags);
    if (!checked->inner->pMethods) {
        // SQLite calls no method of a file whose open failed: nothing to close but ours.
        sqlite3_free(checked->inner);
        checked->~CheckedFile();
        return result == SQLITE_OK ? SQLITE_CANTOPEN : result;
    }
    checked->base.pMethods = &kMethods;
    if (name && (flags & SQLITE_OPEN_MAIN_DB)) {
        const std::lock_guard lock(openDatabasesMutex());
        openDatabases()[name] = checked;
    } else if (name && (flags & SQLITE_OPEN_MAIN_JOURNAL)) {
        const std::lock_guard lock(openDatabasesMutex());
        const auto database = openDatabases().find(sqlite3_filename_database(name));
        if (database != openDatabases().end()) {
            checked->database = database->second;
            database->second->journal = checked;
        }
    }
    return result;
}

int deleteFile(sqlite3_vfs* vfs, const char* name, int syncDirectory) {
    sqlite3_vfs* inner = innerVfs(vfs);
    return inner->xDelete(inner, name, syncDirectory);
}

int access(sqlite3_vfs* vfs, const char* name, int flags, int* result) {
    sqlite3_vfs* inner = innerVfs(vfs);
    return inner->xAccess(inner, name, flags, result);
}

int fullPathname(sqlite3_vfs* vfs, const char* name, int size, char* out) {
    sqlite3_vfs* inner = innerVfs(vfs);
    return inner->xFullPathname(inner, name, size, out);
}

void* dlOpen(sqlite3_vfs* vfs, const char* name) {
    sqlite3_vfs* inner = innerVfs(vfs);
    return inner->xDlOpen(inner, name);
}

void dlError(sqlite3_vfs* vfs, int size, char* message) {
    sqlite3_vfs* inner = innerVfs(vfs);
    inner->xDlError(inner, size, message);
}

void (*dlSym(sqlite3_vfs* vfs, void* library, const char* symbol))(void) {
    sqlite3_vfs* inner = innerVfs(vfs);
    return inner->xDlSym(inner, library, symbol);
}

void dlClose(sqlite3_vfs* vfs, void* library) {
    sqlite3_vfs* inner = innerVfs(vfs);
    inner->xDlClose(inner, library);
}

int randomness(sqlite3_vfs* vfs, int size, char* out) {
    sqlite3_vfs* inner = innerVfs(vfs);
    return inner->xRandomness(inner, size, out);
}

int sleepFor(sqlite3_vfs* vfs, int microseconds) {
    sqlite3_vfs* inner = innerVfs(vfs);
    return inner->xSleep(inner, microseconds);
}

int currentTime(sqlite3_vfs* vfs, double* now) {
    sqlite3_vfs* inner = innerVfs(vfs);
    return inner->xCurrentTime(inner, now);
}

int lastError(sqlite3_vfs* vfs, int size, char* message) {
    sqlite3_vfs* inner = innerVfs(vfs);
    return inner->xGetLastError ? inner->xGetLastError(inner, size, message) : 0;
}

int currentTimeInt64(sqlite3_vfs* vfs, sqlite3_int64* now) {
    sqlite3_vfs* inner = innerVfs(vfs);
    if (inner->iVersion >= 2 && inner->xCurrentTimeInt64) {
        return inner->xCurrentTimeInt64(inner, now);
    }
    double days = 0;
    const int result = inner->xCurrentTime(inner, &days);
    *now = sqlite3_int64(days * 86'400'000.0);
    return result;
}

sqlite3_vfs makeVfs() {
    sqlite3_vfs* unix = sqlite3_vfs_find("unix");
    sqlite3_vfs vfs{};
    vfs.iVersion = 2;
    vfs.szOsFile = int(sizeof(CheckedFile));
    vfs.mxPathname = unix ? unix->mxPathname : 512;
    vfs.zName = kVfsName;
    vfs.xOpen = openFile;
    vfs.xDelete = deleteFile;
    vfs.xAccess = access;
    vfs.xFullPathname = fullPathname;
    vfs.xDlOpen = dlOpen;
    vfs.xDlError = dlError;
    vfs.xDlSym = dlSym;
    vfs.xDlClose = dlClose;
    vfs.xRandomness = randomness;
    vfs.xSleep = sleepFor;
    vfs.xCurrentTime = currentTime;
    vfs.xGetLastError = lastError;
    vfs.xCurrentTimeInt64 = currentTimeInt64;
    return vfs;
}

}  // namespace

const char* checkedVfsName() {
    static sqlite3_vfs vfs = makeVfs();
    static std::once_flag registered;
    std::call_once(registered, [] { sqlite3_vfs_register(&vfs, 0); });
    return kVfsName;
}

}  // namespace velto
