#include "Velto_Desktop/shell/DesktopAppDelegate.h"

#include <unistd.h>

#include <QApplication>
#include <QByteArray>
#include <QGuiApplication>
#include <QLayout>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QWidget>

#include "Velto_Desktop/model/UserDefaults.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "Velto_Desktop/shell/DiagnosticsHarness.h"
#include "Velto_Desktop/shell/WindowPlacement.h"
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

void DesktopAppDelegate::lifecycle(std::string_view event) const {
    syntheticLifecycle(launchOptions_, event);
}

void DesktopAppDelegate::applicationDidFinishLaunching() {
    lifecycle("did-finish-launching");
    active = this;
    if (!workspace_) workspace_ = launchWorkspace;
    launchWorkspace = nullptr;
    QTimer::singleShot(kLaunchDelayMilliseconds, this,
                       &DesktopAppDelegate::showWorkspaceAfterLaunch);
    // Building the window (its widgets, fonts and the page it opens on) takes a good part of
    // the delay; done now, the window appears when the delay ends.
    QTimer::singleShot(0, this, &DesktopAppDelegate::prepareWorkspaceWindow);
}

WorkspaceWindow* DesktopAppDelegate::prepareWorkspaceWindow() {
    if (!workspace_) return nullptr;
    if (builtWindow_) return builtWindow_.get();
    WorkspaceWindow* window = buildWindow();
    // What showing would do first, done ahead: the style's polish, the layout (which loads
    // the fonts its texts need) and the system's window, not yet on the screen.
    window->ensurePolished();
    if (QLayout* layout = window->layout()) layout->activate();
    window->winId();
    return window;
}

void DesktopAppDelegate::showWorkspaceAfterLaunch() {
    if (!workspace_) return;
    // The library may still be being read: the window then waits for it, so that it opens on
    // the library's page (or why it could not be opened), and so do the queued links.
    if (whenStartedUp(&DesktopAppDelegate::showWorkspaceAfterLaunch)) return;
    showWorkspace();
    writeReadyReceipt();
    QStringList links = std::exchange(pendingURLs_, {});
    if (!links.isEmpty()) openURLs(links);
    prepareWindowAndPreview();
}

void DesktopAppDelegate::openURLs(const QStringList& urls) {
    if (workspace_ && active) {
        showWorkspace();
        // openCitationURL passes the gate itself: while the first link's action is queued the
        // gate refuses the next ones with its notice, so one batch opens at most one reader.
        QPointer<DesktopAppDelegate> self(this);
        for (const QString& url : urls) {
            if (!workspace_) break;
            workspace_->openCitationURL(url.toStdString(), kNativeOpenDelivery, [self] {
                if (self) self->prepareWindowAndPreview();
            });
        }
        prepareWindowAndPreview();
        return;
    }
    for (const QString& url : urls) {
        if (std::size_t(pendingURLs_.size()) >= kMaximumPendingURLs) break;
        pendingURLs_.push_back(url);
    }
    lifecycle("queued-cold-start-urls");
}

DesktopAppDelegate::TerminateReply DesktopAppDelegate::applicationShouldTerminate() {
    if (!workspace_) return TerminateReply::now;
    return workspace_->prepareToTerminate() ? TerminateReply::later : TerminateReply::now;
}

void DesktopAppDelegate::showWorkspace() {
    if (!workspace_) {
        lifecycle("workspace-missing");
        return;
    }
    if (whenStartedUp(&DesktopAppDelegate::showWorkspace)) return;
    lifecycle("show-workspace");
    // The window last brought forward, else the one built ahead, else a new one.
    WorkspaceWindow* window = fallbackWindow_.data();
    if (!window && builtWindow_) window = builtWindow_.get();
    if (window) {
        configureSyntheticWindow(*window, *workspace_);
    } else {
        window = buildWindow();
    }
    fallbackWindow_ = window;
    window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->activateWindow();
}

bool DesktopAppDelegate::whenStartedUp(void (DesktopAppDelegate::*step)()) {
    if (workspace_->hasStartedUp()) return false;
    connect(workspace_, &WorkspaceModel::startedUp, this, step, Qt::SingleShotConnection);
    return true;
}

WorkspaceWindow* DesktopAppDelegate::buildWindow() {
    builtWindow_ = std::make_unique<WorkspaceWindow>(*workspace_);
    configureSyntheticWindow(*builtWindow_, *workspace_);
    placeWindow(*builtWindow_);
    emit workspaceWindowCreated(builtWindow_.get());
    return builtWindow_.get();
}

