#include "Velto_Desktop/shell/DesktopAppDelegate.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QScreen>
#include <QStyle>
#include <QTimer>

#include "Velto_Desktop/model/UserDefaults.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "Velto_Desktop/shell/WorkspaceWindow.h"

namespace velto {

DesktopAppDelegate::DesktopAppDelegate(QObject* parent) : QObject(parent) {}

DesktopAppDelegate::~DesktopAppDelegate() = default;

WorkspaceModel* DesktopAppDelegate::workspace() const {
    return workspace_;
}

void DesktopAppDelegate::setWorkspace(WorkspaceModel* model) {
    workspace_ = model;
}

WorkspaceWindow* DesktopAppDelegate::fallbackWindow() const {
    return fallbackWindow_;
}

void DesktopAppDelegate::applicationDidFinishLaunching() {
    active = this;
    if (!workspace_) workspace_ = launchWorkspace;
    launchWorkspace = nullptr;
    QTimer::singleShot(kLaunchDelayMilliseconds, this,
                       &DesktopAppDelegate::showWorkspaceAfterLaunch);
}

void DesktopAppDelegate::showWorkspaceAfterLaunch() {
    if (!workspace_) return;
    showWorkspace();
    writeReadyReceipt();
    QStringList links = std::exchange(pendingURLs_, {});
    if (!links.isEmpty()) openURLs(links);
    prepareWindowAndPreview();
}

void DesktopAppDelegate::openURLs(const QStringList& urls) {
    if (workspace_ && active) {
        showWorkspace();
        // Each link is opened through the workspace's gate once the model opens citation
        // links; until then bringing the workspace forward is all a link does.
        prepareWindowAndPreview();
        return;
    }
    for (const QString& url : urls) {
        if (std::size_t(pendingURLs_.size()) >= kMaximumPendingURLs) break;
        pendingURLs_.push_back(url);
    }
}

DesktopAppDelegate::TerminateReply DesktopAppDelegate::applicationShouldTerminate() {
    if (!workspace_) return TerminateReply::now;
    return workspace_->prepareToTerminate() ? TerminateReply::later : TerminateReply::now;
}

void DesktopAppDelegate::showWorkspace() {
    if (!workspace_) return;
    WorkspaceWindow* window = fallbackWindow_ ? fallbackWindow_.data() : buildWindow();
    fallbackWindow_ = window;
    window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->activateWindow();
}

WorkspaceWindow* DesktopAppDelegate::buildWindow() {
    builtWindow_ = std::make_unique<WorkspaceWindow>(*workspace_);
    placeWindow(*builtWindow_);
    emit workspaceWindowCreated(builtWindow_.get());
    return builtWindow_.get();
}

// An ordinary launch puts the window where it was last; a launch on a named or demo library
// (tests, diagnostics, a second library) neither reads nor writes that frame and centres it.
void DesktopAppDelegate::placeWindow(WorkspaceWindow& window) {
    const LaunchOptions& options = workspace_->launchOptions();
    if (!options.contains(kDemoOption) && !options.contains(kProfileRootOption)) {
        std::optional<std::string> frame =
            workspace_->launchEnvironment().userDefaults->string(kFrameAutosaveName);
        if (frame &&
            window.restoreGeometry(QByteArray::fromBase64(QByteArray::fromStdString(*frame))))
            return;
    }
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        window.setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, window.size(),
                                               screen->availableGeometry()));
    }
}

void DesktopAppDelegate::saveWindowFrame() {
    if (!workspace_ || !builtWindow_) return;
    const LaunchOptions& options = workspace_->launchOptions();
    if (options.contains(kDemoOption) || options.contains(kProfileRootOption)) return;
    workspace_->launchEnvironment().userDefaults->setString(
        kFrameAutosaveName, builtWindow_->saveGeometry().toBase64().toStdString());
}

}  // namespace velto
