/*
 * Asks the model's host to open a link and, on failure, turns the URL into a short sentence for
 * the model's error message.
 */
#include "Velto_Desktop/model/ExternalOpening.h"

#include <optional>

#include "Velto_Desktop/model/DesktopHost.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "platform/Url.h"

namespace velto {

std::string notOpenedSentence(std::string_view what) {
    return "The system could not open " + std::string(what) + ".";
}

std::string notOpenedLinkSentence(const std::string& url) {
    const std::optional<Url> parsed = Url::parse(url);
    const std::optional<std::string> host = parsed ? parsed->host() : std::nullopt;
    // Unparsable text and a missing or empty host all end here, so the sentence never reads "the
    // page at ." with no name.
    if (!host || host->empty()) return notOpenedSentence("the link");
    return notOpenedSentence("the page at " + *host);
}

bool openLink(WorkspaceModel& model, const std::string& url) {
    if (model.host().openURL(url)) return true;
    model.setErrorMessage(notOpenedLinkSentence(url));
    return false;
}

}  // namespace velto
