#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/PayloadAccess.h"
#include "core/model/ContextState.h"
#include "core/model/Lectures.h"
#include "platform/Json.h"
#include "platform/Text.h"
#include "platform/Uuid.h"

namespace velto {

// The check that a stored transcript payload still describes exactly the recording and the
// cues the library holds for one accepted transcript revision. A transcript that fails it is
// never shown: not resolved, not searched, not exported.

// A transcript payload larger than this is refused before it is decoded.
inline constexpr std::size_t kMaximumTranscriptPayloadBytes = 33'554'432;
// Cue count of an accepted transcript, inclusive.
inline constexpr std::size_t kMinimumTranscriptCues = 1;
inline constexpr std::size_t kMaximumTranscriptCues = 100'000;
// UTF-8 length of one cue's text, inclusive. The upper bound is the lecture feed's, the only
// writer of transcripts: the library keeps every cue the feed may send.
inline constexpr std::size_t kMinimumCueTextBytes = 1;
inline constexpr std::size_t kMaximumCueTextBytes = 1'048'576;
// How far a cue may end past the revision's duration, for rounding in the producer.
inline constexpr double kCueDurationTolerance = 0.001;

// The stored transcript payload as the check reads it: six required keys, all others (audio
// events, generation times) ignored.
struct BoundTranscript {
    std::int64_t schemaVersion = 0;   // "schema_version"
    Text filename;                    // "filename"
    std::uint64_t sizeBytes = 0;      // "size_bytes"
    Text sha256;                      // "sha256"
    Text acceptedJobID;               // "accepted_job_id"
    std::vector<TranscriptCue> cues;  // "cues"

    bool operator==(const BoundTranscript&) const = default;
};

template <>
struct JsonCoder<BoundTranscript> {
    static void write(JsonWriter& w, const BoundTranscript& v);
    static BoundTranscript read(const JsonValue& v);
};

// The recording's current accepted transcript revision in `state`: the first revision whose id
// is the recording's currentTranscriptRevisionID and whose recordingID is the recording's id.
// Null when the recording is unknown, names no current transcript, or names a revision that is
// missing or belongs to another recording. Points into `state.transcriptRevisions`.
const TranscriptRevision* currentTranscript(const ContextState& state, const Uuid& recordingID);

// Throws unless the revision's stored payload, read through `payload` (whose errors pass
// unchanged), is at most 32 MiB (else ContextServiceError::invalidCitation), decodes as a
// BoundTranscript (JsonDecodeError passes unchanged), and agrees with the recording and the
// revision: schema version 1, the recording's filename, size and digest exactly, the
// revision's accepted job, cues equal one by one, 1 to 100,000 cues, and every cue well formed
// (finite times, 0 <= start, starts never decreasing, start < end, end within the duration
// when it is known, 1 to 1,048,576 bytes of text). Every mismatch is invalidCitation.
void validateTranscript(const TranscriptRevision& revision, const LectureRecording& recording,
                        const PayloadSource& payload);

}  // namespace velto
