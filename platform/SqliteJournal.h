#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace velto {

// What Velto knows of SQLite's rollback journal ("<database>-journal"), the file a commit writes
// and syncs before it writes the database's pages, and deletes once they are written. A writer
// that dies in between leaves a "hot" journal: the pages as they were before the dead commit.
// SQLite copies them back into whatever file is at the database's path when a connection next
// reads it, so a journal is rolled back only into the file it was written for, and set aside
// otherwise.
//
// Whose a journal is, is judged by what the two files hold, never by where they live: a library
// is copied (cp -a, rsync -a, tar), synced, restored by a backup tool, and its drive mounted again
// at another device, and every one of those gives its files new device and inode numbers and
// birth times, while their bytes travel unchanged. So:
//
//  - Each commit of Velto's own writes a fresh random number into the database's header (SQLite's
//    `user_version`, which the store's layout leaves free), and its journal's stamp carries that
//    number (written by SqliteCheckedVfs into the padding SQLite leaves unused after the
//    journal's header, before the journal is synced). SQLite writes a commit's pages in order,
//    the first page first, so the first page of the file a journal was written for is either
//    still the one the journal saved (nothing of the commit reached the file) or the dead
//    commit's own, carrying its number.
//  - A journal without that stamp (another program's SQLite, or a Velto of before the stamp)
//    belongs to a file whose first page is the journal's saved one, or one commit on from it (its
//    change counter one higher), as SQLite itself assumes.
//  - Anything else at the path is another file: a copy put back since, another library.

// The number a Velto commit writes into the database header, at SQLite's `user_version`.
inline constexpr std::size_t kCommitNumberOffset = 60;

// What a Velto journal's stamp says of the commit that wrote it.
struct JournalStamp {
    // The number the commit writes into the file's header; never 0.
    std::uint32_t commitNumber = 0;
    bool operator==(const JournalStamp&) const = default;
};

// Writes `stamp` into a journal header SQLite is about to write (the `bytes` of a write at the
// journal's offset 0), where SQLite reads nothing; false, with the bytes left alone, when they
// are not a header with room for it.
bool stampJournalHeader(unsigned char* bytes, std::size_t count, const JournalStamp& stamp);

// The bytes a commit whose check refused writes over its journal's header before anything else
// (SQLite's own way to make a journal not hot): a journal whose first bytes are zero is never
// rolled back, so a refused commit leaves nothing to apply even if its writer dies at once.
inline constexpr std::size_t kJournalHeaderBytesToZero = 28;

// Whose a journal is, judged from what it and the database file hold.
enum class JournalOwner {
    none,        // no journal, or one SQLite would not roll back (empty, or its header not synced)
    liveCommit,  // another program holds the database's write lock: its commit is running
    fileUnreadable,   // the file is empty or its header is not all there: left for the store's
                      // own checks, which refuse or wait for such a file
    fileAsSaved,      // the file's first page is the one the journal saved: nothing of the dead
                      // commit is in it (or it is a byte-identical copy), so a rollback changes
                      // nothing but what the commit itself wrote
    deadCommitsFile,  // the file's first page is the dead commit's own: the file is torn
    anotherFile,      // the file is not the one the journal was written for
};

// Judges the journal at `journal` against the database file open as `databaseFd` (the very file
// a connection holds, rather than whatever is at the path by then).
JournalOwner judgeJournal(const std::filesystem::path& journal, int databaseFd);

// Whether a journal of `owner` is rolled back into the file.
inline bool belongsToFile(JournalOwner owner) {
    return owner == JournalOwner::fileAsSaved || owner == JournalOwner::deadCommitsFile;
}

// "<database>-journal".
std::filesystem::path journalPathOf(const std::filesystem::path& databaseFile);

// Renames the journal beside `databaseFile` to a name of its own beside it that says what it is
// and when it was set aside (never over another file, also where the file system refuses
// RENAME_NOREPLACE); gives that name.
std::filesystem::path setJournalAside(const std::filesystem::path& databaseFile);

// The journals set aside beside `databaseFile` (setJournalAside), oldest name first.
std::vector<std::filesystem::path> journalsSetAsideBeside(
    const std::filesystem::path& databaseFile);

// Renames a journal set aside back to the journal's own name beside `databaseFile`, unless a
// journal is there; false then.
bool putJournalBack(const std::filesystem::path& setAside,
                    const std::filesystem::path& databaseFile);

}  // namespace velto
