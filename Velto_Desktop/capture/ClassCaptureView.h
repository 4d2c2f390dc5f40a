#pragma once

#include <QWidget>

#include "core/model/Classes.h"

namespace velto {

class WorkspaceModel;

// The Capture tab of a class page: records a lecture of this class.
class ClassCaptureView : public QWidget {
    Q_OBJECT

  public:
    ClassCaptureView(WorkspaceModel& model, ClassEnrollment enrollment, QWidget* parent = nullptr);

  private:
    WorkspaceModel& model_;
    ClassEnrollment enrollment_;
};

}  // namespace velto
