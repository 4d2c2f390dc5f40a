#pragma once

#include <QWidget>
#include <vector>

#include "Velto_Desktop/model/MenuBarItems.h"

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
    void refresh();
    void rebuild(const std::vector<MenuBarItem>& items);
    void retitle(const std::vector<MenuBarItem>& items);

    WorkspaceModel& model_;
    CaptureCoordinator& capture_;
    QVBoxLayout* column_;
    std::vector<MenuBarItem> shown_;  // one per widget of the column
};

}  // namespace velto
