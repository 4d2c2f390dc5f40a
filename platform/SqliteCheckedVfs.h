#pragma once

#include <exception>
#include <functional>

namespace velto {

// The SQLite VFS every Velto connection opens its files through: SQLite's default VFS, with two
// additions that let a commit land only in the file it was meant for.
//
//  - A commit may carry a number of its own, which it writes into the database's header: its
//    rollback journal is stamped with it as the journal's header is written, before the journal
//    is synced (SqliteJournal.h), so that a journal a dead writer left is rolled back only into
//    the file that journal was written for, wherever that file has travelled since.
//  - A commit may carry a check that runs once SQLite has written and synced its journal, just
//    before it writes the database's first page: the last moment at which the file can be looked
//    at before anything of the commit is in it. A check that throws stops the commit there: its
//    journal's header is zeroed and synced at once, so that no one rolls that journal back into
//    whatever is at the path (even if the writer dies the next moment), and from then on the
//    connection writes nothing more to its database file (not even the rollback's copy of the
//    pages it never wrote), so whoever put other bytes there keeps them.
//
// Calls go to whichever VFS is SQLite's default when a file is opened, so a VFS a test installs
// as the default still sees every call.
const char* checkedVfsName();

// What a commit's check is told of the moment it runs.
struct PageWriteMoment {
    // SQLite's own comparison of the file its connection holds with the file at its path: true
    // once that file was renamed away or removed.
    bool fileMovedSinceOpen = false;
};
using PageWriteCheck = std::function<void(const PageWriteMoment&)>;

namespace checked_vfs {

// File controls the VFS answers on a database file (sqlite3_file_control, database "main").
// Arms a check: the argument is a PageWriteCheck*, which must outlive the commit.
constexpr int kArmPageWriteCheck = 0x56454c01;
// Disarms it and gives what it threw, if it ran and refused: the argument is an
// std::exception_ptr*.
constexpr int kTakeRefusal = 0x56454c02;
// The number the journals of the connection's next commits are stamped with (0: none), which the
// commit itself writes into the header: the argument is a std::uint32_t*.
constexpr int kSetCommitNumber = 0x56454c03;

}  // namespace checked_vfs

}  // namespace velto
