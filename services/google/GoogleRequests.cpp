// The request recipe of every Google call, and the small rules every part of the client
// shares (identifier check, service kinds, search limits).

#include "services/google/GoogleRequests.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <charconv>

#include "platform/Text.h"
#include "platform/UnicodeStrings.h"
#include "services/google/GoogleReplies.h"
#include "services/university/UniversityServiceError.h"

namespace velto {

namespace google_detail {

void failWith(std::string_view sentence) {
    throw UniversityServiceError::message(std::string(sentence));
}

// Lower-casing runs on ICU's UTF-16 form with the root locale, so "I" becomes "i" even on a system
// set to Turkish. The byte length can change, so offsets into the original text do not carry over
// to the result.
std::string lowercased(std::string_view text) {
    icu::UnicodeString unicode = unicodeFromUTF8(text);
    unicode.toLower(icu::Locale::getRoot());
    return utf8FromUnicode(unicode);
}

bool isControlCharacter(char32_t c) {
    auto type = u_charType(UChar32(c));
    // U_FORMAT_CHAR takes in invisible characters such as the soft hyphen (U+00AD) and the
    // zero-width joiner (U+200D), so an emoji built with joiners also counts as holding a control
    // character.
    return type == U_CONTROL_CHAR || type == U_FORMAT_CHAR;
}

bool containsControlCharacter(std::string_view text) {
    for (char32_t c : toCodePoints(text))
        if (isControlCharacter(c)) return true;
    return false;
}

bool containsWhitespaceOrControl(std::string_view text) {
    // Both tests are needed: a plain space has the white-space property but is no control
    // character, while the zero-width space (U+200B) is a format character without that property.
    for (char32_t c : toCodePoints(text))
        if (isControlCharacter(c) || u_hasBinaryProperty(UChar32(c), UCHAR_WHITE_SPACE))
            return true;
    return false;
}

std::string joined(const std::vector<std::string>& pieces, std::string_view separator) {
    std::string out;
    for (std::size_t index = 0; index < pieces.size(); ++index) {
        // The separator depends on the position, not on whether `out` is still empty, so empty
        // pieces keep their place: "" and "a" joined with "," give ",a".
        if (index > 0) out += separator;
        out += pieces[index];
    }
    return out;
}

// `value` is written only on success; after a false return it still holds what the caller put
// there.
bool readDecimal(std::string_view text, long long& value) {
    std::string_view digits = text;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty()) return false;
    // With one sign already removed, this loop refuses a second one: "+-5" leaves "-5" and fails
    // here.
    for (char c : digits)
        if (c < '0' || c > '9') return false;
    // Read with the sign so that the most negative value still fits.
    std::string signedDigits = (negative ? "-" : "") + std::string(digits);
    // from_chars accepts a leading "-" but no "+", which is why "+42" is rebuilt as "42". A number
    // out of range, such as 9223372036854775808, comes back as an error and not as a wrapped
    // value.
    auto [end, error] =
        std::from_chars(signedDigits.data(), signedDigits.data() + signedDigits.size(), value);
    return error == std::errc() && end == signedDigits.data() + signedDigits.size();
}

}  // namespace google_detail

using namespace google_detail;

// ---- Service kinds ----

std::string_view rawValue(GoogleUniversityKind kind) {
    switch (kind) {
        case GoogleUniversityKind::drive:
            return "drive";
        case GoogleUniversityKind::gmail:
            return "gmail";
        case GoogleUniversityKind::calendar:
            return "calendar";
    }
    // Reached only by a value cast from outside the enumerators.
    return "drive";
}

// Compares against rawValue() instead of keeping a second table, so the two directions cannot
// disagree. A new kind must also be added to allGoogleUniversityKinds() to be found here.
std::optional<GoogleUniversityKind> googleUniversityKind(std::string_view raw) {
    for (GoogleUniversityKind kind : allGoogleUniversityKinds())
        if (rawValue(kind) == raw) return kind;
    return std::nullopt;
}

