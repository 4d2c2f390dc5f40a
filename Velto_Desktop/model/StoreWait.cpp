#include "Velto_Desktop/model/StoreWait.h"

#include "core/ContextRepositoryError.h"
#include "core/LibraryFolder.h"
#include "platform/Sqlite.h"

namespace velto {

LibraryFiles libraryFiles(const std::filesystem::path& root) {
    return {.store = regularFileIdentity(root / LibraryFolder::kStoreFileName),
            .versionFile = regularFileIdentity(root / LibraryFolder::kSchemaVersionFileName)};
}

StoreWait storeWaitAfter(const std::exception& error, const std::filesystem::path& root,
                         const LibraryFiles& before, const LibraryFiles& after) {
    if (const auto* missing = dynamic_cast<const FileNotFoundError*>(&error);
        missing && missing->path() == root / LibraryFolder::kStoreFileName) {
        return StoreWait::away;
    }
    // Whatever the open met in files that changed under it (a copy written in place reads as a
    // damaged database until its last byte is there) says nothing of what they will hold.
    // A dead commit on a drive that cannot be written to is settled once the drive can be, which
    // a remount (read-write again) shows in none of the files' identities.
    if (dynamic_cast<const IncompleteStoreError*>(&error) ||
        dynamic_cast<const FileChangedError*>(&error) ||
        dynamic_cast<const ReadOnlyDeadCommitError*>(&error) || before != after) {
        return StoreWait::arriving;
    }
    return after.store ? StoreWait::refused : StoreWait::none;
}

}  // namespace velto
