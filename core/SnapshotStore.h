#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/model/ContextState.h"
#include "platform/Json.h"
#include "platform/Sqlite.h"

namespace velto {

// The file at the store's path as one look found it.
struct StoreFileNote {
    FileIdentity identity;
    // Whether every write after the look moves one of the file's times: the look came a step of
    // the file system's clock after them (platform/FileTimes.h). Until then a rewrite in place
    // of the same size can leave every field of the identity as it was, and only the bytes tell.
    bool settled = false;
    bool operator==(const StoreFileNote&) const = default;
};

// The store's place in its history, as SnapshotStore::version() reports it. Two equal values
// mean the file at the library's path held the same bytes at both moments.
struct StoreVersion {
    std::uint64_t connection = 0;    // connections opened on the path so far (see below)
    std::int64_t othersCommits = 0;  // SQLite's data_version: commits of other connections
    std::uint64_t ownCommits = 0;    // commits through this store object
    // The file as the store last left it: looked at before its last open, after its last commit.
    std::optional<StoreFileNote> file;
    bool operator==(const StoreVersion&) const = default;
};

// What a new document is built on: the stored bytes it was made from (null for no stored row),
// and the store's version when they were read.
struct StoreBasis {
    std::shared_ptr<const std::string> document;
    StoreVersion version;
};

// Whether a document as read (none for no stored row) is byte for byte `held`.
bool sameDocument(const std::optional<std::string>& document,
                  const std::shared_ptr<const std::string>& held);
bool sameDocument(const std::shared_ptr<const std::string>& one,
                  const std::shared_ptr<const std::string>& other);

// "Library.store": a SQLite file with one table and at most one row, which holds the whole
// library document as compact JSON. Other tools read this layout, so it is a file format:
//
//     CREATE TABLE Snapshot (key TEXT NOT NULL UNIQUE, schemaVersion INTEGER NOT NULL,
//                            payload BLOB NOT NULL);
//
// with one row: key "library", schemaVersion 1, payload the document.
//
// The store takes no lock of its own. Callers hold the library's transaction lock: shared or
// exclusive to read, exclusive to write, so no write ever interleaves with another process's
// read or write. Nothing is cached between calls; every read sees the latest committed row
// (version() tells a caller whether a later read would see other bytes).
//
// The store we read and write is the file at the library's path, whatever happened to it
// since we last looked. A sync client, or a student putting back a copy, replaces
// "Library.store" by rename, or writes its bytes over the file in place (cp, rsync --inplace,
// truncate and write), at any moment, our own commits included; SQLite notices neither a file
// renamed over the one it holds nor a copy whose header counters equal the file's, and goes on
// answering from its page cache, then commits those stale pages back over the copy. So:
//
//  - The store notes the file as lstat shows it (device, inode, size, modification and change
//    times) before each of its opens and after each of its commits, and every read, write and
//    version() first compares, under the caller's lock, the file at the path with that note:
//    any difference opens the file there afresh, through a new connection with no cache. That
//    file must already hold the library's table: a replacement is followed, never made into a
//    library.
//  - A note whose times had not settled when it was taken (FileTimes.h: within a step of the
//    file system's clock, up to two seconds on FAT) cannot tell a later rewrite of the same
//    size: every look opens the file afresh and reads it again until a look is taken after the
//    times settled. Where the step is short (a clock tick), a look waits it out first.
//  - A document is written only into the file that holds what it was built on (StoreBasis): at
//    the last moment before SQLite writes, the file at the path must be the connection's own and
//    still be the one noted when those bytes were read, or, where times cannot tell, hold those
//    very bytes. After the commit the file at the path must read back as written. Otherwise the
//    write is told as LibraryReplacedError, and nothing is noted as the store's own.
class SnapshotStore {
  public:
    static constexpr std::uint64_t maximumStateBytes = 67'108'864;  // 64 MiB
    static constexpr std::int64_t kSchemaVersion = 1;
    static constexpr const char* kSnapshotKey = "library";

    enum class Opening {
        // A missing file is created with mode 0600 (so a library folder always holds a regular
        // store file), and the table in it. A file that is there must hold the table, as below,
        // except an empty one of a library being made (LibraryStage), which is given the table.
        openOrCreate,
        // The file must exist and hold the table; nothing is written to one that does not, nor
        // beside it (unsupportedSchema; IncompleteStoreError for a file not all there yet). The
        // agent bridge opens so, and every following of a replacement.
        existingLibrary,
    };
    // Whether the store's library is still being made: its first open did not finish. Only then
    // is an empty store file one Velto left (a first open cut short before the table was made);
    // in a library that was made, an empty store is a copy still arriving, or one cut short.
    enum class LibraryStage { made, beingMade };

    // Opens the store file as `opening` says. Store failures pass on as SqliteError.
    static SnapshotStore open(const std::filesystem::path& storeFile,
                              Opening opening = Opening::openOrCreate,
                              LibraryStage stage = LibraryStage::made);