const std::vector<GoogleUniversityKind>& allGoogleUniversityKinds() {
    // Built once, on first use, and kept for the life of the program, so callers may hold on to
    // the reference.
    static const std::vector<GoogleUniversityKind> kinds = {
        GoogleUniversityKind::drive, GoogleUniversityKind::gmail, GoogleUniversityKind::calendar};
    return kinds;
}

// ---- The client ----

GoogleUniversityClient::GoogleUniversityClient(std::string_view token, UniversityHTTP http)
    : token_(token), http_(std::move(http)) {}

Url GoogleUniversityClient::requestURL(std::string_view host, std::string_view path,
                                       const QueryItems& query) {
    // Url::build percent-encodes every query byte but the unreserved ones, so a "+" of a
    // search text is sent as "%2B" and Google reads a plus sign, never a space.
    auto address = Url::build("https", host, path, query);
    if (!address) throw UniversityServiceError::message(std::string(kCannotConstruct));
    return *address;
}

UniversityHTTPResult GoogleUniversityClient::get(const Url& address, std::int64_t limit,
                                                 const std::stop_token& stop,
                                                 const std::set<std::string>* allowedHosts) const {
    // The token goes to the request's own host only, unless the caller widened the set for a
    // download (whose patterns never receive it).
    std::set<std::string> ownHost;
    // A set given by the caller replaces the default instead of adding to it. `ownHost` is
    // declared outside this block because `allowedHosts` points to it until the transport call
    // returns.
    if (!allowedHosts) {
        ownHost.insert(lowercased(address.host().value_or("")));
        allowedHosts = &ownHost;
    }
    return http_.get(address.webAddress(), token_, *allowedHosts, limit, stop);
}

// The permitted alphabet has no "/", ".", "?" or "%", so an identifier that passes cannot add a
// path segment or start a query when it is put into an address.
void GoogleUniversityClient::checkID(std::string_view id) {
    bool valid = !id.empty() && id.size() <= kIdentifierBytes;
    for (char c : id) {
        bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '_';
        if (!allowed) valid = false;
    }
    if (!valid) throw UniversityServiceError::message(std::string(kInvalidIdentifier));
}

std::optional<std::string> GoogleUniversityClient::calendarDate(
    const std::optional<CalendarDate>& date) {
    if (!date) return std::nullopt;
    // An empty dateTime counts as absent: with dateTime "" and date "2024-05-01" the result is
    // "2024-05-01". The timeZone field is not consulted.
    if (date->dateTime && !date->dateTime->empty()) return date->dateTime->str();
    if (date->date && !date->date->empty()) return date->date->str();
    return std::nullopt;
}

UniversityPage GoogleUniversityClient::items(GoogleUniversityKind kind, std::string_view query,
                                             const std::optional<std::string>& cursor,
                                             std::stop_token stop) const {
    static constexpr std::string_view kSearchLimit = "Enter a search of up to 2,048 bytes.";
    // Trimming comes before the size check, so surrounding white space does not use up the limit.
    // The limit counts UTF-8 bytes: 1,025 letters "é" take 2,050 bytes and are refused.
    std::string term = trimWhitespace(query);
    if (term.empty() || term.size() > kSearchBytes)
        throw UniversityServiceError::message(std::string(kSearchLimit));
    QueryItems paging;
    // Without a cursor `paging` stays empty and no pageToken is passed on, which asks for the
    // first page.
    if (cursor) {
        if (cursor->size() > kCursorBytes)
            throw UniversityServiceError::message(std::string(kSearchLimit));
        // Even an empty cursor is sent: it is the caller's, passed on as it came.
        paging.emplace_back("pageToken", *cursor);
    }
    switch (kind) {
        case GoogleUniversityKind::drive:
            return driveItems(term, paging, stop);
        case GoogleUniversityKind::gmail:
            return mailItems(term, paging, stop);
        case GoogleUniversityKind::calendar:
            return calendarItems(term, paging, stop);
    }
    throw UniversityServiceError::message(std::string(kCannotConstruct));
}

}  // namespace velto
