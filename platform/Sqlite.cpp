#include "platform/Sqlite.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <utility>

#include "platform/Files.h"
#include "platform/SqliteCheckedVfs.h"
#include "platform/SqliteJournal.h"
#include "platform/Url.h"

namespace velto {

namespace {

[[noreturn]] void failWith(sqlite3* db, int resultCode) {
    std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(resultCode);
    throw SqliteError(db ? sqlite3_extended_errcode(db) : resultCode, message);
}

// The store file is made by us, not by SQLite, so it never exists with broader permissions
// than asked for; O_EXCL and O_NOFOLLOW keep a link planted at the path from being followed.
// Gives the file it made, none when one was there.
std::optional<struct stat> createIfMissing(const std::filesystem::path& path, mode_t mode) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) {
        if (errno == EEXIST) return std::nullopt;
        throwFileSystemError("create", path, errno);
    }
    FileDescriptor created(fd);
    if (::fchmod(fd, mode) != 0) throwFileSystemError("set the mode of", path, errno);
    struct stat made {};
    if (::fstat(fd, &made) != 0) throwFileSystemError("read the status of", path, errno);
    return made;
}

// SQLITE_OPEN_NOFOLLOW refuses a link anywhere in the path SQLite is given, also in the folders
// above the store's own: a library under a home reached through a link (/home -> /var/home),
// or on a drive reached through one, would not open at all. Links stay refused where they
// could swap the store, the store's file and its folder; the folders above them are handed to
// SQLite with their links resolved.
std::filesystem::path withLinksAboveResolved(const std::filesystem::path& path) {
    const std::filesystem::path folder = path.parent_path();
    const std::filesystem::path above = folder.parent_path();
    const std::filesystem::path folderName = folder.filename();
    if (above.empty() || folderName.empty() || folderName == "." || folderName == "..") return path;
    std::error_code error;
    const std::filesystem::path resolved = std::filesystem::canonical(above, error);
    if (error) return path;  // SQLite's own open then says what is wrong
    return resolved / folderName / path.filename();
}

// The file as a URI that opens it in SQLite's immutable mode: read-only, no locks, no
// companion files. Its path is percent-encoded, so no "?" or "#" in a folder's name is taken
// for a part of the URI.
std::string immutableURI(const std::filesystem::path& path) {
    return "file://" + percentEncodePath(std::filesystem::absolute(path).native()) + "?immutable=1";
}

}  // namespace

SqliteError::SqliteError(int resultCode, const std::string& message)
    : Error("The store reported an error: " + message + " (code " + std::to_string(resultCode) +
            ")."),
      resultCode_(resultCode) {}

// ---------------------------------------------------------------------------------------------

SqliteDatabase SqliteDatabase::open(const std::filesystem::path& path, const OpenOptions& options) {
    std::optional<struct stat> made;
    if (options.createMode) made = createIfMissing(path, *options.createMode);
    const std::filesystem::path handedToSqlite = withLinksAboveResolved(path);
    // SQLite opens the file here and reads its header; it writes nothing before the pragmas.
    SqliteDatabase database = connect(path, handedToSqlite.native(), SQLITE_OPEN_READWRITE);
    // A file this open made is empty and no other program's: there is nothing to look at, unless
    // another file was put at the path since.
    const bool openedTheFileMade =
        made && made->st_dev == database.device_ && made->st_ino == database.inode_;
    // Another program's lock is waited for from the first read, the rollback's included.
    sqlite3_busy_timeout(database.db_, options.busyTimeoutMilliseconds);
    // Before anything judges the file: a commit its writer did not live to finish is undone in
    // the file it was written for (the file then holds what it held before that commit).
    if (!openedTheFileMade) database.settleDeadCommit();
    if (options.checkBeforeWriting && !openedTheFileMade) {
        SqliteDatabase look =
            connect(path, immutableURI(handedToSqlite), SQLITE_OPEN_READONLY | SQLITE_OPEN_URI);
        // The look saw the file this connection writes only if the path named that file from
        // before the look was opened until after it was done.
        auto lookSawTheFileOpened = [&] {
            return look.device_ == database.device_ && look.inode_ == database.inode_ &&
                   database.isFileAtItsPath();
        };
        try {
            options.checkBeforeWriting(look);
        } catch (const Error&) {
            // A refusal judged partly at the path (how much of the file has arrived) and partly
            // by the file opened holds only while they are one file: another file put at the
            // path meanwhile is opened in turn, not refused for the one it replaced.
            if (!lookSawTheFileOpened()) throw FileChangedError(path);
            throw;
        }
        if (!lookSawTheFileOpened()) throw FileChangedError(path);
    }
    database.execute("PRAGMA journal_mode=DELETE");
    database.execute("PRAGMA synchronous=FULL");
    return database;
}

