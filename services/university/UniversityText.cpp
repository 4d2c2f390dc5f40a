/*
 * Text helpers that work on decoded Unicode rather than raw bytes: each one converts its input,
 * applies the rule and returns UTF-8 or a yes or no.
 */
#include "services/university/UniversityText.h"

#include <unicode/locid.h>
#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <stdexcept>

#include "platform/Text.h"
#include "platform/UnicodeStrings.h"

namespace velto {

bool regexFinds(std::string_view pattern, std::string_view text) {
    if (!isValidUTF8(text)) return false;
    UErrorCode status = U_ZERO_ERROR;
    icu::RegexMatcher matcher(unicodeFromUTF8(pattern), 0, status);
    if (U_FAILURE(status)) throw std::logic_error("invalid regular expression");
    // The matcher refers to this string instead of copying it, so it must be a named local that
    // lives until find() is done.
    icu::UnicodeString input = unicodeFromUTF8(text);
    matcher.reset(input);
    bool found = matcher.find(status);
    // A pattern that does not compile throws, but a search that fails while running counts as no
    // match.
    return U_SUCCESS(status) && found;
}

std::string uppercased(std::string_view text) {
    icu::UnicodeString upper = unicodeFromUTF8(text);
    // The root locale keeps "i" becoming "I" even where the user's language is Turkish.
    upper.toUpper(icu::Locale::getRoot());
    return utf8FromUnicode(upper);
}

std::vector<std::string> splitAtWhitespace(std::string_view text) {
    std::vector<std::string> pieces;
    std::u32string current;
    for (char32_t c : toCodePoints(text)) {
        if (u_hasBinaryProperty(UChar32(c), UCHAR_WHITE_SPACE)) {
            if (!current.empty()) pieces.push_back(fromCodePoints(current));
            current.clear();
        } else {
            current.push_back(c);
        }
    }
    // The last piece has no white space after it to close it: " a  b" stores "a" in the loop and
    // "b" here.
    if (!current.empty()) pieces.push_back(fromCodePoints(current));
    return pieces;
}

bool containsIgnoringCase(std::string_view text, std::string_view needle) {
    return foldCase(text).find(foldCase(needle)) != std::string::npos;
}

// Bytes from 0x80 up become two: 0xE9 gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
std::string latin1ToUTF8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (unsigned char byte : bytes) {
        if (byte < 0x80) {
            out += char(byte);
        } else {
            out += char(0xC0 | (byte >> 6));
            out += char(0x80 | (byte & 0x3F));
        }
    }
    return out;
}

}  // namespace velto
