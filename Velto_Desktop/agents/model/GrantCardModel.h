#pragma once

#include <QString>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "Velto_Desktop/model/RecordCommits.h"
#include "core/model/Agents.h"

namespace velto {

// What one grant card shows and does, over the connection and grant as the page last passed
// them. The texts read the model's library document for class, term and material names; all
// of them are plain text (a connection's name is the one the student entered).
//
// Its two library writes, a proposal switch and the revocation, are each one repository
// transaction on the document as stored, run on the worker (WorkspaceModel::commitInBackground):
// the card shows what the student chose while it runs, the model then shows the library it
// left, and a failure goes to the model's error alert and changes nothing. Without an open
// repository they do nothing, and a grant or connection that is no longer stored is left alone
// without a message.
class GrantCardModel {
  public:
    GrantCardModel(WorkspaceModel& model, AgentConnection connection, AgentGrant grant,
                   std::string bridgeExecutable);

    // The page's fresh values after a refresh; the view state below stays.
    void setRecords(AgentConnection connection, AgentGrant grant);

    const AgentConnection& connection() const { return connection_; }
    const AgentGrant& grant() const { return grant_; }
    // Not once the student confirmed its revocation, also while that write runs.
    bool isActive() const { return grant_.isActive() && !revoking_; }
    const std::string& bridgeExecutable() const { return bridgeExecutable_; }

    // The shell command and the MCP JSON the student copies into an agent client.
    std::string command() const;
    std::optional<std::string> configurationText() const;

    // Whether the connection holds the capability: while the switch's writes run, as it was
    // last set; else as the records say.
    bool capability(std::string_view name) const;
    // The switch's write: on appends the capability once (an existing one stays where it is),
    // off removes every copy, the other capabilities keep their order. No version of the
    // connection is compared, so what a bridge records on it meanwhile (its client label)
    // survives. Writes of the switches queue, so the one flipped last is stored.
    // `ended` runs once the switches' last write has ended and the model shows the library it
    // left (the card shows its records again then, also after a failure); not once this card
    // is gone.
    void setCapability(std::string_view name, bool on, std::function<void()> ended = {});
    // Revokes the grant now; the card shows it revoked while the write runs. A grant that is
    // already revoked keeps its first revocation time: a second revocation (from a card drawn
    // before a refresh, or another app instance) records nothing new. `ended` runs once the
    // write has ended and the model shows the library it left (after a failure the card shows
    // its grant active again); not once this card is gone.
    void revoke(std::function<void()> ended = {});

    QString statusLabel() const;  // "Access Active" or "Revoked"
    // The grant's classes in its order as "code · term", joined by ", "; classes no longer
    // stored are left out.
    QString classesLine() const;
    // "All class source types", or "Selected materials only: <n>. …" with n the stored count.
    QString materialScopeLine() const;
    // The titles of the allowed materials that still exist, in the grant's order; none for a
    // grant over all class source types.
    std::optional<QString> materialTitlesLine() const;
    QString timeLine() const;
    QString capabilitiesLine() const;

    // The first 8 characters of the grant's upper-case id.
    QString shortGrantID() const;
    QString fullGrantID() const;
    // `action` + connection name + ", grant " + the short id: the accessibility labels of the
    // card's buttons ("Show setup command for ", "Revoke access for ", …).
    QString accessibleName(const QString& action) const;
    // What the card is called: the connection's name, the short id and the grant's state
    // ("Claude Duet, grant 8D3E5B1A, Revoked").
    QString cardName() const;
    QString confirmationTitle() const;

    // View state: the two blocks, and the revocation confirmation.
    bool showCommand = false;
    bool showConfiguration = false;
    bool confirmRevoke = false;

  private:
    WorkspaceModel& model_;
    AgentConnection connection_;
    AgentGrant grant_;
    std::string bridgeExecutable_;
    // The switches set while their writes run, by capability name.
    std::map<std::string, bool, std::less<>> switching_;
    // The revocation confirmed, while its write runs.
    bool revoking_ = false;
    // The switches' writes, under the connection's id; the revocation's, under the grant's.
    RecordCommits writes_;
};

}  // namespace velto
