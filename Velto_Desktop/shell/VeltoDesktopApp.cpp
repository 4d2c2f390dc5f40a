#include "Velto_Desktop/shell/VeltoDesktopApp.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include "Velto_Desktop/common/AccessibleAttributes.h"
#include "Velto_Desktop/common/DialogAccessible.h"
#include "Velto_Desktop/model/LaunchOptions.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "Velto_Desktop/shell/CommandWindow.h"
#include "Velto_Desktop/shell/DesktopSettingsView.h"
#include "Velto_Desktop/shell/DiagnosticsHarness.h"
#include "Velto_Desktop/shell/MenuBarExtra.h"
#include "Velto_Desktop/shell/WorkspaceWindow.h"

namespace velto {

VeltoDesktopApp::VeltoDesktopApp(LaunchEnvironment launch,
                                 std::optional<InstanceChannel::Claim> instance)
    : quit_(delegate_) {
    const LaunchOptions options(launch.arguments);
    const std::vector<std::string> coldStartLinks = linkArguments(launch.arguments);
    delegate_.setLaunchOptions(options);
    syntheticLifecycle(options, "app-init");
    // What Qt's accessibility leaves out: a dialog's modality, a heading's level.
    installDialogAccessible();
    answerAccessibleAttributes();

    host_.setActive([] { return !DesktopAppDelegate::active.isNull(); });
    host_.setShowWorkspace([this] {
        // A command chosen in the Settings window opens its panels over it (CommandWindow), so
        // the workspace window, when it shows, stays behind it.
        QWidget* workspace = host_.window();
        if (workspace && workspace->isVisible() && commandWindow(workspace) != workspace) return;
        delegate_.showWorkspace();
    });
    host_.setReplyToTermination([this](bool terminate) { quit_.replyToTermination(terminate); });
    connect(&delegate_, &DesktopAppDelegate::workspaceWindowCreated, this,
            &VeltoDesktopApp::adoptWindow);
    connect(qApp, &QCoreApplication::aboutToQuit, &delegate_, &DesktopAppDelegate::saveWindowFrame);
    connect(&delegate_, &DesktopAppDelegate::terminateRequested, &quit_,
            &QuitController::requestQuit);

    // The library is read on a worker while the event loop starts, launching finishes and the
    // window is built: a large library takes a second and more to read. The window appears
    // once the model's start-up has ended (DesktopAppDelegate), showing the library or saying
    // why it could not be opened.
    workspace_ = std::make_unique<WorkspaceModel>(host_, std::move(launch));
    workspace_->initInBackground();
    DesktopAppDelegate::launchWorkspace = workspace_.get();
    syntheticLifecycle(options, "model-initialized");

    // "Open Velto" before launching has finished builds and shows the window as well.
    menuBarExtra_ = std::make_unique<MenuBarExtra>(
        *workspace_, MenuBarExtra::AppCommands{.openVelto = [this] { delegate_.showWorkspace(); },
                                               .quit = [this] { quit_.requestQuit(); }});

    // The desktop's scheme handler starts the app with the link as an argument: such links
    // wait in the delegate's queue until launching has finished, then open.
    if (!coldStartLinks.empty()) {
        QStringList links;
        for (const std::string& link : coldStartLinks)
            links.push_back(QString::fromStdString(link));
        delegate_.openURLs(links);
    }

    // Whether this app is the library's instance is known once the library was opened, or
    // not. Later launches meanwhile wait on the channel's socket for their answer.
    pendingInstance_ = std::move(instance);
    connect(workspace_.get(), &WorkspaceModel::startedUp, this, &VeltoDesktopApp::settleInstance,
            Qt::SingleShotConnection);

    // Launching has finished on the first turn of the event loop.
    QTimer::singleShot(0, &delegate_, &DesktopAppDelegate::applicationDidFinishLaunching);
}

VeltoDesktopApp::~VeltoDesktopApp() = default;

void VeltoDesktopApp::settleInstance() {
    if (!pendingInstance_) return;
    InstanceChannel::Claim claim = std::move(*pendingInstance_);
    pendingInstance_.reset();
    if (!workspace_->repository()) {
        // This app shows only why its library could not be opened: it is not the library's
        // instance, and later launches on that folder start one of their own.
        InstanceChannel::withdraw(std::move(claim));
        return;
    }
    serve(std::move(claim));
    // A verified backup opened as a new library moves the app to another folder; launches on
    // that folder find this app.
    connect(workspace_.get(), &WorkspaceModel::changed, this, [this](WorkspaceModel::Field field) {
        if (field == WorkspaceModel::Field::rootURL) serveMovedLibrary();
    });
}

void VeltoDesktopApp::serve(InstanceChannel::Claim claim) {
    instanceChannel_ = std::make_unique<InstanceChannel>(std::move(claim));
    // A later launch on this library: bring the workspace forward, or open its links.
    connect(instanceChannel_.get(), &InstanceChannel::activationRequested, &delegate_,
            [this](const QStringList& links) {
                if (links.isEmpty()) {
                    delegate_.showWorkspace();
                } else {
                    openForwardedLinks(links);
                }
            });
}

void VeltoDesktopApp::serveMovedLibrary() {
    if (!instanceChannel_) return;
    const std::filesystem::path socketFolder = instanceChannel_->socketFolderPath();
    instanceChannel_.reset();
    try {
        if (std::optional<InstanceChannel::Claim> claim =
                InstanceChannel::claimIfFree(socketFolder, workspace_->rootURL()))
            serve(std::move(*claim));
    } catch (const std::exception&) {
        // No socket for the new folder: the app goes on without the one-instance check, as
        // one that could not set up its socket at launch.
    }
}

// Links a later launch hands over arrive while this app runs, like links the desktop delivers to
// an open window: held back by the delegate until launching has finished, then each opened
// through the gate under this route's own delivery label.
void VeltoDesktopApp::openForwardedLinks(const QStringList& links) {
    if (!DesktopAppDelegate::active) {
        delegate_.openURLs(links);
        return;
    }
    QPointer<DesktopAppDelegate> delegate(&delegate_);
    for (const QString& link : links) {
        workspace_->openCitationURL(link.toStdString(), kSceneOpenDelivery, [delegate] {
            if (delegate) delegate->prepareWindowAndPreview();
        });
    }
}

void VeltoDesktopApp::adoptWindow(WorkspaceWindow* window) {
    host_.setWindow(window);
    // While the tray keeps the app reachable, closing the window only hides it.
    window->setHidesOnClose(menuBarExtra_->trayIcon() != nullptr);
    connect(window, &WorkspaceWindow::settingsRequested, this, &VeltoDesktopApp::showSettings);
    connect(window, &WorkspaceWindow::quitRequested, &quit_, &QuitController::requestQuit);
}

// One settings window for the app's life: made on first use, then shown again as it was left,
// on the tab the student chose last.
void VeltoDesktopApp::showSettings() {
    if (!settingsWindow_) settingsWindow_ = std::make_unique<DesktopSettingsView>(*workspace_);
    settingsWindow_->present(host_.window());
}

}  // namespace velto
