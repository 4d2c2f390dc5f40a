/*
 * Holds the rules that requests share: whether the grant still stands, which classes it covers,
 * which citations the session has delivered and which class fields an agent may see. activeGrant()
 * comes first, because it refreshes the repository whose state requireClasses() then reads without
 * refreshing. The citation memory lives in the session and so outlasts the context of one call.
 */
#include "bridge/BridgeToolContext.h"

#include <algorithm>
#include <array>
#include <unordered_set>

#include "bridge/BridgeFailure.h"
#include "core/model/Lookups.h"

namespace velto {

std::optional<std::string> ClientInfo::displayValue() const {
    if (name && version) return *name + " " + *version;
    if (name) return name;
    return version;
}

ActiveGrant activeGrant(ContextRepository& repository, const Uuid& grantID) {
    // Must come before state() is read, or a grant revoked in the meantime could still look
    // active.
    repository.refresh();
    const ContextState& state = repository.state();
    const AgentGrant* grant = findByID(state.grants, grantID);
    if (!grant || !grant->isActive()) {
        throw BridgeFailure("The connection grant is unavailable or revoked.");
    }
    const AgentConnection* connection = findByID(state.connections, grant->connectionID);
    if (!connection) {
        throw BridgeFailure("The connection grant is unavailable or revoked.");
    }
    // Returns copies, so the caller's grant and connection do not depend on records that a later
    // refresh may replace.
    return {*grant, *connection};
}

bool hasCapability(const AgentConnection& connection, std::string_view capability) {
    return std::any_of(connection.capabilities.begin(), connection.capabilities.end(),
                       [&](const Text& held) { return std::string_view(held) == capability; });
}

void BridgeToolContext::remember(const std::vector<SourceCitation>& citations) {
    auto& delivered = session.deliveredCitations;
    for (const SourceCitation& citation : citations) {
        // Removing the earlier entry first keeps repeats from counting twice: with 128 held,
        // delivering one of them again leaves 128 and sets no overflow.
        std::erase_if(delivered, [&](const SourceCitation& c) { return c.id == citation.id; });
        delivered.push_back(citation);
    }
    if (delivered.size() > BridgeSession::kMaximumDeliveredCitations) {
        session.provenanceOverflow = true;
        // Keeps the newest 128. With 126 held and 5 new ones there are 131, and the oldest 3 go.
        delivered.erase(delivered.begin(),
                        delivered.end() - BridgeSession::kMaximumDeliveredCitations);
    }
}

void BridgeToolContext::requireClasses(const std::vector<Uuid>& classIDs) const {
    const BridgeFailure outOfScope("The selected classes are outside this connection's scope.");
    if (classIDs.empty() || classIDs.size() > 32) throw outOfScope;
    for (std::size_t i = 0; i < classIDs.size(); ++i) {
        // Searches only the entries before i; finding nothing returns begin() + i, so any other
        // result is a duplicate. The size check above bounds this at 496 comparisons.
        if (std::find(classIDs.begin(), classIDs.begin() + i, classIDs[i]) !=
            classIDs.begin() + i) {
            throw outOfScope;
        }
    }
    for (const Uuid& id : classIDs) {
        if (std::find(grant.allowedClassIDs.begin(), grant.allowedClassIDs.end(), id) ==
            grant.allowedClassIDs.end()) {
            throw outOfScope;
        }
    }
    for (const Uuid& id : classIDs) {
        if (!hasClass(repository.state(), id)) {
            throw BridgeFailure("A selected class is unavailable.");
        }
    }
}

JSONValue classMetadata(const ClassEnrollment& enrollment) {
    // A list of what may pass, not of what is held back: a field added to the class record stays
    // hidden from agents until its key is added here.
    static constexpr std::array<std::string_view, 11> kMetadataKeys = {
        "id",         "termID",  "courseID",       "courseCode", "title",   "section",
        "instructor", "credits", "sessionDetails", "location",   "archived"};
    const JSONValue form = encodedJSONValue(enrollment);
    JSONValue metadata = JSONValue::object();
    if (!form.is_object()) return metadata;
    for (std::string_view key : kMetadataKeys) {
        if (const JSONValue* value = member(form, key)) metadata[std::string(key)] = *value;
    }
    return metadata;
}

}  // namespace velto
