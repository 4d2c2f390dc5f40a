/*
 * Converts the whole library to and from its JSON document, and answers two kinds of question
 * about it: which recording a transcript citation may still use, and which Drive folder id a name
 * has reserved. Encoding runs one writer over the state and takes its text; decoding parses the
 * bytes and builds a fresh state from the root object, whichever overload supplied them. The
 * reservation members only pass the private list to the free functions that hold the matching
 * rules.
 */
#include "core/model/ContextState.h"

#include <simdjson.h>

#include <utility>

#include "core/model/Lookups.h"
#include "platform/Json.h"

namespace velto {

namespace {

// Tells whether a class move kept this citation usable for the class the recording left. Every
// move is searched, because a recording can leave the same class more than once and each move
// holds its own retained list.
bool retainedInMoveFrom(const LectureRecording& recording, const SourceCitation& citation) {
    if (!recording.associationHistory) return false;
    for (const RecordingAssociationRevision& move : *recording.associationHistory) {
        if (move.fromClassID != citation.classID) continue;
        // The comparison covers every field, caption and id included, so a citation of the same
        // passage under another id or label does not match.
        for (const SourceCitation& retained : move.retainedCitations)
            if (retained == citation) return true;
    }
    return false;
}

}  // namespace

const LectureRecording* ContextState::recordingForCitation(const SourceCitation& citation) const {
    if (citation.sourceKind != Text(kTranscriptSourceKind)) return nullptr;
    // Only the first recording with this id counts; a duplicate is validation's concern.
    const LectureRecording* recording = findByID(recordings, citation.sourceID);
    // An unknown id ends here, before the pointer is used below.
    if (!recording) return nullptr;
    // Being in the cited class now is enough: the cited revision and digest are not compared here.
    // The move history matters only once the recording belongs to another class.
    if (recording->classID == citation.classID) return recording;
    return retainedInMoveFrom(*recording, citation) ? recording : nullptr;
}

std::optional<std::string> ContextState::reservedDriveFolder(std::string_view name,
                                                             std::string_view parentID) const {
    // The `velto::` is needed: inside the class the plain name finds this member, which hides the
    // free function of the same name.
    return velto::reservedDriveFolder(driveFolderReservations_, name, parentID);
}

std::string ContextState::reserveDriveFolder(std::string_view name, std::string_view parentID,
                                             std::string_view proposedID) {
    // Passes the optional itself, so the first reservation turns an absent list into a list of
    // one. A later call with a matching name and parent returns the stored id and ignores the
    // proposed one.
    return velto::reserveDriveFolder(driveFolderReservations_, name, parentID, proposedID);
}

void JsonCoder<ContextState>::write(JsonWriter& w, const ContextState& v) {
    w.beginObject();
    w.field("activities", v.activities);
    w.field("activityRevisions", v.activityRevisions);
    w.field("classes", v.classes);
    w.field("connections", v.connections);
    w.field("courses", v.courses);
    w.field("coursework", v.coursework);
    w.optionalField("driveFolderReservations", v.driveFolderReservations_);
    w.optionalField("feedGeneration", v.feedGeneration);
    w.field("feedGenerations", v.feedGenerations);
    w.field("grants", v.grants);
    // Sorted by character code, capitals first: "materialRevisions" goes before "materials"
    // because R precedes s.
    w.field("materialRevisions", v.materialRevisions);
    w.field("materials", v.materials);
    w.field("pinnedCitations", v.pinnedCitations);
    w.field("pinnedPayloads", v.pinnedPayloads);
    w.field("proposals", v.proposals);
    w.field("recordings", v.recordings);
    w.field("revision", v.revision);
    w.field("schemaVersion", v.schemaVersion);
    w.field("terms", v.terms);
    w.field("transcriptRevisions", v.transcriptRevisions);
    w.endObject();
}

ContextState JsonCoder<ContextState>::read(const JsonValue& v) {
    JsonObject o = v.object();
    // Members are read in declaration order, so the first failing one in that order is the
    // one reported. Nothing falls back to the initial values: every list must be present.
    ContextState state;
    state.schemaVersion = o.required<std::int64_t>("schemaVersion");
    state.revision = o.required<std::uint64_t>("revision");
    state.terms = o.required<std::vector<AcademicTerm>>("terms");
    state.courses = o.required<std::vector<AcademicCourse>>("courses");
    state.classes = o.required<std::vector<ClassEnrollment>>("classes");
    state.materials = o.required<std::vector<SourceMaterial>>("materials");
    state.materialRevisions = o.required<std::vector<MaterialRevision>>("materialRevisions");
    state.activities = o.required<std::vector<ActivityEntry>>("activities");
    state.activityRevisions = o.required<std::vector<ActivityRevision>>("activityRevisions");
    state.coursework = o.required<std::vector<CourseworkItem>>("coursework");
    state.recordings = o.required<std::vector<LectureRecording>>("recordings");
    state.transcriptRevisions = o.required<std::vector<TranscriptRevision>>("transcriptRevisions");
    state.connections = o.required<std::vector<AgentConnection>>("connections");
    state.grants = o.required<std::vector<AgentGrant>>("grants");
    state.proposals = o.required<std::vector<AgentProposal>>("proposals");
    state.pinnedCitations = o.required<std::vector<SourceCitation>>("pinnedCitations");
    state.pinnedPayloads = o.required<std::vector<PayloadReference>>("pinnedPayloads");
    state.feedGeneration = o.optional<FeedGeneration>("feedGeneration");
    state.feedGenerations = o.required<std::vector<FeedGeneration>>("feedGenerations");
    // Left absent when the document has no such member, so a library read and written again does
    // not gain an empty list. Setting this private member relies on the coder being a friend of
    // the class.
    state.driveFolderReservations_ =
        o.optional<std::vector<DriveFolderReservation>>("driveFolderReservations");
    return state;
}

// The hint affects only the allocation, not the output. For 1,600,000 expected bytes, 100,000 and
// 4,096 are added, so 1,704,096 are reserved; with 0 nothing is reserved up front.
std::string encodeLibraryDocument(const ContextState& state, std::size_t expectedBytes) {
    JsonWriter writer(JsonWriter::Options{.escapeSlashes = true});
    // A little headroom, so that a document that grew slightly still fits in one allocation.
    if (expectedBytes > 0) writer.reserve(expectedBytes + expectedBytes / 16 + 4096);
    writer.write(state);
    return writer.take();
}

ContextState decodeLibraryDocument(std::string_view bytes) {
    // The document is a named local so that it outlives the whole read, which works through values
    // taken from its root.
    JsonDocument document(bytes);
    return JsonCoder<ContextState>::read(document.root());
}

ContextState decodePaddedLibraryDocument(simdjson::padded_string&& bytes) {
    // A named rvalue reference is itself an lvalue, and a padded string cannot be copied, so the
    // move has to be spelled out.
    JsonDocument document(std::move(bytes));
    return JsonCoder<ContextState>::read(document.root());
}

}  // namespace velto
