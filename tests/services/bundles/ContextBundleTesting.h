#pragma once

// A real library beside a folder for bundles, and readers of what an export left on disk.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "services/retrieval/CitationLink.h"
#include "services/bundles/ContextBundleExport.h"
#include "services/retrieval/RetrievalService.h"
#include "tests/support/RetrievalTesting.h"

namespace velto::testing {

inline std::string readWholeFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

inline void writeWholeFile(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// The names in a folder, sorted.
inline std::set<std::string> namesIn(const std::filesystem::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// Staging folders left in a folder.
inline std::vector<std::string> stagingFoldersIn(const std::filesystem::path& folder) {
    std::vector<std::string> found;
    for (const std::string& name : namesIn(folder))
        if (name.starts_with(".velto-context-bundle-")) found.push_back(name);
    return found;
}

// A library in "<temp>/Library" and an export folder "<temp>/Exports" beside it.
class BundleFixture {
  public:
    RetrievalLibrary library;
    RetrievalService retrieval{library.repository()};

    std::filesystem::path root() { return library.repository().rootURL(); }
    std::filesystem::path exports() { return root().parent_path() / "Exports"; }
    std::filesystem::path destination(const std::string& name = "bundle") {
        return exports() / name;
    }

    struct Request {
        std::vector<Uuid> classIDs;
        std::optional<Uuid> grantID = std::nullopt;
        std::int64_t maxBytes = kMaximumBundleBytes;
        std::optional<std::vector<Uuid>> materialIDs = std::nullopt;
        std::optional<Instant> eventFrom = std::nullopt;
        std::optional<Instant> eventUntil = std::nullopt;
    };

    ContextBundleManifest build(const Request& request, const std::filesystem::path& to,
                                const BundleExportObserver& observer = {}) {
        return buildContextBundle(retrieval, request.classIDs, to, request.grantID,
                                  request.maxBytes, request.materialIDs, request.eventFrom,
                                  request.eventUntil, observer);
    }
    ContextBundleManifest build(const Request& request) { return build(request, destination()); }

    // A material whose current revision has no extraction document.
    MaterialRevision addOriginalOnlyMaterial(Uuid classID, Uuid materialID, Uuid revisionID,
                                             std::string_view title, std::string_view original,
                                             std::string_view extractionState = "unsupported",
                                             Instant createdAt = fixtures::kSampleInstant) {
        auto records = fixtures::material(classID, materialID, revisionID, title);
        records.revision.original =
            library.repository().storePayload(original, "application/octet-stream");
        records.revision.text = std::nullopt;
        records.revision.extractionState = Text(extractionState);
        records.material.createdAt = createdAt;
        records.material.kind = "document";
        library.repository().update([&](ContextState& state) {
            state.materials.push_back(records.material);
            state.materialRevisions.push_back(records.revision);
        });
        return records.revision;
    }

    // Moves a recording to another class the way the student does: the old class first pins
    // the exact passage of cue `cueIndex` of `transcript`, so the repository keeps it as a
    // retained citation of the move. Returns that citation.
    SourceCitation moveRecording(const Uuid& recordingID, const TranscriptRevision& transcript,
                                 const Uuid& fromClassID, const Uuid& toClassID,
                                 std::int64_t cueIndex = 0) {
        const SourceCitation retained =
            retrieval.pin(makeCitation(fromClassID, kTranscriptSourceKind, recordingID,
                                       transcript.id, transcript.content.sha256.str(),
                                       SourceLocator::cues(cueIndex, cueIndex), "Retained cue"));
        library.repository().update([&](ContextState& state) {
            for (LectureRecording& recording : state.recordings)
                if (recording.id == recordingID) recording.classID = toClassID;
        });
        return retained;
    }
};

}  // namespace velto::testing
