// The capture coordinator's side of the model: created on first use, its finished recordings
// filed into the library, and quitting while one is recorded.

#include "Velto_Desktop/model/WorkspaceModel.h"

namespace velto {

// No coordinator exists yet in this build, so none can be asking for permission.
bool WorkspaceModel::captureRequestingPermission() const {
    return false;
}

}  // namespace velto
