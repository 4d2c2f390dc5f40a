// The source browser's imports: fetching the chosen item again as a document, naming it by its
// provider and remote identity, and saving it in the class's materials.

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "Velto_Desktop/model/DesktopUIError.h"
#include "Velto_Desktop/model/UniversityCredentials.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "Velto_Desktop/university/model/UniversitySourceBrowser.h"
#include "services/google/GoogleDesktopGrant.h"
#include "services/google/GoogleUniversityClient.h"
#include "services/library/CourseworkService.h"
#include "services/library/MaterialService.h"
#include "services/library/UniversityDocumentImport.h"
#include "services/university/ZanticCanvasClient.h"

namespace velto {

namespace {

// The material kind an imported item of the source is saved under.
std::string_view providerKey(UniversitySource source) {
    // There is no default case, so a compiler can warn when a new source lacks a key. The campus
    // case leaves the switch and reaches the throw below.
    switch (source) {
        case UniversitySource::canvas:
            return "zantic-canvas";
        case UniversitySource::drive:
            return "google-drive";
        case UniversitySource::gmail:
            return "gmail";
        case UniversitySource::calendar:
            return "google-calendar";
        case UniversitySource::campus:
            break;
    }
    throw std::logic_error("The campus resources are not imported through a source browser.");
}

}  // namespace

// One button with two effects: in the list of modules it opens the chosen module, elsewhere it
// imports the chosen item. Dereferencing the item at the end relies on canUseSelection() being
// true only when something is selected.
void UniversitySourceBrowser::usePrimaryButton() {
    if (!canUseSelection()) return;
    std::optional<UniversityItem> item = selectedItem();
    if (listingModules()) {
        // The module is stored before loadItems(), which takes no argument and so can learn of it
        // only from the object's state.
        selectedModule_ = std::move(item);
        loadItems();
        return;
    }
    startImport(std::move(*item));
}

// An attachment is an item in its own right and takes the same path as a whole message; without a
// selected one nothing starts.
void UniversitySourceBrowser::importSelectedAttachment() {
    std::optional<UniversityItem> attachment = selectedAttachment();
    if (attachment) startImport(std::move(*attachment));
}

// The closure holds its own copy of the item and importItem() takes another by value, so a
// selection that changes during the transfer does not alter what is imported.
void UniversitySourceBrowser::startImport(UniversityItem item) {
    run("Importing selected material…",
        [this, item = std::move(item)] { return importItem(item); });
}

MainTask<void> UniversitySourceBrowser::importItem(UniversityItem item) {
    if (source_ == UniversitySource::canvas)
        co_await importCanvasItem(std::move(item));
    else
        co_await importGoogleItem(std::move(item));
}

MainTask<void> UniversitySourceBrowser::importCanvasItem(UniversityItem item) {
    // Without a course the import ends quietly, with no message and nothing saved.
    if (!courseID_) co_return;
    const std::string courseID = *courseID_;
    // An item of an open module is fetched as one (kind modules).
    const CanvasItemKind kind = kind_;
    const ZanticCanvasClient client(credentials().canvasToken(), transport());
    // The worker gets copies of the client, course, kind and item, so it reads no member of the
    // browser while the user goes on using it.
    auto fetch = [client, courseID, kind, item](std::stop_token stop) {
        return client.document(courseID, kind, item, stop);
    };
    const UniversityDocument document = co_await onWorker(fetch);
    const std::stop_token stop = co_await taskStopToken();
    // The panel may have moved on during the transfer. The call's result is not used, so it can
    // end the import only by throwing, before anything is saved.
    checkContext(stop);
    if (!document.remoteID || document.remoteID->empty())
        throw DesktopUIError::message(
            "Canvas could not identify the selected material. Browse the course again.");
    finishImport(document, item, providerKey(source_), *document.remoteID, stop);
}

MainTask<void> UniversitySourceBrowser::importGoogleItem(UniversityItem item) {
    // Every source except Canvas arrives here, so googleService() must hold a value for the
    // current one.
    const GoogleUniversityKind kind = *googleService();
    const GoogleDesktopGrant grant = co_await credentials().googleGrant(kind);
    // Obtaining the grant can take a while, so the context is checked once before the transfer
    // starts and again after it.
    checkContext(co_await taskStopToken());
    const GoogleUniversityClient client(grant.accessToken, transport());
    auto fetch = [client, kind, item](std::stop_token stop) {
        return client.document(kind, item, stop);
    };
    const UniversityDocument document = co_await onWorker(fetch);
    const std::stop_token stop = co_await taskStopToken();
    checkContext(stop);

    std::string remoteID;
    if (kind == GoogleUniversityKind::gmail) {
        // Names the mailbox as well as the message (and the attachment), so the same message
        // id in another account is another material.
        auto importID = item.metadata.find(Text("importID"));
        // The identity comes from the listed item, not from the fetched document; a missing and an
        // empty entry both end the import before it saves.
        if (importID == item.metadata.end() || importID->second.empty())
            throw DesktopUIError::message(
                "Search your connected mailbox again to identify this message.");
        remoteID = importID->second.str();
    } else {
        // The document's own identity wins; the listed item's id stands in when that is absent or
        // empty. With "a" in the document and "b" in the item the result is "a"; with "" in the
        // document it is "b".
        remoteID = document.remoteID && !document.remoteID->empty() ? document.remoteID->str()
                                                                    : item.id.str();
    }
    finishImport(document, item, providerKey(source_), remoteID, stop);
}

// The shared last step of both imports. It never suspends, so the references into the calling
// coroutine's frame stay valid throughout. Exceptions are left to the caller, and the order
// matters: save, refresh, notice, then coursework.
void UniversitySourceBrowser::finishImport(const UniversityDocument& document,
                                           const UniversityItem& item, std::string_view provider,
                                           std::string_view remoteID, const std::stop_token& stop) {
    checkContext(stop);
    ContextRepository* repository = model_.repository();
    if (!repository) throw DesktopUIError::message("The class library is unavailable.");
    MaterialService materials(*repository);
    const SourceMaterial material =
        importUniversityDocument(materials, document, classID_, provider, remoteID, item.title);
    model_.refresh();
    message_ = "Saved " + material.title.str() + " in this class’s Materials.";
    isError_ = false;
    emit changed();
    // Documents without coursework context are finished here, with the saved notice already
    // announced.
    if (!document.courseworkContext) return;
    // The facts wait for the student's review; a failure here replaces the saved notice
    // (through the request's failure) while the material stays imported.
    CourseworkService coursework(*repository);
    // The review is looked up by the id of the stored material, so it can only follow the import.
    // It is kept in the member before either signal goes out, so a slot can read it at once.
    courseworkReview_ = coursework.reviewCanvasMaterial(material.id);
    emit changed();
    emit courseworkReviewReady();
}

}  // namespace velto
