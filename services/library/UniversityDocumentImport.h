#pragma once

#include <cstddef>
#include <string_view>

#include "core/model/Materials.h"
#include "platform/Text.h"
#include "platform/Uuid.h"
#include "platform/WebAddress.h"
#include "services/library/MaterialService.h"
#include "services/university/UniversityResults.h"

namespace velto {

// Items fetched from a university service (Canvas, Google Drive, Gmail, Google Calendar,
// Gradescope, the registrar) become materials whose identity is derived from the class, the
// provider and the item's identifier at the provider. Importing the same item again therefore
// finds the same material: an unchanged item writes nothing, a changed one adds the next
// immutable revision, and citations of earlier revisions keep pointing at the same material.

// Largest remote identifier, in UTF-8 bytes, inclusive.
inline constexpr std::size_t kMaximumRemoteIDBytes = 8'192;
// Largest import title, in UTF-8 bytes, inclusive.
inline constexpr std::size_t kMaximumImportTitleBytes = 2'048;

inline constexpr std::string_view kInvalidItemIdentifierSentence =
    "The service returned an invalid item identifier.";
inline constexpr std::string_view kInvalidMaterialTitleSentence =
    "The service returned an invalid material title.";
inline constexpr std::string_view kNoPermanentSourceAddressSentence =
    "The service did not provide a permanent source address.";

// Imports `document` into the class as a material of kind `provider` (one of the six provider
// keys), or finds it: the imported or existing material as the loaded library holds it.
// Checks, in this order, before anything is stored: the size (fileTooLarge), the remote
// identifier, the title, the source address (invalidWebURL or UniversityServiceError). Then
// the payloads are stored and one update decides, on the library as stored, whether the class
// exists (missingClass), whether a material of this identity exists in this class and kind
// (else missingRevision) and whether anything would change. Nothing changed: nothing is
// written and the library's revision stays as it was. The document's own remoteID is not
// read: the caller names the identifier.
SourceMaterial importUniversityDocument(MaterialService& service,
                                        const UniversityDocument& document, const Uuid& classID,
                                        std::string_view provider, std::string_view remoteID,
                                        std::string_view title);

// True when the material's kind is exactly one of the six provider keys (not a display name).
bool isUniversityMaterial(const SourceMaterial& material);

// The identity of a university material: a version-8 UUID from the first 16 bytes of the
// SHA-256 of "org.velto.university-material.v1", the class id (upper-case canonical text),
// the provider key and the remote identifier, joined by NUL characters. Stable across runs
// and machines: it is what makes a re-import find its material.
Uuid importID(const Uuid& classID, std::string_view provider, std::string_view remoteID);

// The provenance record of an item at `url`: the provider's display name, the title and the
// address as accepted by the web address rule (else invalidWebURL). The address must also be
// https on port 443 with a host of the provider's own, carry only the provider's query-item
// names and a fragment only where the provider names items by one; else
// UniversityServiceError "The service did not provide a permanent source address.".
ImportedMaterialSource importSource(std::string_view provider, const Text& title,
                                    const WebAddress& url);

// The title a material of this import gets: runs of white space (line breaks included) become
// one blank and both ends are trimmed; nothing left gives the safe file name. Not checked.
Text importTitle(std::string_view title, std::string_view safeFilename);

}  // namespace velto
