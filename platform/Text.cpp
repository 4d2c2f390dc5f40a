/*
 * Compares, folds, trims, cuts and sorts UTF-8 text, mostly by way of ICU. Functions that need
 * Unicode rules convert to ICU's UTF-16 with unicodeFromUTF8 and back with utf8FromUnicode, so
 * ill-formed bytes come back as U+FFFD; the ASCII helpers work on bytes and leave ICU out.
 * Equality and hashing of Text both rest on toNFC and have to change together. The display order
 * has two forms, a direct comparison and a sort key, which share one lazily made collator and the
 * same foldCase fallback, so that both give the same order.
 */
#include "platform/Text.h"

#include <unicode/brkiter.h>
#include <unicode/coll.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

#include "platform/UnicodeStrings.h"

namespace velto {
namespace {

// ICU owns this shared instance, so it is handed out by reference and must not be deleted. Failure
// means that the normalization data could not be loaded.
const icu::Normalizer2& nfc() {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) throw std::runtime_error("ICU NFC normalizer is unavailable");
    return *normalizer;
}

const icu::Normalizer2& nfd() {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = icu::Normalizer2::getNFDInstance(status);
    if (U_FAILURE(status)) throw std::runtime_error("ICU NFD normalizer is unavailable");
    return *normalizer;
}

}  // namespace

// The bytes are read as unsigned char because plain char may be signed, and 0xC3 would then be
// negative and pass the test. Empty text counts as ASCII.
bool isASCII(std::string_view text) {
    for (unsigned char c : text)
        if (c >= 0x80) return false;
    return true;
}

std::string toNFC(std::string_view text) {
    if (isASCII(text)) return std::string(text);
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString normalized = nfc().normalize(unicodeFromUTF8(text), status);
    // If normalization fails the caller gets its own bytes back, not an empty string, so nothing
    // is lost.
    if (U_FAILURE(status)) return std::string(text);
    return utf8FromUnicode(normalized);
}

bool canonicallyEquivalent(std::string_view a, std::string_view b) {
    if (a == b) return true;
    // ASCII text is its own normal form; two different ASCII strings are never equivalent.
    if (isASCII(a) && isASCII(b)) return false;
    // When just one side is ASCII the full comparison is still needed: the Kelvin sign U+212A
    // normalizes to a plain "K". Likewise "é" as C3 A9 and as "e" plus CC 81 both end up as C3 A9.
    return toNFC(a) == toNFC(b);
}

// Full folding can change the length ("Straße" becomes "strasse"), so offsets in the result do not
// apply to the input. It does not normalize either: a precomposed "é" and "e" with a combining
// accent stay different here.
std::string foldCase(std::string_view text) {
    icu::UnicodeString folded = unicodeFromUTF8(text);
    folded.foldCase(U_FOLD_CASE_DEFAULT);
    return utf8FromUnicode(folded);
}

// Works in four steps: fold case, decompose, drop marks, recompose. "Résumé" becomes "résumé",
// then "e" plus U+0301 in both places, then "resume". A letter without a canonical decomposition,
// such as "ø", keeps its stroke.
std::string foldCaseAndDiacritics(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString folded = unicodeFromUTF8(text);
    folded.foldCase(U_FOLD_CASE_DEFAULT);
    icu::UnicodeString decomposed = nfd().normalize(folded, status);
    // Without the decomposition, precomposed accents survive, but case is still folded and
    // separate marks are still dropped.
    if (U_FAILURE(status)) decomposed = folded;
    icu::UnicodeString stripped;
    for (int32_t i = 0; i < decomposed.length();) {
        UChar32 c = decomposed.char32At(i);
        // Decomposing first is what makes accents visible here as characters of their own. Just
        // non-spacing marks go; spacing and enclosing marks stay, since they belong to other
        // categories.
        if (u_charType(c) != U_NON_SPACING_MARK) stripped.append(c);
        // A code point beyond U+FFFF takes two UTF-16 units, so stepping by one would land in the
        // middle of its surrogate pair.
        i += U16_LENGTH(c);
    }
    // ICU calls do nothing when handed a status that already holds a failure, so an earlier
    // failure must be cleared or this step would fail too.
    status = U_ZERO_ERROR;
    // Recomposing matters for more than accents: decomposition also split Hangul syllables into
    // their jamo, which are letters and were kept.
    icu::UnicodeString composed = nfc().normalize(stripped, status);
    if (U_FAILURE(status)) composed = stripped;
    return utf8FromUnicode(composed);
}

