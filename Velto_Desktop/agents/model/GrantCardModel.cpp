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

// Runs one write on the open repository and refreshes; a failure goes to the error alert.
template <typename Change>
void writeLibrary(WorkspaceModel& model, const Change& change) {
    ContextRepository* repository = model.repository();
    if (!repository) return;
    try {
        repository->update(change);
    } catch (const std::exception& error) {
        model.setErrorMessage(userSentence(error));
        return;
    }
    model.refresh();
}

// A class as the card names it: its short label, then " · " and its term when it has one.
QString classWithTerm(const ContextState& state, const ClassEnrollment& enrollment) {
    QString label = qt(enrollment.shortLabel());
    if (const AcademicTerm* term = findClassTerm(state, enrollment))
        label += QStringLiteral(" · ") + qt(term->name);
    return label;
}

}  // namespace

void setConnectionCapability(WorkspaceModel& model, const Uuid& connectionID,
                             std::string_view capability, bool on) {
    writeLibrary(model, [&](ContextState& state) {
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
    });
}

void revokeGrant(WorkspaceModel& model, const Uuid& grantID) {
    writeLibrary(model, [&](ContextState& state) {
        AgentGrant* grant = findByID(state.grants, grantID);
        if (!grant || grant->revokedAt) return;
        grant->revokedAt = Instant::now();
    });
}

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
    return velto::configurationText(connection_.name, bridgeExecutable_, model_.rootURL().string(),
                                    grant_.id);
}

bool GrantCardModel::capability(std::string_view name) const {
    return std::any_of(connection_.capabilities.begin(), connection_.capabilities.end(),
                       [&](const Text& each) { return each.str() == name; });
}

void GrantCardModel::setCapability(std::string_view name, bool on) {
    setConnectionCapability(model_, connection_.id, name, on);
}

void GrantCardModel::revoke() {
    revokeGrant(model_, grant_.id);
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
    return QStringLiteral("Selected materials only: ") +
           QString::number(grant_.allowedMaterialIDs->size()) +
           QStringLiteral(". Notes and lecture transcripts excluded.");
}

std::optional<QString> GrantCardModel::materialTitlesLine() const {
    if (!grant_.allowedMaterialIDs) return std::nullopt;
    QStringList titles;
    for (const Uuid& materialID : *grant_.allowedMaterialIDs)
        if (const SourceMaterial* material = findMaterial(model_.state(), materialID))
            titles << qt(material->title);
    return titles.join(QStringLiteral(", "));
}

QString GrantCardModel::timeLine() const {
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
    return action + qt(connection_.name) + QStringLiteral(", grant ") + shortGrantID();
}

QString GrantCardModel::cardName() const {
    return accessibleName(QString()) + QStringLiteral(", ") + statusLabel();
}

QString GrantCardModel::confirmationTitle() const {
    return accessibleName(QStringLiteral("Revoke future access for ")) + QStringLiteral("?");
}

}  // namespace velto
