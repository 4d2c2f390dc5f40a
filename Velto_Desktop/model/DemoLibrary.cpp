// The fictional library of "--demo" launches.

#include "Velto_Desktop/model/WorkspaceModel.h"

namespace velto {

// Until the demo data exists, an empty demo library starts like any other library: on the page
// it showed last.
void WorkspaceModel::seedDemo() {
    restorePresentation();
}

}  // namespace velto
