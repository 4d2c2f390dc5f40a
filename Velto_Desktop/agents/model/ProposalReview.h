#pragma once

#include <QString>
#include <optional>
#include <string>
#include <vector>

#include "Velto_Desktop/model/RecordCommits.h"
#include "core/model/ContextState.h"

namespace velto {

class WorkspaceModel;

// What one row of the proposal review shows, all as plain text: agents write titles, bodies
// and identities, so none of it is ever read as markup.
struct ProposalRowText {
    QString classLabel;     // the class's code or title; "Unknown Class" when it is gone
    QString agentIdentity;  // the proposing connection's name
    QString stateLabel;     // "Pending", "Accepted", "Rejected"
    QString title;
    QString body;
    // For a body too long to lay out in every row (agents may write 262,144 bytes): its
    // beginning, cut at a word and ended with "…"; the row shows the whole body on request.
    std::optional<QString> bodyPreview;
    // For a correction only: "Proposed correction · requires target version <n>" ("unknown"
    // without a version), and the entry it would replace while that entry exists.
    std::optional<QString> correctionLine;
    std::optional<QString> currentEntryTitle;  // "Current entry · version <n>"
    std::optional<QString> currentEntryBody;
    QString createdAt;  // the locale's date and time
    bool pending = false;
    // The decision buttons' accessibility labels (they name the proposal and its class).
    QString rejectAccessibleName;
    QString acceptAccessibleName;

    bool operator==(const ProposalRowText&) const = default;
};

// The page of the route `review`: what agents proposed, and the student's two decisions.
// Reads the model's mirrored library document on every call and keeps nothing of it; each
// decision is one call of the proposal service over the worker's repository
// (WorkspaceModel::commitInBackground), whose transaction decides on the library as stored, so
// a proposal stored or decided by a bridge meanwhile is never overwritten, and the window
// keeps answering while a large library is written.
class ProposalReview {
  public:
    explicit ProposalReview(WorkspaceModel& model) : model_(model) {}

    // Decided proposals are listed too. Off for every new page.
    bool includeReviewed() const { return includeReviewed_; }
    void setIncludeReviewed(bool include) { includeReviewed_ = include; }

    // The proposals listed: stored order, only exactly "pending" ones unless decided ones are
    // included, then later creation times first (equal times keep stored order).
    std::vector<AgentProposal> proposals() const;
    // The same, pointing into the model's document (good while it is the published one).
    const std::vector<const AgentProposal*>& listedProposals() const;
    // Their ids, in the same order.
    const std::vector<Uuid>& listedProposalIDs() const;
    // The class's name for accessibility labels: code or title, then ", " and its term's name;
    // "unavailable class" when the class is gone.
    std::string classIdentity(const Uuid& classID) const;
    ProposalRowText rowText(const AgentProposal& proposal) const;

    // The decisions; nothing without an open repository. Each runs on the worker and shows its
    // end once the model shows the library it left: a failure shows its sentence in the
    // model's alert and changes nothing; accepting sets the notice only once the entry is
    // stored; rejecting sets none. A proposal is accepted as the model's document shows it
    // now, which is what its card shows: one another writer changed since is refused (the
    // service's staleTarget). A decision of a proposal whose decision still runs starts
    // nothing; decisions of other proposals wait their turn.
    void accept(const Uuid& proposalID);
    void reject(const Uuid& proposalID);
    // The decision of this proposal has not ended yet.
    bool deciding(const Uuid& proposalID) const { return decisions_.running(proposalID); }
    // Opens a citation of a proposal in the source reader.
    void openCitation(const SourceCitation& citation);

    WorkspaceModel& model() const { return model_; }

  private:
    WorkspaceModel& model_;
    bool includeReviewed_ = false;
    RecordCommits decisions_;
};

// Bodies longer than kBodyPreviewThreshold characters are previewed by their first
// kBodyPreviewLength or so.
inline constexpr qsizetype kBodyPreviewThreshold = 1'200;
inline constexpr qsizetype kBodyPreviewLength = 800;
std::optional<QString> bodyPreview(const QString& body);

// Newest first among the kept proposals; the ordering rule of ProposalReview::proposals(),
// over any document.
std::vector<AgentProposal> reviewListedProposals(const ContextState& state, bool includeReviewed);

}  // namespace velto
