// The capture coordinator's side of the model: created on first use, its finished recordings
// filed into the library, and quitting while one is recorded.

#include "Velto_Desktop/model/WorkspaceModel.h"

namespace velto {

void WorkspaceModel::openCapture() {
    inWorkspace("Open Capture", [this] { setSelection(WorkspaceRoute::capture()); });
}

// No coordinator exists yet in this build, so none can be asking for permission.
bool WorkspaceModel::captureRequestingPermission() const {
    return false;
}

// Nothing that quitting would cut off runs yet: no backup or restore, and no recording.
bool WorkspaceModel::prepareToTerminate() {
    return false;
}

}  // namespace velto
