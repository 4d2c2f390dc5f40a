// Which characters draw nothing yet change what is seen, and text shown with them as marks.

#include <gtest/gtest.h>

#include <string>

#include "platform/InvisibleCharacters.h"

namespace velto {
namespace invisible_characters_test {

// One pass of the function checks a whole row, so marks and kept characters are tested together. A
// mark is the code point in capital hex digits, at least four, between U+27E8 and U+27E9: byte
// 0x07 becomes U+0007, while U+E0041 keeps its five digits. A byte that is not UTF-8 gets no mark
// but turns into U+FFFD.
TEST(InvisibleCharactersTest, InvisibleCharactersAreShownAsMarks) {
    // Both texts are std::string rather than const char*, so that a row can hold a null byte; such
    // a row must pass its length, or the text would end at the null.
    struct Case {
        const char* what;
        std::string text;
        std::string shown;
    };
    const Case cases[] = {
        {"an override that reverses a file name", "Invoice \u202Egnp.exe\u202C end",
         "Invoice \u27E8U+202E\u27E9gnp.exe\u27E8U+202C\u27E9 end"},
        {"embeddings and marks", "\u202A\u202B\u202D\u200E\u200F",
         "\u27E8U+202A\u27E9\u27E8U+202B\u27E9\u27E8U+202D\u27E9\u27E8U+200E\u27E9"
         "\u27E8U+200F\u27E9"},
        {"isolates", "a\u2066b\u2067c\u2068d\u2069e",
         "a\u27E8U+2066\u27E9b\u27E8U+2067\u27E9c\u27E8U+2068\u27E9d\u27E8U+2069\u27E9e"},
        {"zero-width space, word joiner, byte order mark", "pay\u200Bpal\u2060\uFEFF",
         "pay\u27E8U+200B\u27E9pal\u27E8U+2060\u27E9\u27E8U+FEFF\u27E9"},
        {"a soft hyphen", "re\u00ADview", "re\u27E8U+00AD\u27E9view"},
        {"tag characters that spell hidden text", "ok\U000E0041\U000E007F",
         "ok\u27E8U+E0041\u27E9\u27E8U+E007F\u27E9"},
        {"controls other than tab and line breaks",
         "a\x07"
         "b\x1B\x7F\u0085",
         "a\u27E8U+0007\u27E9b\u27E8U+001B\u27E9\u27E8U+007F\u27E9\u27E8U+0085\u27E9"},
        // Text of ASCII alone takes a shorter road: its controls are marked there too.
        {"ASCII text with a delete",
         "a\x7F"
         "b",
         "a\u27E8U+007F\u27E9b"},
        {"an ASCII terminal escape sequence", "x\x1B[31my", "x\u27E8U+001B\u27E9[31my"},
        {"ASCII text with a null and a bell", std::string("a\0b\x07", 4),
         "a\u27E8U+0000\u27E9b\u27E8U+0007\u27E9"},
        {"a Hangul filler passing for a blank", "Name\u3164", "Name\u27E8U+3164\u27E9"},
        // Characters that draw nothing yet are letters, marks or symbols: a name's cleaning
        // that drops controls, format characters and white space keeps them.
        {"the other Hangul fillers", "a\u115Fb\u1160c\uFFA0d",
         "a\u27E8U+115F\u27E9b\u27E8U+1160\u27E9c\u27E8U+FFA0\u27E9d"},
        {"a combining grapheme joiner and a Mongolian vowel separator", "a\u034Fb\u180Ec",
         "a\u27E8U+034F\u27E9b\u27E8U+180E\u27E9c"},
        {"a blank Braille pattern and the Khitan filler", "Claude\u2800\U00016FE4",
         "Claude\u27E8U+2800\u27E9\u27E8U+16FE4\u27E9"},
        {"a zero-width joiner between letters", "a\u200Db", "a\u27E8U+200D\u27E9b"},
        {"a presentation selector after a visible character", "\u2764\uFE0F ok\uFE0E",
         "\u2764\uFE0F ok\uFE0E"},
        {"a second selector, or one after an invisible character", "x\uFE0F\uFE0F \u200B\uFE0E",
         "x\uFE0F\u27E8U+FE0F\u27E9 \u27E8U+200B\u27E9\u27E8U+FE0E\u27E9"},
        {"emoji sequences joined by zero-width joiners",
         "\U0001F469\u200D\U0001F4BB \U0001F469\U0001F3FD\u200D\U0001F4BB \u2764\uFE0F\u200D"
         "\U0001F525",
         "\U0001F469\u200D\U0001F4BB \U0001F469\U0001F3FD\u200D\U0001F4BB \u2764\uFE0F\u200D"
         "\U0001F525"},
        {"a joiner after a pictograph with nothing to join", "\U0001F469\u200D",
         "\U0001F469\u27E8U+200D\u27E9"},
        {"tabs and line breaks lay the text out", "a\tb\nc\r\n", "a\tb\nc\r\n"},
        {"letters of any script",
         "R\u00E9sum\u00E9 \u2014 \u05E9\u05DC\u05D5\u05DD \u0645\u0631\u062D\u0628\u0627",
         "R\u00E9sum\u00E9 \u2014 \u05E9\u05DC\u05D5\u05DD \u0645\u0631\u062D\u0628\u0627"},
        {"bytes that are not UTF-8", "a\xFF", "a\uFFFD"},
        {"nothing", "", ""},
    };
    for (const Case& c : cases) {
        // EXPECT rather than ASSERT lets the remaining rows run after a failure, and the row's
        // description tells which one failed.
        EXPECT_EQ(withVisibleInvisibleCharacters(c.text), c.shown) << c.what;
    }
}

// The zero-width non-joiner is part of how Persian, Arabic-script languages and the scripts of
// India are spelt: between two letters of such a script it stays as it is, or a right-to-left
// phrase is broken into runs drawn in reverse order. Anywhere else it hides between letters
// like any other invisible character and is shown as a mark.
TEST(InvisibleCharactersTest, TheNonJoinerStaysWhereItIsSpelling) {
    struct Case {
        const char* what;
        std::string text;
        std::string shown;
    };
    // Only the non-joiner's own mark is shared by the rows; other characters carry their own
    // numbers and are spelt out in the last row.
    const std::string mark = "\u27E8U+200C\u27E9";
    // Rows whose two texts are equal show the non-joiner kept. What stands on both sides decides:
    // U+0915 U+094D before it and U+0937 after it keep it, but without the virama U+094D the same
    // letters get a mark. The vowel sign U+0650 between the letter and the non-joiner does not
    // spoil the match. Of two in a row both are marked, since each has the other as a neighbour,
    // and a digit such as U+06F2 does not count as a letter.
    const Case cases[] = {
        {"Persian words, one with a vowel sign before it",
         "\u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645 \u06A9\u062A\u0627\u0628\u200C"
         "\u0647\u0627 \u0628\u0650\u200C\u0647",
         "\u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645 \u06A9\u062A\u0627\u0628\u200C"
         "\u0647\u0627 \u0628\u0650\u200C\u0647"},
        {"after a letter that joins only to its right", "\u0631\u200C\u0647", "\u0631\u200C\u0647"},
        {"Syriac letters", "\u0712\u200C\u0713", "\u0712\u200C\u0713"},
        {"after a virama, between Devanagari consonants", "\u0915\u094D\u200C\u0937",
         "\u0915\u094D\u200C\u0937"},
        {"between Latin letters", "pay\u200Cpal", "pay" + mark + "pal"},
        {"between Devanagari letters without a virama", "\u0915\u200C\u0937",
         "\u0915" + mark + "\u0937"},
        {"between letters of two scripts", "\u0628\u200Cb", "\u0628" + mark + "b"},
        {"at the start and at the end", "\u200C\u0628\u0647\u200C", mark + "\u0628\u0647" + mark},
        {"repeated", "\u0628\u200C\u200C\u0647", "\u0628" + mark + mark + "\u0647"},
        {"beside a space or a digit", "\u0628 \u200C\u0647 \u0628\u200C\u06F2",
         "\u0628 " + mark + "\u0647 \u0628" + mark + "\u06F2"},
        {"the other invisible characters keep their marks among Persian letters",
         "\u0628\u200B\u0647\u200D\u0627\u200F\u062A",
         "\u0628\u27E8U+200B\u27E9\u0647\u27E8U+200D\u27E9\u0627\u27E8U+200F\u27E9\u062A"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(withVisibleInvisibleCharacters(c.text), c.shown) << c.what;
    }
}

// The question here is about one code point without its neighbours. U+FE0F is therefore invisible
// in this test, although the text function leaves it alone after a visible character: the
// exceptions for context belong to that function, not to this one.
TEST(InvisibleCharactersTest, OnlyCharactersThatDrawNothingAreInvisible) {
    // The braced list needs one element type, hence the u on each number. U+0000 and U+009F stand
    // for the control characters, which count as invisible too.
    for (unsigned invisible :
         {0x00ADu, 0x061Cu, 0x180Eu, 0x200Bu, 0x202Eu, 0x2066u, 0x2069u, 0xFEFFu, 0x034Fu, 0xFE0Fu,
          0x3164u, 0x115Fu, 0x1160u, 0xFFA0u, 0x2800u, 0x16FE4u, 0xE0001u, 0x0000u, 0x009Fu}) {
        EXPECT_TRUE(isInvisibleCharacter(invisible)) << std::hex << invisible;
    }
    // The casts give the characters the same type as the numbers beside them. Blanks and line
    // breaks count as visible because they lay the text out, and so does U+FFFD, which the text
    // function puts in place of bad bytes.
    for (unsigned visible : {unsigned('\t'), unsigned('\n'), unsigned('\r'), unsigned(' '),
                             unsigned('a'), 0x00A0u, 0x2028u, 0x05D0u, 0x1F469u, 0xFFFDu}) {
        EXPECT_FALSE(isInvisibleCharacter(visible)) << std::hex << visible;
    }
}

}  // namespace invisible_characters_test
}  // namespace velto
