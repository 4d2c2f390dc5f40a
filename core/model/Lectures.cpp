/*
 * Turns lecture recordings, their processing facts and class changes, their transcripts and the
 * imported feed generations into JSON objects and back. Each write lists its keys alphabetically,
 * while the matching read asks for them by name in the struct's declaration order, so the key's
 * spelling is what must agree between the two. Larger values are built from smaller ones: a
 * recording holds its status facts and class changes, and a transcript revision holds its cues and
 * audio events, so a key changed in a small type also changes the stored form of whatever contains
 * it.
 */
#include "core/model/Lectures.h"

#include "platform/Json.h"

namespace velto {

// The seven facts are plain text members, so each is written even when nothing is known about it;
// a word such as "unknown" stands in the value, and the key stays. Only observedAt may be absent.
void JsonCoder<LectureStatusFacts>::write(JsonWriter& w, const LectureStatusFacts& v) {
    w.beginObject();
    w.field("drivePublication", v.drivePublication);
    w.field("externalIngestion", v.externalIngestion);
    w.field("finalizedLocally", v.finalizedLocally);
    w.optionalField("observedAt", v.observedAt);
    w.field("processing", v.processing);
    w.field("quality", v.quality);
    w.field("serverReceived", v.serverReceived);
    w.field("transcriptAvailable", v.transcriptAvailable);
    w.endObject();
}

LectureStatusFacts JsonCoder<LectureStatusFacts>::read(const JsonValue& v) {
    JsonObject o = v.object();
    // The facts are taken as free text without comparing them to the constants in the header,
    // which lets a feed's own wording come through a load.
    return LectureStatusFacts{
        .finalizedLocally = o.required<Text>("finalizedLocally"),
        .serverReceived = o.required<Text>("serverReceived"),
        .processing = o.required<Text>("processing"),
        .quality = o.required<Text>("quality"),
        .transcriptAvailable = o.required<Text>("transcriptAvailable"),
        .drivePublication = o.required<Text>("drivePublication"),
        .externalIngestion = o.required<Text>("externalIngestion"),
        .observedAt = o.optional<Instant>("observedAt"),
    };
}

void JsonCoder<RecordingAssociationRevision>::write(JsonWriter& w,
                                                    const RecordingAssociationRevision& v) {
    w.beginObject();
    w.field("changedAt", v.changedAt);
    // Both ends of a change are optional: a recording first given class A has no fromClassID and A
    // as toClassID, and taking it out of A later gives the reverse.
    w.optionalField("fromClassID", v.fromClassID);
    w.field("id", v.id);
    w.field("retainedCitations", v.retainedCitations);
    w.optionalField("toClassID", v.toClassID);
    w.endObject();
}

RecordingAssociationRevision JsonCoder<RecordingAssociationRevision>::read(const JsonValue& v) {
    JsonObject o = v.object();
    return RecordingAssociationRevision{
        .id = o.required<Uuid>("id"),
        .fromClassID = o.optional<Uuid>("fromClassID"),
        .toClassID = o.optional<Uuid>("toClassID"),
        .changedAt = o.required<Instant>("changedAt"),
        .retainedCitations = o.required<std::vector<SourceCitation>>("retainedCitations"),
    };
}

void JsonCoder<LectureRecording>::write(JsonWriter& w, const LectureRecording& v) {
    w.beginObject();
    w.optionalField("acceptedJobID", v.acceptedJobID);
    // Optional rather than a plain list, because the defaulted operator== treats an absent history
    // and an empty one as unequal; a round trip has to keep them apart.
    w.optionalField("associationHistory", v.associationHistory);
    w.optionalField("capturedAt", v.capturedAt);
    w.optionalField("classID", v.classID);
    w.optionalField("currentTranscriptRevisionID", v.currentTranscriptRevisionID);
    w.field("filename", v.filename);
    w.field("id", v.id);
    w.optionalField("legacyLocalTimestamp", v.legacyLocalTimestamp);
    w.optionalField("localAudioPath", v.localAudioPath);
    w.field("retired", v.retired);
    w.field("sha256", v.sha256);
    w.field("sizeBytes", v.sizeBytes);
    w.field("status", v.status);
    w.optionalField("timeZoneID", v.timeZoneID);
    w.endObject();
}

LectureRecording JsonCoder<LectureRecording>::read(const JsonValue& v) {
    JsonObject o = v.object();
    // The header gives sizeBytes and retired defaults, but read fills both with required, so those
    // defaults serve only structs built in code. An optional member dropped from this list would
    // still compile and come back absent.
    return LectureRecording{
        .id = o.required<Uuid>("id"),
        .classID = o.optional<Uuid>("classID"),
        .filename = o.required<Text>("filename"),
        .sizeBytes = o.required<std::uint64_t>("sizeBytes"),
        .sha256 = o.required<Text>("sha256"),
        .capturedAt = o.optional<Instant>("capturedAt"),
        .timeZoneID = o.optional<Text>("timeZoneID"),
        .legacyLocalTimestamp = o.optional<Text>("legacyLocalTimestamp"),
        .acceptedJobID = o.optional<Text>("acceptedJobID"),
        .currentTranscriptRevisionID = o.optional<Uuid>("currentTranscriptRevisionID"),
        .status = o.required<LectureStatusFacts>("status"),
        .localAudioPath = o.optional<Text>("localAudioPath"),
        .retired = o.required<bool>("retired"),
        .associationHistory =
            o.optional<std::vector<RecordingAssociationRevision>>("associationHistory"),
    };
}

// A cue carries no identifier or index of its own. Since it is addressed by its place in the
// revision's list, cues must be stored in list order; sorting or filtering them would make
// existing references point at other cues.
void JsonCoder<TranscriptCue>::write(JsonWriter& w, const TranscriptCue& v) {
    w.beginObject();
    w.field("end", v.end);
    w.optionalField("speaker", v.speaker);
    w.field("start", v.start);
    w.field("text", v.text);
    w.endObject();
}

TranscriptCue JsonCoder<TranscriptCue>::read(const JsonValue& v) {
    JsonObject o = v.object();
    return TranscriptCue{
        .start = o.required<double>("start"),
        .end = o.required<double>("end"),
        .text = o.required<Text>("text"),
        .speaker = o.optional<Text>("speaker"),
    };
}

void JsonCoder<TranscriptAudioEvent>::write(JsonWriter& w, const TranscriptAudioEvent& v) {
    w.beginObject();
    w.field("end", v.end);
    w.field("start", v.start);
    w.field("text", v.text);
    w.field("type", v.type);
    w.endObject();
}

// The type is read from the object and not filled in from kTranscriptAudioEventType, nor compared
// with it here; holding events to that one word is left to whoever builds them.
TranscriptAudioEvent JsonCoder<TranscriptAudioEvent>::read(const JsonValue& v) {
    JsonObject o = v.object();
    return TranscriptAudioEvent{
        .start = o.required<double>("start"),
        .end = o.required<double>("end"),
        .text = o.required<Text>("text"),
        .type = o.required<Text>("type"),
    };
}

void JsonCoder<TranscriptRevision>::write(JsonWriter& w, const TranscriptRevision& v) {
    w.beginObject();
    // Plain here but optional in LectureRecording: a recording may have no accepted job yet, while
    // a transcript revision comes from one.
    w.field("acceptedJobID", v.acceptedJobID);
    w.field("audioEvents", v.audioEvents);
    w.field("content", v.content);
    w.field("createdAt", v.createdAt);
    w.field("cues", v.cues);
    // Stored as its own value and not worked out again on reading. With the last cue ending at
    // 70.0 and an audio event ending at 72.25, the builder must set 72.25, and that number is what
    // read returns.
    w.field("duration", v.duration);
    w.field("id", v.id);
    w.field("recordingID", v.recordingID);
    w.endObject();
}

TranscriptRevision JsonCoder<TranscriptRevision>::read(const JsonValue& v) {
    JsonObject o = v.object();
    return TranscriptRevision{
        .id = o.required<Uuid>("id"),
        .recordingID = o.required<Uuid>("recordingID"),
        .acceptedJobID = o.required<Text>("acceptedJobID"),
        .content = o.required<PayloadReference>("content"),
        .cues = o.required<std::vector<TranscriptCue>>("cues"),
        .audioEvents = o.required<std::vector<TranscriptAudioEvent>>("audioEvents"),
        .createdAt = o.required<Instant>("createdAt"),
        .duration = o.required<double>("duration"),
    };
}

void JsonCoder<FeedGeneration>::write(JsonWriter& w, const FeedGeneration& v) {
    w.beginObject();
    w.field("environment", v.environment);
    w.field("exportedAt", v.exportedAt);
    w.field("id", v.id);
    w.field("importedAt", v.importedAt);
    w.field("indexSHA256", v.indexSHA256);
    w.field("producer", v.producer);
    w.endObject();
}

// The id is read as Text, where the other identified types here use Uuid, so a producer's
// identifier needs no particular shape. Of the two Instant members, exportedAt and importedAt, a
// swap of keys would still compile, so check each key against its member when editing.
FeedGeneration JsonCoder<FeedGeneration>::read(const JsonValue& v) {
    JsonObject o = v.object();
    return FeedGeneration{
        .id = o.required<Text>("id"),
        .producer = o.required<Text>("producer"),
        .environment = o.required<Text>("environment"),
        .exportedAt = o.required<Instant>("exportedAt"),
        .importedAt = o.required<Instant>("importedAt"),
        .indexSHA256 = o.required<Text>("indexSHA256"),
    };
}

}  // namespace velto