void SqliteDatabase::settleDeadCommit() {
    // Judged by the bytes of the very file this connection holds.
    const FileDescriptor file(
        ::open(path_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file) return;  // gone again: SQLite's own first read tells what is there
    struct stat opened {};
    if (::fstat(file.get(), &opened) != 0 || opened.st_dev != device_ || opened.st_ino != inode_) {
        throw FileChangedError(path_);
    }
    switch (judgeJournal(journalPathOf(path_), file.get())) {
        case JournalOwner::fileAsSaved:
        case JournalOwner::deadCommitsFile:
            rollBackDeadCommit();
            return;
        case JournalOwner::anotherFile:
            // Its pages would turn the file now at the path, which someone put there since, into
            // neither. Kept beside it, never applied; but a file that does not read whole is not
            // opened either, which would hand the student a torn library.
            if (!readsWhole()) throw TornDatabaseError();
            try {
                setJournalAside(path_);
            } catch (const FileSystemError& error) {
                if (error.errorNumber() == EROFS || error.errorNumber() == EACCES ||
                    error.errorNumber() == EPERM) {
                    throw ReadOnlyDeadCommitError();
                }
                throw;
            }
            return;
        case JournalOwner::none:
            // A journal set aside by a Velto that judged journals by where files lived, or renamed
            // by hand, may be this file's own: a folder copied after a crash had its journal set
            // aside and its torn store opened.
            rollBackSetAsideJournal(file.get());
            return;
        case JournalOwner::liveCommit:
        case JournalOwner::fileUnreadable:
            return;
    }
}

void SqliteDatabase::rollBackDeadCommit() {
    try {
        // SQLite rolls a hot journal back at a connection's first read, before it reads a page;
        // this connection may write, so it can.
        execute("SELECT 1 FROM sqlite_master LIMIT 1");
    } catch (const SqliteError& error) {
        // The drive, the file or its folder cannot be written to (SQLite then opened the file
        // read-only, and cannot undo the commit).
        if ((error.resultCode() & 0xff) == SQLITE_READONLY) throw ReadOnlyDeadCommitError();
        throw;
    }
}

bool SqliteDatabase::rollBackSetAsideJournal(int fileDescriptor) {
    for (const std::filesystem::path& setAside : journalsSetAsideBeside(path_)) {
        // Only the journal of the commit whose first page the file holds: one whose saved page
        // the file still is would change nothing.
        if (judgeJournal(setAside, fileDescriptor) != JournalOwner::deadCommitsFile) continue;
        if (!putJournalBack(setAside, path_)) return false;  // a journal is there after all
        rollBackDeadCommit();
        return true;
    }
    return false;
}

bool SqliteDatabase::readsWhole() {
    try {
        SqliteDatabase look = openLook(path_);
        if (look.device_ != device_ || look.inode_ != inode_) throw FileChangedError(path_);
        SqliteStatement check = look.prepare("PRAGMA quick_check(1)");
        return check.step() && check.columnText(0) == "ok";
    } catch (const SqliteError&) {
        return false;  // not a database, or damaged beyond what the check reports
    }
}

SqliteDatabase SqliteDatabase::openLook(const std::filesystem::path& path) {
    return connect(path, immutableURI(withLinksAboveResolved(path)),
                   SQLITE_OPEN_READONLY | SQLITE_OPEN_URI);
}

SqliteDatabase SqliteDatabase::connect(const std::filesystem::path& path, const std::string& name,
                                       int flags) {
    sqlite3* db = nullptr;
    flags |= SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_EXRESCODE;
    int result = sqlite3_open_v2(name.c_str(), &db, flags, checkedVfsName());
    SqliteDatabase database(db, path);  // closes db on every path, also when the open failed
    struct stat opened {};
    if (result != SQLITE_OK) {
        // The file went away between the caller's look and this open (a sync client between
        // deleting and writing it): told as missing, as that look would have told it.
        if ((result & 0xff) == SQLITE_CANTOPEN && db && sqlite3_system_errno(db) == ENOENT)
            throwFileSystemError("inspect", path, ENOENT);
        failWith(db, result);
    }
    // Or just after it.
    if (::lstat(path.c_str(), &opened) != 0) throwFileSystemError("inspect", path, errno);
    database.device_ = opened.st_dev;
    database.inode_ = opened.st_ino;
    sqlite3_extended_result_codes(db, 1);
    return database;
}

SqliteDatabase::SqliteDatabase(SqliteDatabase&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)),
      path_(std::move(other.path_)),
      device_(other.device_),
      inode_(other.inode_) {}

