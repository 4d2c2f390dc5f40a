#pragma once

#include <QWidget>
#include <optional>
#include <string>

#include "platform/Uuid.h"

namespace velto {

class WorkspaceModel;

// The Materials tab of a class page. The expanded material and the filter text belong to the
// class page, which outlives this tab page, so they survive a visit to another tab.
class MaterialLibraryView : public QWidget {
    Q_OBJECT

  public:
    MaterialLibraryView(WorkspaceModel& model, Uuid classID, std::optional<Uuid>& expandedMaterial,
                        std::string& filter, QWidget* parent = nullptr);

  private:
    WorkspaceModel& model_;
    Uuid classID_;
    std::optional<Uuid>& expandedMaterial_;
    std::string& filter_;
};

}  // namespace velto
