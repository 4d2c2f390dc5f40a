#pragma once

#include <QObject>
#include <map>

#include "Velto_Desktop/model/MainMenuItems.h"

class QAction;
class QMenuBar;

namespace velto {

class WorkspaceModel;

// The File menu of the workspace window, shown from the model's menu table: its enabled states
// follow the page shown. The model's commands go to the model; settings and quitting are the
// app's, announced by the two signals.
class MainMenu : public QObject {
    Q_OBJECT

  public:
    MainMenu(QMenuBar& menuBar, WorkspaceModel& model);

    QAction* action(MainMenuCommand command) const { return actions_.at(command); }

  signals:
    void settingsRequested();
    void quitRequested();

  private:
    void perform(MainMenuCommand command);
    void updateEnabledStates();

    WorkspaceModel& model_;
    std::map<MainMenuCommand, QAction*> actions_;
};

}  // namespace velto
