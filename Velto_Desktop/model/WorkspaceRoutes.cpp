// What setting the page does, and the page remembered per library in window-context.json.

#include "Velto_Desktop/model/CaptureHandOff.h"
#include "Velto_Desktop/model/WindowContextWriter.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "Velto_Desktop/model/WorkspaceSearch.h"
#include "core/model/Lookups.h"
#include "platform/Files.h"

namespace velto {

namespace {

// A route is a few dozen bytes; a larger file is not one of ours.
constexpr std::uint64_t kMaximumWindowContextBytes = 4'096;

}  // namespace

void WorkspaceModel::setSelection(std::optional<WorkspaceRoute> route) {
    std::optional<WorkspaceRoute> previous = std::exchange(selection_, std::move(route));
    if (selection_ == previous) {
        persistPresentation();
        return;
    }

    // The capture page preselects the class the user came from, unless a capture runs: its
    // class then stays as it is.
    if (selection_ && selection_->kind() == WorkspaceRoute::Kind::capture && previous &&
        previous->classID() && !captureHandOff_->inProgress()) {
        captureHandOff_->setClassID(previous->classID());
    }

    wentOn();

    // The search belongs to the page that was left. Its words and dates stay for the next.
    search_->setResults({});
    search_->setOmissions({});
    search_->setHasRun(false);
    search_->setOffset(0);
    search_->setNextOffset(std::nullopt);
    search_->setTotal(0);
    search_->setSelectedMaterialIDs({});
    search_->setMaterialsOnly(false);
    search_->setTimeLimited(false);

    // Announced after its effects, so a view that follows the page sees them done.
    emit changed(Field::selection);
    persistPresentation();
}

void WorkspaceModel::persistPresentation() {
    if (!repository_ || !selection_) return;
    windowContext_->remember(rootURL_, encodeWindowContext(*selection_));
}

void WorkspaceModel::waitUntilPageRemembered() {
    windowContext_->waitUntilWritten();
}

void WorkspaceModel::restorePresentation() {
    // Read without following a link, only as a regular file within the bound; every failure
    // leaves the page as it is. The file is trusted for nothing beyond the route it names.
    std::optional<WorkspaceRoute> route;
    try {
        Folder library = Folder::openFollowingLinks(rootURL_);
        FileContents contents =
            readRegularFile(library, kWindowContextFileName,
                            ReadOptions{.maximumBytes = kMaximumWindowContextBytes});
        route = decodeWindowContext(contents.bytes);
    } catch (const std::exception&) {
        return;
    }
    if (!route) return;
    // A class page only for a class of this library: the class may have been removed, or the
    // file copied from another library.
    if (std::optional<Uuid> classID = route->classID()) {
        if (!hasClass(state(), *classID)) return;
    }
    setSelection(*route);
}

}  // namespace velto
