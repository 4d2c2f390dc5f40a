#include "Velto_Desktop/model/StoreWait.h"

#include <sys/stat.h>

#include "core/ContextRepositoryError.h"
#include "core/LibraryFolder.h"

namespace velto {

namespace {

std::optional<FileIdentity> regularFileAt(const std::filesystem::path& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    return FileIdentity::of(status);
}

}  // namespace

LibraryFiles libraryFiles(const std::filesystem::path& root) {
    return {.store = regularFileAt(root / LibraryFolder::kStoreFileName),
            .versionFile = regularFileAt(root / LibraryFolder::kSchemaVersionFileName)};
}

StoreWait storeWaitAfter(const std::exception& error, const std::filesystem::path& root,
                         const LibraryFiles& before, const LibraryFiles& after) {
    if (const auto* missing = dynamic_cast<const FileNotFoundError*>(&error);
        missing && missing->path() == root / LibraryFolder::kStoreFileName) {
        return StoreWait::away;
    }
    // Whatever the open met in files that changed under it (a copy written in place reads as a
    // damaged database until its last byte is there) says nothing of what they will hold.
    if (dynamic_cast<const IncompleteStoreError*>(&error) ||
        dynamic_cast<const FileChangedError*>(&error) || before != after) {
        return StoreWait::arriving;
    }
    return after.store ? StoreWait::refused : StoreWait::none;
}

}  // namespace velto
