#pragma once

#include <filesystem>

namespace velto {

// How much of a store file is there, as far as SQLite's own header tells. A copy of the library
// written in place (cp, rsync, a sync client) grows from its first byte to its last, and a
// truncate-and-write starts from no bytes at all: until its last page is written the file is
// not yet the library it will be, nor another program's file, and reading its pages now would
// only show a damaged database. The header (its first 100 bytes) holds the page size and,
// where SQLite keeps it valid, the number of pages, so a file shorter than that is one still
// arriving, or one cut short.
enum class StoreArrival {
    empty,    // no bytes at all
    partial,  // its header is not all there yet, still blank, or counts more bytes than it holds
    whole,    // as long as its header says, or a file whose header tells nothing of its length
};

// Looks at the store file's header (opened without following a link, never written). A file
// that cannot be looked at or is no regular file counts as whole: the open that follows tells
// what it is. A commit cut short (its writer killed) also leaves a file shorter than its new
// header says; the open undoes it from its journal before it asks (SqliteDatabase::open), so a
// file still short then is one still arriving or cut short, not a dead commit.
StoreArrival storeArrival(const std::filesystem::path& storeFile);

}  // namespace velto
