/*
 * Converts citations to links and back, and derives the stable ids of citations the system builds.
 * Writing turns the citation into JSON, then Base64, then the URL-safe alphabet without padding;
 * decode undoes these steps in reverse, checking the URL's parts before the token and the token
 * before the citation's fields. Ids come from a separate key made of the source's ids, kind,
 * digest and locator, so changing how that key is written changes the ids of existing passages.
 */
#include "services/retrieval/CitationLink.h"

#include <algorithm>
#include <optional>

#include "platform/Base64.h"
#include "platform/Json.h"
#include "platform/Text.h"
#include "platform/Url.h"
#include "services/ContextServiceError.h"

namespace velto {

namespace {

bool isTokenCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '/';
}

bool isKnownSourceKind(std::string_view kind) {
    return kind == kMaterialSourceKind || kind == kActivitySourceKind ||
           kind == kTranscriptSourceKind;
}

// Marked noreturn so the compiler knows that code after a failed check is not reached, as where an
// optional is read right after its test.
[[noreturn]] void refuse() {
    throw ContextServiceError::invalidCitation();
}

// The standard Base64 text of the token, or a refusal.
std::string standardToken(const Url& url) {
    const std::optional<std::string> path = url.decodedPath();
    if (!path || path->empty() || path->front() != '/') refuse();
    // The token must be the only path segment. The path is already decoded here, so a
    // percent-encoded slash is refused too, and this must precede the replacement below, which
    // brings in slashes of its own.
    if (path->find('/', 1) != std::string::npos) refuse();
    // The leading "/" counts, so the longest token that passes has 16,382 characters.
    if (path->size() >= kCitationLinkPathLimit) refuse();
    std::string token = path->substr(1);
    std::replace(token.begin(), token.end(), '-', '+');
    std::replace(token.begin(), token.end(), '_', '/');
    if (token.empty()) refuse();
    // "=" is not among them: a padded token is refused.
    if (!std::all_of(token.begin(), token.end(), isTokenCharacter)) refuse();
    return token;
}

}  // namespace

bool CitationLink::validDigest(std::string_view digest) {
    return digest.size() == 64 && std::all_of(digest.begin(), digest.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

std::string CitationLink::url(const SourceCitation& citation) {
    std::string token = base64Encode(encodeJson(citation));
    std::replace(token.begin(), token.end(), '+', '-');
    std::replace(token.begin(), token.end(), '/', '_');
    token.erase(std::remove(token.begin(), token.end(), '='), token.end());
    return std::string(kCitationLinkPrefix) + token;
}

SourceCitation CitationLink::decode(std::string_view link) {
    const std::optional<Url> url = Url::parse(link);
    if (!url) refuse();
    // Scheme and host are compared without regard to ASCII case, as URLs treat them, but the token
    // keeps its case because Base64 depends on it.
    if (!equalIgnoringASCIICase(url->scheme(), "velto")) refuse();
    const std::optional<std::string> host = url->host();
    if (!host || !equalIgnoringASCIICase(*host, "citation")) refuse();
    // An empty query or fragment ("?" or "#" alone) is still one; the token alphabet holds
    // neither character, so any of them in the text is refused.
    if (url->query() || url->fragment() || link.find_first_of("?#") != std::string_view::npos)
        refuse();
    if (url->user() || url->password()) refuse();
    if (url->port()) refuse();

    std::string token = standardToken(*url);
    // Restores the padding that url() removed. A token of 10 characters leaves a remainder of 2
    // and gets two "="; for one of 12 the outer remainder turns 4 into 0 and nothing is added.
    token.append((4 - token.size() % 4) % 4, '=');
    const std::optional<std::string> json = base64Decode(token);
    if (!json) refuse();
    SourceCitation citation = decodeJson<SourceCitation>(*json);

    // Decoding proves only the JSON's shape, so kind, digest and label length are checked here,
    // before the citation reaches a caller.
    if (!isKnownSourceKind(citation.sourceKind)) refuse();
    if (!validDigest(citation.payloadSHA256)) refuse();
    if (citation.label.size() > kMaximumCitationLabelBytes) refuse();
    return citation;
}

std::string citationIdentityPrefix(const Uuid& classID, std::string_view kind, const Uuid& sourceID,
                                   const Uuid& revisionID, std::string_view digest) {
    std::string prefix;
    // Each of the three ids takes 36 characters and a separator, and the last 2 are the separators
    // after kind and digest. A kind of 8 bytes and a digest of 64 need 111 + 8 + 64 + 2 = 185.
    prefix.reserve(3 * 37 + kind.size() + digest.size() + 2);
    prefix += classID.string();
    prefix += '|';
    prefix += kind;
    prefix += '|';
    prefix += sourceID.string();
    prefix += '|';
    prefix += revisionID.string();
    prefix += '|';
    prefix += digest;
    prefix += '|';
    return prefix;
}

Uuid citationIdentity(std::string_view prefix, const SourceLocator& locator) {
    // The identity's locator is written with "/" escaped, unlike the link's JSON.
    const std::string locatorJSON = encodeJson(locator, JsonWriter::Options{.escapeSlashes = true});
    std::string key(prefix);
    key += base64Encode(locatorJSON);
    // The two-step and one-step forms both end here, so they give the same id for the same values.
    return Uuid::nameBased(key, 5);
}

Uuid citationIdentity(const Uuid& classID, std::string_view kind, const Uuid& sourceID,
                      const Uuid& revisionID, std::string_view digest,
                      const SourceLocator& locator) {
    return citationIdentity(citationIdentityPrefix(classID, kind, sourceID, revisionID, digest),
                            locator);
}

SourceCitation makeCitation(const Uuid& classID, std::string_view kind, const Uuid& sourceID,
                            const Uuid& revisionID, std::string_view digest,
                            const SourceLocator& locator, std::string_view label) {
    // The label is cut to the limit that decode() enforces, so a long label does not make the
    // citation's own link unreadable.
    return SourceCitation{
        .id = citationIdentity(classID, kind, sourceID, revisionID, digest, locator),
        .classID = classID,
        .sourceKind = Text(kind),
        .sourceID = sourceID,
        .revisionID = revisionID,
        .payloadSHA256 = Text(digest),
        .locator = locator,
        .label = Text(prefixByScalars(label, kMaximumCitationLabelBytes)),
    };
}

}  // namespace velto
