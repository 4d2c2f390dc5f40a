#include "Velto_Desktop/shell/ScopedWorkspaceView.h"

#include <QMetaObject>

#include "Velto_Desktop/agents/ContextExportView.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "Velto_Desktop/shell/Presenter.h"

namespace velto {

ScopedWorkspaceView::ScopedWorkspaceView(WorkspaceModel& model, QWidget* parent)
    : WorkspaceView(model, parent), model_(model) {
    connect(&model_, &WorkspaceModel::changed, this, [this](WorkspaceModel::Field field) {
        if (field == WorkspaceModel::Field::presentedContextExportClassID) showContextExport();
    });
}

ScopedWorkspaceView::~ScopedWorkspaceView() = default;

ContextExportView* ScopedWorkspaceView::contextExportSheet() const {
    return contextExportSheet_;
}

void ScopedWorkspaceView::showEvent(QShowEvent* event) {
    WorkspaceView::showEvent(event);
    // The review attaches to the window, which is on the screen from now on.
    QMetaObject::invokeMethod(this, &ScopedWorkspaceView::showContextExport, Qt::QueuedConnection);
}

void ScopedWorkspaceView::showContextExport() {
    const std::optional<Uuid>& classID = model_.presentedContextExportClassID();
    // The review on the screen already stands for this class: showing the view again keeps it.
    if (contextExportSheet_ && classID && contextExportSheet_->classID() == *classID) return;
    if (contextExportSheet_) contextExportSheet_->close();
    if (!classID || !isVisible()) return;
    auto* review = new ContextExportView(model_, *classID, window());
    contextExportSheet_ = review;
    // A closed review is no longer the one shown, though it is deleted only later.
    connect(review, &QDialog::finished, this, [this, review] {
        if (contextExportSheet_ == review) contextExportSheet_ = nullptr;
    });
    presenter().present(review, [this, presented = *classID] {
        if (model_.presentedContextExportClassID() == presented)
            model_.setPresentedContextExportClassID(std::nullopt);
    });
}

}  // namespace velto
