#pragma once

// Writes lecture feed folders for tests: an index and its transcript payload files, with
// every digest and size computed from the bytes written. The import never reads recordings'
// audio, so their sizes and digests are invented (the digest of a made-up text).

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Iso8601.h"
#include "platform/Json.h"
#include "platform/Sha256.h"
#include "services/feed/FeedFormat.h"

namespace velto::testing {

inline constexpr std::string_view kFeedProducer = "lecture-transcriber";
inline constexpr std::string_view kFeedEnvironment = "production";
// 30 September 2025, 17:05:00 UTC.
inline const Instant kFeedExportedAt = *parseInternetDateTime("2025-09-30T17:05:00Z");

// `count` well-formed cues: one every five seconds, each four seconds long (100,000 of them
// end within the seven-day bound).
inline std::vector<FeedCue> feedCues(std::size_t count, std::string_view word = "entropy") {
    std::vector<FeedCue> cues;
    cues.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        cues.push_back(
            FeedCue{.start = double(i) * 5,
                    .end = double(i) * 5 + 4,
                    .text = Text("Cue " + std::to_string(i) + " about " + std::string(word) + "."),
                    .speaker = std::nullopt});
    }
    return cues;
}

// Builds one generation in memory; write() puts it on disk.
class FeedFixture {
  public:
    FeedIndex index;
    // File name inside "payloads" (digest + ".json") to bytes.
    std::map<std::string, std::string> payloadFiles;

    explicit FeedFixture(std::string_view generationID = "generation-1",
                         Instant exportedAt = kFeedExportedAt) {
        index.schemaVersion = kFeedSchemaVersion;
        index.generationID = Text(generationID);
        index.exportedAt = Text(formatInternetDateTime(exportedAt, 3));
        index.producer =
            FeedProducer{.id = Text(kFeedProducer), .environment = Text(kFeedEnvironment)};
        index.complete = true;
    }

    // A recording the server received, without a transcript. Size and digest are invented
    // from the file name, so the same name always gives the same identity.
    FeedRecording& addRecording(std::string_view filename) {
        index.recordings.push_back(
            FeedRecording{.filename = Text(filename),
                          .sizeBytes = 4'096 + filename.size(),
                          .sha256 = Text(Sha256::hexDigest("audio of " + std::string(filename))),
                          .acceptedJobID = std::nullopt,
                          .status = FeedStatus{.serverReceived = true,
                                               .processing = "complete",
                                               .quality = "passed",
                                               .drivePublication = "published",
                                               .externalIngestion = "none"},
                          .transcript = std::nullopt});
        return index.recordings.back();
    }

    // A recording with an accepted transcript of these cues (and events).
    FeedRecording& addTranscribedRecording(std::string_view filename,
                                           std::vector<FeedCue> cues = feedCues(3),
                                           std::vector<FeedAudioEvent> events = {}) {
        FeedRecording& recording = addRecording(filename);
        recording.acceptedJobID = Text("job-" + std::string(filename));
        attachPayload(recording,
                      encodeJson(payloadFor(recording, std::move(cues), std::move(events))));
        return recording;
    }

    // The payload a producer would write for this recording.
    static FeedPayload payloadFor(const FeedRecording& recording, std::vector<FeedCue> cues,
                                  std::vector<FeedAudioEvent> events = {}) {
        return FeedPayload{.schemaVersion = kFeedSchemaVersion,
                           .filename = recording.filename,
                           .sizeBytes = recording.sizeBytes,
                           .sha256 = recording.sha256,
                           .acceptedJobID = recording.acceptedJobID.value_or(Text("job")),
                           .cues = std::move(cues),
                           .audioEvents = std::move(events),
                           .generatedAt = Text("2025-09-30T16:59:59.250-07:00")};
    }

    // Makes `bytes` the recording's transcript payload: the reference names their digest and
    // size, and the bytes are written under that digest.
    void attachPayload(FeedRecording& recording, std::string bytes) {
        const std::string digest = Sha256::hexDigest(bytes);
        recording.transcript =
            FeedTranscriptReference{.path = Text("payloads/" + digest + ".json"),
                                    .sha256 = Text(digest),
                                    .sizeBytes = std::int64_t(bytes.size()),
                                    .acceptedJobID = recording.acceptedJobID.value_or(Text("job"))};
        payloadFiles[digest + ".json"] = std::move(bytes);
    }

    FeedRetirement& addRetirement(std::string_view filename,
                                  std::string_view reason = "withdrawn") {
        index.retirements.push_back(
            FeedRetirement{.filename = Text(filename),
                           .sizeBytes = 4'096 + filename.size(),
                           .sha256 = Text(Sha256::hexDigest("audio of " + std::string(filename))),
                           .reason = Text(reason)});
        return index.retirements.back();
    }

    std::string indexBytes() const { return encodeJson(index); }

    // The feed folder at `folder` (created when missing): index.json, and a "payloads" folder
    // when there are payload files. Files already there are replaced.
    void write(const std::filesystem::path& folder) const { write(folder, indexBytes()); }

    // The same with index.json holding exactly `indexBytes`.
    void write(const std::filesystem::path& folder, std::string_view indexBytes) const {
        std::filesystem::create_directories(folder);
        writeBytes(folder / kFeedIndexName, indexBytes);
        if (payloadFiles.empty()) return;
        std::filesystem::create_directories(folder / kFeedPayloadFolderName);
        for (const auto& [name, bytes] : payloadFiles) {
            writeBytes(folder / kFeedPayloadFolderName / name, bytes);
        }
    }

    static void writeBytes(const std::filesystem::path& path, std::string_view bytes) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), std::streamsize(bytes.size()));
        if (!out) throw std::runtime_error("could not write " + path.string());
    }
};

}  // namespace velto::testing
