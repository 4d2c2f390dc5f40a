#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/Text.h"
#include "services/ContextServiceError.h"
#include "services/extraction/RtfReader.h"
#include "services/extraction/TextExtraction.h"

namespace velto {
namespace rtf_reader_test {

struct Case {
    const char* name;
    std::string rtf;
    std::string text;
};

TEST(RtfReader, ReadsTheTextOfTheBody) {
    const std::vector<Case> cases = {
        {"plain paragraphs",
         R"({\rtf1\ansi\deff0 {\fonttbl{\f0\fswiss Helvetica;}}\f0\pard First paragraph.\par
Second paragraph.\par
})",
         "First paragraph.\nSecond paragraph.\n"},
        {"code page 1252 escape", R"({\rtf1\ansi\ansicpg1252 caf\'e9 cr\'e8me})", "café crème"},
        {"code page 1251 escape", R"({\rtf1\ansi\ansicpg1251 \'cc\'e8\'f0})", "Мир"},
        {"unicode escape with fallback", R"({\rtf1\ansi 5 \u8364? total})", "5 € total"},
        {"hex fallback", R"({\rtf1\ansi\uc1 \u8364\'80 and \u233\'e9})", "€ and é"},
        {"no fallback", R"({\rtf1\ansi\uc0 \u8364 x})", "€x"},
        {"two-character fallback", R"({\rtf1\ansi\uc2\u8364 EUx})", "€x"},
        {"fallback ends with its group", R"({\rtf1\ansi{\uc3\u8364 E}x})", "€x"},
        {"fallback count is scoped", R"({\rtf1\ansi{\uc0 \u8364}\u8364?})", "€€"},
        {"negative unicode value", R"({\rtf1\ansi \u-4064?})", "\xEF\x80\xA0"},
        {"surrogate pair", R"({\rtf1\ansi \u-10179?\u-8704?})", "😀"},
        {"unpaired surrogate", R"({\rtf1\ansi \u-10179?x})", "\xEF\xBF\xBDx"},
        {"skipped generator destination",
         R"({\rtf1\ansi{\*\generator Riched20 10.0.19041}\viewkind4 Hello})", "Hello"},
        {"font and colour tables",
         R"({\rtf1\ansi{\fonttbl\f0\fnil\fcharset0 Calibri;\f1\froman Times New Roman;}{\colortbl ;\red255\green0\blue0;}\f0\cf1 Red\f1  text})",
         "Red text"},
        {"stylesheet info and picture",
         R"({\rtf1{\stylesheet{\s0 Normal;}}{\info{\title Secret}{\author Me}}A{\pict\pngblip 89504e47}B})",
         "AB"},
        {"headers footers footnotes",
         R"({\rtf1{\header Page head}Body{\footnote Note text}.{\footer Foot}})", "Body."},
        {"field keeps its result",
         R"({\rtf1 See {\field{\*\fldinst HYPERLINK "https://example.edu"}{\fldrslt the syllabus}}.})",
         "See the syllabus."},
        {"line tab and symbols",
         R"({\rtf1 a\line b\tab c\~d\emdash e\endash f\bullet\lquote g\rquote\ldblquote h\rdblquote})",
         "a\nb\tc\u00A0d\u2014e\u2013f\u2022\u2018g\u2019\u201Ch\u201D"},
        {"escaped braces and backslash", R"({\rtf1 \{x\} \\ y})", "{x} \\ y"},
        {"backslash at line end is a paragraph", "{\\rtf1 a\\\nb}", "a\nb"},
        {"line breaks of the file are not text", "{\\rtf1 a\r\nb\nc}", "abc"},
        {"optional hyphen and non-breaking hyphen", R"({\rtf1 co\-op re\_do})", "coop re\u2011do"},
        {"binary data", "{\\rtf1 a{\\*\\blipuid x}\\bin4 {}\\\\b}", "ab"},
        {"binary data in the body", "{\\rtf1 a\\bin3 }}}b}", "ab"},
        {"literal tab", "{\\rtf1 a\tb}", "a\tb"},
        {"text after the document is ignored", R"({\rtf1 inside}outside)", "inside"},
        {"missing final brace", R"({\rtf1 {\b bold} tail)", "bold tail"},
        {"leading white space", "\n {\\rtf1 x}", "x"},
        {"control word parameters and delimiter", R"({\rtf1\fs24 big\b0  \i-1 x})", "big x"},
    };
    for (const Case& c : cases) EXPECT_EQ(readRtfText(c.rtf), c.text) << c.name;
}