SqliteDatabase& SqliteDatabase::operator=(SqliteDatabase&& other) noexcept {
    if (this != &other) {
        if (db_) sqlite3_close_v2(db_);
        db_ = std::exchange(other.db_, nullptr);
        path_ = std::move(other.path_);
        device_ = other.device_;
        inode_ = other.inode_;
    }
    return *this;
}

SqliteDatabase::~SqliteDatabase() {
    if (db_) sqlite3_close_v2(db_);
}

void SqliteDatabase::execute(const std::string& sql) {
    SqliteStatement statement = prepare(sql);
    while (statement.step()) {
    }
}

SqliteStatement SqliteDatabase::prepare(std::string_view sql) {
    sqlite3_stmt* statement = nullptr;
    int result = sqlite3_prepare_v2(db_, sql.data(), int(sql.size()), &statement, nullptr);
    if (result != SQLITE_OK) failWith(db_, result);
    return SqliteStatement(db_, statement);
}

std::int64_t SqliteDatabase::dataVersion() {
    SqliteStatement statement = prepare("PRAGMA data_version");
    statement.step();
    return statement.columnInteger(0);
}

void SqliteDatabase::close() {
    if (db_) sqlite3_close_v2(std::exchange(db_, nullptr));
}

bool SqliteDatabase::pathNamesItsFile() const {
    struct stat named {};
    if (::lstat(path_.c_str(), &named) != 0 || !S_ISREG(named.st_mode)) return false;
    return named.st_dev == device_ && named.st_ino == inode_;
}

bool SqliteDatabase::isFileAtItsPath() {
    if (!pathNamesItsFile()) return false;
    // The file was looked at just after SQLite opened it; SQLite's own comparison of the file it
    // holds with the path's inode also catches a replacement between its open and that look.
    int moved = 0;
    if (sqlite3_file_control(db_, "main", SQLITE_FCNTL_HAS_MOVED, &moved) != SQLITE_OK) {
        return false;
    }
    return moved == 0;
}

void SqliteDatabase::numberThisCommit() {
    SqliteStatement current = prepare("PRAGMA user_version");
    const auto numberNow = current.step() ? std::uint32_t(current.columnInteger(0)) : 0;
    current.reset();
    std::uint32_t number = 0;
    while (number == 0 || number == numberNow) {
        if (::getrandom(&number, sizeof number, 0) != ssize_t(sizeof number)) {
            throwFileSystemError("draw a random number for", path_, errno);
        }
    }
    stampJournalsWith(number);
    // The pragma takes no bound value; the number is ours, written as SQLite reads it (signed).
    execute("PRAGMA user_version = " + std::to_string(std::int32_t(number)));
}

void SqliteDatabase::stampJournalsWith(std::uint32_t commitNumber) {
    if (db_) sqlite3_file_control(db_, "main", checked_vfs::kSetCommitNumber, &commitNumber);
}

void SqliteDatabase::commitChecked(const PageWriteCheck& beforeFirstPageWrite) {
    auto* armed = const_cast<PageWriteCheck*>(&beforeFirstPageWrite);
    if (sqlite3_file_control(db_, "main", checked_vfs::kArmPageWriteCheck, armed) != SQLITE_OK) {
        // Not opened through the checked VFS: the check runs as late as this connection can.
        beforeFirstPageWrite(PageWriteMoment{.fileMovedSinceOpen = !isFileAtItsPath()});
        execute("COMMIT");
        return;
    }
    std::exception_ptr refusal;
    try {
        execute("COMMIT");
    } catch (const SqliteError&) {
        sqlite3_file_control(db_, "main", checked_vfs::kTakeRefusal, &refusal);
        if (!refusal) throw;
    }
    if (!refusal) sqlite3_file_control(db_, "main", checked_vfs::kTakeRefusal, &refusal);
    if (!refusal) return;
    // Refused before the first page was written: the file holds nothing of this commit, and the
    // journal holds only what this connection read, which the file at the path may no longer be.
    // Rolled back into that file by the next reader, it would undo whatever put it there.
    close();
    if (::unlink(journalPathOf(path_).c_str()) != 0 && errno != ENOENT) {
        throwFileSystemError("remove", journalPathOf(path_), errno);
    }
    std::rethrow_exception(refusal);
}

