/*
 * Turns the address and title of a campus link into a PDF material of the class. Both methods
 * parse the current address afresh instead of keeping a parsed copy, so an edit made between them
 * is taken into account. An import passes one chosen file through the parsed resource to get a
 * document, stores it under the address's path, then refreshes the model and leaves a sentence as
 * feedback.
 */
#include "Velto_Desktop/university/model/GradescopeImport.h"

#include <optional>

#include "Velto_Desktop/model/DesktopHost.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "platform/Error.h"
#include "platform/Text.h"
#include "platform/Url.h"
#include "services/library/MaterialService.h"
#include "services/library/UniversityDocumentImport.h"
#include "services/university/GradescopeResource.h"

namespace velto {

namespace {

// The constructor rejects an address by throwing; here that becomes an empty optional, which both
// callers test before use.
std::optional<GradescopeResource> resourceAt(const std::string& address) {
    try {
        return GradescopeResource(address);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The material's identity at Gradescope: the path of the rebuilt address, as
// "/courses/1/assignments/2/submissions/3".
std::string remoteID(const GradescopeResource& resource) {
    // An address that cannot be parsed gives an empty identity, not an exception.
    std::optional<Url> url = Url::parse(resource.url.absoluteString);
    return url ? url->path() : std::string();
}

}  // namespace

GradescopeImport::GradescopeImport(WorkspaceModel& model, Uuid classID)
    : CampusLinkImport(model, std::move(classID), gradescopeLinkService()) {}

bool GradescopeImport::canImportPDF() const {
    const std::optional<GradescopeResource> resource = resourceAt(address());
    return resource && resource->isAssignment && !isBlank(title());
}

void GradescopeImport::importPDF() {
    const std::optional<GradescopeResource> resource = resourceAt(address());
    // Address and library are checked before the panel opens, so nobody picks a file that could
    // not be saved.
    if (!resource) return;
    ContextRepository* repository = model().repository();
    if (!repository) return;
    const std::vector<std::filesystem::path> chosen = model().host().chooseFiles(
        std::string(kOpenPanelTitle), std::string(), false, {std::string(kPdfContentType)});
    if (chosen.empty()) return;
    try {
        // Reading the file stays inside the try, so an unreadable choice ends as feedback too.
        const UniversityDocument document = resource->gradedPDF(chosen.front());
        // No refresh first: the import re-reads the stored library inside its own update.
        MaterialService service(*repository);
        const SourceMaterial material = importUniversityDocument(
            service, document, classID(), kProvider, remoteID(*resource), trimmedTitle());
        model().refresh();
        setFeedback("Imported " + material.title.str() + ". Open the saved PDF in Materials.");
    } catch (const std::exception& error) {
        setFeedback(userSentence(error), true);
    }
}

}  // namespace velto
