#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/Processes.h"

namespace velto {

// Where capture works.
struct CaptureConfiguration {
    std::filesystem::path stagingDirectory{};  // the synced folder that receives recordings
    std::filesystem::path catalogURL{};        // the synced class list classes.json
    std::filesystem::path leaseURL{};          // the capture lease file
    // Installed copies of the separate recorder application to check, in this order.
    std::vector<std::filesystem::path> legacyBundleURLs{};
    // Where running copies of the recorder application are looked for: the kernel's process
    // table (kProcessTable), or a folder laid out like it.
    std::filesystem::path processTable = kProcessTable;

    // Paths stand for file URLs: only an absolute path names a place on disk independently of
    // the process's working folder.
    static bool isFileURL(const std::filesystem::path& url) { return url.is_absolute(); }

    // The configuration of this user, computed anew on each call; nothing is created or
    // examined. In the home folder: "Lectures/Incoming" and "Lectures/Classes/classes.json";
    // the lease "Velto Capture/capture.lock" in the user's data folder; the recorder copies
    // "Applications/Velto Recorder.app" in the home folder, then
    // "/Applications/Velto Recorder.app" (the places the recorder application uses); running
    // copies in the kernel's process table.
    static CaptureConfiguration live();

    // The Drive root folder identifier that the synced class list publishes, whatever the
    // list's age; none when there is no class list. Throws the list's failure, and
    // ClassManifestError::invalidMetadata for the placeholder root "root".
    std::optional<std::string> publishedDriveRootID() const;

    bool operator==(const CaptureConfiguration&) const = default;
};

}  // namespace velto
