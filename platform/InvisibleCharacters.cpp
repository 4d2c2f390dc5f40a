#include "platform/InvisibleCharacters.h"

#include <unicode/uchar.h>
#include <unicode/uscript.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "platform/Text.h"

namespace velto {

namespace {

constexpr char32_t kZeroWidthNonJoiner = 0x200C;
constexpr char32_t kZeroWidthJoiner = 0x200D;
constexpr std::uint8_t kViramaCombiningClass = 9;
constexpr char32_t kTextPresentation = 0xFE0E;
constexpr char32_t kEmojiPresentation = 0xFE0F;
// Fillers that draw an empty cell and are not default ignorable: a symbol and a mark, which a
// name's cleaning of controls, format characters and white space lets through.
constexpr char32_t kBrailleBlank = 0x2800;
constexpr char32_t kKhitanFiller = 0x16FE4;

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

bool isLetter(char32_t codePoint) {
    return (U_GET_GC_MASK(UChar32(codePoint)) & U_GC_L_MASK) != 0;
}

bool isMark(char32_t codePoint) {
    return (U_GET_GC_MASK(UChar32(codePoint)) & U_GC_M_MASK) != 0;
}

UScriptCode scriptOf(char32_t codePoint) {
    UErrorCode status = U_ZERO_ERROR;
    const UScriptCode script = uscript_getScript(UChar32(codePoint), &status);
    return U_SUCCESS(status) ? script : USCRIPT_INVALID_CODE;
}

// A letter of a script whose letters join their neighbours (Arabic, Syriac, N'Ko, Mongolian,
// ...), where the non-joiner is how a word is spelt apart from the next.
bool joinsItsNeighbours(char32_t codePoint) {
    switch (u_getIntPropertyValue(UChar32(codePoint), UCHAR_JOINING_TYPE)) {
        case U_JT_DUAL_JOINING:
        case U_JT_LEFT_JOINING:
        case U_JT_RIGHT_JOINING:
        case U_JT_JOIN_CAUSING:
            return true;
        default:
            return false;
    }
}

// Whether the non-joiner at `at` is ordinary spelling: it stands between two letters of one
// script, the one before with its marks, and either one of them takes part in cursive joining
// (the Persian "mi", the non-joiner, "khaham": "I want"), or the one before ends in a virama,
// where the scripts of India keep two consonants from forming a conjunct.
bool isSpellingNonJoiner(const std::u32string& scalars, std::size_t at) {
    if (at + 1 >= scalars.size() || !isLetter(scalars[at + 1])) return false;
    std::size_t base = at;
    bool afterVirama = false;
    while (base > 0 && isMark(scalars[base - 1])) {
        --base;
        if (u_getCombiningClass(UChar32(scalars[base])) == kViramaCombiningClass)
            afterVirama = true;
    }
    if (base == 0 || !isLetter(scalars[base - 1])) return false;
    const char32_t before = scalars[base - 1];
    const char32_t after = scalars[at + 1];
    if (scriptOf(before) != scriptOf(after)) return false;
    return afterVirama || joinsItsNeighbours(before) || joinsItsNeighbours(after);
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
           u_hasBinaryProperty(UChar32(codePoint), UCHAR_DEFAULT_IGNORABLE_CODE_POINT) ||
           codePoint == kBrailleBlank || codePoint == kKhitanFiller;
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
        } else if (codePoint == kZeroWidthNonJoiner) {
            kept = isSpellingNonJoiner(scalars, i);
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
