#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/model/Citations.h"
#include "platform/Text.h"
#include "platform/Uuid.h"

namespace velto {

// Longest citation label, in UTF-8 bytes, inclusive.
inline constexpr std::size_t kMaximumCitationLabelBytes = 4'096;
// A link's path, leading "/" included, must be shorter than this many UTF-8 bytes.
inline constexpr std::size_t kCitationLinkPathLimit = 16'384;
inline constexpr std::string_view kCitationLinkPrefix = "velto://citation/";

// The exchange form of a citation: "velto://citation/" followed by the unpadded URL-safe
// Base64 of the citation's JSON (keys sorted, slashes unescaped). Agents, the clipboard and
// other applications hand citations back and forth in this form.
struct CitationLink {
    CitationLink() = delete;

    // Never fails.
    static std::string url(const SourceCitation& citation);

    // Reads a link back. Every malformed link is ContextServiceError::invalidCitation, except
    // a token whose bytes are not a citation's JSON, which fails with the JSON reader's
    // JsonDecodeError. The citation comes back as written, `id` included: nothing is
    // recomputed, and whether the cited source exists is for resolution to find out.
    static SourceCitation decode(std::string_view link);

    // Exactly 64 lower-case hexadecimal digits.
    static bool validDigest(std::string_view digest);
};

// The identity of a citation built by the system: a name-based UUID (version 5, RFC 4122
// variant) from the first 16 bytes of the SHA-256 of
// "<classID>|<kind>|<sourceID>|<revisionID>|<digest>|<Base64 of the locator's JSON>", with
// the IDs upper-case and the locator written with sorted keys and "/" escaped. The same
// passage of the same revision always gets the same id; the label plays no part.
Uuid citationIdentity(const Uuid& classID, std::string_view kind, const Uuid& sourceID,
                      const Uuid& revisionID, std::string_view digest,
                      const SourceLocator& locator);

// The same in two steps, for callers that cite many passages of one revision: the key's part
// before the locator ("<classID>|<kind>|<sourceID>|<revisionID>|<digest>|"), then the identity
// of one locator under it.
std::string citationIdentityPrefix(const Uuid& classID, std::string_view kind, const Uuid& sourceID,
                                   const Uuid& revisionID, std::string_view digest);
Uuid citationIdentity(std::string_view prefix, const SourceLocator& locator);

// A citation with that identity and the label cut to its longest prefix of at most 4,096
// bytes that ends on a scalar boundary. Checks nothing else: callers pass values taken from
// the library.
SourceCitation makeCitation(const Uuid& classID, std::string_view kind, const Uuid& sourceID,
                            const Uuid& revisionID, std::string_view digest,
                            const SourceLocator& locator, std::string_view label);

}  // namespace velto
