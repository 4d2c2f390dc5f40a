/*
 * Picks a reader by extension; RTF and plain text then share one final step.
 */
#include "services/library/TextExtraction.h"

#include "services/library/PdfText.h"
#include "services/library/PlainText.h"
#include "services/library/RtfReader.h"

namespace velto {

ExtractionDocument extract(std::string_view bytes, std::string_view extension) {
    // Case matters: "PDF" would match neither test and be decoded as plain text.
    if (extension == "pdf") return extractPdf(bytes);
    if (extension == "rtf") return textDocument(readRtfText(bytes));
    return textDocument(decodePlainText(bytes));
}

}  // namespace velto