// An ordinary launch puts the window where it was last; a launch on a named or demo library
// (tests, diagnostics, a second library) neither reads nor writes that frame and centres it.
// Either way it opens within the screen: at its default size where that fits, else as large
// as the screen's free area holds. A diagnostic picture keeps the size it is rendered at.
void DesktopAppDelegate::placeWindow(WorkspaceWindow& window) {
    const LaunchOptions& options = workspace_->launchOptions();
    if (!options.contains(kDemoOption) && !options.contains(kProfileRootOption)) {
        std::optional<std::string> frame =
            workspace_->launchEnvironment().userDefaults->string(kFrameAutosaveName);
        if (frame &&
            window.restoreGeometry(QByteArray::fromBase64(QByteArray::fromStdString(*frame))))
            return;
    }
    if (isDiagnosticLaunch() && options.contains(kRenderPreviewOption)) {
        if (QScreen* screen = window.screen()) {
            window.setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, window.size(),
                                                   screen->availableGeometry()));
        }
        return;
    }
    placeWithinScreen(window, WorkspaceWindow::kDefaultSize);
}

void DesktopAppDelegate::saveWindowFrame() {
    if (!workspace_ || !builtWindow_) return;
    const LaunchOptions& options = workspace_->launchOptions();
    if (options.contains(kDemoOption) || options.contains(kProfileRootOption)) return;
    workspace_->launchEnvironment().userDefaults->setString(
        kFrameAutosaveName, builtWindow_->saveGeometry().toBase64().toStdString());
}

// ---------------------------------------------------------------------------------------------
// The diagnostics harness

bool DesktopAppDelegate::isDiagnosticLaunch() const {
    return workspace_ && workspace_->allowsSyntheticDiagnostics();
}

void DesktopAppDelegate::prepareWindowAndPreview() {
    if (previewScheduled_ || !isDiagnosticLaunch()) return;
    const LaunchOptions& options = workspace_->launchOptions();
    std::optional<std::string> output = options.value(kRenderPreviewOption);
    if (!output) return;
    if (options.contains(kWaitForCitationOption) && !workspace_->presentedCitation()) return;

    previewScheduled_ = true;
    const std::filesystem::path file = workspace_->launchEnvironment().currentDirectory / *output;
    QTimer::singleShot(kPreviewDelayMilliseconds, this, [this, file] { renderPreview(file); });
}

void DesktopAppDelegate::renderPreview(const std::filesystem::path& output) {
    try {
        const PreviewColorScheme scheme =
            workspace_ ? workspace_->previewColorScheme().value_or(PreviewColorScheme::light)
                       : PreviewColorScheme::light;
        const QByteArray png = renderPreviewPNG(previewTarget(), scheme);
        writeFileCreatingFolders(output,
                                 std::string_view(png.constData(), std::size_t(png.size())));
        writeDiagnosticLine(STDOUT_FILENO, "Velto synthetic native preview: " + output.string());
    } catch (const std::exception& error) {
        writeDiagnosticLine(STDERR_FILENO, std::string("Velto preview failed: ") + error.what());
    }
    finishSyntheticPreview();
}

void DesktopAppDelegate::finishSyntheticPreview() {
    if (workspace_) workspace_->setPresentedCitation(std::nullopt);
    if (workspace_) workspace_->setPresentedEditor(std::nullopt);
    if (workspace_) workspace_->setPresentedContextExportClassID(std::nullopt);
    QTimer::singleShot(kQuitAfterPreviewMilliseconds, this,
                       &DesktopAppDelegate::terminateRequested);
}

void DesktopAppDelegate::writeReadyReceipt() {
    if (!isDiagnosticLaunch()) return;
    std::optional<std::string> output = workspace_->launchOptions().value(kReadyReceiptOption);
    if (!output) return;

    ReadyReceipt receipt{
        .pid = std::int64_t(::getpid()),
        .profileRoot = workspace_->rootURL().string(),
        .libraryReady = workspace_->isReady(),
        .windowVisible = false,
        .readyAt = Instant::now(),
    };
    if (fallbackWindow_) {
        receipt.windowVisible = fallbackWindow_->isVisible();
    } else {
        for (const QWidget* window : QApplication::topLevelWidgets())
            receipt.windowVisible |= window->isVisible() && window->width() >= 900;
    }
    try {
        writeFileCreatingFolders(workspace_->launchEnvironment().currentDirectory / *output,
                                 encodeReadyReceipt(receipt));
    } catch (const std::exception& error) {
        writeDiagnosticLine(STDERR_FILENO,
                            std::string("Velto synthetic ready receipt failed: ") + error.what());
        return;
    }
    lifecycle("window-ready-receipt");
}

}  // namespace velto
