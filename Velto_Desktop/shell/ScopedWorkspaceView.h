#pragma once

#include <QPointer>

#include "Velto_Desktop/shell/WorkspaceView.h"

namespace velto {

class ContextExportView;

// The root of the workspace window: the workspace view, and over it the review of a
// class-context export while the model names a class in presentedContextExportClassID. Each
// opening builds a fresh review with a fresh scope; closing the review in any way clears the
// id, so the next export command opens a new one.
class ScopedWorkspaceView : public WorkspaceView {
    Q_OBJECT

  public:
    explicit ScopedWorkspaceView(WorkspaceModel& model, QWidget* parent = nullptr);
    ~ScopedWorkspaceView() override;

    // The review on the screen now; null when none.
    ContextExportView* contextExportSheet() const;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void showContextExport();

    WorkspaceModel& model_;
    QPointer<ContextExportView> contextExportSheet_;
};

}  // namespace velto
