#pragma once

#include <string>

#include "platform/Error.h"

namespace velto {

// Every refusal of the context repository itself. Failures of the platform (files, the store,
// JSON reading, cancellation) are not wrapped: they reach callers with their own types, so a
// cancelled operation stays distinguishable from a failed one.
class ContextRepositoryError : public Error {
  public:
    enum class Kind {
        invalidState,            // carries a short lower-case reason
        unavailableBackupAudio,  // carries the recording's file name
        invalidPayload,
        unsupportedSchema,
        invalidBackup,
        libraryChangedDuringRestore,
        destinationExists,
        unsafePath,
        lockUnavailable,
    };

    static ContextRepositoryError invalidState(std::string reason);
    static ContextRepositoryError unavailableBackupAudio(std::string fileName);
    static ContextRepositoryError invalidPayload();
    static ContextRepositoryError unsupportedSchema();
    static ContextRepositoryError invalidBackup();
    static ContextRepositoryError libraryChangedDuringRestore();
    static ContextRepositoryError destinationExists();
    static ContextRepositoryError unsafePath();
    static ContextRepositoryError lockUnavailable();

    Kind kind() const { return kind_; }
    // The reason of invalidState, the file name of unavailableBackupAudio, empty otherwise.
    const std::string& reason() const { return detail_; }
    const std::string& fileName() const { return detail_; }

    // Same case and, for the two cases that carry a text, the same text.
    friend bool operator==(const ContextRepositoryError& a, const ContextRepositoryError& b) {
        return a.kind_ == b.kind_ && a.detail_ == b.detail_;
    }

  private:
    ContextRepositoryError(Kind kind, std::string detail);

    Kind kind_;
    std::string detail_;
};

// Saving to the library failed because its folder cannot be written to (its mode, a read-only
// file system): the store's and the file system's own words name neither the library nor what
// to do.
class LibraryNotWritableError : public Error {
  public:
    LibraryNotWritableError()
        : Error(
              "This library cannot be saved because its folder is not writable. Make the "
              "folder writable, or open a library in a folder you can write to.") {}
};

// The store file is there but not all of it: empty, or shorter than its own header says
// (StoreArrival.h). A copy of the library written in place looks so until its last byte is
// written, and one cut short stays so. Not a store that holds no library: nothing is read from
// it or written to it, and a caller that waits for the library tries it again later.
class IncompleteStoreError : public Error {
  public:
    IncompleteStoreError()
        : Error(
              "The library file is incomplete: it may still be arriving, or was cut short. "
              "Nothing was changed.") {}
};

// A change was not saved because the library's store file was replaced, or written over, while
// it was being saved (a sync client, a copy put back by hand), again at every try: it is in none
// of the files that were at the library's path, and the file there now is left as it came.
class LibraryReplacedError : public Error {
  public:
    LibraryReplacedError()
        : Error(
              "The library file was replaced while this change was being saved. Nothing was "
              "changed; try again.") {}
};

// Refuses a document that breaks a rule: throws invalidState with the reason.
[[noreturn]] void refuseInvalidState(const char* reason);

}  // namespace velto
