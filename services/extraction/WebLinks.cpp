#include "services/extraction/WebLinks.h"

#include <unicode/uchar.h>

#include <optional>
#include <string>

#include "platform/Url.h"
#include "services/ContextServiceError.h"
#include "services/extraction/TextExtraction.h"

namespace velto {
namespace {

// White space and line breaks: the White_Space property, which is exactly the separators of
// category Z, U+0009 to U+000D and U+0085.
bool isWhiteSpaceOrNewline(char32_t c) {
    return u_hasBinaryProperty(UChar32(c), UCHAR_WHITE_SPACE);
}

bool isNewline(char32_t c) {
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// Categories Cc and Cf: invisible characters that could make a title or an address look
// other than it is (bidirectional overrides, zero-width joiners, terminal controls).
bool isControl(char32_t c) {
    int8_t type = u_charType(UChar32(c));
    return type == U_CONTROL_CHAR || type == U_FORMAT_CHAR;
}

bool containsAny(std::string_view text, std::string_view characters) {
    return text.find_first_of(characters) != std::string_view::npos;
}

bool hasWhiteSpaceOrControl(std::string_view text) {
    for (char32_t c : toCodePoints(text))
        if (isWhiteSpaceOrNewline(c) || isNewline(c) || isControl(c)) return true;
    return false;
}

bool isAcceptedHost(const std::optional<std::string>& host) {
    return host && !host->empty() && isValidUTF8(*host) && !containsAny(*host, "/\\@?#") &&
           !hasWhiteSpaceOrControl(*host);
}

// The checks of the address rule, in order; false at the first that fails.
bool passesAddressRule(std::string_view trimmed) {
    if (trimmed.size() > kMaximumWebURLBytes) return false;
    if (containsAny(trimmed, "\\") || hasWhiteSpaceOrControl(trimmed)) return false;
    if (!isRFC3986Reference(trimmed)) return false;
    std::optional<Url> url = Url::parse(trimmed);
    if (!url) return false;
    std::string scheme = url->scheme();  // lower case
    if (scheme != "http" && scheme != "https") return false;
    if (!isAcceptedHost(url->host())) return false;
    // An empty user part ("https://@host/") counts as one: it is still credentials syntax.
    if (url->user() || url->password()) return false;
    std::optional<long> port = url->port();
    if (port && (*port < 1 || *port > 65'535)) return false;
    return true;
}

}  // namespace

WebAddress validatedWebURL(std::string_view text) {
    if (!isValidUTF8(text)) throw ContextServiceError::invalidWebURL();
    std::string trimmed = trimWhitespace(text);
    if (!passesAddressRule(trimmed)) throw ContextServiceError::invalidWebURL();
    // The address as the student wrote it: the parse above only decided that it is one.
    // (The parser's own rendering would lower-case the scheme and could add a path.)
    return WebAddress{std::move(trimmed)};
}

Text validatedWebTitle(std::string_view title) {
    if (!isValidUTF8(title)) throw ContextServiceError::invalidWebTitle();
    std::string trimmed = trimWhitespace(title);
    if (trimmed.empty() || trimmed.size() > kMaximumWebTitleBytes)
        throw ContextServiceError::invalidWebTitle();
    for (char32_t c : toCodePoints(trimmed))
        if (isControl(c) || isNewline(c)) throw ContextServiceError::invalidWebTitle();
    return Text(std::move(trimmed));
}

ExtractionDocument webLinkDocument(const Text& title, const WebAddress& url) {
    std::string plainText(kWebLinkHeading);
    plainText += '\n';
    plainText += title.str();
    plainText += '\n';
    plainText += url.absoluteString;
    return textDocument(std::move(plainText));
}

WebLink webLink(const ExtractionDocument& document) {
    std::string_view text = document.plainText.str();
    std::size_t firstBreak = text.find('\n');
    if (firstBreak == std::string_view::npos) throw ContextServiceError::invalidWebURL();
    std::size_t secondBreak = text.find('\n', firstBreak + 1);
    if (secondBreak == std::string_view::npos) throw ContextServiceError::invalidWebURL();
    if (text.find('\n', secondBreak + 1) != std::string_view::npos)
        throw ContextServiceError::invalidWebURL();

    std::string_view heading = text.substr(0, firstBreak);
    std::string_view title = text.substr(firstBreak + 1, secondBreak - firstBreak - 1);
    std::string_view address = text.substr(secondBreak + 1);
    if (heading != kWebLinkHeading || title.empty()) throw ContextServiceError::invalidWebURL();
    return WebLink{.title = Text(title), .url = validatedWebURL(address)};
}

}  // namespace velto
