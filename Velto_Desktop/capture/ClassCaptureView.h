#pragma once

#include <QWidget>

#include "core/model/Classes.h"

class QVBoxLayout;

namespace velto {

class CaptureControls;
class WorkspaceModel;

// The Capture tab of a class page, and the lower half of the capture page: "Record a lecture"
// with the capture controls of the class. Each time it comes on screen it asks the model for
// the capture coordinator, so the first capture view shown creates it; while none exists (its
// creation failed) it offers to try again.
class ClassCaptureView : public QWidget {
    Q_OBJECT

  public:
    ClassCaptureView(WorkspaceModel& model, ClassEnrollment enrollment, QWidget* parent = nullptr);

    const ClassEnrollment& enrollment() const { return enrollment_; }
    // The controls once the coordinator exists; null before.
    CaptureControls* controls() const { return controls_; }

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void showBody();
    void followLibrary();

    WorkspaceModel& model_;
    ClassEnrollment enrollment_;
    QVBoxLayout* column_;
    QWidget* body_ = nullptr;
    CaptureControls* controls_ = nullptr;
};

}  // namespace velto
