#include "Velto_Desktop/classes/MaterialLibraryView.h"

namespace velto {

MaterialLibraryView::MaterialLibraryView(WorkspaceModel& model, Uuid classID,
                                         std::optional<Uuid>& expandedMaterial, std::string& filter,
                                         QWidget* parent)
    : QWidget(parent),
      model_(model),
      classID_(classID),
      expandedMaterial_(expandedMaterial),
      filter_(filter) {}

}  // namespace velto
