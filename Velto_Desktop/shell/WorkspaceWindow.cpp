#include "Velto_Desktop/shell/WorkspaceWindow.h"

#include <QCloseEvent>
#include <QMenuBar>

#include "Velto_Desktop/shell/MainMenu.h"
#include "Velto_Desktop/shell/ScopedWorkspaceView.h"

namespace velto {

WorkspaceWindow::WorkspaceWindow(WorkspaceModel& model, QWidget* parent)
    : QMainWindow(parent), mainMenu_(new MainMenu(*menuBar(), model)) {
    setWindowTitle(QStringLiteral("Velto"));
    resize(kDefaultSize);
    setMinimumSize(kMinimumSize);
    auto* workspace = new ScopedWorkspaceView(model);
    setCentralWidget(workspace);
    connect(workspace, &WorkspaceView::settingsRequested, this,
            &WorkspaceWindow::settingsRequested);
    connect(mainMenu_, &MainMenu::settingsRequested, this, &WorkspaceWindow::settingsRequested);
    connect(mainMenu_, &MainMenu::quitRequested, this, &WorkspaceWindow::quitRequested);
}

void WorkspaceWindow::closeEvent(QCloseEvent* event) {
    if (hidesOnClose_) {
        event->accept();
        return;
    }
    // The window stays until the quit request is answered: quitting may have to wait for a
    // recording or a transfer, and the window shows how that goes.
    event->ignore();
    emit quitRequested();
}

}  // namespace velto
