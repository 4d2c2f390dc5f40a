/*
 * Takes a bundle from a requested path to an installed folder. The destination is checked first,
 * then its parent is created, because BundleStaging opens that parent and puts its folder directly
 * in it. The payload copies and the two text files go into the staging folder, verify() reads the
 * payloads back against the manifest, and install() syncs and renames. The flag installed_ decides
 * what the destructor does: until the rename has succeeded, it deletes the staging folder.
 */
#include "services/bundles/ContextBundleInstall.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <system_error>
#include <vector>

#include "core/BackupFormat.h"
#include "platform/Sha256.h"
#include "platform/TemporaryFolder.h"
#include "platform/VerifiedFileRead.h"
#include "services/ContextServiceError.h"

namespace velto {

namespace {

// "." and ".." removed and no trailing separator; the root stays "/".
std::filesystem::path standardized(const std::filesystem::path& path) {
    // Normalizing "/a/./b/../c/" gives "/a/c/", whose last component is empty, so the loop takes
    // the parent once and ends with "/a/c". The comparison with the root path stops the loop at
    // "/", which is its own parent.
    std::filesystem::path normal = path.lexically_normal();
    while (!normal.has_filename() && normal != normal.root_path()) normal = normal.parent_path();
    return normal;
}

// The standardized path with every symbolic link of its existing part resolved; the part that
// does not exist yet stays as written. A path that cannot be resolved (a folder without search
// permission) is compared as written.
std::string canonicalText(const std::filesystem::path& path) {
    std::error_code error;
    std::filesystem::path canonical = std::filesystem::weakly_canonical(path, error);
    if (error) canonical = path;
    return standardized(canonical).string();
}

// Text comparison of two standardized paths. The separator test keeps "/lib2/x" from counting as
// inside "/lib": the character at index 4 is "2". Equal paths are not inside each other, and the
// root as `folder` is not handled here, so the caller tests both cases itself.
bool isInside(const std::string& path, const std::string& folder) {
    return path.size() > folder.size() + 1 && path.starts_with(folder) &&
           path[folder.size()] == '/';
}

[[noreturn]] void refuseDestination() {
    throw ContextServiceError::invalidBundleDestination();
}

// Requires a staged file to hold exactly `byteCount` bytes whose SHA-256 is its name. A file of
// other bytes, one swapped for a link or another kind of entry, or one that changes while it is
// read is not the payload the export copied.
void verifyStagedFile(const Folder& folder, const std::string& name, std::uint64_t byteCount) {
    VerifiedFileRead read;
    try {
        // The consumer is empty because the bytes are needed for the size and digest check alone.
        // Errors other than the two caught below pass through unchanged, so a read failure is not
        // reported as a bad bundle.
        read =
            readVerifiedFile(folder, name, ExpectedContent{.byteCount = byteCount, .sha256 = name},
                             {}, [](std::string_view) {});
    } catch (const UnsafeFileError&) {
        throw ContextServiceError::invalidBundle();
    } catch (const FileChangedError&) {
        throw ContextServiceError::invalidBundle();
    }
    if (read.outcome != VerifiedFileRead::Outcome::verified)
        throw ContextServiceError::invalidBundle();
}

}  // namespace

BundleDestination checkBundleDestination(const std::filesystem::path& libraryRoot,
                                         const std::filesystem::path& destination) {
    if (destination.empty() || !destination.is_absolute()) refuseDestination();
    const std::filesystem::path path = standardized(destination);
    // Links are resolved for the comparisons with the library alone; the returned destination
    // keeps the path as the caller wrote it.
    const std::string target = canonicalText(path);
    const std::string library = canonicalText(standardized(libraryRoot));
    if (target == library) refuseDestination();
    if (isInside(target, library)) refuseDestination();
    if (isInside(library, target) || target == "/") refuseDestination();
    if (!path.has_filename()) refuseDestination();
    struct stat status {};
    // stat() follows links and so fails on a dangling one; the lstat() after it finds the link
    // itself.
    if (::stat(path.c_str(), &status) == 0) refuseDestination();
    if (::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) refuseDestination();
    return BundleDestination{path};
}

void createDestinationParent(const BundleDestination& destination) {
    std::error_code error;
    std::filesystem::create_directories(destination.parent(), error);
    if (error) throwFileSystemError("create folder", destination.parent(), error.value());
}

// path_ is built from name_, so the members must stay declared in this order. The parent folder
// has to exist already, since it is opened here.
BundleStaging::BundleStaging(const BundleDestination& destination)
    : name_(std::string(kBundleStagingPrefix) + Uuid::random().string()),
      path_(destination.parent() / name_),
      parent_(Folder::openFollowingLinks(destination.parent())),
      destinationName_(destination.name()) {
    staging_.emplace(createPrivateFolder(destination.parent(), name_));
    // A constructor that throws gets no destructor call, so the folder made just above has to be
    // removed here.
    try {
        createBackupFolder(*staging_, std::string(kBundlePayloadsFolder));
        payloads_.emplace(staging_->openFolder(std::string(kBundlePayloadsFolder)));
    } catch (...) {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
        throw;
    }
}

BundleStaging::~BundleStaging() {
    if (installed_) return;
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

// Flag 0 makes unlinkat() remove non-folders; a folder among the entries makes it fail, and the
// failure is thrown.
void BundleStaging::removePayloadFiles() const {
    for (const std::string& name : payloads_->entryNames()) {
        if (::unlinkat(payloads_->fd(), name.c_str(), 0) != 0)
            throwFileSystemError("remove", payloads_->pathOf(name), errno);
    }
}

void BundleStaging::writeFiles(const RenderedBundle& rendered) const {
    writeBackupFile(*staging_, std::string(kBundleManifestFile), rendered.manifestJSON);
    writeBackupFile(*staging_, std::string(kBundleMarkdownFile), rendered.markdown);
}

void BundleStaging::verify(const ContextBundleManifest& manifest) const {
    // Each distinct payload file is read once, with its size; every reference naming it must
    // agree with it.
    std::map<std::string, std::uint64_t> files;
    for (const ContextBundleSource& source : manifest.sources) {
        for (const PayloadReference& reference : source.payloads) {
            const std::string& name = reference.sha256.str();
            // The digest becomes a file name in the next step, so it must be plain hexadecimal
            // before a file is opened with it.
            if (!isLowercaseHexDigest(name)) throw ContextServiceError::invalidBundle();
            auto found = files.find(name);
            if (found == files.end()) {
                verifyStagedFile(*payloads_, name, reference.byteCount);
                found = files.emplace(name, reference.byteCount).first;
            }
            if (found->second != reference.byteCount) throw ContextServiceError::invalidBundle();
        }
    }
    std::int64_t total = 0;
    // Sizes are added per distinct file: a payload of 500 bytes named by two sources counts 500,
    // not 1,000.
    for (const auto& [name, byteCount] : files) total += std::int64_t(byteCount);
    const std::vector<std::string> names = payloads_->entryNames();
    // Equal counts here and the membership test below together prove that the folder and the
    // manifest name the same files.
    if (names.size() != files.size() || total != manifest.payloadBytes)
        throw ContextServiceError::invalidBundle();
    for (const std::string& name : names)
        if (!files.contains(name)) throw ContextServiceError::invalidBundle();
}

void BundleStaging::install() {
    // Syncing comes before the rename, so the bundle does not appear under its final name while
    // its contents are still unsynced. A sync error lies outside the try block and keeps its own
    // type.
    syncBackupTree(*staging_);
    try {
        renameWithoutReplacing(parent_, name_, parent_, destinationName_);
    } catch (const FileSystemError&) {
        throw ContextServiceError::invalidBundleDestination();
    }
    // From here path_ no longer names the bundle, and the destructor leaves the disk alone.
    installed_ = true;
}

}  // namespace velto
