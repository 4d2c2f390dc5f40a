#pragma once

// What a library that could not be opened waits for, as far as its store tells. A library whose
// store is away (a sync client between deleting and writing it, a drive not mounted yet) or
// still arriving (written in place, in pieces) is shown once the store is back and whole; one
// whose store holds no library the app opens is a failure that will not pass by itself, and is
// tried again only once its files are other files.

#include <exception>
#include <filesystem>
#include <optional>

#include "platform/Files.h"

namespace velto {

enum class StoreWait {
    none,      // opened, or a failure no change of the store mends
    away,      // the store is not there: tried once it is
    arriving,  // there but not all of it yet, or changed while it was opened: tried each poll
    refused,   // it holds no library this app opens (another program's database, another
               // version): tried again only once the store or the version file has changed
};

// The store and the version file as the file system shows them now (links not followed); none
// where no regular file is.
struct LibraryFiles {
    std::optional<FileIdentity> store;
    std::optional<FileIdentity> versionFile;

    bool operator==(const LibraryFiles&) const = default;
};

LibraryFiles libraryFiles(const std::filesystem::path& root);

// What an opening of the library in `root` that failed with `error` waits for; `before` and
// `after` are the library's files just before and just after it.
StoreWait storeWaitAfter(const std::exception& error, const std::filesystem::path& root,
                         const LibraryFiles& before, const LibraryFiles& after);

}  // namespace velto
