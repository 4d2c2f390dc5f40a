/*
 * Runs PDF extraction on small files built in memory and checks which pages become passages, how
 * their texts are joined and when a warning is added. The failure tests compare the kind of
 * service error: unusable content and too many pages give invalidText, while too much text gives
 * extractionTooLarge.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/ContextServiceError.h"
#include "services/extraction/ExtractionDocument.h"
#include "services/extraction/PdfText.h"
#include "services/extraction/TextExtraction.h"
#include "tests/support/PdfFixture.h"

namespace velto {
namespace pdf_text_test {

using fixtures::PdfBuilder;
using Kind = ContextServiceError::Kind;

// Exceptions of other types escape and fail the test, so a raw error from the PDF reader would not
// go unnoticed.
Kind pdfFailure(const std::string& bytes) {
    try {
        extract(bytes, "pdf");
    } catch (const ContextServiceError& error) {
        return error.kind();
    }
    ADD_FAILURE() << "the PDF was extracted";
    return Kind::unavailablePayload;
}

std::vector<std::int64_t> pageNumbers(const ExtractionDocument& document) {
    std::vector<std::int64_t> numbers;
    // std::get throws when a locator is not a page, so this also checks the kind of each passage.
    for (const ExtractedPassage& passage : document.passages)
        numbers.push_back(std::get<SourceLocator::Page>(passage.locator.value).number);
    return numbers;
}

TEST(PdfText, PagesWithoutTextAreSkippedAndReported) {
    ExtractionDocument d =
        extract(PdfBuilder::pages({"Thermodynamics (week 1)\nFirst law", "", "Entropy"}), "pdf");
    // Passages keep the page numbers of the file: the empty page 2 leaves a hole in the numbering,
    // but no extra separator in the plain text.
    EXPECT_EQ(pageNumbers(d), (std::vector<std::int64_t>{1, 3}));
    EXPECT_EQ(d.passages[0].text, Text("Thermodynamics (week 1)\nFirst law"));
    EXPECT_EQ(d.passages[1].text, Text("Entropy"));
    EXPECT_EQ(d.plainText, Text("Thermodynamics (week 1)\nFirst law\n\nEntropy"));
    EXPECT_EQ(
        d.warning,
        Text("Some pages have no extractable text. Scanned pages require OCR outside Velto."));
    EXPECT_EQ(d.schemaVersion, 1);
    EXPECT_EQ(d.extractorVersion, Text("velto-extract-1"));
    EXPECT_FALSE(d.importedSource);
    // What extraction makes is what the store accepts and reads back.
    EXPECT_EQ(decodeExtractionDocument(encodeExtractionDocument(d)), d);
}

TEST(PdfText, EveryPageWithTextMeansNoWarning) {
    ExtractionDocument d = extract(PdfBuilder::pages({"One", "Two"}), "pdf");
    EXPECT_EQ(pageNumbers(d), (std::vector<std::int64_t>{1, 2}));
    EXPECT_EQ(d.plainText, Text("One\n\nTwo"));
    EXPECT_FALSE(d.warning);
}

TEST(PdfText, NoTextAtAllIsInvalid) {
    EXPECT_EQ(pdfFailure(PdfBuilder::pages({"", "", ""})), Kind::invalidText);
    // Spaces alone count as no text. A file without usable text is an error, not an empty document
    // with a warning.
    EXPECT_EQ(pdfFailure(PdfBuilder::pages({"   ", ""})), Kind::invalidText);
    EXPECT_EQ(pdfFailure(PdfBuilder::pages({})), Kind::invalidText);
}

TEST(PdfText, UnreadableBytesAreInvalidText) {
    const std::string valid = PdfBuilder::pages({"Syllabus"});
    const std::vector<std::string> damaged = {
        "",
        "not a PDF at all",
        "%PDF-1.4\n" + std::string(4096, '\xFF'),
        valid.substr(0, 20),
    };
    for (const std::string& bytes : damaged) EXPECT_EQ(pdfFailure(bytes), Kind::invalidText);
}

TEST(PdfText, PageCountLimit) {
    ExtractionDocument atLimit = extract(PdfBuilder::repeatedPage(10'000, "p"), "pdf");
    EXPECT_EQ(atLimit.passages.size(), 10'000u);
    EXPECT_EQ(pageNumbers(atLimit).back(), 10'000);
    // One page over the limit is invalidText, not extractionTooLarge, even though the text is
    // tiny.
    EXPECT_EQ(pdfFailure(PdfBuilder::repeatedPage(10'001, "p")), Kind::invalidText);
}

TEST(PdfText, RunningTotalCountsTwoBytesPerPage) {
    std::string line(40, 'w');
    std::string page = line;
    for (int i = 1; i < 45; ++i) page += "\n" + line;
    // What the PDF reader yields for one such page (its own line breaks included).
    const std::size_t pageBytes = extract(PdfBuilder::pages({page}), "pdf").plainText.size();
    // Enough pages for their texts alone to fit in 16 MiB, but not with 2 bytes per page
    // added for the separators.
    const std::size_t pageCount = kMaximumExtractedBytes / pageBytes;
    // Guards the arithmetic, which depends on the measured page size. At 1844 bytes a page (45
    // lines of 40 plus 44 line feeds), 9098 pages hold 16,776,712 bytes, under the 16,777,216
    // limit; two more per page make 16,794,908, over it. That count also stays below 10,000 pages,
    // so the page limit would not answer first.
    ASSERT_LE(pageCount * pageBytes, kMaximumExtractedBytes);
    ASSERT_GT(pageCount * (pageBytes + 2), kMaximumExtractedBytes);
    EXPECT_EQ(pdfFailure(PdfBuilder::repeatedPage(pageCount, page)), Kind::extractionTooLarge);
}

}  // namespace pdf_text_test
}  // namespace velto
