#include "Velto_Desktop/university/model/CampusLinkImport.h"

#include "Velto_Desktop/model/ExternalOpening.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "core/ContextRepository.h"
#include "core/model/Lookups.h"
#include "platform/Error.h"
#include "platform/Text.h"
#include "services/library/MaterialService.h"
#include "services/university/GradescopeResource.h"
#include "services/university/ProviderHosts.h"

namespace velto {

namespace {

WebAddress rootPage(std::string_view host) {
    return WebAddress{"https://" + std::string(host) + "/"};
}

}  // namespace

CampusLinkService campusLinkService(ZanticCampusLink::Kind kind) {
    const std::string name(label(kind));
    return CampusLinkService{
        .label = name,
        .introduction = "Save a class link for " + name +
                        ". Velto keeps the address with this class for offline reference.",
        .helpLinks = {{"Open " + name, helpURL(kind)}},
        .addressPrompt = name + " class or meeting URL",
        .addressCaption = "Use a HTTPS " + name + " class or meeting address.",
        .normalised =
            [kind](std::string_view address) { return ZanticCampusLink(kind, address).url; },
    };
}

CampusLinkService gradescopeLinkService() {
    return CampusLinkService{
        .label = "Gradescope",
        .introduction =
            "Open Gradescope from your Canvas assignment or course navigation. Paste "
            "the Gradescope address here to keep it with this class.",
        .helpLinks = {{"Open Zantic Canvas", rootPage(ProviderHosts::kZanticCanvas)},
                      {"Open Gradescope", rootPage(ProviderHosts::kGradescopeWww)}},
        .addressPrompt = "Gradescope course, assignment, or submission URL",
        .addressCaption = "Use a Gradescope address from a course, assignment, or submission page.",
        .normalised = [](std::string_view address) { return GradescopeResource(address).url; },
    };
}

CampusLinkImport::CampusLinkImport(WorkspaceModel& model, Uuid classID, CampusLinkService service)
    : model_(model), classID_(std::move(classID)), service_(std::move(service)) {}

void CampusLinkImport::setTitle(std::string title) {
    title_ = std::move(title);
    setFeedback(std::nullopt);
}

void CampusLinkImport::setAddress(std::string address) {
    address_ = std::move(address);
    setFeedback(std::nullopt);
}

std::string CampusLinkImport::trimmedTitle() const {
    return trimWhitespace(title_);
}

std::optional<WebAddress> CampusLinkImport::link() const {
    try {
        return service_.normalised(address_);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool CampusLinkImport::showsAddressCaption() const {
    return !address_.empty() && !link();
}

bool CampusLinkImport::canSave() const {
    return link() && !isBlank(title_);
}

void CampusLinkImport::saveLink() {
    const std::optional<WebAddress> url = link();
    if (!url) return;
    ContextRepository* repository = model_.repository();
    if (!repository) return;
    try {
        // Another process may have saved the same link since the model last looked.
        repository->refresh();
        const std::string title = trimmedTitle();
        if (classHolds(title, *url)) {
            setFeedback("This " + service_.label + " link is already in the class materials.");
            return;
        }
        MaterialService(*repository).addWebLink(classID_, title, url->absoluteString);
        model_.refresh();
        setFeedback("Saved " + title + " to class materials.");
    } catch (const std::exception& error) {
        setFeedback(userSentence(error), true);
    }
}

bool CampusLinkImport::classHolds(const std::string& title, const WebAddress& url) const {
    ContextRepository& repository = *model_.repository();
    const MaterialService service(repository);
    const ContextState& state = repository.state();
    for (const SourceMaterial& material : state.materials) {
        // Titles compare as the student reads them: exactly, but a composed "é" equals a
        // decomposed one.
        if (material.classID != classID_ || material.kind.str() != MaterialService::webLinkKind ||
            !(material.title == Text(title)))
            continue;
        const MaterialRevision* revision = findCurrentRevision(state, material);
        if (revision && service.webURL(*revision) == url) return true;
    }
    return false;
}

void CampusLinkImport::openHelp(const CampusLinkService::HelpLink& help) const {
    openLink(model_, help.url.absoluteString);
}

}  // namespace velto
