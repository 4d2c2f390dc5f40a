/*
 * Chooses the reader by extension; RTF and plain text then share textDocument for checks and
 * cutting, while extractPdf builds its own document.
 */
#include "services/extraction/TextExtraction.h"

#include "services/extraction/PdfText.h"
#include "services/extraction/PlainText.h"
#include "services/extraction/RtfReader.h"

namespace velto {

ExtractionDocument extract(std::string_view bytes, std::string_view extension) {
    if (extension == "pdf") return extractPdf(bytes);
    if (extension == "rtf") return textDocument(readRtfText(bytes));
    return textDocument(decodePlainText(bytes));
}

}  // namespace velto
