#include "services/extraction/PdfText.h"

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>

#include <climits>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Text.h"
#include "services/ContextServiceError.h"

namespace velto {
namespace {

// Poppler hands out UTF-16. An unpaired surrogate (possible with a broken ToUnicode map)
// becomes U+FFFD, so the stored text is always valid UTF-8.
std::string toUTF8(const poppler::ustring& units) {
    std::string out;
    out.reserve(units.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
        char32_t unit = units[i];
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF) {
            appendUTF8(out, 0x10000 + ((unit - 0xD800) << 10) + (units[i + 1] - 0xDC00));
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            appendUTF8(out, 0xFFFD);
        } else {
            appendUTF8(out, unit);
        }
    }
    return out;
}

// Poppler ends every line with a line feed and every page with a form feed: separators of
// its own text dump, not characters of the page. They are removed so that a page without
// text is empty and pages join with exactly one blank line.
std::string pageText(const poppler::document& document, int index) {
    std::unique_ptr<poppler::page> page(document.create_page(index));
    if (!page) return {};
    std::string text = toUTF8(page->text());
    if (text.ends_with('\f')) text.pop_back();
    if (text.ends_with('\n')) text.pop_back();
    return text;
}

}  // namespace

// Poppler reports every syntax problem of a damaged file on standard error. The bridge's
// standard streams belong to its protocol and the app has no console, and a damaged file is
// already reported as unreadable, so its messages are dropped.
void silencePoppler() {
    static std::once_flag once;
    std::call_once(
        once, [] { poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr); });
}

ExtractionDocument extractPdf(std::string_view bytes) {
    silencePoppler();
    if (bytes.size() > std::size_t(INT_MAX)) throw ContextServiceError::invalidText();
    // Poppler reads the bytes in place; they outlive the document.
    std::unique_ptr<poppler::document> document(
        poppler::document::load_from_raw_data(bytes.data(), int(bytes.size())));
    if (!document || document->is_locked()) throw ContextServiceError::invalidText();
    const int pageCount = document->pages();
    if (pageCount > kMaximumPdfPages) throw ContextServiceError::invalidText();

    ExtractionDocument result{
        .schemaVersion = kExtractionSchemaVersion,
        .extractorVersion = Text(kExtractorVersion),
        .plainText = {},
        .passages = {},
        .warning = std::nullopt,
        .importedSource = std::nullopt,
    };
    std::size_t runningTotal = 0;
    for (int index = 0; index < pageCount; ++index) {
        std::string text = pageText(*document, index);
        runningTotal += text.size() + 2;
        if (runningTotal > kMaximumExtractedBytes) throw ContextServiceError::extractionTooLarge();
        if (text.empty()) continue;
        if (!result.passages.empty()) result.plainText += "\n\n";
        result.plainText += text;
        result.passages.push_back(ExtractedPassage{
            .locator = SourceLocator::page(index + 1),
            .text = Text(std::move(text)),
        });
    }
    if (isBlank(result.plainText)) throw ContextServiceError::invalidText();
    if (result.passages.size() < std::size_t(pageCount))
        result.warning = Text(kPdfMissingTextWarning);
    return result;
}

}  // namespace velto
