#include "Velto_Desktop/agents/model/AgentConnections.h"

#include "Velto_Desktop/model/DateLabels.h"
#include "Velto_Desktop/model/DisplayText.h"

namespace velto {

std::vector<ConnectionSection> connectionSections(const ContextState& state) {
    std::vector<ConnectionSection> sections;
    sections.reserve(state.connections.size());
    for (const AgentConnection& connection : state.connections) {
        ConnectionSection section{connection, {}};
        for (const AgentGrant& grant : state.grants)
            if (grant.connectionID == connection.id) section.grants.push_back(grant);
        sections.push_back(std::move(section));
    }
    return sections;
}

QString transportLine(const std::string& mode) {
    if (mode == kAgentModeStdio) return QStringLiteral("Local live retrieval");
    return capitalizedWords(QString::fromStdString(mode));
}

QString interoperabilityLine(const std::optional<Instant>& verifiedAt) {
    if (!verifiedAt)
        return QStringLiteral(
            "Connection created. Successful client consumption has not been recorded in this "
            "library.");
    return QStringLiteral("Interoperability recorded ") + dateLabel(*verifiedAt);
}

}  // namespace velto
