#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Error.h"
#include "platform/Files.h"
#include "platform/SqliteCheckedVfs.h"

struct sqlite3;
struct sqlite3_stmt;

namespace velto {

// A failure reported by SQLite, with its extended result code and message.
class SqliteError : public Error {
  public:
    SqliteError(int resultCode, const std::string& message);

    int resultCode() const { return resultCode_; }

  private:
    int resultCode_;
};

// A writer died in the middle of a commit to this database (its journal is beside it), and the
// file or its folder cannot be written to, so the commit can be neither undone nor set aside.
class ReadOnlyDeadCommitError : public Error {
  public:
    ReadOnlyDeadCommitError()
        : Error(
              "This library holds a change that a program did not finish when it stopped, and "
              "the drive or folder it is on cannot be written to, so it cannot be undone there. "
              "Nothing was changed. Make the library's drive or folder writable, or copy the "
              "library folder to one you can write to, and open it again.") {}
};

// The file at the database's path does not read whole, and the dead commit's journal beside it
// was written for another file: neither can be opened or rolled back without making a file
// neither was, so both are left as they are. A copy still being written over the path looks so
// until its last byte is there.
class TornDatabaseError : public Error {
  public:
    TornDatabaseError()
        : Error(
              "The library file is incomplete, and the unfinished change beside it belongs to "
              "another copy of it. Nothing was changed.") {}
};

class SqliteStatement;

// One connection to a SQLite database file, configured for a small store whose every commit
// must survive a crash: rollback journal (journal_mode=DELETE, so no companion file outlives
// a transaction), synchronous=FULL, and symbolic links refused. Values reach SQL only as bound
// parameters.
class SqliteDatabase {
  public:
    struct OpenOptions {
        // Create a missing file with this mode first (SQLite gives its journal the same
        // mode); without it a missing file is an error.
        std::optional<mode_t> createMode = std::nullopt;
        // How long a statement retries while another connection holds SQLite's own lock.
        int busyTimeoutMilliseconds = 30'000;
        // For a file that may be another program's: runs on a look at the file before anything
        // is written to it (the open sets the rollback journal, which takes a database in WAL
        // mode out of it), and ends the open by throwing when the file is not to be written.
        // The look is a read-only connection in SQLite's immutable mode, which takes no lock
        // and makes no journal, -wal or -shm file, so a refused file and its folder are left
        // byte for byte as they were (a plain read-only open of a WAL database makes its -wal
        // and -shm). A file put at the path during the look ends the open (FileChangedError).
        // A file the open makes (createMode) is not looked at.
        std::function<void(SqliteDatabase& look)> checkBeforeWriting = nullptr;
    };

    static SqliteDatabase open(const std::filesystem::path& path, const OpenOptions& options);
    // A read-only look at the file at `path` as it is now, with the look of
    // OpenOptions::checkBeforeWriting: SQLite's immutable mode, which takes no lock, makes no
    // companion file and shares no cache with any other connection. For a read while no SQLite
    // writer changes the file (the caller holds the library's lock); a file that changes under
    // it may read as damaged.
    static SqliteDatabase openLook(const std::filesystem::path& path);

    SqliteDatabase(SqliteDatabase&& other) noexcept;
    SqliteDatabase& operator=(SqliteDatabase&& other) noexcept;
    SqliteDatabase(const SqliteDatabase&) = delete;
    SqliteDatabase& operator=(const SqliteDatabase&) = delete;
    ~SqliteDatabase();

