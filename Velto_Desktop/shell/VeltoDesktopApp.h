#pragma once

#include <QObject>
#include <memory>
#include <optional>

#include "Velto_Desktop/shell/DesktopAppDelegate.h"
#include "Velto_Desktop/shell/InstanceChannel.h"
#include "Velto_Desktop/shell/QtDesktopHost.h"
#include "Velto_Desktop/shell/QuitController.h"

namespace velto {

class DesktopSettingsView;
struct LaunchEnvironment;
class MenuBarExtra;
class WorkspaceModel;
class WorkspaceWindow;

// The application: the one workspace model of the process, created at once and opened on a
// worker, the delegate that finishes the launch and keeps the workspace window, the quit
// controller, the channel through which later launches on the same library reach this one,
// and the settings window. Made once in main, after the Qt application, and kept until the
// event loop ends.
class VeltoDesktopApp : public QObject {
    Q_OBJECT

  public:
    // `instance` is this launch's claim on its library; none when the app runs without one.
    VeltoDesktopApp(LaunchEnvironment launch, std::optional<InstanceChannel::Claim> instance);
    ~VeltoDesktopApp() override;

    WorkspaceModel& workspace() const { return *workspace_; }
    DesktopAppDelegate& delegate() { return delegate_; }
    // The settings window once it was opened; null before.
    DesktopSettingsView* settingsWindow() const { return settingsWindow_.get(); }

    void showSettings();

    // Links forwarded by a later launch over the instance channel.
    void openForwardedLinks(const QStringList& links);

  private:
    void adoptWindow(WorkspaceWindow* window);
    // Once the start-up has ended: serves this launch's claim on its library, or gives it up
    // when the library could not be opened.
    void settleInstance();
    // Listens for later launches on this app's library.
    void serve(InstanceChannel::Claim claim);
    // The library moved to another folder: listens under that folder's name instead.
    void serveMovedLibrary();

    // Declared first so that it outlives the delegate's window and the views over it.
    QtDesktopHost host_;
    std::unique_ptr<WorkspaceModel> workspace_;
    DesktopAppDelegate delegate_;
    QuitController quit_;
    // This launch's claim on its library until the start-up has ended.
    std::optional<InstanceChannel::Claim> pendingInstance_;
    std::unique_ptr<InstanceChannel> instanceChannel_;
    std::unique_ptr<MenuBarExtra> menuBarExtra_;
    std::unique_ptr<DesktopSettingsView> settingsWindow_;
};

}  // namespace velto
