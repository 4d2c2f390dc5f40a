#pragma once

#include <cstddef>
#include <string_view>

#include "platform/Text.h"
#include "platform/WebAddress.h"
#include "services/extraction/ExtractionDocument.h"

namespace velto {

// A saved web link is a title and an address, nothing more: the address is never fetched.
// Its stored form is a three-line extraction document ("Saved web link", the title, the
// address) that serves as the revision's original and as its text at once.

inline constexpr std::string_view kWebLinkHeading = "Saved web link";
inline constexpr std::string_view kWebLinkOrigin = "Saved web link";
inline constexpr std::string_view kWebLinkFilename = "Web Link.json";
// Longest address, in UTF-8 bytes, inclusive.
inline constexpr std::size_t kMaximumWebURLBytes = 8'192;
// Longest title, in UTF-8 bytes, inclusive.
inline constexpr std::size_t kMaximumWebTitleBytes = 1'024;
// A web-link payload over this size is not read back as a web link: the largest title and
// address make a document of a few tens of kilobytes at most.
inline constexpr std::uint64_t kMaximumWebLinkPayloadBytes = 100'000;

struct WebLink {
    Text title;
    WebAddress url;

    bool operator==(const WebLink&) const = default;
};

// The address rule: the text trimmed of white space at both ends must be an http or https
// address of at most 8,192 bytes that RFC 3986's grammar accepts, with a non-empty host, no
// user name or password, no port 0, and no white space, control character or backslash
// anywhere. The accepted address is the
// trimmed text exactly as written (scheme and host keep their case). Anything else throws
// ContextServiceError::invalidWebURL.
WebAddress validatedWebURL(std::string_view text);

// The title rule: trimmed of white space at both ends, not empty, at most 1,024 bytes, one
// line without control characters. Returns the trimmed title; otherwise throws
// ContextServiceError::invalidWebTitle.
Text validatedWebTitle(std::string_view title);

// The document that stores an accepted title and address.
ExtractionDocument webLinkDocument(const Text& title, const WebAddress& url);

// The title and address a web-link document holds. A document of any other form, or whose
// address no longer passes the address rule, throws ContextServiceError::invalidWebURL.
WebLink webLink(const ExtractionDocument& document);

}  // namespace velto
