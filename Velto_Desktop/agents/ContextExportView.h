#pragma once

#include <optional>
#include <vector>

#include "Velto_Desktop/agents/model/ContextScopeDraft.h"
#include "Velto_Desktop/editors/EditorFrame.h"
#include "core/model/ContextState.h"

class QLabel;

namespace velto {

class SourceScopeControls;
class WorkspaceModel;

// The review that comes before every class-context export ("Review Context to Share"): it
// names the class, lets the student narrow the scope, says what will and will not be written,
// and hands the reviewed scope to the model's export, which asks for a new folder. The sheet
// closes only once the bundle is written; a cancelled folder choice or a failed export leaves
// it open with the scope as reviewed. Each review starts with a fresh scope.
class ContextExportView : public EditorFrame {
    Q_OBJECT

  public:
    static constexpr int kHeight = 580;

    ContextExportView(WorkspaceModel& model, Uuid classID, QWidget* parent = nullptr);
    ~ContextExportView() override;

    const Uuid& classID() const { return classID_; }
    const ContextScopeDraft& scope() const { return scope_; }
    // The class's materials in the file manager's title order, library order among equals.
    std::vector<SourceMaterial> materials() const;
    // The class under review; none when it is not (or no longer) in the library.
    std::optional<ClassEnrollment> enrollment() const;
    bool canSaveScope() const;

    SourceScopeControls& controls() const { return *controls_; }
    QLabel* heading() const { return heading_; }
    QLabel* scopeSummary() const { return scopeSummary_; }
    QLabel* windowSummary() const { return windowSummary_; }

  private:
    void follow();
    void save();

    WorkspaceModel& model_;
    Uuid classID_;
    ContextScopeDraft scope_;
    SourceScopeControls* controls_;
    QLabel* heading_;
    QLabel* scopeSummary_;
    QLabel* windowSummary_;
};

}  // namespace velto
