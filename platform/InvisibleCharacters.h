#pragma once

#include <string>
#include <string_view>

namespace velto {

// Characters that draw nothing of their own yet change what a reader sees: a direction
// override or isolate reorders the text around it ("Invoice \u202Egnp.exe" reads "Invoice
// exe.png"), a zero-width character or a tag hides between letters. True for
//   - every format character (general category Cf: U+200B-200F, U+202A-202E, U+2060-2064,
//     U+2066-2069, U+FEFF, the soft hyphen, the tag characters, ...);
//   - every control character (Cc) but the tab, the line feed and the carriage return, which
//     lay the text out as it is seen;
//   - every other code point the Unicode standard lists as default ignorable (the Hangul
//     fillers, the combining grapheme joiner, the Mongolian vowel separator, variation
//     selectors, ...);
//   - the fillers it does not list, which draw an empty cell as well: the blank Braille
//     pattern U+2800 and the Khitan small script filler U+16FE4.
bool isInvisibleCharacter(char32_t codePoint);

// The text with each invisible character written as a visible mark naming it, "⟨U+202E⟩",
// for showing text that someone else wrote exactly as it is stored. Three uses that only pick
// how the characters beside them are drawn, and hide nothing, are left alone: one emoji or
// text presentation selector (U+FE0F, U+FE0E) right after a visible character, a zero-width
// joiner between two pictographs (the emoji sequence of a woman and a laptop), and a
// zero-width non-joiner (U+200C) between two letters of a script that spells with it: letters
// of a script whose letters join (the Persian for "books" is "ketab", the non-joiner, "ha"),
// or in the scripts of India a consonant ending in a virama and the next consonant. Text without
// invisible characters comes back unchanged; bytes that are not UTF-8 become U+FFFD.
std::string withVisibleInvisibleCharacters(std::string_view text);

}  // namespace velto
