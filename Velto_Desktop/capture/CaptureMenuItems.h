#pragma once

#include <QWidget>

class QVBoxLayout;

namespace velto {

class CaptureCoordinator;
class WorkspaceModel;

// The tray menu's capture block as widgets, for the capture page while a capture runs for a
// class the library does not hold: the state line, the time and "Stop and Finalize Recording"
// while recording, "Finalizing recording…", and the coordinator's status message.
class CaptureMenuItems : public QWidget {
    Q_OBJECT

  public:
    CaptureMenuItems(WorkspaceModel& model, CaptureCoordinator& capture, QWidget* parent = nullptr);

  private:
    void rebuild();

    WorkspaceModel& model_;
    CaptureCoordinator& capture_;
    QVBoxLayout* column_;
};

}  // namespace velto
