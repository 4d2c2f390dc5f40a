#pragma once

#include <memory>
#include <string>
#include <unordered_map>

#include "core/DocumentReferences.h"
#include "core/PayloadAccess.h"
#include "core/RecordIndex.h"
#include "core/model/Citations.h"

namespace velto {

class ContextState;

// Checks every citation that is new in `next` against its bytes and rebuilds the pinned
// payloads of `next`: one per digest, ascending, covering every payload a citation needs.
// Payloads are read (verified) through `payload`. On failure `next` is left unchanged.
void pinCitations(ContextState& next, const ContextState& previous, const PayloadSource& payload);

// The byte check of citations against one document: check() tests a material citation's page,
// section or text locator against the extracted text of its exact revision, read through
// `payload`; other citations pass after references(). Each extraction document is read and
// decoded once, and its pages and sections indexed, however many citations point into it.
class CitationByteChecker {
  public:
    CitationByteChecker(const CitationResolver& resolver, const PayloadSource& payload);
    ~CitationByteChecker();

    void check(const SourceCitation& citation);

  private:
    struct Extraction;
    const Extraction& extraction(const PayloadReference& text);

    const CitationResolver& resolver_;
    const PayloadSource& payload_;
    std::unordered_map<PayloadReference, std::unique_ptr<Extraction>, PayloadReferenceHash>
        extractions_;
};

}  // namespace velto
