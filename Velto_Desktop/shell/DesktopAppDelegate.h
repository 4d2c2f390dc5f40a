#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Velto_Desktop/model/LaunchOptions.h"

namespace velto {

class WorkspaceModel;
class WorkspaceWindow;

// Finishes the launch, keeps the one workspace window and brings it forward whenever the
// workspace is asked for, holds back links that arrive before launching has finished, and
// answers quit requests through the workspace model.
class DesktopAppDelegate : public QObject {
    Q_OBJECT

  public:
    enum class TerminateReply { now, later };

    // The workspace window appears this long after launching has finished.
    static constexpr int kLaunchDelayMilliseconds = 300;
    // Links held back before launching has finished; later ones are dropped.
    static constexpr std::size_t kMaximumPendingURLs = 32;
    // The user default that keeps the window's frame between ordinary launches.
    static constexpr const char* kFrameAutosaveName = "VeltoDesktopWorkspace";

    // The delegate once launching has finished; null before. The workspace model's gate reads
    // it to tell whether the workspace can take commands.
    static inline QPointer<DesktopAppDelegate> active;
    // The model the app created, until the delegate adopts it when launching has finished.
    static inline QPointer<WorkspaceModel> launchWorkspace;

    explicit DesktopAppDelegate(QObject* parent = nullptr);
    ~DesktopAppDelegate() override;

    // The process's launch, read for the diagnostic lines and receipts; a delegate without one
    // (the tests' own) writes none of them.
    void setLaunchOptions(LaunchOptions options) { launchOptions_ = std::move(options); }

    // The first turn of the event loop: the delegate becomes active, adopts the model and,
    // kLaunchDelayMilliseconds later, shows the workspace and replays the links held back;
    // when the model's start-up (the library's read) has not ended by then, as soon as it has.
    // The window is built, hidden, on the next turn: the delay is the time to build it, so
    // it shows as soon as the delay ends.
    void applicationDidFinishLaunching();
    // Links opened with the app by the desktop's scheme handler (the first launch's own
    // arguments). Before launching has finished they are held back (at most
    // kMaximumPendingURLs, later ones dropped); after it each is opened through the workspace's
    // gate in turn, as delivery "native-application-open".
    void openURLs(const QStringList& urls);
    // A quit request: later when the model must finish work first (it replies itself then).
    TerminateReply applicationShouldTerminate();
    // Brings the workspace window forward, building it the first time; once the model's
    // start-up has ended, when asked before.
    void showWorkspace();
    // The workspace window, hidden, when there is a model and no window yet; what
    // showWorkspace() then brings forward. Null without a model.
    WorkspaceWindow* prepareWorkspaceWindow();
    // Keeps the window's frame for the next ordinary launch; called when the app quits.
    void saveWindowFrame();

    WorkspaceModel* workspace() const;
    void setWorkspace(WorkspaceModel* model);
    // The workspace window last brought forward; null until the first showWorkspace().
    WorkspaceWindow* fallbackWindow() const;
    const QStringList& pendingURLs() const { return pendingURLs_; }

    // The diagnostics harness; nothing of it happens outside a diagnostic launch.
    //
    // Schedules the one render of the window (or its sheet) 1.5 s from now, when the launch
    // asks for one with "--render-preview"; with "--wait-for-citation" only once the reader
    // shows a citation (a later call tries again).
    void prepareWindowAndPreview();
    // Writes the ready receipt named by "--ready-receipt".
    void writeReadyReceipt();
    // Closes the reader, the editor and the export review, and quits 0.6 s later.
    void finishSyntheticPreview();

    // A lifecycle line of this launch, when it is a synthetic one.
    void lifecycle(std::string_view event) const;

    static constexpr int kPreviewDelayMilliseconds = 1500;
    static constexpr int kQuitAfterPreviewMilliseconds = 600;

  signals:
    // The workspace window was built; the app connects its commands.
    void workspaceWindowCreated(velto::WorkspaceWindow* window);
    // The harness is done with a diagnostic launch: quit the ordinary way.
    void terminateRequested();

  private:
    void showWorkspaceAfterLaunch();
    // False once the model's start-up has ended; else runs `step` when it has, and true.
    bool whenStartedUp(void (DesktopAppDelegate::*step)());
    WorkspaceWindow* buildWindow();
    void placeWindow(WorkspaceWindow& window);
    void renderPreview(const std::filesystem::path& output);
    bool isDiagnosticLaunch() const;

    LaunchOptions launchOptions_;
    QPointer<WorkspaceModel> workspace_;
    QPointer<WorkspaceWindow> fallbackWindow_;
    // The window the delegate built; it lives as long as the delegate, also when closed.
    std::unique_ptr<WorkspaceWindow> builtWindow_;
    bool previewScheduled_ = false;  // for the diagnostics harness
    QStringList pendingURLs_;
};

}  // namespace velto
