/*
 * Checks web addresses before the browser gets them and reports what goes wrong with a revision's
 * saved one. openSavedWebsite reads the address through the material service and passes it to
 * openWebAddress, whose false result it turns into an error message.
 */
#include "Velto_Desktop/classes/model/WebsiteOpening.h"

#include <exception>
#include <optional>

#include "Velto_Desktop/model/DesktopHost.h"
#include "Velto_Desktop/model/ExternalOpening.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "core/model/Materials.h"
#include "platform/Error.h"
#include "platform/Url.h"
#include "platform/WebAddress.h"
#include "services/extraction/WebLinks.h"
#include "services/library/MaterialService.h"

namespace velto {

namespace {

const char* const kNoSavedWebsite = "This revision has no saved website.";

}  // namespace

bool openWebAddress(DesktopHost& host, const WebAddress& address) {
    WebAddress checked;
    try {
        // The rule refuses an address by throwing; that becomes false here, so callers have one
        // kind of failure to handle.
        checked = validatedWebURL(address.absoluteString);
    } catch (const std::exception&) {
        return false;
    }
    // The rule trims blanks at the ends; an address that needed trimming is not the text that
    // was checked.
    if (checked.absoluteString != address.absoluteString) return false;
    const std::optional<Url> parsed = Url::parse(checked.absoluteString);
    // The scheme is read from the parsed address as a further condition, so passing the rule alone
    // is not enough to reach the host.
    if (!parsed || (parsed->scheme() != "http" && parsed->scheme() != "https")) return false;
    return host.openURL(checked.absoluteString);
}

void openSavedWebsite(WorkspaceModel& model, const MaterialRevision& revision) {
    ContextRepository* repository = model.repository();
    if (!repository) return;
    std::optional<WebAddress> address;
    try {
        address = MaterialService(*repository).webURL(revision);
    } catch (const std::exception& error) {
        model.setErrorMessage(userSentence(error));
        return;
    }
    // The service can also return no address without throwing, and that case gets its own
    // sentence.
    if (!address) {
        model.setErrorMessage(kNoSavedWebsite);
        return;
    }
    if (!openWebAddress(model.host(), *address))
        model.setErrorMessage(notOpenedSentence("the saved website"));
}

std::string websiteButtonAccessibleName(const std::string& title, std::uint64_t sequence) {
    return "Open website for " + title + ", revision " + std::to_string(sequence);
}

}  // namespace velto
