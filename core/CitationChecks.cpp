#include "core/CitationChecks.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/ContextRepositoryError.h"
#include "core/StateValidation.h"
#include "core/model/ContextState.h"
#include "platform/JsonReader.h"

namespace velto {

namespace {

constexpr std::int64_t kExtractionSchemaVersion = 1;

}  // namespace

// The parts of a material revision's extraction document that citations point into: its
// plain text, and the pages and sections of its passages that hold text.
struct CitationByteChecker::Extraction {
    std::int64_t schemaVersion = 0;
    std::string plainText;
    std::unordered_set<std::int64_t> pagesWithText;
    std::unordered_set<std::string> sectionsWithText;  // canonical keys of the section names

    static Extraction decode(std::string_view bytes) {
        JsonDocument document(bytes);
        JsonObject root = document.root().object();
        Extraction extraction;
        extraction.schemaVersion = root.required<std::int64_t>("schemaVersion");
        extraction.plainText = root.required<std::string>("plainText");
        root.requiredWith("passages", [&](const JsonValue& passages) {
            passages.forEachElement([&](const JsonValue& element) {
                JsonObject passage = element.object();
                const SourceLocator locator = passage.required<SourceLocator>("locator");
                const std::string text = passage.required<std::string>("text");
                if (text.empty()) return;
                if (const auto* page = std::get_if<SourceLocator::Page>(&locator.value)) {
                    extraction.pagesWithText.insert(page->number);
                } else if (const auto* section =
                               std::get_if<SourceLocator::Section>(&locator.value)) {
                    extraction.sectionsWithText.insert(canonicalKey(section->name));
                }
            });
            return 0;
        });
        return extraction;
    }
};

CitationByteChecker::CitationByteChecker(const CitationResolver& resolver,
                                         const PayloadSource& payload)
    : resolver_(resolver), payload_(payload) {}

CitationByteChecker::~CitationByteChecker() = default;

const CitationByteChecker::Extraction& CitationByteChecker::extraction(
    const PayloadReference& text) {
    auto it = extractions_.find(text);
    if (it != extractions_.end()) return *it->second;
    auto decoded = std::make_unique<Extraction>(Extraction::decode(payload_(text)));
    return *extractions_.emplace(text, std::move(decoded)).first->second;
}

void CitationByteChecker::check(const SourceCitation& citation) {
    resolver_.resolve(citation);
    const auto& locator = citation.locator.value;
    if (!canonicallyEquivalent(citation.sourceKind, kMaterialSourceKind) ||
        std::holds_alternative<SourceLocator::Whole>(locator)) {
        return;
    }
    // The first revision with the cited id, whatever its material: references() has already
    // tied the citation to its material.
    const ContextState& state = resolver_.state();
    const MaterialRevision* revision =
        resolver_.materialRevisionIndex().findFirst(state.materialRevisions, citation.revisionID);
    if (!revision || !revision->text || revision->text->sha256 != citation.payloadSHA256) {
        refuseInvalidState("material locator requires exact extracted text");
    }
    const Extraction& extracted = extraction(*revision->text);
    if (extracted.schemaVersion != kExtractionSchemaVersion) {
        refuseInvalidState("extraction schema is unsupported");
    }
    if (const auto* range = std::get_if<SourceLocator::TextRange>(&locator)) {
        if (!validUTF8Range(range->startUTF8, range->lengthUTF8, extracted.plainText)) {
            refuseInvalidState("material text locator is outside its exact revision");
        }
        return;
    }
    bool exists = false;
    if (const auto* page = std::get_if<SourceLocator::Page>(&locator)) {
        exists = extracted.pagesWithText.count(page->number) != 0;
    } else if (const auto* section = std::get_if<SourceLocator::Section>(&locator)) {
        exists = extracted.sectionsWithText.count(canonicalKey(section->name)) != 0;
    }
    if (!exists) refuseInvalidState("material locator does not exist in its exact revision");
}

namespace {

// Verified reads of one pinning run. A reference that read back once is not read again:
// payloads are immutable, so a second read could only repeat the first one's answer.
class PinReads {
  public:
    explicit PinReads(const PayloadSource& payload) : payload_(payload) {}

