#pragma once

// Where a context bundle may go and how it gets there: the destination checks, the hidden
// staging folder beside the destination in which the bundle is built, the check of the staged
// payloads against the manifest, and the move into place by a rename that never replaces
// anything.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Files.h"
#include "services/bundles/ContextBundleBudget.h"
#include "services/bundles/ContextBundleManifest.h"

namespace velto {

inline constexpr std::string_view kBundleStagingPrefix = ".velto-context-bundle-";

// The destination as the bundle will be installed: absolute, "." and ".." resolved, no
// trailing separator (links are not resolved: the rename goes where the caller pointed).
struct BundleDestination {
    std::filesystem::path path;
    std::filesystem::path parent() const { return path.parent_path(); }
    std::string name() const { return path.filename().string(); }
};

// Refuses, with ContextServiceError::invalidBundleDestination and in this order: a path that
// is not absolute; one that is the library folder, inside it or an ancestor of it (compared
// with "." and ".." removed and symbolic links resolved on both sides, so a link cannot hide
// any of these); one without a last component; one at which anything exists (following
// links); a symbolic link (which catches a dangling one).
BundleDestination checkBundleDestination(const std::filesystem::path& libraryRoot,
                                         const std::filesystem::path& destination);

// Creates the destination's parent folder and its missing ancestors with the default
// permissions; the file system's error passes unchanged.
void createDestinationParent(const BundleDestination& destination);

// The hidden folder ".velto-context-bundle-<UUID>" (0700) with its "payloads" folder (0700),
// created new in the destination's parent. Every way out of the export except a successful
// install removes it (recursively, errors ignored), so a failed export leaves nothing behind.
class BundleStaging {
  public:
    explicit BundleStaging(const BundleDestination& destination);
    BundleStaging(const BundleStaging&) = delete;
    BundleStaging& operator=(const BundleStaging&) = delete;
    ~BundleStaging();

    const std::filesystem::path& path() const { return path_; }
    const Folder& payloads() const { return *payloads_; }

    // Removes every entry of "payloads" (the budget's last stage); failures are thrown.
    void removePayloadFiles() const;

    // "manifest.json", then "context.md", each created new with mode 0600. Like the payload
    // copies they are not synced one by one: install() makes the whole folder durable at once.
    void writeFiles(const RenderedBundle& rendered) const;

    // Reads back every payload the manifest lists and requires its size and SHA-256 to match
    // the reference, "payloads" to hold no other entry, and the sizes of its files to add up
    // to payloadBytes; any mismatch is ContextServiceError::invalidBundle. A file that cannot
    // be read fails with the file system's error.
    void verify(const ContextBundleManifest& manifest) const;

    // Makes the folder durable and renames it to the destination without ever replacing
    // anything there (renameWithoutReplacing, also on file systems that refuse RENAME_NOREPLACE).
    // Any failure of the rename, something at the destination among them, is
    // ContextServiceError::invalidBundleDestination.
    void install();

  private:
    std::string name_;
    std::filesystem::path path_;
    Folder parent_;
    std::optional<Folder> staging_;
    std::optional<Folder> payloads_;
    std::string destinationName_;
    bool installed_ = false;
};

}  // namespace velto
