/*
 * Classifies single code points and trims text by decoding it, narrowing a range from both ends
 * and encoding what is left.
 */
#include "capture/CaptureCharacters.h"

#include "platform/Text.h"

namespace velto {

bool isWhitespaceOrNewline(char32_t codePoint) {
    return (codePoint >= 0x0A && codePoint <= 0x0D) || codePoint == 0x85 ||
           isSpaceSeparator(codePoint);
}

std::string trimWhitespaceAndNewlines(std::string_view text) {
    std::u32string scalars = toCodePoints(text);
    std::size_t first = 0;
    // One past the last kept scalar; for text of whitespace alone, `first` reaches it and the
    // result is empty.
    std::size_t end = scalars.size();
    while (first < end && isWhitespaceOrNewline(scalars[first])) ++first;
    while (end > first && isWhitespaceOrNewline(scalars[end - 1])) --end;
    return fromCodePoints(std::u32string_view(scalars).substr(first, end - first));
}

bool isNewline(char32_t codePoint) {
    return (codePoint >= 0x0A && codePoint <= 0x0D) || codePoint == 0x85 || codePoint == 0x2028 ||
           codePoint == 0x2029;
}

bool isCourseCharacter(char32_t codePoint) {
    // Of the space separators only U+0020 counts here, so U+00A0 is trimmed as whitespace yet is
    // no course character.
    return codePoint == U' ' || codePoint == U'_' || codePoint == U'-' ||
           isLetterMarkOrNumber(codePoint);
}

}  // namespace velto
