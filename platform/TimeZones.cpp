#include "platform/TimeZones.h"

#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <cstddef>
#include <cstdint>

namespace velto {

namespace {

// ICU answers lookups of unknown names with this zone instead of failing.
constexpr std::string_view kUnknownZone = "Etc/Unknown";

// No zone name of the database comes near this; longer text is refused before ICU sees it.
constexpr std::size_t kLongestZoneName = 256;

}  // namespace

bool isKnownTimeZone(std::string_view identifier) {
    if (identifier.empty() || identifier.size() > kLongestZoneName) return false;
    if (identifier == kUnknownZone) return false;
    // Zone names are printable ASCII. ICU reads the name as a C string, so anything else (a NUL
    // in particular, which would cut "UTC\0junk" down to "UTC") is refused before it gets there.
    for (unsigned char c : identifier) {
        if (c <= 0x20 || c >= 0x7F) return false;
    }
    const icu::UnicodeString name = icu::UnicodeString::fromUTF8(
        icu::StringPiece(identifier.data(), static_cast<std::int32_t>(identifier.size())));
    icu::UnicodeString canonical;
    UBool isSystemID = false;
    UErrorCode status = U_ZERO_ERROR;
    icu::TimeZone::getCanonicalID(name, canonical, isSystemID, status);
    if (U_FAILURE(status) || !isSystemID) return false;
    // An alias of the placeholder would still name no real zone.
    return canonical != icu::UnicodeString(kUnknownZone.data(),
                                           static_cast<std::int32_t>(kUnknownZone.size()), US_INV);
}

}  // namespace velto
