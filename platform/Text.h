#pragma once

#include <compare>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace velto {

// All text is UTF-8. These helpers stand on ICU.

// True when the two strings are canonically equivalent (NFC of one equals NFC of the other).
bool canonicallyEquivalent(std::string_view a, std::string_view b);

// Unicode Normalization Form C.
std::string toNFC(std::string_view text);

// Full case folding followed by removal of combining marks (after NFD), then NFC: the one
// rule used wherever text is compared "ignoring letter case and diacritics".
std::string foldCaseAndDiacritics(std::string_view text);

// Case-only folding (no locale), for comparisons that ignore letter case alone.
std::string foldCase(std::string_view text);

bool equalIgnoringCaseAndDiacritics(std::string_view a, std::string_view b);

// True when `text` contains `query` once both are folded by foldCaseAndDiacritics: the test a
// filter field runs, so "resume" finds "Résumé" and "CS" finds "cs 101". Every text contains
// the empty query; a filter shows everything for an empty field before asking.
bool localizedStandardContains(std::string_view text, std::string_view query);
bool equalIgnoringCase(std::string_view a, std::string_view b);

// Removes characters with the White_Space property at both ends.
std::string trimWhitespace(std::string_view text);

// True when the text is valid UTF-8.
bool isValidUTF8(std::string_view text);

// The longest prefix of whole extended grapheme clusters that fits in maxBytes of UTF-8.
std::string prefixByGraphemes(std::string_view text, std::size_t maxBytes);

// The longest prefix of whole Unicode scalars that fits in maxBytes of UTF-8.
std::string prefixByScalars(std::string_view text, std::size_t maxBytes);

// Every code point of the text, in order.
std::u32string toCodePoints(std::string_view text);
std::string fromCodePoints(std::u32string_view codePoints);

// A string whose equality is canonical equivalence, so that records holding text can
// default their operator==. It is a std::string in every other respect.
class Text : public std::string {
  public:
    using std::string::string;
    Text() = default;
    Text(const std::string& s) : std::string(s) {}
    Text(std::string&& s) : std::string(std::move(s)) {}
    Text(std::string_view s) : std::string(s) {}

    const std::string& str() const { return *this; }

    friend bool operator==(const Text& a, const Text& b) { return canonicallyEquivalent(a, b); }
};

}  // namespace velto

template <>
struct std::hash<velto::Text> {
    std::size_t operator()(const velto::Text& text) const noexcept;
};

namespace velto {

// True for a code point of the Unicode general categories L (letters), M (marks) or
// N (numbers), of any script.
bool isLetterMarkOrNumber(char32_t codePoint);

// True for a code point of the general category Zs: the space separators (the blank, the
// no-break space, the ideographic space, ...), not line or paragraph separators.
bool isSpaceSeparator(char32_t codePoint);

// True for a code point of the general categories Cc (controls such as U+0000 or the tab) or
// Cf (invisible format characters such as U+200B or U+FEFF).
bool isControlOrFormatCharacter(char32_t codePoint);

}  // namespace velto

namespace velto {

// True when the text is empty or holds only white space and line breaks (code points with
// the Unicode White_Space property: the separators of category Z, U+0009...U+000D and
// U+0085), that is, when trimming it would leave nothing. One pass, no copy.
bool isBlank(std::string_view text);

}  // namespace velto

namespace velto {

// True when every byte is ASCII (below 0x80). Such text is its own normal form, and its case
// and diacritic fold is its ASCII lower case, which lets a hot path skip ICU for it.
bool isASCII(std::string_view text);

// ASCII letter case, for the names a protocol or a file format spells in ASCII (schemes, hosts,
// header and element names, media types, file extensions): "A" to "Z" become "a" to "z" and
// every other byte stays as it is, so no other character can turn into an ASCII letter. Text a
// person wrote is folded with foldCase instead.
constexpr char asciiLowercase(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}
std::string asciiLowercase(std::string_view text);

// Comparisons of the text with its ASCII letters lower-cased on both sides.
bool equalIgnoringASCIICase(std::string_view a, std::string_view b);
bool startsWithIgnoringASCIICase(std::string_view text, std::string_view prefix);
bool endsWithIgnoringASCIICase(std::string_view text, std::string_view suffix);

// True when a file name ends with ".pdf" in any letter case: how a downloaded or exported
// document is taken for a PDF by its name.
bool hasPdfExtension(std::string_view name);

}  // namespace velto

namespace velto {

// Appends the UTF-8 form of one Unicode scalar. A surrogate or a value past U+10FFFF is
// appended as U+FFFD, so the text stays valid UTF-8.
void appendUTF8(std::string& out, char32_t codePoint);

}  // namespace velto

namespace velto {

// The order in which the file manager lists names, for sorting what the user sees: the
// collation of the current locale (ICU's default, from the environment; the root collation
// when the process has no locale, "C" or "POSIX"), with digit runs
// compared by numeric value ("CS 9" before "CS 10") and without regard to letter case (and
// character width). Accents still count. Returns less, equivalent or greater.
std::weak_ordering localizedStandardCompare(std::string_view a, std::string_view b);

// A byte string whose plain comparison gives the order of localizedStandardCompare: computed
// once per item, it makes sorting many items cheap.
std::string localizedStandardSortKey(std::string_view text);
// The same key appended to `keys`, so that the keys of many items share one buffer; returns
// the key's length.
std::size_t appendLocalizedStandardSortKey(std::string& keys, std::string_view text);

}  // namespace velto
