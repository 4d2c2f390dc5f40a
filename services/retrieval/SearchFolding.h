#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace velto {

// The one folded form in which search compares text: case- and diacritic-insensitive, then
// Unicode Normalization Form C (the platform's foldCaseAndDiacritics). Queries, titles and
// passages are matched in this form, and the mapping of a folded match back to the original
// text measures characters with it too, so the two can never disagree. Plain ASCII takes a
// shortcut that gives exactly the same bytes (its fold is its lower case).
std::string searchFold(std::string_view text);

// True for a scalar with the Unicode White_Space property.
bool isWhiteSpaceScalar(char32_t scalar);

// The scalar that begins at `offset` of valid UTF-8 text, and its length in bytes.
char32_t scalarAt(std::string_view text, std::size_t offset, std::size_t* length = nullptr);

// True when `offset` is 0, the text's length, or the start of a scalar.
inline bool isScalarBoundary(std::string_view text, std::size_t offset) {
    return offset == 0 || offset >= text.size() ||
           (static_cast<unsigned char>(text[offset]) & 0xC0) != 0x80;
}

// True when `at` lies between two ASCII bytes that are not CR followed by LF: a character
// boundary that no rule of characters, folding or normalisation reaches across, so the text on
// either side can be taken apart there.
bool isPlainBoundary(std::string_view text, std::size_t at);

// The byte offsets at which the text's characters (extended grapheme clusters) begin,
// followed by the text's length; {0} for an empty text.
std::vector<std::size_t> characterBoundaries(std::string_view text);

// True when the character that begins at `offset` (its first scalar) is white space.
inline bool isWhiteSpaceCharacterAt(std::string_view text, std::size_t offset) {
    return isWhiteSpaceScalar(scalarAt(text, offset));
}

}  // namespace velto