    void requireReadable(const PayloadReference& reference) {
        if (verified_.count(reference)) return;
        payload_(reference);
        verified_.insert(reference);
    }

  private:
    const PayloadSource& payload_;
    std::unordered_set<PayloadReference, PayloadReferenceHash> verified_;
};

}  // namespace

void pinCitations(ContextState& next, const ContextState& previous, const PayloadSource& payload) {
    // A citation is new when no citation of previous equals it. Most updates leave almost
    // every citation where it was, so the one at the same place is compared first and the set
    // of all previous citations is only built at the first that differs.
    const std::vector<const SourceCitation*> previousCitations = citationsIn(previous);
    std::unordered_set<const SourceCitation*, CitationHash, CitationPointerEqual> known;
    bool knownBuilt = false;
    auto isNewCitation = [&](std::size_t position, const SourceCitation& citation) {
        if (position < previousCitations.size() && *previousCitations[position] == citation) {
            return false;
        }
        if (!knownBuilt) {
            known.reserve(previousCitations.size());
            known.insert(previousCitations.begin(), previousCitations.end());
            knownBuilt = true;
        }
        return known.count(&citation) == 0;
    };
    PinReads reads(payload);

    // Pinned references that this change added must exist and verify. The list usually comes
    // back as it was stored, so the reference at the same place is compared first.
    std::unordered_set<PayloadReference, PayloadReferenceHash> previouslyPinned;
    bool previouslyPinnedBuilt = false;
    for (std::size_t i = 0; i < next.pinnedPayloads.size(); ++i) {
        const PayloadReference& reference = next.pinnedPayloads[i];
        if (i < previous.pinnedPayloads.size() && previous.pinnedPayloads[i] == reference) continue;
        if (!previouslyPinnedBuilt) {
            previouslyPinned.insert(previous.pinnedPayloads.begin(), previous.pinnedPayloads.end());
            previouslyPinnedBuilt = true;
        }
        if (!previouslyPinned.count(reference)) reads.requireReadable(reference);
    }

    // One reference per digest: the pinned list's first, then each citation's in order. The
    // references stay in `next` until the list is rebuilt at the very end.
    CanonicalKeys keys;
    std::unordered_map<std::string_view, const PayloadReference*> pinned;
    pinned.reserve(next.pinnedPayloads.size() + next.materialRevisions.size() * 2 +
                   next.activityRevisions.size() + next.transcriptRevisions.size());
    for (const PayloadReference& reference : next.pinnedPayloads) {
        pinned.try_emplace(keys.key(reference.sha256), &reference);
    }

    std::unordered_map<const PayloadReference*, const PayloadReference**> slotOf;
    const CitationResolver resolver(next);
    CitationByteChecker bytes(resolver, payload);
    const std::vector<const SourceCitation*> citations = citationsIn(next);
    for (std::size_t position = 0; position < citations.size(); ++position) {
        const SourceCitation* citation = citations[position];
        const bool isNew = isNewCitation(position, *citation);
        if (isNew) bytes.check(*citation);
        for (const PayloadReference* reference : resolver.resolve(*citation)) {
            if (isNew) reads.requireReadable(*reference);
            // Many citations share a revision: its reference finds its slot by address after
            // the first time, without hashing the digest again.
            auto [cached, first] = slotOf.try_emplace(reference, nullptr);
            if (first) cached->second = &pinned[keys.key(reference->sha256)];
            *cached->second = reference;
        }
    }

    std::vector<std::pair<std::string_view, const PayloadReference*>> ordered(pinned.begin(),
                                                                              pinned.end());
    std::sort(ordered.begin(), ordered.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<PayloadReference> result;
    result.reserve(ordered.size());
    for (const auto& entry : ordered) result.push_back(*entry.second);
    next.pinnedPayloads = std::move(result);
}

}  // namespace velto
