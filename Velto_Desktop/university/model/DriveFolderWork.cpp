// The set-up of each class's Google Drive folder, run in the background by the workspace model.

#include "Velto_Desktop/model/WorkspaceModel.h"

namespace velto {

// Nothing is pending until class Drive folders can be set up from the app.
void WorkspaceModel::processPendingDriveFolders() {}

// No attempt can run yet; the retry timer and every class's failure are forgotten.
void WorkspaceModel::resetDriveFolderWork() {
    driveFolderRetryTask_.reset();
    driveFolderRetryAfter_.clear();
    setDriveFolderFeedback({});
}

}  // namespace velto
