#pragma once

// The export of a class-context bundle: a new folder with "manifest.json", "context.md" and
// "payloads/", written for an agent (under its grant, by the bridge) or for the student (no
// grant, by the desktop application). It never changes the library: it reads one snapshot of
// it, builds the bundle in a hidden staging folder beside the destination, verifies the
// copied payloads and moves the folder into place with a rename that refuses to replace
// anything. Sources that cannot be exported whole become omission lines; only a bad request,
// a bad destination, a failed write or a failed verification fails the export.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "core/ContextRepository.h"
#include "platform/Instant.h"
#include "platform/Uuid.h"
#include "services/bundles/ContextBundleManifest.h"
#include "services/bundles/ContextBundleSources.h"
#include "services/retrieval/RetrievalService.h"

namespace velto {

// Request limits, inclusive.
inline constexpr std::size_t kMinimumBundleClasses = 1;
inline constexpr std::size_t kMaximumBundleClasses = 128;
inline constexpr std::int64_t kMinimumBundleBytes = 1'024;
inline constexpr std::int64_t kMaximumBundleBytes = 67'108'864;
inline constexpr std::size_t kMaximumBundleMaterialIDs = 1'000;
// What the desktop application's reviewed export passes.
inline constexpr std::int64_t kDesktopBundleBytes = 8'388'608;

// Points of an export at which an observer is told where the staging folder is: after the
// sources were gathered, after "manifest.json" and "context.md" were written (just before the
// payloads are verified), and after verification (just before the install).
enum class BundleExportPhase { gathered, filesWritten, verified };
using BundleExportObserver =
    std::function<void(BundleExportPhase phase, const std::filesystem::path& stagingFolder)>;

// Exports the classes' context into the new folder `to` and returns the manifest as written.
//
// Fails, in this order: ContextServiceError::invalidQuery for 0 or more than 128 classes, a
// repeated class, `maxBytes` outside 1,024...67,108,864, more than 1,000 material ids or a
// requested window that is not valid; the grant's and the classes' errors of
// RetrievalService::authorize(); outOfScope for a listed material that is unknown, of another
// class, or outside the grant's materials or window; invalidQuery when the requested window
// and the grant's do not overlap; invalidBundleDestination for a destination that is not
// absolute, is the library folder, lies inside it or contains it, has no last component,
// exists or is a symbolic link; the file system's errors creating the parent or the staging
// folder; invalidQuery when even a bundle without sources exceeds `maxBytes`; the file
// system's errors writing or reading back; invalidBundle when a staged payload differs from
// its reference; invalidBundleDestination when the rename into place fails.
ContextBundleManifest buildContextBundle(
    RetrievalService& retrieval, const std::vector<Uuid>& classIDs, const std::filesystem::path& to,
    const std::optional<Uuid>& grantID, std::int64_t maxBytes,
    const std::optional<std::vector<Uuid>>& materialIDs, const std::optional<Instant>& eventFrom,
    const std::optional<Instant>& eventUntil, const BundleExportObserver& observer = {});

// The one read of the library for a whole export: with a grant, the library is refreshed once
// and the grant checked; without one, the repository's document is taken as it is. Every
// class must exist and lie in the grant (RetrievalService::authorize()'s errors). Everything
// the export reads afterwards, and its repositoryRevision, comes from the returned document.
BundleLibrary readLibraryForBundle(ContextRepository& repository, const std::vector<Uuid>& classIDs,
                                   const std::optional<Uuid>& grantID);

}  // namespace velto
