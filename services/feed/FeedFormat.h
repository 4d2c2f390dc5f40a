#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/Json.h"
#include "platform/Text.h"

namespace velto {

// The files of a lecture feed folder, exactly as the transcription server writes them:
// snake_case keys, timestamps as internet date-time text. These records only carry what was
// decoded; the value rules and limits are checked by FeedImporter, which refuses a folder that
// breaks any of them. Keys the records do not name are ignored; a required key that is
// missing, null or of another JSON type makes the whole file unreadable.

inline constexpr std::int64_t kFeedSchemaVersion = 1;
inline constexpr std::int64_t kFeedIndexMaximumBytes = 8'388'608;
inline constexpr std::int64_t kFeedPayloadMaximumBytes = 33'554'432;
inline constexpr std::int64_t kFeedGenerationPayloadMaximumBytes = 268'435'456;
inline constexpr std::size_t kFeedMaximumRecordings = 10'000;
inline constexpr std::size_t kFeedMaximumRetirements = 10'000;
inline constexpr std::size_t kFeedMaximumCues = 100'000;
inline constexpr std::size_t kFeedMaximumAudioEvents = 100'000;

inline constexpr const char* kFeedIndexName = "index.json";
inline constexpr const char* kFeedPayloadFolderName = "payloads";

// "producer" of the index: the server that writes the feed.
struct FeedProducer {
    Text id;
    Text environment;

    bool operator==(const FeedProducer&) const = default;
};

// "status" of a recording: the producer's own words, kept as delivered.
struct FeedStatus {
    bool serverReceived = false;
    Text processing;
    Text quality;
    Text drivePublication;
    Text externalIngestion;

    bool operator==(const FeedStatus&) const = default;
};

// "transcript" of a recording: where its accepted transcript payload lies.
struct FeedTranscriptReference {
    Text path;  // "payloads/<sha256>.json"
    Text sha256;
    std::int64_t sizeBytes = 0;
    Text acceptedJobID;

    bool operator==(const FeedTranscriptReference&) const = default;
};

// One element of "recordings".
struct FeedRecording {
    Text filename;
    std::uint64_t sizeBytes = 0;
    Text sha256;  // of the audio file
    std::optional<Text> acceptedJobID;
    FeedStatus status;
    std::optional<FeedTranscriptReference> transcript;

    bool operator==(const FeedRecording&) const = default;
};

// One element of "retirements": a recording the producer withdrew.
struct FeedRetirement {
    Text filename;
    std::uint64_t sizeBytes = 0;
    Text sha256;
    Text reason;  // free text, never kept

    bool operator==(const FeedRetirement&) const = default;
};

// "index.json": one generation.
struct FeedIndex {
    std::int64_t schemaVersion = 0;
    Text generationID;
    Text exportedAt;  // internet date-time text, parsed by the import
    FeedProducer producer;
    bool complete = false;
    std::vector<FeedRecording> recordings;
    std::vector<FeedRetirement> retirements;

    bool operator==(const FeedIndex&) const = default;
};

// One spoken passage of a transcript; times in seconds from the start of the audio.
struct FeedCue {
    double start = 0;
    double end = 0;
    Text text;
    std::optional<Text> speaker;

    bool operator==(const FeedCue&) const = default;
};

// One non-speech audio event of a transcript.
struct FeedAudioEvent {
    double start = 0;
    double end = 0;
    Text text;

    bool operator==(const FeedAudioEvent&) const = default;
};

// "payloads/<sha256>.json": one accepted transcript. Its bytes are what the library stores.
struct FeedPayload {
    std::int64_t schemaVersion = 0;
    Text filename;
    std::uint64_t sizeBytes = 0;
    Text sha256;  // of the recording's audio, not of this file
    Text acceptedJobID;
    std::vector<FeedCue> cues;
    std::vector<FeedAudioEvent> audioEvents;
    Text generatedAt;  // internet date-time text

    bool operator==(const FeedPayload&) const = default;
};

// The source identity of a recording or retirement: file name, size and audio digest. Equal
// when all three are (the file name under canonical equivalence).
struct SourceIdentity {
    Text filename;
    std::uint64_t sizeBytes = 0;
    Text sha256;

    bool operator==(const SourceIdentity&) const = default;
};

// File name, U+0000, size in decimal, U+0000, digest: one text per identity, with the file
// name in its canonical form so that equivalent identities give the same key.
std::string sourceIdentityKey(const std::string& filename, std::uint64_t sizeBytes,
                              const std::string& sha256);
inline std::string sourceIdentityKey(const SourceIdentity& identity) {
    return sourceIdentityKey(identity.filename, identity.sizeBytes, identity.sha256);
}

template <>
struct JsonCoder<FeedProducer> {
    static void write(JsonWriter& w, const FeedProducer& v);
    static FeedProducer read(const JsonValue& v);
};
template <>
struct JsonCoder<FeedStatus> {
    static void write(JsonWriter& w, const FeedStatus& v);
    static FeedStatus read(const JsonValue& v);
};
template <>
struct JsonCoder<FeedTranscriptReference> {
    static void write(JsonWriter& w, const FeedTranscriptReference& v);
    static FeedTranscriptReference read(const JsonValue& v);
};
template <>
struct JsonCoder<FeedRecording> {
    static void write(JsonWriter& w, const FeedRecording& v);
    static FeedRecording read(const JsonValue& v);
};
template <>
struct JsonCoder<FeedRetirement> {
    static void write(JsonWriter& w, const FeedRetirement& v);
    static FeedRetirement read(const JsonValue& v);
};
template <>
struct JsonCoder<FeedIndex> {
    static void write(JsonWriter& w, const FeedIndex& v);
    static FeedIndex read(const JsonValue& v);
};
template <>
struct JsonCoder<FeedCue> {
    static void write(JsonWriter& w, const FeedCue& v);
    static FeedCue read(const JsonValue& v);
};
template <>
struct JsonCoder<FeedAudioEvent> {
    static void write(JsonWriter& w, const FeedAudioEvent& v);
    static FeedAudioEvent read(const JsonValue& v);
};
template <>
struct JsonCoder<FeedPayload> {
    static void write(JsonWriter& w, const FeedPayload& v);
    static FeedPayload read(const JsonValue& v);
};

}  // namespace velto
