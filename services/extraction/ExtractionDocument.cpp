/*
 * Converts extraction documents to and from their stored JSON and refuses those whose text and
 * passages disagree. Encoding runs the check before writing, while decoding limits the input size,
 * parses, and then runs the same check, so both directions enforce one set of rules. The JSON
 * coders only map fields; limits and shape are judged afterwards on the complete document. Reading
 * a revision fetches its text payload and hands the bytes to the decoder.
 */
#include "services/extraction/ExtractionDocument.h"

#include <variant>

#include "services/ContextServiceError.h"

namespace velto {

void JsonCoder<ExtractedPassage>::write(JsonWriter& w, const ExtractedPassage& v) {
    w.beginObject();
    w.field("locator", v.locator);
    w.field("text", v.text);
    w.endObject();
}

ExtractedPassage JsonCoder<ExtractedPassage>::read(const JsonValue& v) {
    JsonObject o = v.object();
    return ExtractedPassage{
        .locator = o.required<SourceLocator>("locator"),
        .text = o.required<Text>("text"),
    };
}

// The calls follow alphabetical key order, as the stored form requires, so a new field belongs at
// its alphabetical place rather than at the end.
void JsonCoder<ExtractionDocument>::write(JsonWriter& w, const ExtractionDocument& v) {
    w.beginObject();
    w.field("extractorVersion", v.extractorVersion);
    w.optionalField("importedSource", v.importedSource);
    w.field("passages", v.passages);
    w.field("plainText", v.plainText);
    w.field("schemaVersion", v.schemaVersion);
    w.optionalField("warning", v.warning);
    w.endObject();
}

// Checks that required fields are present, not that their values make sense: a wrong schema
// version or a broken passage layout passes here and is caught by checkExtractionDocument.
ExtractionDocument JsonCoder<ExtractionDocument>::read(const JsonValue& v) {
    JsonObject o = v.object();
    return ExtractionDocument{
        .schemaVersion = o.required<std::int64_t>("schemaVersion"),
        .extractorVersion = o.required<Text>("extractorVersion"),
        .plainText = o.required<Text>("plainText"),
        .passages = o.required<std::vector<ExtractedPassage>>("passages"),
        .warning = o.optional<Text>("warning"),
        .importedSource = o.optional<ImportedMaterialSource>("importedSource"),
    };
}

namespace {

// Nothing in a document nests deeper than five levels; a tight bound keeps hostile input
// from costing anything.
constexpr std::size_t kMaximumJsonDepth = 16;

bool isPageShaped(const ExtractedPassage& passage) {
    return std::holds_alternative<SourceLocator::Page>(passage.locator.value);
}

// Passages tile plainText: contiguous from byte 0 to its end, none empty, each one's text
// equal to the UTF-8 of its range (which must itself be whole scalars).
bool hasTextShape(const ExtractionDocument& document) {
    const std::string& plainText = document.plainText.str();
    std::uint64_t expectedStart = 0;
    for (const ExtractedPassage& passage : document.passages) {
        const auto* range = std::get_if<SourceLocator::TextRange>(&passage.locator.value);
        if (!range) return false;
        if (range->startUTF8 < 0 || std::uint64_t(range->startUTF8) != expectedStart) return false;
        // Must precede the unsigned conversion below, where a length of -1 would become a huge
        // number.
        if (range->lengthUTF8 < 1) return false;
        auto length = std::uint64_t(range->lengthUTF8);
        // expectedStart never exceeds the text size, so the subtraction cannot wrap. With empty
        // plainText even a one-byte passage fails here.
        if (length > plainText.size() - expectedStart) return false;
        std::string_view bytes(plainText.data() + expectedStart, length);
        // A range that splits a character fails: "é" takes two bytes, so a passage of length 1
        // over it is invalid UTF-8.
        if (!isValidUTF8(bytes)) return false;
        if (!canonicallyEquivalent(bytes, passage.text)) return false;
        expectedStart += length;
    }
    // Rejects uncovered text at the end: for six bytes, passages 0+2 and 2+3 stop at 5.
    return expectedStart == plainText.size();
}

// Pages strictly increase within 1...10,000, none is empty, and plainText is exactly their
// texts joined by a blank line.
bool hasPageShape(const ExtractionDocument& document) {
    std::int64_t previousPage = 0;
    std::string joined;
    joined.reserve(document.plainText.size());
    for (const ExtractedPassage& passage : document.passages) {
        const auto* page = std::get_if<SourceLocator::Page>(&passage.locator.value);
        if (!page) return false;
        // Starting from 0 makes 1 the lowest page accepted. Gaps are allowed, so pages 1 and 3
        // pass, but 3 then 3 does not.
        if (page->number <= previousPage || page->number > kMaximumPdfPages) return false;
        if (passage.text.empty()) return false;
        previousPage = page->number;
        // An empty buffer marks the first page only because empty texts were refused above. Pages
        // "A" and "B" give "A\n\nB".
        if (!joined.empty()) joined += "\n\n";
        joined += passage.text;
    }
    return canonicallyEquivalent(joined, document.plainText);
}

}  // namespace

void checkExtractionDocument(const ExtractionDocument& document) {
    if (document.schemaVersion != kExtractionSchemaVersion)
        throw ContextServiceError::invalidText();
    if (document.plainText.size() > kMaximumExtractedBytes)
        throw ContextServiceError::invalidText();
    // Emptiness must be ruled out before front() is called below.
    if (document.passages.empty() || document.passages.size() > kMaximumPassages)
        throw ContextServiceError::invalidText();
    // Mixed documents fail, since each shape check rejects the other's locators.
    bool shaped =
        isPageShaped(document.passages.front()) ? hasPageShape(document) : hasTextShape(document);
    if (!shaped) throw ContextServiceError::invalidText();
}

std::string encodeExtractionDocument(const ExtractionDocument& document) {
    checkExtractionDocument(document);
    JsonWriter writer(JsonWriter::Options{.escapeSlashes = false});
    // The text is written twice (whole and in passages); reserving once spares the copies of
    // a growing buffer, which dominate for documents of many megabytes.
    writer.reserve(2 * document.plainText.size() + 64 * document.passages.size() + 512);
    writer.write(document);
    std::string bytes = writer.take();
    // Measured after writing because escaping depends on the content. Text at its 16 MiB limit,
    // written twice, takes 33,554,432 bytes and leaves 2,097,152 for escapes and structure.
    if (bytes.size() > kMaximumExtractionPayloadBytes)
        throw ContextServiceError::extractionTooLarge();
    return bytes;
}

ExtractionDocument decodeExtractionDocument(std::string_view bytes) {
    if (bytes.size() > kMaximumExtractionPayloadBytes)
        throw ContextServiceError::extractionTooLarge();
    ExtractionDocument document = decodeJson<ExtractionDocument>(bytes, kMaximumJsonDepth);
    checkExtractionDocument(document);
    return document;
}

ExtractionDocument readExtractionDocument(const MaterialRevision& revision,
                                          const PayloadSource& payload) {
    if (!revision.text) throw ContextServiceError::unsupportedExtraction();
    return decodeExtractionDocument(payload(*revision.text));
}

}  // namespace velto
