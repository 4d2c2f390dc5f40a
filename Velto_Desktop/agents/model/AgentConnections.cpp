/*
 * Groups the library's grants under their connections and words two lines about a connection for
 * the page. The grouping first maps each connection id to the place of its section, then walks the
 * grants once, so the work grows with the sum of the two lists, not their product. The sections
 * hold pointers into the state passed in, so its two vectors must not grow or shrink while they
 * are in use.
 */
#include "Velto_Desktop/agents/model/AgentConnections.h"

#include <unordered_map>

#include "Velto_Desktop/model/DateLabels.h"
#include "Velto_Desktop/model/DisplayText.h"

namespace velto {

std::vector<ListedConnection> listedConnections(const ContextState& state) {
    std::vector<ListedConnection> sections;
    sections.reserve(state.connections.size());
    // One pass over the grants: each goes to the first section of its connection.
    std::unordered_map<Uuid, std::size_t> sectionOf;
    for (const AgentConnection& connection : state.connections) {
        // The size is read before the section is added, so it is the place the section will take.
        sectionOf.try_emplace(connection.id, sections.size());
        sections.push_back({&connection, {}});
    }
    for (const AgentGrant& grant : state.grants) {
        auto found = sectionOf.find(grant.connectionID);
        if (found != sectionOf.end()) sections[found->second].grants.push_back(&grant);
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
