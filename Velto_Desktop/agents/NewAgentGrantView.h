#pragma once

#include <vector>

#include "Velto_Desktop/agents/model/NewAgentGrant.h"
#include "Velto_Desktop/editors/EditorFrame.h"

class QCheckBox;
class QLabel;
class QLineEdit;

namespace velto {

class RowList;
class SourceScopeControls;
class WorkspaceModel;

// The sheet that gives one agent client read access to chosen classes ("Create Scoped Agent
// Access"): the client's name, the classes, the material and time scope, whether it may
// propose notes and study logs, and a summary of the access it creates. Saving stores a new
// connection and its grant together; the sheet closes only when that succeeded, and keeps its
// values for another try otherwise. It never starts the bridge.
class NewAgentGrantView : public EditorFrame {
    Q_OBJECT

  public:
    static constexpr int kHeight = 580;

    explicit NewAgentGrantView(WorkspaceModel& model, QWidget* parent = nullptr);
    ~NewAgentGrantView() override;

    NewAgentGrant& editing() { return editing_; }
    QLineEdit* nameField() const { return name_; }
    // The check boxes of the classes whose rows are built (those near the view, which are all of
    // them in a short library), in library order.
    std::vector<QCheckBox*> classChecks() const;
    SourceScopeControls& controls() const { return *controls_; }
    QCheckBox* proposalsToggle() const { return proposals_; }
    QLabel* selectionSummary() const { return selectionSummary_; }
    QLabel* windowSummary() const { return windowSummary_; }

  private:
    // Shows the library's classes, keeping the rows of those that stay.
    void showClassRows();
    void follow();
    void save();
    void applyAppearance();

    WorkspaceModel& model_;
    NewAgentGrant editing_;
    QLineEdit* name_;
    // The library's classes, keyed by class id, each a check box with its term.
    RowList* classList_;
    SourceScopeControls* controls_;
    QCheckBox* proposals_;
    QLabel* selectionSummary_;
    QLabel* windowSummary_;
};

}  // namespace velto
