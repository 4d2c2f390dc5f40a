/*
 * Words one connection and grant for their card and carries out the card's two kinds of write. The
 * texts combine the records last passed in with the model's current document, while a write looks
 * its record up again by id inside the transaction, since the card's copies may be out of date.
 * Before a write is queued, the choice goes into switching_ or revoking_, which the getters put
 * ahead of the records. When the last write queued for that record ends, the choice is dropped and
 * the records count again. A write never changes the card's own copies; setRecords does.
 */
#include "Velto_Desktop/agents/model/GrantCardModel.h"

#include <QStringList>
#include <algorithm>
#include <exception>

#include "Velto_Desktop/agents/model/GrantCommands.h"
#include "Velto_Desktop/model/DateLabels.h"
#include "Velto_Desktop/model/DisplayText.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "core/ContextRepository.h"
#include "core/model/Lookups.h"
#include "platform/Error.h"
#include "platform/Text.h"

namespace velto {

namespace {

// One write on the worker's repository, as a commit's work.
WorkspaceModel::CommitWork updating(ContextRepository::Change change) {
    // The work owns the change, because it runs later on the worker, after the caller's copy is
    // gone.
    return
        [change = std::move(change)](ContextRepository& repository) { repository.update(change); };
}

// Switches one capability of the stored connection, if it is still stored.
ContextRepository::Change switchedCapability(const Uuid& connectionID, std::string capability,
                                             bool on) {
    // Only values are captured, nothing of the card, so the change can still run when the card no
    // longer exists.
    return [connectionID, capability = std::move(capability), on](ContextState& state) {
        AgentConnection* connection = findByID(state.connections, connectionID);
        if (!connection) return;
        std::vector<Text>& capabilities = connection->capabilities;
        // Exact text, not canonical equivalence: capability names are fixed ASCII words.
        auto named = [&](const Text& each) { return each.str() == capability; };
        if (on) {
            if (std::none_of(capabilities.begin(), capabilities.end(), named))
                capabilities.push_back(Text(capability));
        } else {
            std::erase_if(capabilities, named);
        }
    };
}

// Revokes the stored grant now, unless it is gone or revoked already.
ContextRepository::Change revocation(const Uuid& grantID) {
    return [grantID](ContextState& state) {
        AgentGrant* grant = findByID(state.grants, grantID);
        if (!grant || grant->revokedAt) return;
        // The clock is read when the change runs, not when the student confirms, so a wait in the
        // queue makes the time later.
        grant->revokedAt = Instant::now();
    };
}

// A class as the card names it: its short label, then " · " and its term when it has one.
QString classWithTerm(const ContextState& state, const ClassEnrollment& enrollment) {
    QString label = qt(enrollment.shortLabel());
    if (const AcademicTerm* term = findClassTerm(state, enrollment))
        label += QStringLiteral(" · ") + qt(term->name);
    return label;
}

}  // namespace

GrantCardModel::GrantCardModel(WorkspaceModel& model, AgentConnection connection, AgentGrant grant,
                               std::string bridgeExecutable)
    : model_(model),
      connection_(std::move(connection)),
      grant_(std::move(grant)),
      bridgeExecutable_(std::move(bridgeExecutable)) {}

void GrantCardModel::setRecords(AgentConnection connection, AgentGrant grant) {
    connection_ = std::move(connection);
    grant_ = std::move(grant);
}

std::string GrantCardModel::command() const {
    return launchCommand(bridgeExecutable_, model_.rootURL().string(), grant_.id);
}

std::optional<std::string> GrantCardModel::configurationText() const {
    // The qualification is needed: inside this member the bare name finds the member itself, which
    // takes no arguments.
    return velto::configurationText(connection_.name, bridgeExecutable_, model_.rootURL().string(),
                                    grant_.id);
}

bool GrantCardModel::capability(std::string_view name) const {
    // A choice still being written wins over the records, which may hold the old value. The map's
    // comparator accepts a string_view, so no string is built for the lookup.
    if (const auto set = switching_.find(name); set != switching_.end()) return set->second;
    return std::any_of(connection_.capabilities.begin(), connection_.capabilities.end(),
                       [&](const Text& each) { return each.str() == name; });
}

void GrantCardModel::setCapability(std::string_view name, bool on, std::function<void()> ended) {
    // This comes before the choice is noted: with no write there would be no completion to clear
    // it, and the switch would go on showing a value that was not stored.
    if (!model_.repository()) return;
    switching_.insert_or_assign(std::string(name), on);
    // Copied, so that the completion asks about the record this write was queued for even if
    // setRecords has replaced connection_ by then.
    const Uuid connectionID = connection_.id;
    writes_.queue(model_, connectionID,
                  updating(switchedCapability(connectionID, std::string(name), on)),
                  [this, connectionID, ended = std::move(ended)](std::exception_ptr failure) {
                      // Passed on before the check below, so a failed write is reported even when
                      // later ones are still to come.
                      model_.showFailure(failure);
                      // Switching on and then quickly off queues two writes. The first completion
                      // leaves here, so the card does not jump back in between, and its `ended` is
                      // not called; the second clears the choices and calls its own.
                      if (writes_.running(connectionID)) return;
                      switching_.clear();
                      if (ended) ended();
                  });
}

void GrantCardModel::revoke(std::function<void()> ended) {
    if (!model_.repository()) return;
    revoking_ = true;
    const Uuid grantID = grant_.id;
    // Queued under the grant's id, not the connection's, so the check below does not count writes
    // of the switches.
    writes_.queue(model_, grantID, updating(revocation(grantID)),
                  [this, grantID, ended = std::move(ended)](std::exception_ptr failure) {
                      model_.showFailure(failure);
                      if (writes_.running(grantID)) return;
                      revoking_ = false;
                      if (ended) ended();
                  });
}

QString GrantCardModel::statusLabel() const {
    return isActive() ? QStringLiteral("Access Active") : QStringLiteral("Revoked");
}

QString GrantCardModel::classesLine() const {
    const ContextState& state = model_.state();
    QStringList labels;
    for (const Uuid& classID : grant_.allowedClassIDs) {
        if (const ClassEnrollment* enrollment = findClass(state, classID))
            labels << classWithTerm(state, *enrollment);
    }
    return labels.join(QStringLiteral(", "));
}

QString GrantCardModel::materialScopeLine() const {
    if (!grant_.allowedMaterialIDs) return QStringLiteral("All class source types");
    // The number counts stored ids, whether or not their materials still exist: with three ids and
    // one material deleted it says 3, while materialTitlesLine names two.
    return QStringLiteral("Selected materials only: ") +
           QString::number(grant_.allowedMaterialIDs->size()) +
           QStringLiteral(". Notes and lecture transcripts excluded.");
}

std::optional<QString> GrantCardModel::materialTitlesLine() const {
    // No value is kept for an unlimited grant; a limited one whose materials are all gone gives an
    // empty text.
    if (!grant_.allowedMaterialIDs) return std::nullopt;
    QStringList titles;
    for (const Uuid& materialID : *grant_.allowedMaterialIDs)
        if (const SourceMaterial* material = findMaterial(model_.state(), materialID))
            titles << qt(material->title);
    return titles.join(QStringLiteral(", "));
}

QString GrantCardModel::timeLine() const {
    // Both bounds must be missing for this text. With only an end set, the line reads "Source
    // time: unbounded start through" and the end's date.
    if (!grant_.eventFrom && !grant_.eventUntil) return QStringLiteral("No source time limit");
    const QString start =
        grant_.eventFrom ? dateLabel(*grant_.eventFrom) : QStringLiteral("unbounded start");
    const QString end =
        grant_.eventUntil ? dateLabel(*grant_.eventUntil) : QStringLiteral("unbounded end");
    return QStringLiteral("Source time: ") + start + QStringLiteral(" through ") + end;
}

QString GrantCardModel::capabilitiesLine() const {
    QStringList names;
    for (const Text& capability : connection_.capabilities) names << qt(capability);
    return QStringLiteral("Capabilities: ") + names.join(QStringLiteral(", "));
}

QString GrantCardModel::shortGrantID() const {
    return fullGrantID().left(8);
}

QString GrantCardModel::fullGrantID() const {
    return qt(grant_.id.string());
}

QString GrantCardModel::accessibleName(const QString& action) const {
    // The action is joined to the name as it is, so it must bring its own space at the end.
    // cardName passes an empty one to get just the name and id.
    return action + qt(connection_.name) + QStringLiteral(", grant ") + shortGrantID();
}

QString GrantCardModel::cardName() const {
    return accessibleName(QString()) + QStringLiteral(", ") + statusLabel();
}

QString GrantCardModel::confirmationTitle() const {
    return accessibleName(QStringLiteral("Revoke future access for ")) + QStringLiteral("?");
}

}  // namespace velto