    // Runs SQL that takes no values (schema, pragmas, transaction control).
    void execute(const std::string& sql);
    SqliteStatement prepare(std::string_view sql);
    // Changes committed by any other connection since this one last asked move this value.
    std::int64_t dataVersion();
    // Whether the path it was opened on still names, without following a link, the file this
    // connection has open (same device and inode). False once that file was replaced by rename
    // or removed: the connection then reads and writes a file that no one else sees any more.
    bool isFileAtItsPath();
    // The same judged by the path alone (lstat): for a look from inside this connection's own
    // commit, where SQLite's comparison comes as PageWriteMoment::fileMovedSinceOpen.
    bool pathNamesItsFile() const;
    // Gives the write transaction open on this connection a number of its own, fresh and never
    // 0, written into the file's header (SQLite's user_version) and into the stamp of the
    // transaction's journal, so that a journal its writer leaves behind is known by the file it
    // was written for wherever the two are copied or mounted (SqliteJournal.h). Called inside the
    // transaction; its journal is stamped however late the call comes.
    void numberThisCommit();
    // Commits the open transaction, with `beforeFirstPageWrite` run once SQLite has written and
    // synced the journal, just before it writes the file's first page (SqliteCheckedVfs.h). What
    // the check throws stops the commit with nothing of it in the file: the connection is closed
    // (only path() is left of it), the journal removed, and the exception passed on.
    void commitChecked(const PageWriteCheck& beforeFirstPageWrite);
    // Closes the connection; only path() may be asked of it after.
    void close();
    // The file at the path it was opened on as the file system shows it now (the link not
    // followed); none when nothing, or no regular file, is there.
    std::optional<FileIdentity> identityAtPath() const;
    const std::filesystem::path& path() const { return path_; }

    sqlite3* handle() const { return db_; }

  private:
    SqliteDatabase(sqlite3* db, std::filesystem::path path) : db_(db), path_(std::move(path)) {}
    // Opens `name` (a path, or a URI with SQLITE_OPEN_URI) for the file at `path`, links
    // refused, and notes which file that is; runs nothing.
    static SqliteDatabase connect(const std::filesystem::path& path, const std::string& name,
                                  int flags);
    // A journal beside the file that a dead writer left: rolled back through this connection
    // when it is the file's own, set aside when it was written for another file and this one
    // reads whole without it (SqliteJournal.h). A journal set aside earlier that holds what this
    // file's dead commit overwrote is put back and rolled back.
    void settleDeadCommit();
    // Rolls a hot journal that belongs to the file back, through this connection.
    void rollBackDeadCommit();
    // Puts back and rolls back a journal set aside beside the file whose dead commit the file
    // holds; false when there is none.
    bool rollBackSetAsideJournal(int fileDescriptor);
    // Whether the file reads whole as it is, without its journal: a look that takes no lock and
    // ignores journals, and SQLite's quick check of every page.
    bool readsWhole();
    // The number the journals this connection writes are stamped with (0: none).
    void stampJournalsWith(std::uint32_t commitNumber);
    friend class SqliteTransaction;

    sqlite3* db_ = nullptr;
    std::filesystem::path path_;
    // The file at path_ when it was opened.
    dev_t device_ = 0;
    ino_t inode_ = 0;
};

// A prepared statement. Parameters are numbered from 1, columns from 0.
class SqliteStatement {
  public:
    SqliteStatement(SqliteStatement&& other) noexcept;
    SqliteStatement& operator=(SqliteStatement&&) = delete;
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;
    ~SqliteStatement();

    SqliteStatement& bindInteger(int index, std::int64_t value);
    SqliteStatement& bindText(int index, std::string_view value);
    SqliteStatement& bindBlob(int index, std::string_view bytes);

    // Advances to the next row: true when there is one, false when the statement is done.
    bool step();
    // Runs a statement that returns no rows.
    void run();
    void reset();

    enum class ColumnType { integer, real, text, blob, null };
    ColumnType columnType(int column);
    std::int64_t columnInteger(int column);
    std::string columnText(int column);
    std::string columnBlob(int column);

  private:
    friend class SqliteDatabase;
    SqliteStatement(sqlite3* db, sqlite3_stmt* statement) : db_(db), statement_(statement) {}
    [[noreturn]] void fail(int resultCode);

    sqlite3* db_;
    sqlite3_stmt* statement_;
};

// BEGIN ... COMMIT; rolled back when left without commit (by an exception).
class SqliteTransaction {
  public:
    enum class Kind { deferred, immediate };

    SqliteTransaction(SqliteDatabase& db, Kind kind);
    SqliteTransaction(const SqliteTransaction&) = delete;
    SqliteTransaction& operator=(const SqliteTransaction&) = delete;
    ~SqliteTransaction();

    void commit();
    // commit() through SqliteDatabase::commitChecked.
    void commit(const PageWriteCheck& beforeFirstPageWrite);

  private:
    SqliteDatabase& db_;
    bool open_ = true;
};

}  // namespace velto
