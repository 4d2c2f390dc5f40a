#pragma once

#include <QWidget>
#include <vector>

#include "Velto_Desktop/agents/model/ProposalReview.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace velto {

class WorkspaceModel;

// The page of the route `review` ("Review Proposals"): what agents proposed, newest first,
// with what each would write and what it rests on, and for a pending one the two decisions,
// "Reject" and "Accept into Class History". Nothing an agent proposes reaches class history
// without the student's acceptance here. Rows are built a screenful at a time as the student
// scrolls, and rebuilt from the model's document whenever it changes.
class ProposalReviewView : public QWidget {
    Q_OBJECT

  public:
    static constexpr int kRowBatch = 30;

    explicit ProposalReviewView(WorkspaceModel& model, QWidget* parent = nullptr);
    ~ProposalReviewView() override;

    ProposalReview& review() { return review_; }
    QCheckBox* showReviewedToggle() const { return showReviewed_; }
    // The "No Proposals to Review" panel, shown instead of the list when nothing is listed.
    QWidget* emptyState() const { return emptyState_; }
    QScrollArea* list() const { return list_; }
    // The rows built so far, in list order; each is named after its proposal's id.
    int builtRowCount() const { return static_cast<int>(rows_.size()); }
    QWidget* row(int index) const { return rows_.at(static_cast<std::size_t>(index)); }
    // A built row's decision buttons (null once the proposal is decided).
    QPushButton* rejectButton(int index) const;
    QPushButton* acceptButton(int index) const;

  protected:
    void changeEvent(QEvent* event) override;

  private:
    void showProposals();
    void buildMoreRows();
    QWidget* makeRow(const AgentProposal& proposal);
    void applyAppearance();

    WorkspaceModel& model_;
    ProposalReview review_;
    std::vector<AgentProposal> listed_;
    QCheckBox* showReviewed_;
    QWidget* emptyState_;
    QScrollArea* list_;
    QVBoxLayout* rowColumn_;
    std::vector<QWidget*> rows_;
};

}  // namespace velto
