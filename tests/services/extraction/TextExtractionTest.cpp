#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/Text.h"
#include "services/ContextServiceError.h"
#include "services/extraction/ExtractionDocument.h"
#include "services/extraction/TextExtraction.h"

namespace velto {
namespace text_extraction_test {

using Kind = ContextServiceError::Kind;

using Range = std::pair<std::int64_t, std::int64_t>;

std::vector<Range> ranges(const std::vector<ExtractedPassage>& passages) {
    std::vector<Range> out;
    for (const ExtractedPassage& passage : passages) {
        const auto& range = std::get<SourceLocator::TextRange>(passage.locator.value);
        out.emplace_back(range.startUTF8, range.lengthUTF8);
    }
    return out;
}

Kind extractionFailure(const std::string& bytes, std::string_view extension = "txt") {
    try {
        extract(bytes, extension);
    } catch (const ContextServiceError& error) {
        return error.kind();
    }
    ADD_FAILURE() << "the text was extracted";
    return Kind::unavailablePayload;
}

TEST(TextPassages, CutsOnlyBySizeAtScalarBoundaries) {
    const std::string a4095(4095, 'a');
    struct Case {
        const char* name;
        std::string text;
        std::vector<Range> expected;
    };
    const std::vector<Case> cases = {
        {"empty", "", {}},
        {"one byte", "a", {{0, 1}}},
        {"exactly 4096", std::string(4096, 'a'), {{0, 4096}}},
        {"4097", std::string(4097, 'a'), {{0, 4096}, {4096, 1}}},
        {"two-byte character after 4095", a4095 + "é", {{0, 4095}, {4095, 2}}},
        {"two-byte character at 4094", std::string(4094, 'a') + "é", {{0, 4096}}},
        {"four-byte character after 4093", std::string(4093, 'a') + "😀", {{0, 4093}, {4093, 4}}},
        {"combining mark may be cut off", a4095 + "e\xCC\x81", {{0, 4096}, {4096, 2}}},
        {"line breaks are not preferred",
         std::string(4000, 'a') + "\n" + std::string(200, 'b'),
         {{0, 4096}, {4096, 105}}},
    };
    for (const Case& c : cases) {
        std::vector<ExtractedPassage> passages = textPassages(c.text);
        EXPECT_EQ(ranges(passages), c.expected) << c.name;
        for (const ExtractedPassage& passage : passages) {
            auto [start, length] = ranges({passage})[0];
            EXPECT_EQ(passage.text.str(), c.text.substr(start, length)) << c.name;
        }
    }
}

TEST(TextPassages, TileMixedTextWithinTheBounds) {
    const std::vector<std::string> pieces = {"a", " ", "\n", "é", "€", "😀", "ß", "中"};
    std::mt19937 random(7);
    std::string text;
    while (text.size() < 50'000) text += pieces[random() % pieces.size()];

    std::vector<ExtractedPassage> passages = textPassages(text);
    std::vector<Range> cut = ranges(passages);
    std::int64_t expectedStart = 0;
    for (std::size_t i = 0; i < cut.size(); ++i) {
        EXPECT_EQ(cut[i].first, expectedStart);
        EXPECT_LE(cut[i].second, 4096);
        if (i + 1 < cut.size()) {
            EXPECT_GE(cut[i].second, 4093);
        }
        EXPECT_TRUE(isValidUTF8(passages[i].text));
        expectedStart += cut[i].second;
    }
    EXPECT_EQ(expectedStart, std::int64_t(text.size()));
    // The writer's own rules agree.
    ExtractionDocument document = textDocument(text);
    EXPECT_NO_THROW(checkExtractionDocument(document));
}

TEST(PlainTextExtraction, SizeLimitIsInclusive) {
    std::string text(kMaximumExtractedBytes, 'x');
    ExtractionDocument d = extract(text, "txt");
    EXPECT_EQ(d.passages.size(), 4096u);
    for (const ExtractedPassage& passage : d.passages) EXPECT_EQ(passage.text.size(), 4096u);
    EXPECT_EQ(d.plainText.size(), kMaximumExtractedBytes);

    text.push_back('x');
    EXPECT_EQ(extractionFailure(text), Kind::extractionTooLarge);
}

TEST(PlainTextExtraction, BlankTextIsRefusedButBlankEdgesAreKept) {
    for (std::string blank : {"", " ", "\n\n\t \r\n", "\xC2\xA0\xE2\x80\xA8\xE3\x80\x80\xC2\x85"})
        EXPECT_EQ(extractionFailure(blank, "md"), Kind::invalidText) << blank;

    ExtractionDocument d = extract("\n\n  Notes  \n\n", "txt");
    EXPECT_EQ(d.plainText, Text("\n\n  Notes  \n\n"));
    EXPECT_EQ(ranges(d.passages), (std::vector<Range>{{0, 13}}));
    EXPECT_EQ(d.passages[0].text, d.plainText);
    EXPECT_FALSE(d.warning);
    EXPECT_EQ(d.schemaVersion, 1);
    EXPECT_EQ(d.extractorVersion, Text("velto-extract-1"));
}

TEST(PlainTextExtraction, MarkdownIsItsOwnText) {
    const std::string markdown = "# Week 2\n\n- **Read** [chapter 3](https://example.edu/ch3)\n";
    EXPECT_EQ(extract(markdown, "markdown").plainText, Text(markdown));
    EXPECT_EQ(extract(markdown, "md").plainText, Text(markdown));
}

TEST(PlainTextExtraction, DecodesUTF8OrUTF16WithAByteOrderMark) {
    // "Zoë €😀" in UTF-16, both byte orders.
    const std::string littleEndian("\xFF\xFEZ\0o\0\xEB\0 \0\xAC\x20\x3D\xD8\x00\xDE", 16);
    const std::string bigEndian("\xFE\xFF\0Z\0o\0\xEB\0 \x20\xAC\xD8\x3D\xDE\x00", 16);
    EXPECT_EQ(extract(littleEndian, "txt").plainText, Text("Zoë €😀"));
    EXPECT_EQ(extract(bigEndian, "txt").plainText, Text("Zoë €😀"));

    // A UTF-8 byte-order mark is valid UTF-8 and stays in the text.
    EXPECT_EQ(extract("\xEF\xBB\xBFhi", "txt").plainText, Text("\xEF\xBB\xBFhi"));

    const std::vector<std::string> unreadable = {
        littleEndian.substr(2),                 // UTF-16 without its mark
        std::string("\xFF\xFEZ\0o", 5),         // odd byte count
        std::string("\xFF\xFE\x3D\xD8Z\0", 6),  // high surrogate without a low one
        std::string("\xFE\xFF\xDE\x00\0Z", 6),  // low surrogate alone
        "caf\xE9",                              // Latin-1, not UTF-8
        "\xED\xA0\x80",                         // an encoded surrogate
    };
    for (const std::string& bytes : unreadable)
        EXPECT_EQ(extractionFailure(bytes), Kind::invalidText);
}

}  // namespace text_extraction_test
}  // namespace velto
