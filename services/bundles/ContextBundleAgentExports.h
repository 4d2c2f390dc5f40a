#pragma once

// The bridge's side of context bundles: the shared export folder beside the library, one new
// folder per bundle inside it, and the limits of the "build_context_bundle" tool.

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "platform/Uuid.h"

namespace velto {

inline constexpr std::string_view kAgentExportsFolderName = "Velto Agent Exports";

// Bundles one bridge session may write; a failed build does not count.
inline constexpr std::uint64_t kMaximumBundlesPerSession = 16;
inline constexpr std::string_view kBundleSessionLimitMessage =
    "The export limit for this connection session has been reached.";
inline constexpr std::string_view kBundleDeliveryNote =
    "Saved locally in Velto Agent Exports. No upload or external indexing was performed.";

// "max_bytes" of the tool: its fallback and its inclusive range, which the tool's schema
// advertises. The limit covers "manifest.json", "context.md" and the payload copies; sources
// are left out to meet it, but a limit the two files alone exceed is refused with this.
inline constexpr std::int64_t kDefaultAgentBundleBytes = 262'144;
inline constexpr std::int64_t kMinimumAgentBundleBytes = 1'024;
inline constexpr std::int64_t kMaximumAgentBundleBytes = 1'048'576;
inline constexpr std::string_view kAgentBundleBytesDescription =
    "The byte limit of the whole bundle: manifest.json, context.md and the payload copies. "
    "Sources are left out to meet it; a limit smaller than manifest.json and context.md "
    "without any source is refused.";
inline constexpr std::string_view kAgentBundleTooSmallMessage =
    "Invalid max_bytes: it cannot hold even this bundle's manifest.json and context.md.";

// "Velto Agent Exports" in the folder that holds the library folder.
std::filesystem::path agentExportsFolder(const std::filesystem::path& libraryRoot);

// The export folder, ready for a new bundle: created when missing (with any missing parents)
// with mode 0700, an existing one used with its mode unchanged. It is refused with
// UnsafeFileError when it is a symbolic link (symbolicLink), not a folder, or a folder owned
// by another user (wrongKind): bundles carry the student's notes, and a folder someone else
// controls, or a link to one, would hand them over. Creation failures pass through.
std::filesystem::path prepareAgentExportsFolder(const std::filesystem::path& libraryRoot);

// The bundle's own folder inside the export folder: its UUID in upper-case text.
std::filesystem::path agentBundleDestination(const std::filesystem::path& exportsFolder,
                                             const Uuid& bundleID);

}  // namespace velto
