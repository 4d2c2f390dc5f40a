/*
 * Holds the parts the Canvas calls share: the request routine, the host sets and the checks on
 * text that enters an address or a file name. A call builds its path from checked pieces, apiURL()
 * makes the address, and api() sends it with the token, the API host set and the reply limit.
 * numericID() and collection() throw on bad input, validPageSlug() returns none, and filename()
 * repairs the name or uses the fallback.
 */
#include "services/university/ZanticCanvasClient.h"

#include <unicode/uchar.h>

#include <charconv>
#include <limits>
#include <utility>

#include "platform/Text.h"
#include "services/university/ProviderHosts.h"
#include "services/university/UniversityServiceError.h"

namespace velto {

namespace {

// Counted in UTF-8 bytes, not characters: 2,048 bytes pass and 2,049 do not.
constexpr std::size_t kMaximumSlugBytes = 2'048;

// Control characters as the rest of the system names them: the general categories Cc and
// Cf (so invisible format characters cannot hide in a name either).
bool isControl(char32_t c) {
    auto type = u_charType(UChar32(c));
    return type == U_CONTROL_CHAR || type == U_FORMAT_CHAR;
}

bool isWhitespace(char32_t c) {
    return u_hasBinaryProperty(UChar32(c), UCHAR_WHITE_SPACE);
}

}  // namespace

ZanticCanvasClient::ZanticCanvasClient(std::string_view token, UniversityHTTP http)
    : token_(trimWhitespace(token)), http_(std::move(http)) {}

const WebAddress& ZanticCanvasClient::origin() {
    static const WebAddress address{"https://" + std::string(ProviderHosts::kZanticCanvas)};
    return address;
}

std::set<std::string> ZanticCanvasClient::apiHosts() {
    return {std::string(ProviderHosts::kZanticCanvas)};
}

// Kept apart from apiHosts() because downloads may also come from storage hosts, which API
// requests must not reach.
const std::set<std::string>& ZanticCanvasClient::fileHosts() {
    static const std::set<std::string> hosts(ProviderHosts::kCanvasFileHosts.begin(),
                                             ProviderHosts::kCanvasFileHosts.end());
    return hosts;
}

Url ZanticCanvasClient::apiURL(std::string_view path, const QueryItems& query) {
    auto address =
        Url::build("https", ProviderHosts::kZanticCanvas, "/api/v1/" + std::string(path), query);
    // Every path piece has passed numericID or validPageSlug, so this cannot fail; refuse
    // rather than send anything else.
    if (!address)
        throw UniversityServiceError::message(
            "Canvas returned a different item. Refresh the course list and select it again.");
    return *address;
}

UniversityHTTPResult ZanticCanvasClient::api(const Url& address,
                                             const std::stop_token& stop) const {
    // Tested here so that an empty token fails before anything is sent.
    if (token_.empty())
        throw UniversityServiceError::message("Enter your Zantic Canvas access token to connect.");
    return http_.get(address.webAddress(), token_, apiHosts(), kReplyLimit, stop);
}

std::string ZanticCanvasClient::numericID(std::string_view text) {
    std::int64_t value = 0;
    // Parsing stops at the first non-digit, so "12a" leaves end short of the text.
    // 9223372036854775808 is out of range, and "007" parses to 7, whose rendering differs from the
    // text.
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The value's own rendering must be the text: no sign, no leading zero, no blanks.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value <= 0 ||
        std::to_string(value) != text)
        throw UniversityServiceError::message(
            "Canvas returned an invalid course or item identifier.");
    return std::string(text);
}

std::optional<std::string> ZanticCanvasClient::validPageSlug(
    const std::optional<std::string>& slug) {
    if (!slug || slug->empty() || slug->size() > kMaximumSlugBytes) return std::nullopt;
    // "." and ".." would act as path steps instead of names. The UTF-8 test comes before the text
    // is split into code points below.
    if (*slug == "." || *slug == ".." || !isValidUTF8(*slug)) return std::nullopt;
    for (char32_t c : toCodePoints(*slug)) {
        if (isControl(c) || isWhitespace(c)) return std::nullopt;
        // These characters could end the path segment, start a query or fragment, or form a
        // percent escape.
        if (c == '/' || c == '\\' || c == '?' || c == '#' || c == '%') return std::nullopt;
    }
    return slug;
}

std::string ZanticCanvasClient::collection(std::string_view courseID, CanvasItemKind kind) {
    // numericID() throws before any path exists; course "17" gives "courses/17/" followed by the
    // kind's raw value.
    return "courses/" + numericID(courseID) + "/" + std::string(rawValue(kind));
}

std::string ZanticCanvasClient::filename(std::string_view name, std::string_view fallback) {
    std::u32string joined;
    for (char32_t c : toCodePoints(name)) {
        bool separator = isControl(c) || c == '/' || c == '\\' || c == ':';
        joined.push_back(separator ? U'-' : c);
    }
    // Trimming comes after the replacement, so a trailing line break has already become "-" and
    // stays: "a/b" and a line break give "a-b-". Likewise "//" gives "--", not the fallback.
    std::string result = trimWhitespace(fromCodePoints(joined));
    if (result.empty() || result == "." || result == "..") return std::string(fallback);
    return result;
}

}  // namespace velto
