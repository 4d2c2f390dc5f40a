#include "platform/InvisibleCharacters.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <cstdio>

#include "platform/Text.h"

namespace velto {

namespace {

constexpr char32_t kZeroWidthJoiner = 0x200D;
constexpr char32_t kTextPresentation = 0xFE0E;
constexpr char32_t kEmojiPresentation = 0xFE0F;

bool isPresentationSelector(char32_t codePoint) {
    return codePoint == kTextPresentation || codePoint == kEmojiPresentation;
}

bool isPictograph(char32_t codePoint) {
    return u_hasBinaryProperty(UChar32(codePoint), UCHAR_EXTENDED_PICTOGRAPHIC);
}

// A skin tone, which belongs to the pictograph before it.
bool isEmojiModifier(char32_t codePoint) {
    return u_hasBinaryProperty(UChar32(codePoint), UCHAR_EMOJI_MODIFIER);
}

// Printable ASCII and the three layout controls: by far the most text there is, and none of
// it invisible.
bool isPlainASCII(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 0x20 && c < 0x7F) || c == '\t' || c == '\n' || c == '\r';
    });
}

void appendMark(std::string& shown, char32_t codePoint) {
    char name[12];
    std::snprintf(name, sizeof name, "U+%04X", unsigned(codePoint));
    shown += "\u27E8";
    shown += name;
    shown += "\u27E9";
}

}  // namespace

bool isInvisibleCharacter(char32_t codePoint) {
    if (codePoint == U'\t' || codePoint == U'\n' || codePoint == U'\r') return false;
    return isControlOrFormatCharacter(codePoint) ||
           u_hasBinaryProperty(UChar32(codePoint), UCHAR_DEFAULT_IGNORABLE_CODE_POINT);
}

std::string withVisibleInvisibleCharacters(std::string_view text) {
    if (isPlainASCII(text)) return std::string(text);
    const std::u32string scalars = toCodePoints(text);
    std::string shown;
    shown.reserve(text.size() + 16);
    // Whether the scalar before was a visible one, and whether the last visible character
    // (skin tones and presentation selectors aside) is a pictograph.
    bool afterVisible = false;
    bool afterPictograph = false;
    for (std::size_t i = 0; i < scalars.size(); ++i) {
        const char32_t codePoint = scalars[i];
        bool invisible = isInvisibleCharacter(codePoint);
        bool kept = !invisible;
        if (isPresentationSelector(codePoint)) {
            kept = afterVisible;
        } else if (codePoint == kZeroWidthJoiner) {
            kept = afterPictograph && i + 1 < scalars.size() && isPictograph(scalars[i + 1]);
        }
        if (kept) {
            appendUTF8(shown, codePoint);
        } else {
            appendMark(shown, codePoint);
        }
        afterVisible = !invisible;
        if (!isPresentationSelector(codePoint) && !isEmojiModifier(codePoint))
            afterPictograph = isPictograph(codePoint);
    }
    return shown;
}

}  // namespace velto
