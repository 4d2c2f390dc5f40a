// The web-link operations of the material service.

#include <algorithm>
#include <limits>

#include "core/model/Lookups.h"
#include "services/ContextServiceError.h"
#include "services/extraction/WebLinks.h"
#include "services/library/MaterialService.h"

namespace velto {
namespace {

constexpr std::string_view kWebLinkState = "ready";

MaterialRevision webLinkRevision(const Uuid& materialID, std::uint64_t sequence,
                                 const PayloadReference& document, Instant createdAt) {
    // The document is the whole content: it is the original and its own extracted text.
    return MaterialRevision{
        .id = Uuid::random(),
        .materialID = materialID,
        .sequence = sequence,
        .original = document,
        .text = document,
        .extractorVersion = Text(MaterialService::extractorVersion),
        .createdAt = createdAt,
        .extractionState = Text(kWebLinkState),
        .originalFilename = Text(kWebLinkFilename),
        .importedSource = std::nullopt,
        .courseworkContext = std::nullopt,
    };
}

}  // namespace

MaterialService::PreparedWebLink MaterialService::prepareWebLink(std::string_view title,
                                                                 std::string_view urlString) {
    // The title first: a form with both wrong reports the field the student sees first.
    Text acceptedTitle = validatedWebTitle(title);
    WebAddress url = validatedWebURL(urlString);
    PayloadReference document = storeExtraction(webLinkDocument(acceptedTitle, url));
    return PreparedWebLink{.title = std::move(acceptedTitle), .document = std::move(document)};
}

SourceMaterial MaterialService::addWebLink(const Uuid& classID, std::string_view title,
                                           std::string_view urlString) {
    PreparedWebLink prepared = prepareWebLink(title, urlString);
    MaterialRevision revision =
        webLinkRevision(Uuid::random(), 1, prepared.document, Instant::now());
    return storeNewMaterial(classID, std::move(prepared.title), webLinkKind, Text(kWebLinkOrigin),
                            revision);
}

MaterialRevision MaterialService::reviseWebLink(const Uuid& materialID, std::string_view title,
                                                std::string_view urlString,
                                                const std::optional<Uuid>& expectedRevision) {
    PreparedWebLink prepared = prepareWebLink(title, urlString);

    // Every check runs on the library as stored, under the update's lock, so a revision saved
    // meanwhile by another window or process is seen here and not overwritten unawares.
    std::optional<MaterialRevision> result;
    repository_.update([&](ContextState& state) {
        SourceMaterial* material = findMaterial(state, materialID);
        if (!material || !material->currentRevisionID) throw ContextServiceError::missingSource();
        const MaterialRevision* current = findRevision(state, *material->currentRevisionID);
        if (!current) throw ContextServiceError::missingSource();
        if (material->kind.str() != webLinkKind) throw ContextServiceError::wrongMaterialKind();
        if (expectedRevision && *expectedRevision != current->id)
            throw ContextServiceError::changedWebLink();
        if (current->original == prepared.document) {
            // Same title and address: nothing to add. The update still commits.
            result = *current;
            return;
        }

        std::optional<std::uint64_t> largest;
        for (const MaterialRevision& revision : state.materialRevisions)
            if (revision.materialID == materialID)
                largest = std::max(largest.value_or(0), revision.sequence);
        if (largest == std::numeric_limits<std::uint64_t>::max())
            throw ContextServiceError::changedWebLink();

        MaterialRevision revision =
            webLinkRevision(materialID, largest.value_or(0) + 1, prepared.document, Instant::now());
        material->title = prepared.title;
        material->currentRevisionID = revision.id;
        state.materialRevisions.push_back(revision);  // `current` is not used past this point
        result = std::move(revision);
    });
    if (!result) throw ContextServiceError::missingRevision();
    return *result;
}

std::optional<WebAddress> MaterialService::webURL(const MaterialRevision& revision) const {
    const ContextState& state = repository_.state();
    bool isWebLink = std::any_of(
        state.materials.begin(), state.materials.end(), [&](const SourceMaterial& material) {
            return material.id == revision.materialID && material.kind.str() == webLinkKind;
        });
    if (!isWebLink) return std::nullopt;

    // Only a revision exactly as stored: a caller's edited copy could point the address
    // anywhere.
    bool stored = std::find(state.materialRevisions.begin(), state.materialRevisions.end(),
                            revision) != state.materialRevisions.end();
    if (!stored) throw ContextServiceError::invalidWebURL();
    if (!revision.text || *revision.text != revision.original ||
        revision.original.byteCount > kMaximumWebLinkPayloadBytes)
        throw ContextServiceError::invalidWebURL();

    return webLink(extractedDocument(revision)).url;
}

}  // namespace velto
