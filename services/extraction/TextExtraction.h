#pragma once

#include <string_view>

#include "services/extraction/ExtractionDocument.h"
#include "services/extraction/TextPassages.h"

namespace velto {

// The extraction document of a file's bytes; `extension` is already lower-cased. Exactly
// "pdf" reads PDF pages, exactly "rtf" reads RTF, anything else reads plain text (UTF-8, or
// UTF-16 with a byte-order mark). The document has schema version 1, this extractor's
// version and no imported source. Throws ContextServiceError::extractionTooLarge or
// invalidText, or the RTF reader's RtfReadError unchanged. Works on memory only.
ExtractionDocument extract(std::string_view bytes, std::string_view extension);

}  // namespace velto
