#pragma once

#include <QWidget>

#include "platform/Uuid.h"

namespace velto {

class WorkspaceModel;

// The registrar panel of the campus resources: looks up a course's sections in the
// registrar's text schedule and imports the schedule into the class's materials.
class RegistrarImportView : public QWidget {
    Q_OBJECT

  public:
    RegistrarImportView(WorkspaceModel& model, Uuid classID, QWidget* parent = nullptr);

  private:
    WorkspaceModel& model_;
    const Uuid classID_;
};

}  // namespace velto
