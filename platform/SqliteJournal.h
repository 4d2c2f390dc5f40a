#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace velto {

// What Velto knows of SQLite's rollback journal ("<database>-journal"), the file a commit writes
// and syncs before it writes the database's pages, and deletes once they are written. A writer
// that dies in between leaves a "hot" journal: the pages as they were before the dead commit.
// SQLite copies them back into whatever file is at the database's path when a connection next
// reads it, so a journal is rolled back only into the file it was written for (see
// judgeJournal), and set aside otherwise.
//
// Velto's own connections (SqliteCheckedVfs) stamp each journal they write with the database
// file it belongs to, in the padding SQLite leaves unused after the journal's header.

// The store file a journal was written for, as its writer found it at the path.
struct JournalStamp {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    // When the file was made, where the file system tells (0 where it does not).
    std::int64_t birthNanoseconds = 0;
    bool operator==(const JournalStamp&) const = default;

    // The file at `databaseFile` now, link not followed; none when no regular file is there.
    static std::optional<JournalStamp> ofFileAt(const std::filesystem::path& databaseFile);
};

// Writes `stamp` into a journal header SQLite is about to write (the `bytes` of a write at the
// journal's offset 0), where SQLite reads nothing; false, with the bytes left alone, when they
// are not a header with room for it.
bool stampJournalHeader(unsigned char* bytes, std::size_t count, const JournalStamp& stamp);

enum class JournalVerdict {
    none,        // no journal, or one SQLite would not roll back (empty, or its header not synced)
    live,        // another program holds the database's write lock: its commit is running
    ofThisFile,  // a dead commit of the file at the path: rolled back into it
    ofAnotherFile,  // written for a file no longer at the path (a copy put back since)
    undecided,      // the file at the path is empty or has no header: left for SQLite and the
                    // store's own checks, which refuse or wait for such a file
};

// Decides whose a journal beside `databaseFile` is. A stamped journal belongs to the file it
// names, and only while that file's change counter is the one the journal saved, or the next
// (the dead commit wrote its first page). An unstamped one (another program's SQLite) belongs to
// a file whose counter so fits that was not made after the journal was last written.
JournalVerdict judgeJournal(const std::filesystem::path& databaseFile);

// Renames the journal beside `databaseFile` to a name of its own beside it that says what it is
// and when it was set aside (never over another file); gives that name.
std::filesystem::path setJournalAside(const std::filesystem::path& databaseFile);

// "<database>-journal".
std::filesystem::path journalPathOf(const std::filesystem::path& databaseFile);

}  // namespace velto
