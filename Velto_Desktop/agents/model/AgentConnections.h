#pragma once

#include <QString>
#include <optional>
#include <string>
#include <vector>

#include "core/model/ContextState.h"

namespace velto {

// One connection of the agent connections page with its grants in the stored order of the
// library's grants list, pointing into the document (good while it lives), so that the page
// reads them without copying every grant of the library.
struct ListedConnection {
    const AgentConnection* connection = nullptr;
    std::vector<const AgentGrant*> grants;
};
// Every stored connection in stored order, each with its grants. A grant whose connection is
// not stored belongs to no section and is shown nowhere.
std::vector<ListedConnection> listedConnections(const ContextState& state);

// "Local live retrieval" for exactly "stdio"; any other mode with each word capitalized
// ("STDIO" reads "Stdio").
QString transportLine(const std::string& mode);

// Whether a client has read through the connection yet, and when it was recorded.
QString interoperabilityLine(const std::optional<Instant>& verifiedAt);

}  // namespace velto
