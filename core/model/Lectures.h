#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/model/Citations.h"
#include "platform/Instant.h"
#include "platform/JsonCoder.h"
#include "platform/Text.h"
#include "platform/Uuid.h"

namespace velto {

// Words the system itself writes into a recording's processing facts. Feeds may deliver other
// texts for processing, quality, Drive publication and external ingestion; those are kept as
// delivered.
inline constexpr std::string_view kLectureFactUnknown = "unknown";
inline constexpr std::string_view kFinalizedLocallyYes = "yes";
inline constexpr std::string_view kServerReceived = "received";
inline constexpr std::string_view kServerNotReceived = "not_received";
inline constexpr std::string_view kTranscriptAvailable = "available";
inline constexpr std::string_view kTranscriptUnavailable = "unavailable";
inline constexpr std::string_view kTranscriptRetired = "retired";
inline constexpr std::string_view kTranscriptNotCached = "not_cached";

// Media type of a transcript file stored exactly as the feed delivered it.
inline constexpr std::string_view kTranscriptMediaType = "application/vnd.velto.transcript+json";

// The only event type a transcript's non-speech events may carry.
inline constexpr std::string_view kTranscriptAudioEventType = "audio_event";

// The processing facts of one recording, as last reported. Every fact is free text so that a
// feed's own words survive unchanged.
struct LectureStatusFacts {
    Text finalizedLocally;
    Text serverReceived;
    Text processing;
    Text quality;
    Text transcriptAvailable;
    Text drivePublication;
    Text externalIngestion;
    std::optional<Instant> observedAt;

    bool operator==(const LectureStatusFacts&) const = default;
};

// One change of a recording's class, recorded by the repository inside the update that made
// it. The retained citations keep the former class's transcript citations resolving to the
// recording after it moved.
struct RecordingAssociationRevision {
    Uuid id;
    std::optional<Uuid> fromClassID;  // absent when the recording had no class
    std::optional<Uuid> toClassID;    // absent when the recording lost its class
    Instant changedAt;
    std::vector<SourceCitation> retainedCitations;

    bool operator==(const RecordingAssociationRevision&) const = default;
};

// One lecture audio recording. The feed import recognises a recording it already knows by its
// source identity: filename, sizeBytes and sha256, which never change once stored.
struct LectureRecording {
    Uuid id;
    std::optional<Uuid> classID;  // absent while the recording belongs to no class
    Text filename;
    std::uint64_t sizeBytes = 0;
    Text sha256;
    std::optional<Instant> capturedAt;  // the lecture's time for time-bounded reads
    std::optional<Text> timeZoneID;
    // The local date and time an older-form file name carries, e.g. "2024-03-05_0930".
    std::optional<Text> legacyLocalTimestamp;
    std::optional<Text> acceptedJobID;
    std::optional<Uuid> currentTranscriptRevisionID;
    LectureStatusFacts status;
    std::optional<Text> localAudioPath;  // cleared in a backup's copy of the library
    bool retired = false;
    // Class changes, oldest first; absent until the first change (an empty list differs).
    std::optional<std::vector<RecordingAssociationRevision>> associationHistory;

    bool operator==(const LectureRecording&) const = default;
};

// One spoken cue; addressed by its position in its revision's cue list. Times are seconds from
// the start of the recording's audio.
struct TranscriptCue {
    double start = 0;
    double end = 0;
    Text text;
    std::optional<Text> speaker;

    bool operator==(const TranscriptCue&) const = default;
};

// One non-speech event of a transcript (applause, silence, music...).
struct TranscriptAudioEvent {
    double start = 0;
    double end = 0;
    Text text;
    Text type;

    bool operator==(const TranscriptAudioEvent&) const = default;
};

// One accepted transcript of one recording. Never edited: a newer accepted transcript is a new
// revision, and the recording names the one in force.
struct TranscriptRevision {
    Uuid id;
    Uuid recordingID;
    Text acceptedJobID;
    PayloadReference content;  // the transcript file exactly as delivered
    std::vector<TranscriptCue> cues;
    std::vector<TranscriptAudioEvent> audioEvents;
    Instant createdAt;
    double duration = 0;  // seconds: the latest end among cues and audio events

    bool operator==(const TranscriptRevision&) const = default;
};

// One lecture-feed generation the library imported. Its id is the producer's own text.
struct FeedGeneration {
    Text id;
    Text producer;
    Text environment;
    Instant exportedAt;
    Instant importedAt;
    Text indexSHA256;

    bool operator==(const FeedGeneration&) const = default;
};

template <>
struct JsonCoder<LectureStatusFacts> {
    static void write(JsonWriter& w, const LectureStatusFacts& v);
    static LectureStatusFacts read(const JsonValue& v);
};

template <>
struct JsonCoder<RecordingAssociationRevision> {
    static void write(JsonWriter& w, const RecordingAssociationRevision& v);
    static RecordingAssociationRevision read(const JsonValue& v);
};

template <>
struct JsonCoder<LectureRecording> {
    static void write(JsonWriter& w, const LectureRecording& v);
    static LectureRecording read(const JsonValue& v);
};

template <>
struct JsonCoder<TranscriptCue> {
    static void write(JsonWriter& w, const TranscriptCue& v);
    static TranscriptCue read(const JsonValue& v);
};

template <>
struct JsonCoder<TranscriptAudioEvent> {
    static void write(JsonWriter& w, const TranscriptAudioEvent& v);
    static TranscriptAudioEvent read(const JsonValue& v);
};

template <>
struct JsonCoder<TranscriptRevision> {
    static void write(JsonWriter& w, const TranscriptRevision& v);
    static TranscriptRevision read(const JsonValue& v);
};

template <>
struct JsonCoder<FeedGeneration> {
    static void write(JsonWriter& w, const FeedGeneration& v);
    static FeedGeneration read(const JsonValue& v);
};

}  // namespace velto
