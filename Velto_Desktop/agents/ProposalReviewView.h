#pragma once

#include <QSet>
#include <QWidget>
#include <memory>
#include <unordered_map>
#include <vector>

#include "Velto_Desktop/agents/model/ProposalReview.h"
#include "Velto_Desktop/common/RowKeyEdits.h"
#include "Velto_Desktop/common/WorkspacePalette.h"
#include "Velto_Desktop/model/MirrorIndex.h"

class QCheckBox;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QScrollArea;

namespace velto {

class RowList;
class WorkspaceModel;

// The page of the route `review` ("Review Proposals"): what agents proposed, newest first,
// with what each would write and what it rests on, and for a pending one the two decisions,
// "Reject" and "Accept into Class History". Nothing an agent proposes reaches class history
// without the student's acceptance here. Rows are built as they come near the view, and a
// refresh of the model's document builds again only those whose proposal changed.
//
// A decision acts on the card the student saw when pressing it. Each decision button carries
// its own proposal's id, and proposals that arrive while the pointer is over the list or a
// card has the keyboard do not push the cards down: they wait behind "Show N New Proposals",
// and take their places (newest first) when the student asks for them or the pointer and the
// keyboard have left the list.
class ProposalReviewView : public QWidget {
    Q_OBJECT

  public:
    explicit ProposalReviewView(WorkspaceModel& model, QWidget* parent = nullptr);
    ~ProposalReviewView() override;

    ProposalReview& review() { return review_; }
    QCheckBox* showReviewedToggle() const { return showReviewed_; }
    // "Show N New Proposals", shown while arrivals wait for the student to leave the list.
    QPushButton* showNewButton() const { return showNew_; }
    // The "No Proposals to Review" panel, shown instead of the list when nothing is listed.
    QWidget* emptyState() const { return emptyState_; }
    QScrollArea* list() const { return list_; }
    RowList* rows() const { return rows_; }
    // The rows built now, and the row at a place of the list when it is built (else null); each
    // is named after its proposal's id.
    int builtRowCount() const;
    QWidget* row(int index) const;
    // A built row's decision buttons (null once the proposal is decided).
    QPushButton* rejectButton(int index) const;
    QPushButton* acceptButton(int index) const;

  protected:
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // What a row was built from.
    struct Shown {
        ProposalRowText text;
        std::vector<SourceCitation> citations;
        Appearance look;
        bool operator==(const Shown&) const = default;
    };

    // Lays the list out from the model's document. Unless `admitArrivals`, proposals that were
    // not listed before wait while the student is on the list.
    void showProposals(bool admitArrivals = false);
    // When `index` lists the same proposals in the same places as the list laid out (its
    // listing) and none waits: takes its lists, and says whether every card built shows what it
    // would show from them, without a pass over the list. One that shows something else needs
    // the list laid out again, which shows it anew where it is.
    bool builtCardsShowTheSame(const std::shared_ptr<const MirrorIndex>& index);
    // Brings a card built for the proposal now at `index` up to date; false when it must be
    // built again.
    bool showAgain(QWidget& card, std::size_t index);
    // Whether the pointer is over the list or one of its cards has the keyboard.
    bool studentIsOnTheList() const;
    // Lays the waiting arrivals out once the student has left the list (after the event that
    // took them away has been handled).
    void admitArrivalsWhenLeft();
    void showWaitingCount();
    Shown shownOf(const AgentProposal& proposal) const;
    QWidget* makeRow(const AgentProposal& proposal, const ProposalRowText& text);
    // What a card shows above its date and decisions.
    QWidget* makeCardTexts(const AgentProposal& proposal, const ProposalRowText& text);
    void addDecisions(QHBoxLayout& footer, const AgentProposal& proposal,
                      const ProposalRowText& text);
    // Shows `text` in the pending card `row` around the decisions it keeps.
    void showInPlace(QWidget& row, const AgentProposal& proposal, const ProposalRowText& text);
    void applyAppearance();
    // The places in `listed` (the ids of the proposals listed) of those the list was not last
    // laid out with, in order; none before the list was first laid out.
    std::vector<std::size_t> newcomersAmong(const std::vector<Uuid>& listed) const;

    WorkspaceModel& model_;
    ProposalReview review_;
    // The index the list was laid out from: it keeps the lists and the document the rows point
    // into. The proposals listed and their ids are its lists, or while arrivals wait the part of
    // them admitted.
    std::shared_ptr<const MirrorIndex> index_;
    std::shared_ptr<const std::vector<const AgentProposal*>> listed_;
    std::shared_ptr<const std::vector<Uuid>> listedIDs_;
    // The proposals the list was last laid out with; others wait while the student is on it.
    std::shared_ptr<const std::vector<Uuid>> admitted_;
    // The listing of the list when it was last laid out whole (no arrival waiting).
    MirrorIndex::Listing shownListing_;
    RowKeyEdits<Uuid> keys_;
    std::size_t waiting_ = 0;
    QPushButton* showNew_;
    QMetaObject::Connection focusWatch_;
    QCheckBox* showReviewed_;
    QWidget* emptyState_;
    QScrollArea* list_;
    RowList* rows_;
    std::unordered_map<QWidget*, Shown> shownByRow_;
    // The proposals whose full text the student asked to see: a card built again, or built
    // once more after the list let it go far from the view, shows it whole again.
    QSet<QString> fullTextsShown_;
};

}  // namespace velto
