// The poll that lets the app notice what others changed in its library (the agent bridge, the
// outside synchronisation that delivers lecture feeds): a refresh, then the feed (LectureFeed.h),
// finished recordings waiting to be filed, and the Drive folders.

#include "Velto_Desktop/model/CaptureHandOff.h"
#include "Velto_Desktop/model/DriveFolders.h"
#include "Velto_Desktop/model/LectureFeed.h"
#include "Velto_Desktop/model/WorkspaceModel.h"

namespace velto {

void WorkspaceModel::pollLocalChanges() {
    // A restore replaces the library as a whole; nothing read now would outlive it.
    if (restorePending()) return;
    reopenOnceTheStoreIsBack();
    if (!pollRefreshRunning_) {
        pollRefreshRunning_ = true;
        refreshLibrary(
            [this](bool refreshed) {
                pollRefreshRunning_ = false;
                // Finished recordings that could not be filed before are filed once the library
                // reads again.
                if (refreshed) captureHandOff_->fileUnfiled();
                feed_->importChanged();
            },
            RefreshBy::poll);
    }
    captureHandOff_->finalizeWaitingTakes();
    driveFolders_->processPendingDriveFolders();
    // An agent bridge's opening may have set one aside since.
    if (repository_) tellJournalsSetAside();
}

}  // namespace velto
