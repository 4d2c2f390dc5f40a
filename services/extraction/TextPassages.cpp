/*
 * Turns decoded text into an extraction document. textDocument rejects oversized or blank text,
 * then has textPassages cut it into consecutive pieces, each located by byte offset and length.
 */
#include "services/extraction/TextPassages.h"

#include "platform/Text.h"
#include "services/ContextServiceError.h"

namespace velto {
namespace {

bool isContinuationByte(char byte) {
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

}  // namespace

std::vector<ExtractedPassage> textPassages(std::string_view text) {
    std::vector<ExtractedPassage> passages;
    // Passages before the last hold at least 4,093 bytes in valid UTF-8, so this count is enough
    // without regrowth.
    passages.reserve(text.size() / (kMaximumPassageBytes - 3) + 1);
    std::size_t start = 0;
    while (start < text.size()) {
        // If a three-byte character starts at byte 4,095, the cut moves from 4,096 back to 4,095
        // and the next passage begins there.
        std::size_t end = start + kMaximumPassageBytes;
        if (end >= text.size()) {
            end = text.size();
        } else {
            // Back up to the first byte of the scalar that would not fit whole. Three steps
            // at most for UTF-8; the guard keeps malformed input from stalling the walk.
            while (end > start && isContinuationByte(text[end])) --end;
            // Only continuation bytes were found, so cut at full size; an empty passage would loop
            // forever.
            if (end == start) end = start + kMaximumPassageBytes;
        }
        passages.push_back(ExtractedPassage{
            .locator = SourceLocator::text(std::int64_t(start), std::int64_t(end - start)),
            .text = Text(text.substr(start, end - start)),
        });
        start = end;
    }
    return passages;
}

ExtractionDocument textDocument(std::string text) {
    if (text.size() > kMaximumExtractedBytes) throw ContextServiceError::extractionTooLarge();
    if (isBlank(text)) throw ContextServiceError::invalidText();
    // Must run before text is moved from below.
    std::vector<ExtractedPassage> passages = textPassages(text);
    return ExtractionDocument{
        .schemaVersion = kExtractionSchemaVersion,
        .extractorVersion = Text(kExtractorVersion),
        .plainText = Text(std::move(text)),
        .passages = std::move(passages),
        .warning = std::nullopt,
        .importedSource = std::nullopt,
    };
}

}  // namespace velto
