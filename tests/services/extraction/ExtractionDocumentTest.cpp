/*
 * Exercises the stored form of an extraction document from two sides: the encoder and decoder that
 * turn it into JSON and back, and the rule check that decides whether its passages fit its plain
 * text. The small builders below make documents without checking them, so a test can hand over a
 * broken one on purpose. Two wrappers turn a thrown service error into a plain Kind for
 * comparison. The last test reads a document through a material revision, with a lambda supplying
 * the payload bytes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/JsonReader.h"
#include "services/ContextServiceError.h"
#include "services/extraction/ExtractionDocument.h"
#include "services/extraction/TextExtraction.h"

namespace velto {
namespace extraction_document_test {

using Kind = ContextServiceError::Kind;

// Start and length count UTF-8 bytes of the plain text. They are taken as given, not derived from
// the passage text, so cases can make the two disagree.
ExtractedPassage textPassage(std::int64_t start, std::int64_t length, std::string text) {
    return {SourceLocator::text(start, length), Text(std::move(text))};
}

ExtractedPassage pagePassage(std::int64_t page, std::string text) {
    return {SourceLocator::page(page), Text(std::move(text))};
}

// The schema and extractor versions are the accepted ones, so a refusal in the tests comes from
// the text, the passages or a field the test changes afterwards.
ExtractionDocument document(std::string plainText, std::vector<ExtractedPassage> passages) {
    return ExtractionDocument{
        .schemaVersion = 1,
        .extractorVersion = Text(kExtractorVersion),
        .plainText = Text(std::move(plainText)),
        .passages = std::move(passages),
        .warning = std::nullopt,
        .importedSource = std::nullopt,
    };
}

// The failure of checking a document, or nothing when it passes.
std::optional<Kind> checkFailure(const ExtractionDocument& d) {
    // Other exception types are not caught here; they escape and fail the test instead of passing
    // for a rule violation.
    try {
        checkExtractionDocument(d);
        return std::nullopt;
    } catch (const ContextServiceError& error) {
        return error.kind();
    }
}

// Lets an exception of another type through, so a JsonDecodeError cannot be mistaken for a service
// error.
template <class Call>
Kind serviceErrorOf(Call&& call) {
    try {
        call();
    } catch (const ContextServiceError& error) {
        return error.kind();
    }
    // ADD_FAILURE records the failure without leaving the function, so a value must still be
    // returned; no test here expects unavailablePayload, so the comparison fails as well.
    ADD_FAILURE() << "no ContextServiceError was thrown";
    return Kind::unavailablePayload;
}

TEST(ExtractionDocumentCoding, WritesTheCanonicalStoredForm) {
    // The length is 13 bytes for 12 characters, because í takes two bytes in UTF-8.
    ExtractionDocument d = document("Día 1/2 \"a\"\n", {textPassage(0, 13, "Día 1/2 \"a\"\n")});
    d.warning = Text("Some pages");
    d.importedSource = ImportedMaterialSource{Text("zantic-canvas"), Text("Week 1"),
                                              *WebAddress::parse("https://canvas.example/a/1")};
    // In these raw strings the backslashes are part of the expected bytes. Keys come in
    // alphabetical order at each level, í and the slash stay unescaped, and the quotes and the
    // line feed are escaped.
    const std::string expected =
        R"({"extractorVersion":"velto-extract-1",)"
        R"("importedSource":{"provider":"zantic-canvas","title":"Week 1","url":"https://canvas.example/a/1"},)"
        R"("passages":[{"locator":{"text":{"lengthUTF8":13,"startUTF8":0}},"text":"Día 1/2 \"a\"\n"}],)"
        R"("plainText":"Día 1/2 \"a\"\n","schemaVersion":1,"warning":"Some pages"})";
    EXPECT_EQ(encodeExtractionDocument(d), expected);
    EXPECT_EQ(decodeExtractionDocument(expected), d);

    // With no warning or imported source, both keys are left out rather than written as null.
    ExtractionDocument pages =
        document("One\n\nThree", {pagePassage(1, "One"), pagePassage(3, "Three")});
    EXPECT_EQ(
        encodeExtractionDocument(pages),
        R"({"extractorVersion":"velto-extract-1","passages":[{"locator":{"page":{"_0":1}},"text":"One"},)"
        R"({"locator":{"page":{"_0":3}},"text":"Three"}],"plainText":"One\n\nThree","schemaVersion":1})");
}

TEST(ExtractionDocumentCoding, EqualDocumentsGiveEqualBytes) {
    // Mixes a long ASCII run with two-byte letters and a slash, where a change in escaping would
    // alter the bytes.
    ExtractionDocument d = textDocument(std::string(9000, 'a') + "é/ü");
    std::string first = encodeExtractionDocument(d);
    EXPECT_EQ(encodeExtractionDocument(d), first);
    EXPECT_EQ(encodeExtractionDocument(decodeExtractionDocument(first)), first);
}

TEST(ExtractionDocumentCoding, ReadsAnyKeyOrderExtraKeysAndNullOptionals) {
    const std::string shuffled =
        R"({"schemaVersion":1,"warning":null,"importedSource":null,"future":{"x":[1,2]},)"
        R"("plainText":"ab","passages":[{"text":"ab","extra":true,"locator":{"text":{"startUTF8":0,"lengthUTF8":2}}}],)"
        R"("extractorVersion":"velto-extract-0"})";
    // The unknown keys "future" and "extra" leave no trace, and the two nulls read as absent
    // optionals.
    ExtractionDocument expected = document("ab", {textPassage(0, 2, "ab")});
    expected.extractorVersion = Text("velto-extract-0");  // an older extractor is accepted
    EXPECT_EQ(decodeExtractionDocument(shuffled), expected);
}

TEST(ExtractionDocumentCoding, DecodingErrorsPassThrough) {
    // The last two rows break the locator: one names two kinds at once, the other a kind that is
    // not known. Either is a decoding error, not an invalidText from the rule check.
    const std::vector<std::string> broken = {
        "not json",
        R"({"schemaVersion":1,"plainText":"ab","passages":[]})",  // extractorVersion missing
        R"({"schemaVersion":"1","extractorVersion":"v","plainText":"ab","passages":[]})",
        R"({"schemaVersion":1,"extractorVersion":"v","plainText":"ab","passages":[{"locator":{"page":{"_0":1},"text":{}},"text":"ab"}]})",
        R"({"schemaVersion":1,"extractorVersion":"v","plainText":"ab","passages":[{"locator":{"chapter":{"_0":1}},"text":"ab"}]})",
    };
    for (const std::string& bytes : broken)
        EXPECT_THROW(decodeExtractionDocument(bytes), JsonDecodeError) << bytes;
}

TEST(ExtractionDocumentCoding, ReadingLimitIsCheckedBeforeParsing) {
    std::string valid = encodeExtractionDocument(document("ab", {textPassage(0, 2, "ab")}));
    // JSON allows trailing white space, which pads a valid document to any size.
    std::string atLimit = valid + std::string(kMaximumExtractionPayloadBytes - valid.size(), ' ');
    // The limit is inclusive: a payload of exactly the maximum size is read, and one more space is
    // refused.
    EXPECT_EQ(decodeExtractionDocument(atLimit).plainText, Text("ab"));
    EXPECT_EQ(serviceErrorOf([&] { decodeExtractionDocument(atLimit + " "); }),
              Kind::extractionTooLarge);
    // These bytes would fail as JSON too, so getting extractionTooLarge shows that the size is
    // looked at first.
    std::string notJson(kMaximumExtractionPayloadBytes + 1, 'x');
    EXPECT_EQ(serviceErrorOf([&] { decodeExtractionDocument(notJson); }), Kind::extractionTooLarge);
}

TEST(ExtractionDocumentCoding, WriterRefusesWhatCouldNotBeReadBack) {
    // 16 MiB of line feeds is within the text limit, but each is written as two bytes, twice
    // (plain text and passages): far past the 34 MiB reading limit.
    ExtractionDocument escaped = textDocument(std::string(kMaximumExtractedBytes - 1, '\n') + "x");
    EXPECT_EQ(serviceErrorOf([&] { encodeExtractionDocument(escaped); }), Kind::extractionTooLarge);

    // Byte 1, the "b", belongs to no passage; the encoder applies the document rules and refuses
    // to write it.
    ExtractionDocument gap = document("abc", {textPassage(0, 1, "a"), textPassage(2, 1, "c")});
    EXPECT_EQ(serviceErrorOf([&] { encodeExtractionDocument(gap); }), Kind::invalidText);
}

TEST(ExtractionDocumentRules, SchemaVersionAndCounts) {
    ExtractionDocument d = document("ab", {textPassage(0, 2, "ab")});
    EXPECT_EQ(checkFailure(d), std::nullopt);
    d.schemaVersion = 2;
    EXPECT_EQ(checkFailure(d), Kind::invalidText);
    d.schemaVersion = 0;
    EXPECT_EQ(checkFailure(d), Kind::invalidText);

    EXPECT_EQ(checkFailure(document("", {})), Kind::invalidText);

    // textPassages supplies the passages for both sizes, so the one extra byte is what separates
    // refusal from acceptance.
    std::string over(kMaximumExtractedBytes + 1, 'a');
    EXPECT_EQ(checkFailure(document(over, textPassages(over))), Kind::invalidText);
    std::string at(kMaximumExtractedBytes, 'a');
    EXPECT_EQ(checkFailure(document(at, textPassages(at))), std::nullopt);

    // One-byte passages reach the passage limit with little text. Text and passages are then
    // shortened together, since dropping just one of them would break the tiling and hide what is
    // being tested.
    std::string oneBytePassages(kMaximumPassages + 1, 'a');
    std::vector<ExtractedPassage> many;
    for (std::size_t i = 0; i < oneBytePassages.size(); ++i)
        many.push_back(textPassage(std::int64_t(i), 1, "a"));
    EXPECT_EQ(checkFailure(document(oneBytePassages, many)), Kind::invalidText);
    many.pop_back();
    oneBytePassages.pop_back();
    EXPECT_EQ(checkFailure(document(oneBytePassages, many)), std::nullopt);
}

TEST(ExtractionDocumentRules, TextShape) {
    const std::string text(4106, 't');
    const std::string first(4096, 't'), second(10, 't');
    struct Case {
        const char* name;
        std::string plainText;
        std::vector<ExtractedPassage> passages;
        bool valid;
    };
    // Each bad row aims at one rule. The gap and overlap rows still end at byte 4106 (4097 + 9 and
    // 4095 + 11), so a check of the end alone would miss them. In the canonically equal row, the
    // range covers the two bytes of the plain text while the passage spells the same letter in
    // three, so lengths follow the plain text and the texts are compared by canonical equivalence.
    const std::vector<Case> cases = {
        {"tiled", text, {textPassage(0, 4096, first), textPassage(4096, 10, second)}, true},
        {"gap",
         text,
         {textPassage(0, 4096, first), textPassage(4097, 9, std::string(9, 't'))},
         false},
        {"overlap",
         text,
         {textPassage(0, 4096, first), textPassage(4095, 11, std::string(11, 't'))},
         false},
        {"zero length", "ab", {textPassage(0, 0, ""), textPassage(0, 2, "ab")}, false},
        {"past end", "ab", {textPassage(0, 3, "ab")}, false},
        {"ends early", text, {textPassage(0, 4096, first)}, false},
        {"not at zero", "ab", {textPassage(1, 1, "b")}, false},
        {"negative start", "ab", {textPassage(-1, 3, "ab")}, false},
        {"text differs", "ab", {textPassage(0, 2, "ax")}, false},
        {"cuts a character", "é", {textPassage(0, 1, "\xC3"), textPassage(1, 1, "\xA9")}, false},
        {"canonically equal", "\xC3\xA9", {textPassage(0, 2, "e\xCC\x81")}, true},
        {"then a page", "ab", {textPassage(0, 1, "a"), pagePassage(2, "b")}, false},
    };
    // The row name is printed on failure, as the loop otherwise gives no hint which case broke.
    for (const Case& c : cases)
        EXPECT_EQ(checkFailure(document(c.plainText, c.passages)),
                  c.valid ? std::nullopt : std::optional(Kind::invalidText))
            << c.name;
}

TEST(ExtractionDocumentRules, PageShape) {
    struct Case {
        const char* name;
        std::string plainText;
        std::vector<ExtractedPassage> passages;
        bool valid;
    };
    // Page numbers must rise but may skip, and page texts are joined by two line feeds. In the
    // empty page row the join itself is right, so the empty text is the reason for refusal. In the
    // text range row, offset 3 does point at "b" in "a\n\nb", so it is the mix of locator kinds
    // that fails. The last three rows match the text exactly and are refused for their locator
    // kind.
    const std::vector<Case> cases = {
        {"pages 1 3 4",
         "a\n\nb\n\nc",
         {pagePassage(1, "a"), pagePassage(3, "b"), pagePassage(4, "c")},
         true},
        {"page 10000", "a", {pagePassage(10000, "a")}, true},
        {"repeated", "a\n\nb", {pagePassage(2, "a"), pagePassage(2, "b")}, false},
        {"descending", "a\n\nb", {pagePassage(3, "a"), pagePassage(1, "b")}, false},
        {"page 10001", "a", {pagePassage(10001, "a")}, false},
        {"page 0", "a", {pagePassage(0, "a")}, false},
        {"empty page text", "a\n\n", {pagePassage(1, "a"), pagePassage(2, "")}, false},
        {"single line feed", "a\nb", {pagePassage(1, "a"), pagePassage(2, "b")}, false},
        {"then a text range", "a\n\nb", {pagePassage(1, "a"), textPassage(3, 1, "b")}, false},
        {"section", "a", {{SourceLocator::section(Text("a")), Text("a")}}, false},
        {"cues", "a", {{SourceLocator::cues(0, 0), Text("a")}}, false},
        {"whole", "a", {{SourceLocator::whole(), Text("a")}}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(checkFailure(document(c.plainText, c.passages)),
                  c.valid ? std::nullopt : std::optional(Kind::invalidText))
            << c.name;
}

TEST(ExtractionDocumentReading, ThroughARevisionsTextPayload) {
    ExtractionDocument stored = textDocument("Lecture notes");
    std::string bytes = encodeExtractionDocument(stored);
    MaterialRevision revision;
    // The state already says ready, which leaves the missing text reference as the cause of the
    // error below.
    revision.extractionState = Text("ready");

    int reads = 0;
    PayloadSource payload = [&](const PayloadReference&) {
        ++reads;
        return bytes;
    };
    // Without a text reference the payload is never asked for, whatever the state says.
    EXPECT_EQ(serviceErrorOf([&] { readExtractionDocument(revision, payload); }),
              Kind::unsupportedExtraction);
    EXPECT_EQ(reads, 0);

    revision.text =
        PayloadReference{Text(std::string(64, 'a')), bytes.size(), Text(kExtractionMediaType)};
    EXPECT_EQ(readExtractionDocument(revision, payload), stored);

    // A type of its own, unrelated to ContextServiceError in the catch clauses above, shows that a
    // failure of the payload source reaches the caller unchanged.
    struct Damaged : Error {
        Damaged() : Error("damaged") {}
    };
    PayloadSource damaged = [](const PayloadReference&) -> std::string { throw Damaged(); };
    EXPECT_THROW(readExtractionDocument(revision, damaged), Damaged);
}

}  // namespace extraction_document_test
}  // namespace velto
