#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/PayloadAccess.h"
#include "core/model/ContextState.h"
#include "platform/Json.h"
#include "platform/Text.h"

namespace velto {

// `maxBytes` of a resolution, inclusive.
inline constexpr std::int64_t kMinimumResolveBytes = 1;
inline constexpr std::int64_t kMaximumResolveBytes = 1'048'576;
// What pinning resolves a citation with (and every caller asks for).
inline constexpr std::int64_t kPinResolveBytes = 65'536;
// Cues one cue-range citation may cover, inclusive.
inline constexpr std::int64_t kMaximumCitedCues = 1'000;

// The exact passage a citation names, cut to the caller's limit, with a title and a line on
// where the source comes from.
struct ResolvedPassage {
    SourceCitation citation;  // exactly as the caller passed it
    Text title;
    Text text;
    Text provenance;
    std::optional<PayloadReference> originalPayload;  // a material revision's original file
    bool isTruncated = false;
    std::int64_t totalUTF8Bytes = 0;  // of the uncut passage

    // A passage whose uncut length, when not given, is that of `text`.
    static ResolvedPassage make(SourceCitation citation, Text title, Text text, Text provenance,
                                std::optional<PayloadReference> originalPayload, bool isTruncated,
                                std::optional<std::int64_t> totalUTF8Bytes = std::nullopt);

    bool operator==(const ResolvedPassage&) const = default;
};

template <>
struct JsonCoder<ResolvedPassage> {
    static void write(JsonWriter& w, const ResolvedPassage& v);
    static ResolvedPassage read(const JsonValue& v);
};

// The bytes [start, start + length) of the text as text. Refuses (invalidCitation) a negative
// start, a length below 1, a range past the end, and a range that cuts a character's bytes.
std::string substringUTF8(std::string_view text, std::int64_t start, std::int64_t length);

// The text itself when it has at most `bytes` UTF-8 bytes; else its longest prefix of at most
// that many bytes that ends on a Unicode scalar boundary (possibly empty).
std::string prefixUTF8(std::string_view text, std::int64_t bytes);

// Whole minutes and seconds, "%02lld:%02lld" (minutes not capped: 3725.9 s is "62:05");
// "unknown" for a negative, infinite or undefined value, or one of 2^63 seconds or more.
std::string timestamp(double seconds);

// One cue as a line: "[mm:ss–mm:ss] Speaker: text", the speaker part only when present.
std::string cueLine(const TranscriptCue& cue);

// True when `maxBytes` is within 1 to 1,048,576 and the label within 4,096 bytes: the checks
// a resolution makes before anything else.
bool acceptableResolveRequest(const SourceCitation& citation, std::int64_t maxBytes);

// Resolution once the caller is authorized for the citation's class: finds the cited revision
// by the citation's kind, checks the grant's material list and window, verifies the cited
// payload through `payload`, cuts out the passage and limits it to `maxBytes`.
ResolvedPassage resolveAuthorized(const ContextState& state, const std::optional<AgentGrant>& grant,
                                  const SourceCitation& citation, std::int64_t maxBytes,
                                  const PayloadSource& payload);

}  // namespace velto
