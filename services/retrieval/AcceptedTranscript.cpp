/*
 * Finds a recording's current transcript revision and checks its stored payload against what the
 * library holds. The check runs from cheap to costly: payload size, JSON decoding, agreement with
 * the recording and revision, then the shape of each cue. It returns nothing, so a caller learns
 * of a mismatch only through the exception.
 */
#include "services/retrieval/AcceptedTranscript.h"

#include <cmath>
#include <string>

#include "core/model/Lookups.h"
#include "services/ContextServiceError.h"

namespace velto {

void JsonCoder<BoundTranscript>::write(JsonWriter& w, const BoundTranscript& v) {
    w.beginObject();
    w.field("accepted_job_id", v.acceptedJobID);
    w.field("cues", v.cues);
    w.field("filename", v.filename);
    w.field("schema_version", v.schemaVersion);
    w.field("sha256", v.sha256);
    w.field("size_bytes", v.sizeBytes);
    w.endObject();
}

BoundTranscript JsonCoder<BoundTranscript>::read(const JsonValue& v) {
    JsonObject o = v.object();
    // The initializers follow the struct's declaration order, as C++ requires, not the
    // alphabetical order in which write() emits the keys.
    return BoundTranscript{
        .schemaVersion = o.required<std::int64_t>("schema_version"),
        .filename = o.required<Text>("filename"),
        .sizeBytes = o.required<std::uint64_t>("size_bytes"),
        .sha256 = o.required<Text>("sha256"),
        .acceptedJobID = o.required<Text>("accepted_job_id"),
        .cues = o.required<std::vector<TranscriptCue>>("cues"),
    };
}

const TranscriptRevision* currentTranscript(const ContextState& state, const Uuid& recordingID) {
    const LectureRecording* recording = findByID(state.recordings, recordingID);
    if (!recording || !recording->currentTranscriptRevisionID) return nullptr;
    for (const TranscriptRevision& revision : state.transcriptRevisions) {
        // Matching the id alone is not enough: the revision must also name this recording, or one
        // lecture could show another's transcript.
        if (revision.id == *recording->currentTranscriptRevisionID &&
            revision.recordingID == recording->id) {
            return &revision;
        }
    }
    return nullptr;
}

namespace {

// Texts compare as every text of the library does, under canonical equivalence: a file name
// stored decomposed names the same recording as its composed form. Letter case is never
// folded, so a digest in upper case still names something else.
bool describesRecording(const BoundTranscript& bound, const TranscriptRevision& revision,
                        const LectureRecording& recording) {
    // The cue limits are tested on the payload's cues, but as these must equal the revision's,
    // they bind both lists.
    return bound.schemaVersion == 1 && bound.filename == recording.filename &&
           bound.sizeBytes == recording.sizeBytes && bound.sha256 == recording.sha256 &&
           bound.acceptedJobID == revision.acceptedJobID && bound.cues == revision.cues &&
           bound.cues.size() >= kMinimumTranscriptCues &&
           bound.cues.size() <= kMaximumTranscriptCues;
}

bool wellFormedCues(const std::vector<TranscriptCue>& cues, double duration) {
    // Lies below every allowed start, so the first cue passes the order test whatever its start
    // from 0 up.
    double previousStart = -1;
    for (const TranscriptCue& cue : cues) {
        if (!std::isfinite(cue.start) || !std::isfinite(cue.end)) return false;
        // Equal starts are allowed: 0, 2.5, 2.5 passes, while 2.5 followed by 2.4 fails. Ends are
        // not compared with the next start, so cues may overlap.
        if (cue.start < 0 || cue.start < previousStart) return false;
        if (!(cue.start < cue.end)) return false;
        // A duration of 0 stands for unknown and skips this limit. With a duration of 60, an end
        // of 60.0005 passes and 60.002 is refused.
        if (duration != 0 && cue.end > duration + kCueDurationTolerance) return false;
        if (cue.text.size() < kMinimumCueTextBytes || cue.text.size() > kMaximumCueTextBytes)
            return false;
        previousStart = cue.start;
    }
    return true;
}

}  // namespace

void validateTranscript(const TranscriptRevision& revision, const LectureRecording& recording,
                        const PayloadSource& payload) {
    const std::string bytes = payload(revision.content);
    // Tested before decoding, so an oversized payload is never parsed into cues.
    if (bytes.size() > kMaximumTranscriptPayloadBytes) throw ContextServiceError::invalidCitation();
    const BoundTranscript bound = decodeJson<BoundTranscript>(bytes);
    if (!describesRecording(bound, revision, recording))
        throw ContextServiceError::invalidCitation();
    if (!wellFormedCues(bound.cues, revision.duration))
        throw ContextServiceError::invalidCitation();
}

}  // namespace velto