bool localizedStandardContains(std::string_view text, std::string_view query) {
    // A byte search is enough, because in valid UTF-8 a match cannot begin in the middle of
    // another character.
    return foldCaseAndDiacritics(text).find(foldCaseAndDiacritics(query)) != std::string::npos;
}

bool equalIgnoringCaseAndDiacritics(std::string_view a, std::string_view b) {
    return a == b || foldCaseAndDiacritics(a) == foldCaseAndDiacritics(b);
}

bool equalIgnoringCase(std::string_view a, std::string_view b) {
    return a == b || foldCase(a) == foldCase(b);
}

std::u32string toCodePoints(std::string_view text) {
    std::u32string out;
    // Each code point takes at least one byte, so the byte count is an upper bound and the loop
    // never reallocates.
    out.reserve(text.size());
    int32_t i = 0;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = int32_t(text.size());
    while (i < length) {
        UChar32 c;
        // U8_NEXT moves i past the sequence it read and gives a negative value for an ill-formed
        // one, which becomes U+FFFD below.
        U8_NEXT(bytes, i, length, c);
        out.push_back(c < 0 ? 0xFFFD : char32_t(c));
    }
    return out;
}

std::string fromCodePoints(std::u32string_view codePoints) {
    std::string out;
    out.reserve(codePoints.size());
    for (char32_t c : codePoints) {
        uint8_t buffer[4];
        int32_t length = 0;
        UBool error = false;
        U8_APPEND(buffer, length, 4, UChar32(c), error);
        // Surrogates and values above U+10FFFF set the error flag and are left out, unlike in
        // appendUTF8, which puts U+FFFD in their place.
        if (!error) out.append(reinterpret_cast<char*>(buffer), size_t(length));
    }
    return out;
}

std::string trimWhitespace(std::string_view text) {
    // The ASCII white space is tab to return and the blank; a text that starts and ends with
    // another ASCII character has nothing to trim, which is the common case.
    auto isVisibleASCII = [](char c) {
        auto byte = static_cast<unsigned char>(c);
        return byte < 0x80 && byte != ' ' && (byte < 0x09 || byte > 0x0D);
    };
    if (!text.empty() && isVisibleASCII(text.front()) && isVisibleASCII(text.back()))
        return std::string(text);
    // From here on the text is decoded, because white space such as U+00A0 or U+3000 takes several
    // bytes. Ill-formed sequences come out as U+FFFD on this path, while the shortcut above
    // returns the bytes as they were.
    std::u32string points = toCodePoints(text);
    // The second loop stops at start, so text made up of white space alone gives an empty range
    // and an empty result.
    size_t start = 0, end = points.size();
    while (start < end && u_hasBinaryProperty(UChar32(points[start]), UCHAR_WHITE_SPACE)) ++start;
    while (end > start && u_hasBinaryProperty(UChar32(points[end - 1]), UCHAR_WHITE_SPACE)) --end;
    return fromCodePoints(std::u32string_view(points).substr(start, end - start));
}

// U8_NEXT also refuses overlong forms, encoded surrogates and a sequence cut off at the end of the
// text. Empty text is valid.
bool isValidUTF8(std::string_view text) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = int32_t(text.size());
    int32_t i = 0;
    while (i < length) {
        if (bytes[i] < 0x80) {
            ++i;
            continue;
        }
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        if (c < 0) return false;
    }
    return true;
}

std::string prefixByScalars(std::string_view text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) return std::string(text);
    // The text is longer than maxBytes here, so text[cut] can be read. For "aé" (61 C3 A9) and a
    // limit of 2, text[2] is a continuation byte, cut drops to 1 where the lead byte C3 stops it,
    // and the result is "a".
    size_t cut = maxBytes;
    // Step back over continuation bytes so the cut falls on a scalar boundary.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return std::string(text.substr(0, cut));
}

