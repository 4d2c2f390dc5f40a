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

// A running backup or restore is cancelled and waited for before the app may quit. No
// coordinator exists yet in this build, so there is no recording to stop or to wait for.
bool WorkspaceModel::prepareToTerminate() {
    return waitForTransferBeforeQuitting(nullptr, nullptr);
}

}  // namespace velto
