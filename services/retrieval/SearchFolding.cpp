#include "services/retrieval/SearchFolding.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <memory>

#include "platform/Text.h"

namespace velto {

namespace {

bool isASCIIByte(char byte) {
    return static_cast<unsigned char>(byte) < 0x80;
}

// The end of the stretch that begins at `from` and needs ICU: the next plain boundary, or
// the text's end.
std::size_t endOfComplexStretch(std::string_view text, std::size_t from) {
    std::size_t at = from + 1;
    while (at < text.size() && !isPlainBoundary(text, at)) ++at;
    return at;
}

// Whether `text[at]` is an ASCII character that stands alone: followed by another ASCII byte
// or by the end (CR LF counts as one character of two bytes).
bool startsPlainCharacter(std::string_view text, std::size_t at) {
    return isASCIIByte(text[at]) && (at + 1 == text.size() || isASCIIByte(text[at + 1]));
}

void appendLowerASCII(std::string& out, std::string_view text) {
    for (char c : text) out += asciiLowercase(c);
}

}  // namespace

std::string searchFold(std::string_view text) {
    // Plain ASCII folds to its lower case. Other text is folded stretch by stretch: ASCII runs
    // directly, the rest through the platform's fold, split only at plain boundaries, where the
    // fold of the whole equals the folds of its parts.
    std::string folded;
    folded.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        if (startsPlainCharacter(text, at)) {
            std::size_t end = at + 1;
            while (end < text.size() && startsPlainCharacter(text, end)) ++end;
            appendLowerASCII(folded, text.substr(at, end - at));
            at = end;
            continue;
        }
        const std::size_t end = endOfComplexStretch(text, at);
        folded += foldCaseAndDiacritics(text.substr(at, end - at));
        at = end;
    }
    return folded;
}

bool isPlainBoundary(std::string_view text, std::size_t at) {
    // Only CR LF joins two ASCII characters, and only a non-ASCII prepended mark could join a
    // character to an ASCII one after it; an ASCII letter composes with nothing before it.
    return at > 0 && at < text.size() && isASCIIByte(text[at - 1]) && isASCIIByte(text[at]) &&
           !(text[at - 1] == '\r' && text[at] == '\n');
}

bool isWhiteSpaceScalar(char32_t scalar) {
    if (scalar < 0x80) return scalar == ' ' || (scalar >= 0x09 && scalar <= 0x0D);
    return u_hasBinaryProperty(UChar32(scalar), UCHAR_WHITE_SPACE);
}

char32_t scalarAt(std::string_view text, std::size_t offset, std::size_t* length) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    auto index = std::int32_t(offset);
    UChar32 scalar = 0;
    U8_NEXT(bytes, index, std::int32_t(text.size()), scalar);
    if (length) *length = std::size_t(index) - offset;
    return scalar < 0 ? U'\uFFFD' : char32_t(scalar);
}

namespace {

// One character iterator per thread: making one loads ICU's break rules, which costs far
// more than iterating a passage.
icu::BreakIterator& characterIterator() {
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> made(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status) || !made)
            throw std::runtime_error("ICU character breaks are unavailable");
        return made;
    }();
    return *iterator;
}

}  // namespace

namespace {

// Appends the character starts of a stretch that begins and ends on character boundaries.
void appendComplexBoundaries(std::vector<std::size_t>& boundaries, std::string_view text,
                             std::size_t offset) {
    UErrorCode status = U_ZERO_ERROR;
    UText* utext = utext_openUTF8(nullptr, text.data(), std::int64_t(text.size()), &status);
    if (U_FAILURE(status)) throw std::runtime_error("ICU could not read the text");
    icu::BreakIterator& iterator = characterIterator();
    iterator.setText(utext, status);
    if (U_FAILURE(status)) {
        utext_close(utext);
        throw std::runtime_error("ICU could not read the text");
    }
    // UTF-8 UText indexes are byte offsets.
    for (std::int32_t at = iterator.first(); at != icu::BreakIterator::DONE; at = iterator.next())
        if (std::size_t(at) < text.size()) boundaries.push_back(offset + std::size_t(at));
    // Leave no pointer into the caller's bytes behind.
    icu::UnicodeString empty;
    iterator.setText(empty);
    utext_close(utext);
}

}  // namespace

std::vector<std::size_t> characterBoundaries(std::string_view text) {
    std::vector<std::size_t> boundaries;
    boundaries.reserve(text.size() + 1);
    std::size_t at = 0;
    while (at < text.size()) {
        if (startsPlainCharacter(text, at)) {
            boundaries.push_back(at);
            at += text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n' ? 2 : 1;
            continue;
        }
        const std::size_t end = endOfComplexStretch(text, at);
        appendComplexBoundaries(boundaries, text.substr(at, end - at), at);
        at = end;
    }
    boundaries.push_back(text.size());
    return boundaries;
}

}  // namespace velto
