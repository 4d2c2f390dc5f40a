// Page cursors of Canvas listings. A cursor is the absolute address of the next page that
// Canvas wrote into its Link header; it comes back from the caller later, so it is checked
// every time it is used: it may only move within the same listing on the Canvas host.

#include <unicode/uchar.h>

#include "platform/Text.h"
#include "services/university/CanvasLinks.h"
#include "services/university/ProviderHosts.h"
#include "services/university/UniversityRequestRules.h"
#include "services/university/UniversityServiceError.h"
#include "services/university/ZanticCanvasClient.h"

namespace velto {

namespace {

UniversityServiceError unexpectedPage() {
    return UniversityServiceError::message(
        "Canvas returned an unexpected pagination address. Refresh the current course or list.");
}

// ---- A small reader of Link header values ----
//
// The header lists entries such as <https://...?page=2>; rel="next", <...>; rel="last".
// An entry is an address between angle brackets (up to the first ">"), optional white space,
// and a run of ";"-parameters that stops at the next "," or "<". The rel test accepts a
// parameter rel whose value is next, quoted or not, in any letter case, followed by another
// parameter or the end of the run; a list of relations ("next prev") does not qualify.
// Hand-written rather than a regular expression so that a long header costs one pass and
// no deep backtracking.

// The byte length of the white space character at `index` (regular-expression white space:
// tab, line feed, form feed, carriage return and the Unicode separators), or 0.
std::size_t whitespaceAt(std::string_view text, std::size_t index) {
    if (index >= text.size()) return 0;
    unsigned char first = static_cast<unsigned char>(text[index]);
    if (first == ' ' || first == '\t' || first == '\n' || first == '\f' || first == '\r') return 1;
    if (first < 0x80) return 0;
    std::size_t length = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 0;
    if (length == 0 || index + length > text.size()) return 0;
    std::string_view sequence = text.substr(index, length);
    if (!isValidUTF8(sequence)) return 0;
    char32_t c = toCodePoints(sequence).front();
    return (U_GET_GC_MASK(UChar32(c)) & U_GC_Z_MASK) != 0 ? length : 0;
}

std::size_t skipWhitespace(std::string_view text, std::size_t index) {
    while (std::size_t length = whitespaceAt(text, index)) index += length;
    return index;
}

// True when `word` (lower case) is written at `index`, ignoring letter case.
bool wordAt(std::string_view text, std::size_t index, std::string_view word) {
    return index <= text.size() && startsWithIgnoringASCIICase(text.substr(index), word);
}

// True when the parameter run holds ";" rel = next (or "next") followed by ";" or its end.
bool namesNextRelation(std::string_view parameters) {
    for (std::size_t start = parameters.find(';'); start != std::string_view::npos;
         start = parameters.find(';', start + 1)) {
        std::size_t index = skipWhitespace(parameters, start + 1);
        if (!wordAt(parameters, index, "rel")) continue;
        index = skipWhitespace(parameters, index + 3);
        if (index >= parameters.size() || parameters[index] != '=') continue;
        index = skipWhitespace(parameters, index + 1);
        if (wordAt(parameters, index, "\"next\""))
            index += 6;
        else if (wordAt(parameters, index, "next"))
            index += 4;
        else
            continue;
        index = skipWhitespace(parameters, index);
        if (index == parameters.size() || parameters[index] == ';') return true;
    }
    return false;
}

struct LinkEntry {
    std::string_view address;
    std::string_view parameters;
    std::size_t end;  // where the search for the next entry resumes
};

// The first entry that starts at or after `from`.
std::optional<LinkEntry> nextEntry(std::string_view header, std::size_t from) {
    for (std::size_t open = header.find('<', from); open != std::string_view::npos;
         open = header.find('<', open + 1)) {
        std::size_t close = header.find('>', open + 1);
        if (close == std::string_view::npos) return std::nullopt;  // no later "<" can close
        if (close == open + 1) continue;                           // "<>" holds no address
        LinkEntry entry{header.substr(open + 1, close - open - 1), {}, close + 1};
        std::size_t start = skipWhitespace(header, close + 1);
        entry.end = start;
        // One ";" and at least one more character before the next "," or "<".
        if (start + 1 < header.size() && header[start] == ';' && header[start + 1] != ',' &&
            header[start + 1] != '<') {
            std::size_t stop = header.find_first_of(",<", start + 1);
            if (stop == std::string_view::npos) stop = header.size();
            entry.parameters = header.substr(start, stop - start);
            entry.end = stop;
        }
        return entry;
    }
    return std::nullopt;
}

}  // namespace

Url ZanticCanvasClient::pageURL(std::string_view cursor, const Url& base) {
    if (cursor.size() > kCursorLimit) throw unexpectedPage();
    auto address = Url::parse(cursor);
    if (!address || address->scheme() != "https") throw unexpectedPage();
    if (lowercasedHost(*address) != std::string(ProviderHosts::kZanticCanvas))
        throw unexpectedPage();
    if (auto port = address->port(); port && *port != kHTTPSPort) throw unexpectedPage();
    // An empty fragment ("...#") counts as one; "#" can stand nowhere else in an address.
    if (address->user() || address->password() || address->fragment() ||
        cursor.find('#') != std::string_view::npos)
        throw unexpectedPage();
    if (address->path() != base.path()) throw unexpectedPage();
    auto items = canvasQueryItems(*address);
    if (!items) throw unexpectedPage();
    for (const CanvasQueryItem& item : *items)
        if (foldCase(item.name) == "access_token") throw unexpectedPage();
    auto again = Url::parse(address->absoluteString());
    if (!again) throw unexpectedPage();
    return *again;
}

std::optional<std::string> ZanticCanvasClient::nextLink(const std::optional<std::string>& header,
                                                        const Url& base) {
    if (!header) return std::nullopt;
    std::string_view text = *header;
    for (auto entry = nextEntry(text, 0); entry; entry = nextEntry(text, entry->end)) {
        // The first next link decides: one that fails the checks ends the listing with an
        // error rather than being skipped for a later one.
        if (namesNextRelation(entry->parameters))
            return pageURL(entry->address, base).absoluteString();
    }
    return std::nullopt;
}

}  // namespace velto
