#include "Velto_Desktop/shell/VeltoDesktopApp.h"

#include <QCoreApplication>
#include <QTimer>

#include "Velto_Desktop/model/LaunchOptions.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "Velto_Desktop/shell/DesktopSettingsView.h"
#include "Velto_Desktop/shell/WorkspaceWindow.h"

namespace velto {

VeltoDesktopApp::VeltoDesktopApp(LaunchEnvironment launch,
                                 std::optional<InstanceChannel::Claim> instance)
    : quit_(delegate_) {
    host_.setActive([] { return !DesktopAppDelegate::active.isNull(); });
    host_.setShowWorkspace([this] { delegate_.showWorkspace(); });
    host_.setReplyToTermination([this](bool terminate) { quit_.replyToTermination(terminate); });
    connect(&delegate_, &DesktopAppDelegate::workspaceWindowCreated, this,
            &VeltoDesktopApp::adoptWindow);
    connect(qApp, &QCoreApplication::aboutToQuit, &delegate_, &DesktopAppDelegate::saveWindowFrame);

    // The library is opened before the event loop runs: by the time the window appears, the
    // model shows the library or says why it could not be opened.
    workspace_ = std::make_unique<WorkspaceModel>(host_, std::move(launch));
    workspace_->init();
    DesktopAppDelegate::launchWorkspace = workspace_.get();

    if (instance) {
        instanceChannel_ = std::make_unique<InstanceChannel>(std::move(*instance));
        // A later launch on this library: bring the workspace forward, or open its links.
        connect(instanceChannel_.get(), &InstanceChannel::activationRequested, &delegate_,
                [this](const QStringList& links) {
                    if (links.isEmpty()) {
                        delegate_.showWorkspace();
                    } else {
                        delegate_.openURLs(links);
                    }
                });
    }

    // Launching has finished on the first turn of the event loop.
    QTimer::singleShot(0, &delegate_, &DesktopAppDelegate::applicationDidFinishLaunching);
}

VeltoDesktopApp::~VeltoDesktopApp() = default;

void VeltoDesktopApp::adoptWindow(WorkspaceWindow* window) {
    host_.setWindow(window);
    connect(window, &WorkspaceWindow::settingsRequested, this, &VeltoDesktopApp::showSettings);
    connect(window, &WorkspaceWindow::quitRequested, &quit_, &QuitController::requestQuit);
}

// One settings window for the app's life: made on first use, then shown again as it was left,
// on the tab the student chose last.
void VeltoDesktopApp::showSettings() {
    if (!settingsWindow_) settingsWindow_ = std::make_unique<DesktopSettingsView>(*workspace_);
    settingsWindow_->show();
    settingsWindow_->raise();
    settingsWindow_->activateWindow();
}

}  // namespace velto
