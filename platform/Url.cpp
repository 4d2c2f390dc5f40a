/*
 * Parses, builds and resolves addresses on top of libcurl's URL handle, and holds the
 * percent-encoding helpers that go with them. Both build and resolve end in parse, so its strict
 * check of the form applies to their results as well. Each Url owns its own handle, copying
 * duplicates it, and the accessors read through part, which turns libcurl's allocated strings into
 * std::string.
 */
#include "platform/Url.h"

#include <uriparser/Uri.h>

#include <new>

#include "platform/CurlUrlFunctions.h"
#include "platform/Text.h"

namespace velto {

namespace {

// The first flag admits schemes libcurl cannot transfer itself; the second keeps dot segments such
// as "/a/../b" as written instead of collapsing them.
constexpr unsigned kParseFlags = CURLU_NON_SUPPORT_SCHEME | CURLU_PATH_AS_IS;

bool isSchemeCharacter(char c, bool first) {
    bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (first) return letter;
    return letter || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// The length of the scheme at the start of `text` (followed by ":"), or 0 when there is none.
std::size_t schemeLength(std::string_view text) {
    std::size_t index = 0;
    while (index < text.size() && isSchemeCharacter(text[index], index == 0)) ++index;
    // "mailto:x" gives 6, while "path/a:b" gives 0 because the slash ends the scan before the
    // colon. "localhost:80" gives 9: a name before a colon reads as a scheme.
    if (index == 0 || index >= text.size() || text[index] != ':') return 0;
    return index;
}

// libcurl accepts forms that other parsers read differently ("https:/host", "https:///host");
// only the unambiguous "scheme://authority" form is an address here, so that no two readers
// of one text can disagree about its host.
bool hasPlainAuthorityForm(std::string_view text) {
    // Blanks, control characters and DEL are refused anywhere in the text. This includes NUL,
    // which would cut the text short once it is passed on as a C string.
    for (unsigned char c : text)
        if (c <= 0x20 || c == 0x7F) return false;
    std::size_t scheme = schemeLength(text);
    if (scheme == 0) return false;
    std::string_view rest = text.substr(scheme + 1);
    if (rest.substr(0, 2) != "//") return false;
    rest.remove_prefix(2);
    std::size_t authorityEnd = rest.find_first_of("/?#");
    return authorityEnd != 0 && !rest.empty();
}

bool isUnreserved(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

// Characters a path may hold as they are: unreserved, sub-delimiters, ":", "@" and "/".
bool isPathCharacter(unsigned char c) {
    // "?", "#" and "%" are missing on purpose: the first two would end the path, and a literal "%"
    // has to become "%25".
    static constexpr std::string_view kAllowed = "!$&'()*+,;=:@/";
    return isUnreserved(c) || kAllowed.find(char(c)) != std::string_view::npos;
}

// The value of a hex digit of either case; -1 for any other character.
int hexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

void appendEscaped(std::string& out, unsigned char c) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    out += '%';
    out += kHex[c >> 4];
    out += kHex[c & 0x0F];
}

}  // namespace

// Expects text that is not yet encoded: "a b?" becomes "a%20b%3F", but "%20" would turn into
// "%2520". Slashes stay, so a slash inside a segment is not told apart from a separator.
std::string percentEncodePath(std::string_view text) {
    std::string out;
    for (unsigned char c : text) {
        if (isPathCharacter(c))
            out += char(c);
        else
            appendEscaped(out, c);
    }
    return out;
}

bool isRFC3986Reference(std::string_view text) {
    if (text.empty()) return true;  // an empty relative reference; uriparser wants a text
    UriUriA uri;
    const char* errorPosition = nullptr;
    if (uriParseSingleUriExA(&uri, text.data(), text.data() + text.size(), &errorPosition) !=
        URI_SUCCESS)
        return false;
    // The parser allocates members that must be freed after success; after a failure it has
    // already released them itself.
    uriFreeUriMembersA(&uri);
    return true;
}

// Stricter than the path form: "&", "=", "+" and "/" are escaped too, so a value such as "a&b=c"
// becomes "a%26b%3Dc" and cannot split into further items.
std::string percentEncodeQueryComponent(std::string_view text) {
    std::string out;
    for (unsigned char c : text) {
        if (isUnreserved(c))
            out += char(c);
        else
            appendEscaped(out, c);
    }
    return out;
}

// Gives raw bytes, which may hold NUL or be invalid UTF-8. A "+" stays a plus sign. One malformed
// escape rejects the whole text.
std::optional<std::string> percentDecodedBytes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Two characters must follow the percent sign: "%4" fails here, while "%41" passes and
        // gives 4 * 16 + 1 = 65, the letter "A".
        if (i + 2 >= text.size()) return std::nullopt;
        const int high = hexDigitValue(text[i + 1]);
        const int low = hexDigitValue(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        out += char(high * 16 + low);
        i += 2;
    }
    return out;
}

std::optional<std::string> percentDecodedText(std::string_view text) {
    std::optional<std::string> decoded = percentDecodedBytes(text);
    // Validity can be judged only after decoding, since one character may span several escapes:
    // "%C3%A9" is "é", but "%C3" alone is refused.
    if (decoded && !isValidUTF8(*decoded)) return std::nullopt;
    return decoded;
}

void Url::Deleter::operator()(Curl_URL* handle) const {
    curlUrl().cleanup(handle);
}

std::optional<Url> Url::parse(std::string_view text) {
    if (!hasPlainAuthorityForm(text)) return std::nullopt;
    std::unique_ptr<Curl_URL, Deleter> handle(curlUrl().create());
    if (!handle) return std::nullopt;
    // A string_view need not end in a NUL, and libcurl reads a C string.
    std::string copy(text);
    if (curlUrl().set(handle.get(), CURLUPART_URL, copy.c_str(), kParseFlags) != CURLUE_OK)
        return std::nullopt;
    return Url(std::move(handle));
}

// Joins the parts as text and lets parse judge the result. Path and query are escaped here, scheme
// and host are not. A path "a b" with the item ("q", "x&y") gives "/a%20b?q=x%26y" after the host.
// An item with an empty value still gets its "=".
std::optional<Url> Url::build(std::string_view scheme, std::string_view host,
                              std::string_view decodedPath,
                              const std::vector<std::pair<std::string, std::string>>& queryItems) {
    if (host.empty()) return std::nullopt;
    std::string text(scheme);
    text += "://";
    text += host;
    if (!decodedPath.empty() && decodedPath.front() != '/') text += '/';
    text += percentEncodePath(decodedPath);
    for (std::size_t index = 0; index < queryItems.size(); ++index) {
        text += index == 0 ? '?' : '&';
        text += percentEncodeQueryComponent(queryItems[index].first);
        text += '=';
        text += percentEncodeQueryComponent(queryItems[index].second);
    }
    auto url = parse(text);
    // The host must come back as given: a host holding "/", "@", ":" or similar would have
    // turned into other parts of the address.
    if (!url || url->host() != std::string(host)) return std::nullopt;
    return url;
}

// The handle is duplicated, not shared, so the two objects can be changed and destroyed
// independently.
Url::Url(const Url& other) : handle_(curlUrl().duplicate(other.handle_.get())) {
    if (!handle_) throw std::bad_alloc();
}

Url& Url::operator=(const Url& other) {
    if (this != &other) {
        // Duplicating before touching handle_ leaves this object unchanged if the allocation
        // fails.
        std::unique_ptr<Curl_URL, Deleter> copy(curlUrl().duplicate(other.handle_.get()));
        if (!copy) throw std::bad_alloc();
        handle_ = std::move(copy);
    }
    return *this;
}

Url::~Url() = default;

std::optional<Url> Url::resolve(std::string_view reference) const {
    // A reference with its own scheme ignores the base. A relative name such as "page:2" lands
    // here too and is refused, because no "//" follows the colon.
    if (schemeLength(reference) != 0) return parse(reference);
    for (unsigned char c : reference)
        if (c <= 0x20 || c == 0x7F) return std::nullopt;
    // Setting a relative reference on a handle that holds an address resolves it against that
    // address and overwrites it, so this is done on a duplicate.
    std::unique_ptr<Curl_URL, Deleter> copy(curlUrl().duplicate(handle_.get()));
    if (!copy) return std::nullopt;
    std::string text(reference);
    if (curlUrl().set(copy.get(), CURLUPART_URL, text.c_str(), kParseFlags) != CURLUE_OK)
        return std::nullopt;
    // Check the result as any other address, so relative forms cannot sneak in what an
    // absolute one could not.
    return parse(Url(std::move(copy)).absoluteString());
}

// An absent part and a libcurl error both give nullopt. The returned string is libcurl's
// allocation, so it is copied and then released with libcurl's own function.
std::optional<std::string> Url::part(int which, unsigned flags) const {
    char* value = nullptr;
    if (curlUrl().get(handle_.get(), CURLUPart(which), &value, flags) != CURLUE_OK || !value)
        return std::nullopt;
    std::string result(value);
    curlUrl().release(value);
    return result;
}

std::string Url::scheme() const {
    return part(CURLUPART_SCHEME).value_or("");
}

std::optional<std::string> Url::user() const {
    return part(CURLUPART_USER);
}

std::optional<std::string> Url::password() const {
    return part(CURLUPART_PASSWORD);
}

std::optional<std::string> Url::host() const {
    return part(CURLUPART_HOST);
}

// Gives just a port written in the address; the default port of the scheme is not filled in.
std::optional<long> Url::port() const {
    auto text = part(CURLUPART_PORT);
    if (!text) return std::nullopt;
    // libcurl has already checked that it is a decimal number within 0 to 65535.
    return std::stol(*text);
}

std::string Url::path() const {
    return part(CURLUPART_PATH).value_or("/");
}

// "%2F" decodes to a slash like any other, so "a%2Fb" reads as "a/b" here; code that needs exact
// segments must split path() before decoding. Bytes that are not UTF-8, as from "%FF", give
// nullopt.
std::optional<std::string> Url::decodedPath() const {
    auto decoded = part(CURLUPART_PATH, CURLU_URLDECODE);
    if (!decoded || decoded->find('\0') != std::string::npos || !isValidUTF8(*decoded))
        return std::nullopt;
    return decoded;
}

std::optional<std::string> Url::query() const {
    return part(CURLUPART_QUERY);
}

std::optional<std::string> Url::fragment() const {
    return part(CURLUPART_FRAGMENT);
}

// If libcurl cannot assemble the address the result is empty, which parse refuses, so resolve then
// gives nullopt.
std::string Url::absoluteString() const {
    return part(CURLUPART_URL).value_or("");
}

}  // namespace velto