std::string prefixByGraphemes(std::string_view text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) return std::string(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> breaks(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) return prefixByScalars(text, maxBytes);
    // The iterator keeps referring to this string, so it must stay alive and unchanged until the
    // loop is done.
    icu::UnicodeString unicode = unicodeFromUTF8(text);
    breaks->setText(unicode);
    std::string result;
    int32_t start = breaks->first();
    for (int32_t end = breaks->next(); end != icu::BreakIterator::DONE;
         start = end, end = breaks->next()) {
        std::string cluster = utf8FromUnicode(unicode.tempSubStringBetween(start, end));
        // Boundaries are counted in UTF-16 units but the limit in UTF-8 bytes, so each cluster is
        // converted before it is measured. A first cluster over the limit gives an empty result:
        // "e" plus U+0301 takes 3 bytes, so a limit of 2 keeps nothing, where prefixByScalars
        // would keep the "e".
        if (result.size() + cluster.size() > maxBytes) break;
        result += cluster;
    }
    return result;
}

}  // namespace velto

std::size_t std::hash<velto::Text>::operator()(const velto::Text& text) const noexcept {
    // Equal text is canonically equivalent text, so hash its normal form.
    return std::hash<std::string>()(velto::toNFC(text));
}

namespace velto {

bool isLetterMarkOrNumber(char32_t codePoint) {
    constexpr uint32_t kLettersMarksNumbers = U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK;
    // U_GET_GC_MASK sets the single bit of the code point's category, so one AND tests for several
    // categories at once.
    return (U_GET_GC_MASK(UChar32(codePoint)) & kLettersMarksNumbers) != 0;
}

// The tab and the line feed are controls (Cc), not separators, so they give false here although
// isBlank accepts them.
bool isSpaceSeparator(char32_t codePoint) {
    return (U_GET_GC_MASK(UChar32(codePoint)) & U_GC_ZS_MASK) != 0;
}

bool isControlOrFormatCharacter(char32_t codePoint) {
    return (U_GET_GC_MASK(UChar32(codePoint)) & (U_GC_CC_MASK | U_GC_CF_MASK)) != 0;
}

}  // namespace velto

namespace velto {

bool isBlank(std::string_view text) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = int32_t(text.size());
    int32_t i = 0;
    while (i < length) {
        if (bytes[i] < 0x80) {
            // The ASCII white space: tab, line feed, vertical tab, form feed, return, blank.
            uint8_t c = bytes[i++];
            if (c != ' ' && (c < 0x09 || c > 0x0D)) return false;
            continue;
        }
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        // An ill-formed sequence counts as visible, in line with trimWhitespace, which would leave
        // a U+FFFD in its place.
        if (c < 0 || !u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) return false;
    }
    return true;
}

}  // namespace velto

namespace velto {

std::string asciiLowercase(std::string_view text) {
    std::string lowered(text);
    for (char& c : lowered) c = asciiLowercase(c);
    return lowered;
}

bool equalIgnoringASCIICase(std::string_view a, std::string_view b) {
    // The sizes must be compared first: std::equal reads as many bytes from b as a holds and would
    // run past a shorter b.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return asciiLowercase(x) == asciiLowercase(y);
           });
}

bool startsWithIgnoringASCIICase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           equalIgnoringASCIICase(text.substr(0, prefix.size()), prefix);
}

bool endsWithIgnoringASCIICase(std::string_view text, std::string_view suffix) {
    // The size check also keeps the subtraction below from wrapping around when the suffix is the
    // longer one.
    return text.size() >= suffix.size() &&
           equalIgnoringASCIICase(text.substr(text.size() - suffix.size()), suffix);
}

bool hasPdfExtension(std::string_view name) {
    return endsWithIgnoringASCIICase(name, ".pdf");
}

}  // namespace velto

