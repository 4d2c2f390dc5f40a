// The one gate of menu, settings and link commands.
//
// A command that does not start from the page the student is looking at must not open panels
// over work that is still open. The gate brings the window forward, refuses with a notice that
// names what is in the way, and otherwise runs the command on the next turn of the event loop:
// the menu selection or link that triggered it finishes first, and anything that opened in
// between is caught by a second check just before the command runs.

#include <QMetaObject>
#include <QPointer>

#include "Velto_Desktop/model/DesktopHost.h"
#include "Velto_Desktop/model/LibraryTransfers.h"
#include "Velto_Desktop/model/WorkspaceModel.h"

namespace velto {

void WorkspaceModel::inWorkspace(const std::string& action, std::function<void()> body) {
    if (!host_.shellActive()) {
        setNotice("Velto is still opening its workspace. Try " + action +
                  " again when it is ready.");
        return;
    }
    host_.showWorkspace();
    if (!canBeginWorkspaceAction(action)) return;

    // At most one command is queued or running: each blocks every other through the checks.
    queuedWorkspaceAction_ = action;
    QPointer<WorkspaceModel> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, action, body = std::move(body)] {
            if (!self) return;
            self->queuedWorkspaceAction_.reset();
            if (!self->canBeginWorkspaceAction(action)) return;
            self->runningWorkspaceAction_ = action;
            self->wentOn();
            body();
            if (self) self->runningWorkspaceAction_.reset();
        },
        Qt::QueuedConnection);
}

// The first blocker found, in the order of the checks; none when the command may start.
bool WorkspaceModel::canBeginWorkspaceAction(const std::string& action) {
    std::optional<std::string> blocker;
    if (transfers_->transfer() == LibraryTransfer::restore) {
        blocker = "library restore";
    } else if (queuedWorkspaceAction_) {
        blocker = "the pending " + *queuedWorkspaceAction_ + " action";
    } else if (runningWorkspaceAction_) {
        blocker = "the " + *runningWorkspaceAction_ + " action";
    } else if (presentedEditor_) {
        blocker = "the current editor";
    } else if (presentedCitation_) {
        blocker = "the source reader";
    } else if (presentedContextExportClassID_) {
        blocker = "the context export review";
    } else if (transfers_->restoreURL()) {
        blocker = "the restore confirmation";
    } else if (errorMessage_) {
        blocker = "the current error alert";
    } else if (host_.hasOpenDialog()) {
        // An application-modal dialog, or a sheet on any window.
        blocker = "the open dialog";
    }
    if (!blocker) return true;
    setNotice("Finish or cancel " + *blocker + " before choosing " + action +
              ". Your current work is preserved.");
    return false;
}

}  // namespace velto
