/*
 * Turns the agent proposals in the workspace model's document into lists and display text, and
 * passes the student's decisions on to the proposal service. Lists and row text are taken from the
 * model at each call, filtered by the page's own includeReviewed_ flag. A decision goes through
 * decisions_ with two callbacks: the first works on the repository it is handed, the second
 * reports the end to the model.
 */
#include "Velto_Desktop/agents/model/ProposalReview.h"

#include <exception>

#include "Velto_Desktop/model/ClassLabel.h"
#include "Velto_Desktop/model/DateLabels.h"
#include "Velto_Desktop/model/DisplayText.h"
#include "Velto_Desktop/model/MirrorIndex.h"
#include "Velto_Desktop/model/SidebarNavigation.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "core/model/Lookups.h"
#include "platform/Error.h"
#include "services/library/ProposalService.h"

namespace velto {

namespace {

const char* const kAcceptedNotice = "Reviewed proposal saved to class history.";

}  // namespace

std::optional<QString> bodyPreview(const QString& body) {
    // The limit itself still counts as short: 1,200 gives no preview, while 1,201 is cut to about
    // 800, so a preview always hides a good part of the body. Sizes are QString's UTF-16 units, so
    // an emoji may count as two.
    if (body.size() <= kBodyPreviewThreshold) return std::nullopt;
    return textPreview(body, kBodyPreviewLength);
}

std::vector<AgentProposal> reviewListedProposals(const ContextState& state, bool includeReviewed) {
    std::vector<AgentProposal> listed;
    // The listing holds pointers into `state`; copying each proposal lets the result outlive that
    // document.
    for (const AgentProposal* proposal : MirrorIndex::listReviewProposals(state, includeReviewed))
        listed.push_back(*proposal);
    return listed;
}

std::vector<AgentProposal> ProposalReview::proposals() const {
    return reviewListedProposals(model_.state(), includeReviewed_);
}

const std::vector<const AgentProposal*>& ProposalReview::listedProposals() const {
    return model_.index().reviewProposals(includeReviewed_);
}

const std::vector<Uuid>& ProposalReview::listedProposalIDs() const {
    return model_.index().reviewProposalIDs(includeReviewed_);
}

std::string ProposalReview::classIdentity(const Uuid& classID) const {
    const ContextState& state = model_.state();
    const ClassEnrollment* enrollment = findClass(state, classID);
    if (!enrollment) return "unavailable class";
    std::string identity = classLabel(*enrollment);
    // A class whose term is not found keeps its bare label, without the comma.
    if (const AcademicTerm* term = findClassTerm(state, *enrollment))
        identity += ", " + std::string(term->name);
    return identity;
}

ProposalRowText ProposalReview::rowText(const AgentProposal& proposal) const {
    const ContextState& state = model_.state();
    ProposalRowText row;
    const ClassEnrollment* enrollment = findClass(state, proposal.classID);
    // A missing class reads "Unknown Class" on the card but "unavailable class" in the button
    // names below, which come from classIdentity().
    row.classLabel = enrollment ? qt(classLabel(*enrollment)) : QStringLiteral("Unknown Class");
    // What the agent wrote is shown with its invisible characters as marks: what the student
    // accepts is what they saw.
    row.agentIdentity = agentText(proposal.agentIdentity);
    row.stateLabel = capitalizedWords(qt(proposal.state));
    row.title = agentText(proposal.title);
    row.body = agentText(proposal.body);
    // Measured on the converted text, the one the row shows, so row.body has to be set first.
    row.bodyPreview = bodyPreview(row.body);
    if (proposal.targetID) {
        // The optional is tested, not its number, so an expected version of 0 reads "0" and not
        // "unknown".
        row.correctionLine = QStringLiteral("Proposed correction · requires target version ") +
                             (proposal.expectedVersion ? QString::number(*proposal.expectedVersion)
                                                       : QStringLiteral("unknown"));
        // Looked up in the document as it is now, so the two versions can differ: a correction
        // that requires version 3 shows "Current entry · version 4" once the entry has moved on.
        // If the entry is gone, both current-entry fields stay empty.
        if (const ActivityEntry* entry = findByID(state.activities, *proposal.targetID)) {
            row.currentEntryTitle =
                QStringLiteral("Current entry · version ") + QString::number(entry->version);
            row.currentEntryBody =
                holdsOutsideText(*entry) ? agentText(entry->body) : qt(entry->body);
        }
    }
    row.createdAt = dateLabel(proposal.createdAt, DateLabelStyle::medium);
    row.pending = isPendingProposal(proposal);
    const QString identity = qt(classIdentity(proposal.classID));
    // Built from the converted title and identity, so these names must follow the assignments
    // above.
    row.rejectAccessibleName = QStringLiteral("Reject proposal ") + row.title +
                               QStringLiteral(" from ") + row.agentIdentity + QStringLiteral(", ") +
                               identity;
    row.acceptAccessibleName = QStringLiteral("Accept proposal ") + row.title +
                               QStringLiteral(" from ") + row.agentIdentity +
                               QStringLiteral(" into ") + identity + QStringLiteral(" history");
    return row;
}

void ProposalReview::accept(const Uuid& proposalID) {
    if (!model_.repository()) return;
    std::optional<AgentProposal> shown;
    // Copied before the work starts, because the model may publish another document before the
    // worker gets to it. An id that is not in the document leaves `shown` empty, and the service
    // is called with that.
    if (const AgentProposal* listed = findByID(model_.state().proposals, proposalID))
        shown = *listed;
    decisions_.start(
        model_, proposalID,
        [proposalID, shown](ContextRepository& repository) {
            ProposalService(repository).accept(proposalID, shown);
        },
        [this](std::exception_ptr failure) {
            // Runs on success too, then with a null pointer; the notice is set after it, and only
            // in that case.
            model_.showFailure(failure);
            if (!failure)
                model_.setNotice(std::string(kAcceptedNotice), WorkspaceModel::NoticeKind::result);
        });
}

void ProposalReview::reject(const Uuid& proposalID) {
    if (!model_.repository()) return;
    // Only the id is handed over: unlike accept(), a rejection carries no copy of the proposal as
    // shown.
    decisions_.start(
        model_, proposalID,
        [proposalID](ContextRepository& repository) {
            ProposalService(repository).reject(proposalID);
        },
        [this](std::exception_ptr failure) { model_.showFailure(failure); });
}

void ProposalReview::openCitation(const SourceCitation& citation) {
    model_.setPresentedCitation(citation);
}

}  // namespace velto
