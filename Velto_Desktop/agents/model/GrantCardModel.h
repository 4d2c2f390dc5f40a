#pragma once

#include <QString>
#include <optional>
#include <string>
#include <string_view>

#include "core/model/Agents.h"

namespace velto {

class WorkspaceModel;

// The two library writes of a grant card. Each is one repository transaction on the freshly
// read document, followed by a refresh; a failure goes to the model's error alert and changes
// nothing. Without an open repository they do nothing, and a grant or connection that is no
// longer stored is left alone without a message.
//
// Switches one capability of the connection: on appends it once (an existing one stays where it
// is), off removes every copy, the other capabilities keep their order. No version of the
// connection is compared, so what a bridge records on it meanwhile (its client label) survives.
void setConnectionCapability(WorkspaceModel& model, const Uuid& connectionID,
                             std::string_view capability, bool on);
// Revokes the grant now. A grant that is already revoked keeps its first revocation time: a
// second revocation (from a card drawn before a refresh, or another app instance) records
// nothing new.
void revokeGrant(WorkspaceModel& model, const Uuid& grantID);

// What one grant card shows and does, over the connection and grant as the page last passed
// them. The texts read the model's library document for class, term and material names; all
// of them are plain text (a connection's name is the one the student entered).
class GrantCardModel {
  public:
    GrantCardModel(WorkspaceModel& model, AgentConnection connection, AgentGrant grant,
                   std::string bridgeExecutable);

    // The page's fresh values after a refresh; the view state below stays.
    void setRecords(AgentConnection connection, AgentGrant grant);

    const AgentConnection& connection() const { return connection_; }
    const AgentGrant& grant() const { return grant_; }
    bool isActive() const { return grant_.isActive(); }
    const std::string& bridgeExecutable() const { return bridgeExecutable_; }

    // The shell command and the MCP JSON the student copies into an agent client.
    std::string command() const;
    std::optional<std::string> configurationText() const;

    // Whether the connection holds the capability, and the switch's write.
    bool capability(std::string_view name) const;
    void setCapability(std::string_view name, bool on);
    void revoke();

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
};

}  // namespace velto
