/*
 * Loads a saved link into two editable fields and writes them back, as a new link or as a further
 * revision of the same material. The optional revision id given at construction picks the path in
 * both load() and save(). When there is one, each of them calls sourceRevision(), so the revision
 * is checked at opening and again at saving. Refusals travel as exceptions up to those two
 * methods, which turn them into the failure text.
 */
#include "Velto_Desktop/editors/model/WebLinkEditing.h"

#include <algorithm>

#include "Velto_Desktop/model/DesktopUIError.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "core/ContextRepository.h"
#include "core/model/Lookups.h"
#include "platform/Error.h"
#include "services/extraction/WebLinks.h"
#include "services/library/MaterialService.h"

namespace velto {

namespace {

const char* const kLinkChanged =
    "This web link changed. Reopen the editor to see its current revision.";
const char* const kLinkUnavailable = "The saved web link is unavailable.";

// The rule reports a refusal by throwing; as a bool it can serve both the save button's state and
// the hint.
bool acceptsAddress(const Text& address) {
    try {
        validatedWebURL(address);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

WebLinkEditing::WebLinkEditing(WorkspaceModel& model, Uuid classID, std::optional<Uuid> revisionID)
    : model_(model), classID_(classID), revisionID_(revisionID) {}

bool WebLinkEditing::canSave() const {
    return acceptsAddress(address) && !trimWhitespace(title).empty();
}

// An empty field blocks saving but shows no hint.
bool WebLinkEditing::showsAddressHint() const {
    return !address.empty() && !acceptsAddress(address);
}

void WebLinkEditing::load() {
    // A new link returns here with loaded still false, as there is nothing to fetch.
    if (loaded || !revisionID_) return;
    // Set before trying: a link that could not be loaded is not tried again.
    loaded = true;
    try {
        const MaterialRevision revision = sourceRevision(*revisionID_);
        ContextRepository* repository = model_.repository();
        if (!repository) throw DesktopUIError::message(kLinkUnavailable);
        const std::optional<WebAddress> url = MaterialService(*repository).webURL(revision);
        if (!url) throw DesktopUIError::message(kLinkUnavailable);
        const SourceMaterial* material = findMaterial(model_.state(), revision.materialID);
        if (!material) throw DesktopUIError::message(kLinkUnavailable);
        // The fields are filled only after every lookup has succeeded, so a failed load leaves
        // both as they were.
        title = material->title;
        address = Text(url->absoluteString);
    } catch (const std::exception& error) {
        failure = userSentence(error);
    }
}

MaterialRevision WebLinkEditing::sourceRevision(const Uuid& revisionID) const {
    const ContextState& state = model_.state();
    if (const MaterialRevision* revision = findRevision(state, revisionID)) {
        // Finding the revision is not enough, since a superseded one can still be in the state. If
        // the sheet opened revision A and its material now points to B, A is found but matches no
        // material, and the call throws.
        const bool current = std::any_of(
            state.materials.begin(), state.materials.end(), [&](const SourceMaterial& each) {
                return each.id == revision->materialID && each.currentRevisionID == revisionID &&
                       each.classID == classID_;
            });
        if (current) return *revision;
    }
    throw DesktopUIError::message(kLinkChanged);
}

bool WebLinkEditing::save(const std::function<void()>& closeSheet) {
    ContextRepository* repository = model_.repository();
    if (!repository) {
        failure = kLibraryUnavailable;
        return false;
    }
    try {
        MaterialService service(*repository);
        // Title and address go as typed: the service trims and checks them itself.
        if (!revisionID_) {
            service.addWebLink(classID_, title, address);
        } else {
            // The sheet knows only the revision id; this lookup also supplies the material to
            // revise.
            const MaterialRevision revision = sourceRevision(*revisionID_);
            // Refused by the service when another revision became current meanwhile.
            service.reviseWebLink(revision.materialID, title, address, revisionID_);
        }
    } catch (const std::exception& error) {
        failure = userSentence(error);
        return false;
    }
    // Outside the try, because the link is already written and the result stays true.
    model_.refresh();
    // The notice comes once the sheet has closed (WorkspaceView shows it after the keyboard is
    // back), as the title is stored: trimmed.
    const std::string notice = "Saved " + trimWhitespace(title) + " to class materials.";
    // Taken before closing, so the notice needs no member of this object afterwards.
    WorkspaceModel& model = model_;
    if (closeSheet) closeSheet();
    model.setNotice(notice, WorkspaceModel::NoticeKind::result);
    return true;
}

}  // namespace velto