    // The stored document's bytes, not yet decoded; none when the store has no row.
    // invalidState "multiple state snapshots" for two or more rows; unsupportedSchema for a
    // row whose key is not "library", whose schemaVersion is not 1, or whose payload is not
    // bytes or is over 64 MiB. `version`, when given, receives version() as of the bytes read.
    std::optional<std::string> readDocument(StoreVersion* version = nullptr);
    // Moves with every commit to the store, by this object or by any other connection in any
    // process, and with every change of the file at the path by anyone, however it was made.
    // Two equal values mean the store holds the same bytes at both moments, so bytes read or
    // written at the first need not be read again at the second.
    StoreVersion version() {
        followPath();
        return currentVersion();
    }
    // readDocument() decoded; the empty document (revision 0) when there is no row.
    ContextState readState();
    // A stored document's bytes as a ContextState: the JSON reader's error for a document of
    // the wrong form, unsupportedSchema for a document whose own schemaVersion is not 1.
    static ContextState decodeState(std::string_view document);

    // Stores `document`, built on `builtOn`, as the one row (inserted when there is none;
    // payload and schemaVersion changed in place otherwise), and gives the store's version as
    // the commit left it. The caller holds the exclusive lock and has validated the document.
    // invalidState "library size limit exceeded" over 64 MiB, "multiple state snapshots" for
    // two or more rows. Either the new row is committed (durably: synchronous=FULL) into the
    // file at the path, which reads back as written, or nothing is written there:
    // LibraryReplacedError when that file did not hold `builtOn`'s bytes when SQLite was about
    // to write, or was moved or written over while SQLite wrote (the document may then be in a
    // file no longer at the path, and never in the one there now); LibraryNotWritableError when
    // the store or its folder may not be written to.
    StoreVersion writeDocument(std::string_view document, std::int64_t schemaVersion,
                               const StoreBasis& builtOn);
    // The same for a document built on nothing stored (a staging library's, a test's): it
    // replaces whatever the file at the path holds.
    void writeDocument(std::string_view document, std::int64_t schemaVersion);
    void writeState(const ContextState& state);
    // Whether the file at the path holds `basis`'s bytes now: known without a read while the
    // store's version is the one they were read at and its note had settled, else read and
    // compared.
    bool holds(const StoreBasis& basis);

    // The compact, key-sorted JSON of a value, "/" written "\/", non-finite numbers refused.
    template <class T>
    static std::string encode(const T& value) {
        return encodeJson(value, JsonWriter::Options{.escapeSlashes = true});
    }
    // `expectedBytes` (say, the size of the document this one replaces) lets the writer
    // reserve its buffer once instead of growing it by copies.
    static std::string encode(const ContextState& state, std::size_t expectedBytes = 0) {
        return encodeLibraryDocument(state, expectedBytes);
    }

  private:
    SnapshotStore(SqliteDatabase database, std::optional<StoreFileNote> note)
        : database_(std::move(database)), leftAs_(note) {}
    static SqliteDatabase connect(const std::filesystem::path& storeFile, Opening opening,
                                  LibraryStage stage);
    // The file at the store's path now, noted after waiting out a short step of its times; none
    // when no regular file is there.
    static std::optional<StoreFileNote> look(const std::filesystem::path& storeFile);
    // Opens the file at the store's path afresh unless it is, unchanged, the file this store
    // last left, noted when its times had settled (see above).
    void followPath();
    // Looks at the file at the path, then opens it: a change after the look shows as a
    // difference at the next look, never as the file opened.
    void reopen();
    StoreVersion currentVersion() {
        return {connection_, database_.dataVersion(), ownCommits_, leftAs_};
    }
    // The stored document as the file at the path holds it now, read through a look of its own
    // (SqliteDatabase::openLook) and so through no cache.
    std::optional<std::string> readAsStoredNow() const;
    // writeDocument(), with the store's own failures; `builtOn` is null for writeState().
    StoreVersion writeRow(std::string_view document, std::int64_t schemaVersion,
                          const StoreBasis* builtOn);
    // Whether the store is known, without a read, to hold `basis`'s bytes now: nothing moved its
    // version since they were read, and the note they were read at had settled.
    bool vouchesFor(const StoreBasis& basis);
    // Throws LibraryReplacedError unless the file at the path is the connection's own and
    // holds `builtOn`'s bytes: `notedUntouched`, the settled note they were read at, when the
    // version vouches for them. Runs inside the commit, just before its first page is written.
    void requireBuiltOn(const StoreBasis& builtOn,
                        const std::optional<FileIdentity>& notedUntouched,
                        const PageWriteMoment& moment);
    // After a commit of `document`: the note of the file it left, if the file at the path holds
    // exactly `document` (the file written, or a copy of it that took its place, which the store
    // then goes on with); LibraryReplacedError otherwise, at once for a file that holds another
    // library, after waiting out a short absence for one that holds none.
    StoreFileNote noteCommitted(std::string_view document);
    // The file `note` names, holding the commit, as the store's own: opened in turn when it is a
    // copy that took the connection's file's place.
    StoreFileNote adoptCommitted(const StoreFileNote& note);

    SqliteDatabase database_;
    // Counts the connections opened after the first, so that no version read through one
    // equals one read through another (each new connection counts its data_version afresh).
    std::uint64_t connection_ = 0;
    std::uint64_t ownCommits_ = 0;
    // The file at the path as this store last left it: as it was looked at before the last
    // open, or after the last commit. None when unknown (a commit that failed midway), which
    // opens the file afresh at the next look.
    std::optional<StoreFileNote> leftAs_;
};

}  // namespace velto
