#pragma once

#include <QString>
#include <cstddef>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "Velto_Desktop/agents/model/ContextScopeDraft.h"
#include "Velto_Desktop/model/RecordCommits.h"
#include "core/model/ContextState.h"

namespace velto {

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
    // Stores the connection and grant, on the worker (WorkspaceModel::commitInBackground);
    // once the model shows the library the write left, `saved` gets true when the sheet may
    // close: nothing was refused (an alert left from before does not keep it open, since Save
    // again would create a second connection). Without a library the alert says it is
    // unavailable. An invalid scope, or chosen materials the chosen classes no longer offer,
    // gives false at once without a message.
    // Asked again while its write runs, it starts nothing and `saved` is not called: one sheet
    // creates one connection. Nothing reaches this object once it is gone. A grant stored is then
    // the model's notice ("Created a grant for Claude Duet."), after the sheet closed.
    void save(std::function<void(bool saved)> saved = {});
    // A write started here has not ended yet.
    bool saving() const { return commits_.running(); }

    std::string name = "Codex (local MCP)";
    std::set<Uuid> selectedClassIDs;
    bool allowProposals = false;
    ContextScopeDraft scope;

  private:
    WorkspaceModel& model_;
    // Names this sheet's write among the commits: a sheet creates one connection at a time.
    Uuid sheetID_ = Uuid::random();
    RecordCommits commits_;
};

}  // namespace velto
