#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/model/Agents.h"
#include "core/model/Citations.h"
#include "core/model/Classes.h"
#include "core/model/DriveFolders.h"
#include "core/model/History.h"
#include "core/model/Lectures.h"
#include "core/model/Materials.h"
#include "platform/JsonCoder.h"

namespace simdjson {
struct padded_string;
}  // namespace simdjson

namespace velto {

// The whole library as one value. Copying it copies every record; a change to a copy reaches
// the stored library only when an update commits it. The type enforces nothing about its
// contents: uniqueness, sizes and relations between records are checked by state validation
// before a document is stored. Every list keeps the order its writers gave it.
class ContextState {
  public:
    // The form of document this code reads and writes. Reading never compares against it, so a
    // document of another version still reads and can be refused by name afterwards.
    static constexpr std::int64_t currentSchemaVersion = 1;

    std::int64_t schemaVersion = currentSchemaVersion;
    std::uint64_t revision = 0;  // committed writes so far; each raises it by exactly one
    std::vector<AcademicTerm> terms;
    std::vector<AcademicCourse> courses;
    std::vector<ClassEnrollment> classes;
    std::vector<SourceMaterial> materials;
    std::vector<MaterialRevision> materialRevisions;
    std::vector<ActivityEntry> activities;
    std::vector<ActivityRevision> activityRevisions;
    std::vector<CourseworkItem> coursework;
    std::vector<LectureRecording> recordings;
    std::vector<TranscriptRevision> transcriptRevisions;
    std::vector<AgentConnection> connections;
    std::vector<AgentGrant> grants;
    std::vector<AgentProposal> proposals;
    std::vector<SourceCitation> pinnedCitations;
    std::vector<PayloadReference> pinnedPayloads;
    std::optional<FeedGeneration> feedGeneration;  // the one imported last; none before any
    std::vector<FeedGeneration> feedGenerations;   // every distinct generation imported

    // The empty library: schema version 1, revision 0, every list empty, no feed generation
    // and no Drive folder reservations.
    ContextState() = default;

    // The recording behind a transcript citation that still belongs to it: the first recording
    // with the cited source id, when it is now in the cited class, or when one of its class
    // moves left the cited class and retained this very citation. Null for every miss.
    //
    // Points into `recordings`: valid until that list next changes. Callers that keep the
    // recording past that copy it. The scan is linear on purpose (no index to keep in step
    // with a value that is copied and edited freely).
    const LectureRecording* recordingForCitation(const SourceCitation& citation) const;

    // The Drive folder id reserved for `name` under `parentID`, if any.
    std::optional<std::string> reservedDriveFolder(std::string_view name,
                                                   std::string_view parentID) const;
    // The Drive folder id that holds for (`parentID`, `name`) from now on: the one already
    // reserved, else `proposedID`, which is reserved from now on.
    std::string reserveDriveFolder(std::string_view name, std::string_view parentID,
                                   std::string_view proposedID);

    // Read-only: only the two operations above change the reservations, so that a folder name
    // once reserved keeps its id. Absent and empty are different values.
    const std::optional<std::vector<DriveFolderReservation>>& driveFolderReservations() const {
        return driveFolderReservations_;
    }

    bool operator==(const ContextState&) const = default;

  private:
    friend struct JsonCoder<ContextState>;

    std::optional<std::vector<DriveFolderReservation>> driveFolderReservations_;
};

template <>
struct JsonCoder<ContextState> {
    static void write(JsonWriter& w, const ContextState& v);
    static ContextState read(const JsonValue& v);
};

// The stored form of the library: compact, members sorted, "/" written as "\/". Throws
// JsonEncodeError when a real or an instant is not finite or a text is not UTF-8.
//
// `expectedBytes` is the size the caller expects, typically that of the document it last
// read. The output is then reserved once instead of growing by doubling, whose copies hold up
// to one and a half times the document at once and leave freed blocks in the heap; for a large
// library that is the difference between the write and the read setting the peak memory.
std::string encodeLibraryDocument(const ContextState& state, std::size_t expectedBytes = 0);

// Reads a stored library document; checks JSON shapes and kinds only. Throws JsonDecodeError,
// and produces nothing, when any member anywhere fails to read.
ContextState decodeLibraryDocument(std::string_view bytes);

// The same without copying the bytes: a large document is read straight from the caller's
// padded buffer, which is consumed. A template only so that a std::string, which simdjson
// would silently convert to a padded buffer, keeps choosing the overload above.
ContextState decodePaddedLibraryDocument(simdjson::padded_string&& bytes);
template <class Bytes>
requires std::same_as<Bytes, simdjson::padded_string> ContextState
decodeLibraryDocument(Bytes&& bytes) {
    return decodePaddedLibraryDocument(std::move(bytes));
}

}  // namespace velto