namespace velto {

void appendUTF8(std::string& out, char32_t c) {
    // Replacing before the branches sends a bad value through the three-byte case as EF BF BD.
    // That case turns U+20AC into E2 82 AC: the top 4 bits, then two groups of 6.
    if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = 0xFFFD;
    if (c < 0x80) {
        out.push_back(char(c));
    } else if (c < 0x800) {
        out.push_back(char(0xC0 | (c >> 6)));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(char(0xE0 | (c >> 12)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else {
        out.push_back(char(0xF0 | (c >> 18)));
        out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    }
}

}  // namespace velto

namespace velto {
namespace {

// Made once, for the locale current at first use; comparing through a const collator is
// safe from any thread.
const icu::Collator* standardCollator() {
    // A failed attempt is stored as well: the pointer then stays null for the life of the process,
    // and callers fall back to foldCase.
    static const std::unique_ptr<icu::Collator> collator = [] {
        UErrorCode status = U_ZERO_ERROR;
        // A process without a locale ("C" or "POSIX") gets ICU's en_US_POSIX, whose collation is
        // code-point order, capitals before small letters; such a user still expects names
        // sorted as people sort them, which is the root collation.
        icu::Locale locale = icu::Locale::getDefault();
        if (std::string_view(locale.getName()) == "en_US_POSIX") locale = icu::Locale::getRoot();
        std::unique_ptr<icu::Collator> made(icu::Collator::createInstance(locale, status));
        if (U_FAILURE(status) || !made) return std::unique_ptr<icu::Collator>();
        made->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
        // Secondary strength ignores the case differences of the third level but still tells "e"
        // from "é".
        made->setStrength(icu::Collator::SECONDARY);
        if (U_FAILURE(status)) return std::unique_ptr<icu::Collator>();
        return made;
    }();
    return collator.get();
}

}  // namespace

// Equivalent here does not mean equal: "Notes" and "notes" tie, so a caller that needs a fixed
// order among such names has to break the tie itself.
std::weak_ordering localizedStandardCompare(std::string_view a, std::string_view b) {
    const icu::Collator* collator = standardCollator();
    // Without ICU's collation data the names still get one stable order.
    if (!collator) return foldCase(a) <=> foldCase(b);
    UErrorCode status = U_ZERO_ERROR;
    UCollationResult result =
        collator->compareUTF8(icu::StringPiece(a.data(), int32_t(a.size())),
                              icu::StringPiece(b.data(), int32_t(b.size())), status);
    if (U_FAILURE(status)) return foldCase(a) <=> foldCase(b);
    if (result == UCOL_LESS) return std::weak_ordering::less;
    if (result == UCOL_GREATER) return std::weak_ordering::greater;
    return std::weak_ordering::equivalent;
}

std::size_t appendLocalizedStandardSortKey(std::string& keys, std::string_view text) {
    const icu::Collator* collator = standardCollator();
    if (!collator) {
        // The same fold as the fallback of localizedStandardCompare, so keys and direct
        // comparisons agree without a collator too.
        std::string folded = foldCase(text);
        keys += folded;
        return folded.size();
    }
    icu::UnicodeString unicode = unicodeFromUTF8(text);
    const std::size_t start = keys.size();
    std::size_t room = 64;
    // Tries 64 bytes first. When a key needs more, say 100, getSortKey returns 100, and the second
    // pass has room for it.
    for (;;) {
        keys.resize(start + room);
        // Taken anew on each pass, because resize may have moved the storage.
        auto* buffer = reinterpret_cast<uint8_t*>(keys.data() + start);
        int32_t length = collator->getSortKey(unicode, buffer, int32_t(room));
        if (length <= 0) {
            // Takes back the added room, so a failure leaves the keys already in the buffer as
            // they were.
            keys.resize(start);
            return 0;
        }
        if (std::size_t(length) <= room) {
            // The length counts the key's terminating zero byte, which comparison needs not.
            keys.resize(start + std::size_t(length) - 1);
            return std::size_t(length) - 1;
        }
        room = std::size_t(length);
    }
}

std::string localizedStandardSortKey(std::string_view text) {
    std::string key;
    appendLocalizedStandardSortKey(key, text);
    return key;
}

}  // namespace velto
