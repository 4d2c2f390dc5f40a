#include "platform/TimeZones.h"

#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/Error.h"
#include "platform/UnicodeStrings.h"

namespace velto {

namespace {

// ICU answers lookups of unknown names with this zone instead of failing.
constexpr std::string_view kUnknownZone = "Etc/Unknown";

// No zone name of the database comes near this; longer text is refused before ICU sees it.
constexpr std::size_t kLongestZoneName = 256;

constexpr std::string_view kUniversalZone = "UTC";

}  // namespace

bool isKnownTimeZone(std::string_view identifier) {
    if (identifier.empty() || identifier.size() > kLongestZoneName) return false;
    if (identifier == kUnknownZone) return false;
    // Zone names are printable ASCII. ICU reads the name as a C string, so anything else (a NUL
    // in particular, which would cut "UTC\0junk" down to "UTC") is refused before it gets there.
    for (unsigned char c : identifier) {
        if (c <= 0x20 || c >= 0x7F) return false;
    }
    const icu::UnicodeString name = unicodeFromUTF8(identifier);
    icu::UnicodeString canonical;
    UBool isSystemID = false;
    UErrorCode status = U_ZERO_ERROR;
    icu::TimeZone::getCanonicalID(name, canonical, isSystemID, status);
    if (U_FAILURE(status) || !isSystemID) return false;
    // An alias of the placeholder would still name no real zone.
    return canonical != icu::UnicodeString(kUnknownZone.data(),
                                           static_cast<std::int32_t>(kUnknownZone.size()), US_INV);
}

std::string currentTimeZoneIdentifier() {
    std::unique_ptr<icu::TimeZone> host(icu::TimeZone::detectHostTimeZone());
    std::string identifier;
    if (host) {
        icu::UnicodeString id;
        host->getID(id);
        id.toUTF8String(identifier);
    }
    return isKnownTimeZone(identifier) ? identifier : std::string(kUniversalZone);
}

std::string formatMinuteStamp(Instant instant, std::string_view zoneIdentifier) {
    std::string_view zoneName = isKnownTimeZone(zoneIdentifier) ? zoneIdentifier : kUniversalZone;
    UErrorCode status = U_ZERO_ERROR;
    // en_US_POSIX: a fixed Gregorian calendar and ASCII digits, whatever the user's locale.
    icu::SimpleDateFormat format(icu::UnicodeString("yyyy-MM-dd_HHmm", -1, US_INV),
                                 icu::Locale("en_US_POSIX"), status);
    if (U_FAILURE(status)) throw Error("The date could not be formatted.");
    format.adoptTimeZone(icu::TimeZone::createTimeZone(unicodeFromUTF8(zoneName)));
    icu::UnicodeString stamp;
    format.format(instant.unixSeconds() * 1000.0, stamp);
    return utf8FromUnicode(stamp);
}

}  // namespace velto