TEST(RtfReader, DecodesBytesThroughTheCodePageInForce) {
    const std::vector<Case> cases = {
        // A Cyrillic font in a Western document: its bytes are Windows-1251.
        {"font charset",
         R"({\rtf1\ansi\ansicpg1252{\fonttbl{\f0\fswiss\fcharset0 Arial;}{\f1\fcharset204 Arial Cyr;}}\f0 caf\'e9 {\f1 \'cc\'e8\'f0} \'e9})",
         "café Мир é"},
        {"font code page", R"({\rtf1{\fonttbl{\f3\cpg1253 Greek;}}\f3 \'e1})", "α"},
        // Shift-JIS characters take two bytes; a trail byte may be written as a plain letter.
        {"double-byte code page", R"({\rtf1\ansi\ansicpg932 \'82\'a0\'83e})", "あテ"},
        {"raw 8-bit bytes", "{\\rtf1\\ansi\\ansicpg1252 na\xEFve}", "naïve"},
        {"mac roman", R"({\rtf1\mac \'8e})", "é"},
        {"unknown code page reads as Windows-1252", R"({\rtf1\ansi\ansicpg99999 \'e9})", "é"},
        {"utf-8 code page", R"({\rtf1\ansi\ansicpg65001 \'c3\'a9})", "é"},
    };
    for (const Case& c : cases) EXPECT_EQ(readRtfText(c.rtf), c.text) << c.name;
}

// A document as a common word processor writes it.
TEST(RtfReader, ReadsAWordProcessorDocument) {
    const std::string rtf =
        "{\\rtf1\\ansi\\ansicpg1252\\cocoartf2761\n"
        "\\cocoatextscaling0\\cocoaplatform0{\\fonttbl\\f0\\fswiss\\fcharset0 Helvetica;}\n"
        "{\\colortbl;\\red255\\green255\\blue255;}\n"
        "{\\*\\expandedcolortbl;;}\n"
        "\\paperw11900\\paperh16840\\margl1440\\margr1440\\vieww11520\\viewh8400\\viewkind0\n"
        "\\pard\\tx566\\tx1133\\pardirnatural\\partightenfactor0\n"
        "\n"
        "\\f0\\fs24 \\cf0 Week 3: Entropy\\\n"
        "Boltzmann\\'92s formula \\uc0\\u8594  S = k log W\\\n"
        "}";
    EXPECT_EQ(readRtfText(rtf), "Week 3: Entropy\nBoltzmann\u2019s formula \u2192 S = k log W\n");
}

TEST(RtfReader, RefusesWhatIsNotAnRtfDocument) {
    EXPECT_THROW(readRtfText(""), RtfReadError);
    EXPECT_THROW(readRtfText("plain text"), RtfReadError);
    EXPECT_THROW(readRtfText("{\\rt"), RtfReadError);
    EXPECT_THROW(readRtfText("\xEF\xBB\xBFhello"), RtfReadError);
}

TEST(RtfReader, NestingIsBoundedWithoutRecursion) {
    auto nested = [](std::size_t depth) {
        return "{\\rtf1 " + std::string(depth - 1, '{') + "deep" + std::string(depth, '}');
    };
    EXPECT_EQ(readRtfText(nested(512)), "deep");
    EXPECT_THROW(readRtfText(nested(513)), RtfReadError);
    // Far past any call stack: refused, not a crash.
    EXPECT_THROW(readRtfText(nested(1'000'000)), RtfReadError);
}

// Whatever the bytes, the reader returns valid UTF-8 (or refuses): stray surrogates, bytes
// a code page does not map and cut-off escapes all end up as text that can be stored.
TEST(RtfReader, AnyInputGivesValidUTF8) {
    // clang-format off
    const std::vector<std::string> tokens = {
        "{", "}", "\\'", "\\'e9", "\\'8", "\\'82", "\\u-10179", "\\u-8704", "\\u65", "?",
        "\\uc0", "\\uc3", "\\ansicpg932", "\\ansicpg1251", "\\f1",
        "{\\fonttbl\\f1\\fcharset134 x;}", "\\par", "\\*", "\\bin2", "\\", "a", " ",
        "\xE9", "\xFF", "\x82", "\n"};
    // clang-format on
    std::mt19937 random(11);
    for (int round = 0; round < 2'000; ++round) {
        std::string rtf = "{\\rtf1";
        int length = int(random() % 60);
        for (int i = 0; i < length; ++i) rtf += tokens[random() % tokens.size()];
        std::string text = readRtfText(rtf);
        ASSERT_TRUE(isValidUTF8(text)) << rtf;
    }
}

TEST(RtfExtraction, EndsWithTheCommonTextSteps) {
    ExtractionDocument d = extract(R"({\rtf1\ansi Notes\par})", "rtf");
    EXPECT_EQ(d.plainText, Text("Notes\n"));
    ASSERT_EQ(d.passages.size(), 1u);
    EXPECT_EQ(d.passages[0].locator, SourceLocator::text(0, 6));
    EXPECT_FALSE(d.warning);

    try {
        extract(R"({\rtf1\ansi{\fonttbl\f0 Helvetica;} \par\tab })", "rtf");
        ADD_FAILURE() << "blank RTF was extracted";
    } catch (const ContextServiceError& error) {
        EXPECT_EQ(error.kind(), ContextServiceError::Kind::invalidText);
    }
    // The reader's own failure reaches the caller unchanged.
    EXPECT_THROW(extract("not rtf", "rtf"), RtfReadError);
}

}  // namespace rtf_reader_test
}  // namespace velto