std::optional<FileIdentity> SqliteDatabase::identityAtPath() const {
    return regularFileIdentity(path_);
}

// ---------------------------------------------------------------------------------------------

SqliteStatement::SqliteStatement(SqliteStatement&& other) noexcept
    : db_(other.db_), statement_(std::exchange(other.statement_, nullptr)) {}

SqliteStatement::~SqliteStatement() {
    if (statement_) sqlite3_finalize(statement_);
}

void SqliteStatement::fail(int resultCode) {
    failWith(db_, resultCode);
}

SqliteStatement& SqliteStatement::bindInteger(int index, std::int64_t value) {
    int result = sqlite3_bind_int64(statement_, index, value);
    if (result != SQLITE_OK) fail(result);
    return *this;
}

SqliteStatement& SqliteStatement::bindText(int index, std::string_view value) {
    int result = sqlite3_bind_text64(statement_, index, value.data(), value.size(),
                                     SQLITE_TRANSIENT, SQLITE_UTF8);
    if (result != SQLITE_OK) fail(result);
    return *this;
}

SqliteStatement& SqliteStatement::bindBlob(int index, std::string_view bytes) {
    // SQLITE_STATIC: the caller's bytes outlive the step that uses them, and copying a
    // document of tens of MiB once more buys nothing.
    int result = sqlite3_bind_blob64(statement_, index, bytes.data(), bytes.size(), SQLITE_STATIC);
    if (result != SQLITE_OK) fail(result);
    return *this;
}

bool SqliteStatement::step() {
    int result = sqlite3_step(statement_);
    if (result == SQLITE_ROW) return true;
    if (result == SQLITE_DONE) return false;
    fail(result);
}

void SqliteStatement::run() {
    while (step()) {
    }
}

void SqliteStatement::reset() {
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
}

SqliteStatement::ColumnType SqliteStatement::columnType(int column) {
    switch (sqlite3_column_type(statement_, column)) {
        case SQLITE_INTEGER:
            return ColumnType::integer;
        case SQLITE_FLOAT:
            return ColumnType::real;
        case SQLITE_TEXT:
            return ColumnType::text;
        case SQLITE_BLOB:
            return ColumnType::blob;
        default:
            return ColumnType::null;
    }
}

std::int64_t SqliteStatement::columnInteger(int column) {
    return sqlite3_column_int64(statement_, column);
}

std::string SqliteStatement::columnText(int column) {
    const unsigned char* text = sqlite3_column_text(statement_, column);
    int bytes = sqlite3_column_bytes(statement_, column);
    if (!text) return {};
    return std::string(reinterpret_cast<const char*>(text), std::size_t(bytes));
}

std::string SqliteStatement::columnBlob(int column) {
    const void* data = sqlite3_column_blob(statement_, column);
    int bytes = sqlite3_column_bytes(statement_, column);
    if (!data) return {};
    return std::string(static_cast<const char*>(data), std::size_t(bytes));
}

// ---------------------------------------------------------------------------------------------

SqliteTransaction::SqliteTransaction(SqliteDatabase& db, Kind kind) : db_(db) {
    db_.execute(kind == Kind::immediate ? "BEGIN IMMEDIATE" : "BEGIN DEFERRED");
}

SqliteTransaction::~SqliteTransaction() {
    if (open_) sqlite3_exec(db_.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
    // A number is this transaction's alone: a later one numbers itself, or carries none.
    db_.stampJournalsWith(0);
}

void SqliteTransaction::commit() {
    db_.execute("COMMIT");
    open_ = false;
}

void SqliteTransaction::commit(const PageWriteCheck& beforeFirstPageWrite) {
    try {
        db_.commitChecked(beforeFirstPageWrite);
    } catch (...) {
        // A refused commit closed the connection: there is nothing left to roll back.
        if (!db_.handle()) open_ = false;
        throw;
    }
    open_ = false;
}

}  // namespace velto
