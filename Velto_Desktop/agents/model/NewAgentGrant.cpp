/*
 * Holds the choices of the new-grant sheet and turns them into one connection with one grant. A
 * change of classes cuts the chosen materials down to those still offered; save checks the scope
 * again, builds both records and hands the write to commits_. The records are built before the
 * write is queued, so later edits in the sheet do not reach it. What is offered is read from the
 * model's current document at each call, not kept here.
 */
#include "Velto_Desktop/agents/model/NewAgentGrant.h"

#include <algorithm>
#include <exception>

#include "Velto_Desktop/model/DateLabels.h"
#include "Velto_Desktop/model/LocalizedOrdering.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "core/ContextRepository.h"
#include "platform/Error.h"
#include "platform/Text.h"

namespace velto {

NewAgentGrant::NewAgentGrant(WorkspaceModel& model) : model_(model) {
    if (std::optional<Uuid> shown = model_.selectedClassID()) selectedClassIDs.insert(*shown);
}

std::vector<SourceMaterial> NewAgentGrant::materials() const {
    std::vector<SourceMaterial> offered;
    for (const SourceMaterial& material : model_.state().materials)
        if (selectedClassIDs.count(material.classID)) offered.push_back(material);
    stableSortByLocalizedStandard(offered,
                                  [](const SourceMaterial& material) { return material.title; });
    return offered;
}

void NewAgentGrant::setClassSelected(const Uuid& classID, bool selected) {
    if (selected) {
        selectedClassIDs.insert(classID);
    } else {
        selectedClassIDs.erase(classID);
    }
    // Done after adding a class too: the offer is read afresh, so a chosen material that has left
    // the library meanwhile is dropped as well.
    std::set<Uuid> offered;
    for (const SourceMaterial& material : materials()) offered.insert(material.id);
    std::erase_if(scope.materialIDs, [&](const Uuid& id) { return !offered.count(id); });
}

bool NewAgentGrant::canSave() const {
    // Tested as trimmed because records stores it trimmed; a name of three blanks would be stored
    // as an empty one.
    return !trimWhitespace(name).empty() && !selectedClassIDs.empty() &&
           selectedClassIDs.size() <= kMaximumClasses && scope.isValid();
}

QString NewAgentGrant::selectionSummary() const {
    return QString::number(selectedClassIDs.size()) + QStringLiteral(" selected class(es) · ") +
           (scope.materialsOnly ? QString::number(scope.materialIDs.size()) +
                                      QStringLiteral(" selected documents only")
                                : QStringLiteral("all class source types"));
}

QString NewAgentGrant::windowSummary() const {
    if (!scope.timeLimited) return QStringLiteral("No source time limit.");
    return QStringLiteral("Inclusive source times: ") + dateLabel(scope.eventFrom) +
           QStringLiteral(" through ") + dateLabel(scope.eventUntil) + QStringLiteral(".");
}

NewAgentGrant::Records NewAgentGrant::records(Instant now) const {
    AgentConnection connection;
    connection.id = Uuid::random();
    connection.name = Text(trimWhitespace(name));
    connection.mode = Text(kAgentModeStdio);
    connection.capabilities = {Text(kCapabilityReadContext)};
    // Reading is given in either case. The capabilities lie on the connection, while the grant
    // carries the classes, materials and times.
    if (allowProposals) {
        connection.capabilities.push_back(Text(kCapabilityProposeNote));
        connection.capabilities.push_back(Text(kCapabilityProposeStudyLog));
    }
    AgentGrant grant = AgentGrant::make(
        Uuid::random(), connection.id, sortedByUuidText(selectedClassIDs),
        scope.selectedMaterialIDs(), now, std::nullopt, scope.boundFrom(), scope.boundUntil());
    return {std::move(connection), std::move(grant)};
}

void NewAgentGrant::save(std::function<void(bool saved)> saved) {
    // Serves only the early refusals: it refers to `saved`, which is moved away further down, so
    // it must not be called after that.
    auto finish = [&saved](bool done) {
        if (saved) saved(done);
    };
    // The button is disabled for both, but the library may have changed since it was drawn.
    if (!scope.isValid()) return finish(false);
    if (scope.materialsOnly) {
        std::set<Uuid> offered;
        for (const SourceMaterial& material : materials()) offered.insert(material.id);
        // std::includes needs both ranges sorted alike, which two sets of the same type are. One
        // missing id is enough to refuse: chosen B and D against offered A, B and C fails at D.
        if (!std::includes(offered.begin(), offered.end(), scope.materialIDs.begin(),
                           scope.materialIDs.end()))
            return finish(false);
    }
    const Records created = records(Instant::now());
    // The work holds its own copy of the records, since it runs on the worker after this call has
    // returned.
    auto create = [created](ContextRepository& repository) {
        // Both records go in through one update, so the library never holds the grant without its
        // connection.
        repository.update([&](ContextState& state) {
            state.connections.push_back(created.connection);
            state.grants.push_back(created.grant);
        });
    };
    // What was stored is said once the sheet has closed (WorkspaceView shows it after the
    // keyboard is back).
    auto closes = [&model = model_, saved = std::move(saved),
                   notice =
                       "Created a grant for " + created.connection.name.str() + "."](bool stored) {
        if (saved) saved(stored);
        // Uses the captured model and nothing of this object, which may be gone once the sheet has
        // closed.
        if (stored) model.setNotice(notice, WorkspaceModel::NoticeKind::result);
    };
    // The sheet's id is the key because it stays the same from one call to the next. The
    // connection's id is new each time, so a second click would not be recognized by it.
    commits_.startSave(model_, sheetID_, std::move(create), {}, std::move(closes));
}

}  // namespace velto
