/*
 * Translates the records of a lecture feed to and from JSON and builds the text key under which
 * the importer matches sources. Each record has a coder pair: write emits its members between
 * beginObject and endObject, and read takes the object view of a value and fills the record member
 * by member. Coders nest, so reading an index pulls in its producer, recordings and retirements,
 * and each recording its status and optional transcript reference. Only presence and JSON type
 * matter at this level; sizes, digests, times and limits pass through as delivered and are judged
 * by the importer.
 */
#include "services/feed/FeedFormat.h"

#include "core/RecordIndex.h"

namespace velto {

// Joins the three parts with separators so that neighbouring parts cannot run together: name "a1"
// with size 2 and name "a" with size 12 would both start "a12" without them. The importer compares
// and hashes these keys instead of whole identities, so a change to the layout must reach every
// caller at once; they all come through here.
std::string sourceIdentityKey(const std::string& filename, std::uint64_t sizeBytes,
                              const std::string& sha256) {
    std::string key = canonicalKey(filename);
    // Appended as a single char on purpose: the string literal "\0" would be taken as an empty C
    // string and add nothing.
    key += '\0';
    key += std::to_string(sizeBytes);
    key += '\0';
    key += sha256;
    return key;
}

// Writers list members in ascending key order, as the canonical writer requires; readers take
// them in declaration order, so the first failing member in that order is the one reported.

void JsonCoder<FeedProducer>::write(JsonWriter& w, const FeedProducer& v) {
    w.beginObject();
    w.field("environment", v.environment);
    w.field("id", v.id);
    w.endObject();
}

// A braced initializer is evaluated left to right and designators must follow the declaration
// order, so the order of the record's fields decides which bad member is met first.
FeedProducer JsonCoder<FeedProducer>::read(const JsonValue& v) {
    JsonObject o = v.object();
    return FeedProducer{
        .id = o.required<Text>("id"),
        .environment = o.required<Text>("environment"),
    };
}

// Key order here differs from the field order of the record: drive_publication comes first
// although serverReceived is declared first.
void JsonCoder<FeedStatus>::write(JsonWriter& w, const FeedStatus& v) {
    w.beginObject();
    w.field("drive_publication", v.drivePublication);
    w.field("external_ingestion", v.externalIngestion);
    w.field("processing", v.processing);
    w.field("quality", v.quality);
    w.field("server_received", v.serverReceived);
    w.endObject();
}

FeedStatus JsonCoder<FeedStatus>::read(const JsonValue& v) {
    JsonObject o = v.object();
    return FeedStatus{
        .serverReceived = o.required<bool>("server_received"),
        .processing = o.required<Text>("processing"),
        .quality = o.required<Text>("quality"),
        .drivePublication = o.required<Text>("drive_publication"),
        .externalIngestion = o.required<Text>("external_ingestion"),
    };
}

// "sha256" goes before "size_bytes" because 'h' sorts before 'i'; the same pair recurs in the
// other writers.
void JsonCoder<FeedTranscriptReference>::write(JsonWriter& w, const FeedTranscriptReference& v) {
    w.beginObject();
    w.field("accepted_job_id", v.acceptedJobID);
    w.field("path", v.path);
    w.field("sha256", v.sha256);
    w.field("size_bytes", v.sizeBytes);
    w.endObject();
}

// The size is signed here, unlike the recording's own size, so it can be compared directly with
// the signed payload limits. The range of 1 to kFeedPayloadMaximumBytes is enforced later, when
// the importer prepares the recording.
FeedTranscriptReference JsonCoder<FeedTranscriptReference>::read(const JsonValue& v) {
    JsonObject o = v.object();
    return FeedTranscriptReference{
        .path = o.required<Text>("path"),
        .sha256 = o.required<Text>("sha256"),
        .sizeBytes = o.required<std::int64_t>("size_bytes"),
        .acceptedJobID = o.required<Text>("accepted_job_id"),
    };
}

// The two optional members go through optionalField, the rest through field; a new member has to
// be slotted in by key, not appended.
void JsonCoder<FeedRecording>::write(JsonWriter& w, const FeedRecording& v) {
    w.beginObject();
    w.optionalField("accepted_job_id", v.acceptedJobID);
    w.field("filename", v.filename);
    w.field("sha256", v.sha256);
    w.field("size_bytes", v.sizeBytes);
    w.field("status", v.status);
    w.optionalField("transcript", v.transcript);
    w.endObject();
}

// A recording without an accepted job or without a transcript still decodes. Whether the two agree
// with each other and with the status is decided by the importer.
FeedRecording JsonCoder<FeedRecording>::read(const JsonValue& v) {
    JsonObject o = v.object();
    return FeedRecording{
        .filename = o.required<Text>("filename"),
        .sizeBytes = o.required<std::uint64_t>("size_bytes"),
        .sha256 = o.required<Text>("sha256"),
        .acceptedJobID = o.optional<Text>("accepted_job_id"),
        .status = o.required<FeedStatus>("status"),
        .transcript = o.optional<FeedTranscriptReference>("transcript"),
    };
}

void JsonCoder<FeedRetirement>::write(JsonWriter& w, const FeedRetirement& v) {
    w.beginObject();
    w.field("filename", v.filename);
    w.field("reason", v.reason);
    w.field("sha256", v.sha256);
    w.field("size_bytes", v.sizeBytes);
    w.endObject();
}

FeedRetirement JsonCoder<FeedRetirement>::read(const JsonValue& v) {
    JsonObject o = v.object();
    return FeedRetirement{
        .filename = o.required<Text>("filename"),
        .sizeBytes = o.required<std::uint64_t>("size_bytes"),
        .sha256 = o.required<Text>("sha256"),
        .reason = o.required<Text>("reason"),
    };
}

// The nested producer, recordings and retirements are written by their own coders through the same
// writer.
void JsonCoder<FeedIndex>::write(JsonWriter& w, const FeedIndex& v) {
    w.beginObject();
    w.field("complete", v.complete);
    w.field("exported_at", v.exportedAt);
    w.field("generation_id", v.generationID);
    w.field("producer", v.producer);
    w.field("recordings", v.recordings);
    w.field("retirements", v.retirements);
    w.field("schema_version", v.schemaVersion);
    w.endObject();
}

// One bad element in either list fails the whole index. The schema number is compared only after
// this read has succeeded, so an index that lacks a member named here is reported as not matching
// the contract, whatever its schema number says.
FeedIndex JsonCoder<FeedIndex>::read(const JsonValue& v) {
    JsonObject o = v.object();
    return FeedIndex{
        .schemaVersion = o.required<std::int64_t>("schema_version"),
        .generationID = o.required<Text>("generation_id"),
        .exportedAt = o.required<Text>("exported_at"),
        .producer = o.required<FeedProducer>("producer"),
        .complete = o.required<bool>("complete"),
        .recordings = o.required<std::vector<FeedRecording>>("recordings"),
        .retirements = o.required<std::vector<FeedRetirement>>("retirements"),
    };
}

void JsonCoder<FeedCue>::write(JsonWriter& w, const FeedCue& v) {
    w.beginObject();
    w.field("end", v.end);
    w.optionalField("speaker", v.speaker);
    w.field("start", v.start);
    w.field("text", v.text);
    w.endObject();
}

// Start and end are taken as plain numbers; their order and range are not looked at here.
FeedCue JsonCoder<FeedCue>::read(const JsonValue& v) {
    JsonObject o = v.object();
    return FeedCue{
        .start = o.required<double>("start"),
        .end = o.required<double>("end"),
        .text = o.required<Text>("text"),
        .speaker = o.optional<Text>("speaker"),
    };
}

void JsonCoder<FeedAudioEvent>::write(JsonWriter& w, const FeedAudioEvent& v) {
    w.beginObject();
    w.field("end", v.end);
    w.field("start", v.start);
    w.field("text", v.text);
    w.endObject();
}

FeedAudioEvent JsonCoder<FeedAudioEvent>::read(const JsonValue& v) {
    JsonObject o = v.object();
    return FeedAudioEvent{
        .start = o.required<double>("start"),
        .end = o.required<double>("end"),
        .text = o.required<Text>("text"),
    };
}

void JsonCoder<FeedPayload>::write(JsonWriter& w, const FeedPayload& v) {
    w.beginObject();
    w.field("accepted_job_id", v.acceptedJobID);
    w.field("audio_events", v.audioEvents);
    w.field("cues", v.cues);
    w.field("filename", v.filename);
    w.field("generated_at", v.generatedAt);
    w.field("schema_version", v.schemaVersion);
    w.field("sha256", v.sha256);
    w.field("size_bytes", v.sizeBytes);
    w.endObject();
}

// The size and digest read here describe the recording's audio. The payload file's own size and
// digest come from the index and have been compared before this read runs.
FeedPayload JsonCoder<FeedPayload>::read(const JsonValue& v) {
    JsonObject o = v.object();
    return FeedPayload{
        .schemaVersion = o.required<std::int64_t>("schema_version"),
        .filename = o.required<Text>("filename"),
        .sizeBytes = o.required<std::uint64_t>("size_bytes"),
        .sha256 = o.required<Text>("sha256"),
        .acceptedJobID = o.required<Text>("accepted_job_id"),
        .cues = o.required<std::vector<FeedCue>>("cues"),
        .audioEvents = o.required<std::vector<FeedAudioEvent>>("audio_events"),
        .generatedAt = o.required<Text>("generated_at"),
    };
}

}  // namespace velto
