/*
 * Decides what a caller may see in one library state. A grant is first looked up and checked by
 * grantInForce, and the other functions then take it as an optional value, where none means the
 * whole library. Class and material listings filter by that grant and then sort by a normalized
 * text key. All time checks end in matchesEventTime, so the window's rules are kept in one place.
 */
#include "services/retrieval/AccessScope.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

#include "core/model/Agents.h"
#include "core/model/Lookups.h"
#include "platform/Text.h"
#include "services/ContextServiceError.h"

namespace velto {

namespace {

bool isFinite(const Instant& instant) {
    return std::isfinite(instant.secondsSinceReferenceDate);
}

bool contains(const std::vector<Uuid>& ids, const Uuid& id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// Text order of listings: Unicode scalar values of the NFC form (UTF-8 bytes compare in the
// same order), canonically equal keys ordered by id, whose byte order is that of its
// upper-case text.
template <class Record>
std::vector<Record> sortedByKey(std::vector<Record> records,
                                const std::function<std::string(const Record&)>& keyOf) {
    // Each key is built and normalized once, paired with its record's index, instead of again at
    // every comparison.
    std::vector<std::pair<std::string, std::size_t>> keys;
    keys.reserve(records.size());
    for (std::size_t i = 0; i < records.size(); ++i) keys.emplace_back(toNFC(keyOf(records[i])), i);
    std::sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
        if (a.first != b.first) return a.first < b.first;
        // The comparison still reads ids from `records`, so no record may be moved out until the
        // sort is done. Falling back to the id makes the order independent of the input order when
        // titles are equal.
        return records[a.second].id < records[b.second].id;
    });
    std::vector<Record> sorted;
    sorted.reserve(records.size());
    // Each index occurs once in `keys`, so no record is moved from twice.
    for (const auto& key : keys) sorted.push_back(std::move(records[key.second]));
    return sorted;
}

}  // namespace

bool validTimeBounds(const std::optional<Instant>& eventFrom,
                     const std::optional<Instant>& eventUntil) {
    // Comes first so that an infinite bound is refused even when the other one is absent, rather
    // than being read as an open end.
    if ((eventFrom && !isFinite(*eventFrom)) || (eventUntil && !isFinite(*eventUntil)))
        return false;
    if (!eventFrom || !eventUntil) return true;
    return *eventFrom <= *eventUntil;
}

bool matchesEventTime(const std::optional<Instant>& time, const std::optional<Instant>& eventFrom,
                      const std::optional<Instant>& eventUntil) {
    // A reversed window matches nothing, not even an absent time. For a window from 100 to 200,
    // both 100 and 200 match and 201 does not.
    if (!validTimeBounds(eventFrom, eventUntil)) return false;
    if (!time) return !eventFrom && !eventUntil;
    if (!isFinite(*time)) return false;
    if (eventFrom && *time < *eventFrom) return false;
    if (eventUntil && *time > *eventUntil) return false;
    return true;
}

AgentGrant grantInForce(const ContextState& state, const Uuid& grantID) {
    const AgentGrant* grant = findByID(state.grants, grantID);
    // An unknown grant and a revoked one give the same error, so the caller cannot tell which it
    // was.
    if (!grant || grant->revokedAt) throw ContextServiceError::revokedGrant();
    const AgentConnection* connection = findByID(state.connections, grant->connectionID);
    if (!connection) throw ContextServiceError::revokedGrant();
    if (!validTimeBounds(grant->eventFrom, grant->eventUntil))
        throw ContextServiceError::outOfScope();
    // The capability belongs to the connection, not the grant, so taking it away there stops every
    // grant of that connection.
    const bool mayRead = std::any_of(
        connection->capabilities.begin(), connection->capabilities.end(),
        [](const Text& capability) { return capability.str() == kCapabilityReadContext; });
    if (!mayRead) throw ContextServiceError::outOfScope();
    return *grant;
}

void requireClassesInScope(const ContextState& state, const std::vector<Uuid>& classIDs,
                           const std::optional<AgentGrant>& grant) {
    // A separate pass over all classes keeps the errors in order: for a list of one class outside
    // the grant followed by one that does not exist, the result is missingClass, not outOfScope.
    // An empty list passes both loops.
    for (const Uuid& classID : classIDs)
        if (!findByID(state.classes, classID)) throw ContextServiceError::missingClass();
    if (!grant) return;
    for (const Uuid& classID : classIDs)
        if (!contains(grant->allowedClassIDs, classID)) throw ContextServiceError::outOfScope();
}

std::vector<ClassEnrollment> classesInScope(const ContextState& state,
                                            const std::optional<AgentGrant>& grant) {
    std::vector<ClassEnrollment> visible;
    for (const ClassEnrollment& enrollment : state.classes)
        if (!grant || contains(grant->allowedClassIDs, enrollment.id))
            visible.push_back(enrollment);
    return sortedByKey<ClassEnrollment>(std::move(visible), [](const ClassEnrollment& enrollment) {
        // A code of only whitespace counts as blank. Codes and titles share one order, so a class
        // without a code but titled "Biology" sorts before one with the code "CS101".
        std::string code = trimWhitespace(enrollment.courseCode);
        return code.empty() ? enrollment.title.str() : code;
    });
}

bool matchesGrantWindow(const std::optional<AgentGrant>& grant,
                        const std::optional<Instant>& time) {
    // Without a grant the window has no bounds: an absent or finite time passes, but a time that
    // is not finite still fails.
    if (!grant) return matchesEventTime(time, std::nullopt, std::nullopt);
    return matchesEventTime(time, grant->eventFrom, grant->eventUntil);
}

bool grantAllowsMaterial(const std::optional<AgentGrant>& grant, const SourceMaterial& material) {
    // An absent list places no limit on materials, while a list that is present but empty hides
    // them all.
    if (grant && grant->allowedMaterialIDs && !contains(*grant->allowedMaterialIDs, material.id))
        return false;
    return matchesGrantWindow(grant, material.createdAt);
}

std::vector<SourceMaterial> materialsInScope(const ContextState& state, const Uuid& classID,
                                             const std::optional<AgentGrant>& grant) {
    std::vector<SourceMaterial> visible;
    for (const SourceMaterial& material : state.materials)
        if (material.classID == classID && grantAllowsMaterial(grant, material))
            visible.push_back(material);
    return sortedByKey<SourceMaterial>(
        std::move(visible), [](const SourceMaterial& material) { return material.title.str(); });
}

}  // namespace velto
