#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "platform/WebAddress.h"

namespace velto {

// A Piazza class or a Zoom meeting kept as a link: validated and normalised, never fetched.
struct ZanticCampusLink {
    enum class Kind { piazza, zoom };

    Kind kind = Kind::piazza;
    // https, lower-case host, path only (a pasted port, query such as a meeting passcode,
    // and fragment are dropped).
    WebAddress url;

    // Validates the pasted text for the kind; throws UniversityServiceError with
    // "Paste a valid HTTPS <label> course or meeting link." or, when no address can be
    // rebuilt, "The <label> address is invalid.".
    ZanticCampusLink(Kind kind, std::string_view address);

    bool operator==(const ZanticCampusLink&) const = default;
};

inline constexpr std::array<ZanticCampusLink::Kind, 2> kAllCampusLinkKinds = {
    ZanticCampusLink::Kind::piazza, ZanticCampusLink::Kind::zoom};

// "piazza" or "zoom".
std::string_view rawValue(ZanticCampusLink::Kind kind);
// "Piazza" or "Zantic Zoom".
std::string_view label(ZanticCampusLink::Kind kind);
// The service's home page the import sheet offers as help.
WebAddress helpURL(ZanticCampusLink::Kind kind);
// The kind of exactly this raw value (case-sensitive).
std::optional<ZanticCampusLink::Kind> campusLinkKindFromRawValue(std::string_view text);

}  // namespace velto
