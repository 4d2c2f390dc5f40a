#pragma once

#include <QString>
#include <cstddef>
#include <set>
#include <string>
#include <vector>

#include "Velto_Desktop/agents/model/ContextScopeDraft.h"
#include "core/model/ContextState.h"

namespace velto {

class WorkspaceModel;

// The new-grant sheet's state and its one write: a new connection for an agent client and its
// grant over chosen classes, created together in one transaction.
class NewAgentGrant {
  public:
    static constexpr std::size_t kMaximumClasses = 128;

    // The connection and grant one save creates.
    struct Records {
        AgentConnection connection;
        AgentGrant grant;
    };

    // Starts with the class whose page is open (if any) chosen.
    explicit NewAgentGrant(WorkspaceModel& model);

    // The chosen classes' materials in the file manager's title order, library order among
    // equals: what the scope controls offer.
    std::vector<SourceMaterial> materials() const;
    // Chooses or drops a class; dropping one also drops its materials from the scope.
    void setClassSelected(const Uuid& classID, bool selected);

    // A name that is not blank, 1 to 128 classes, and a valid scope.
    bool canSave() const;
    // "<n> selected class(es) · " then the scope; and the time window's line.
    QString selectionSummary() const;
    QString windowSummary() const;

    // What a save would store now, with new ids and `now` as the creation time.
    Records records(Instant now) const;
    // Stores the connection and grant and refreshes. True when the sheet may close: nothing
    // was refused and the model shows no error. An invalid scope, or chosen materials the
    // chosen classes no longer offer, returns false without a message.
    bool save();

    std::string name = "Codex (local MCP)";
    std::set<Uuid> selectedClassIDs;
    bool allowProposals = false;
    ContextScopeDraft scope;

  private:
    WorkspaceModel& model_;
};

}  // namespace velto
