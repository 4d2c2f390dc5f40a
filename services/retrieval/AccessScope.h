#pragma once

#include <optional>
#include <vector>

#include "core/model/ContextState.h"
#include "platform/Instant.h"
#include "platform/Uuid.h"

namespace velto {

// What a caller may see. The desktop application (no grant) sees the whole library; an agent
// sees what its grant allows: the grant's classes, only the listed materials when it lists
// any (and then no history entries and no transcripts), and only sources whose time lies in
// the grant's window. These functions work on one document; the service refreshes it first.

// False when a present bound is not finite; else true when a bound is absent; else true when
// `eventFrom` is not later than `eventUntil`.
bool validTimeBounds(const std::optional<Instant>& eventFrom,
                     const std::optional<Instant>& eventUntil);

// True when the window is valid and the time lies in it, both ends included. An absent time
// matches only a window without bounds; a time that is not finite never matches.
bool matchesEventTime(const std::optional<Instant>& time, const std::optional<Instant>& eventFrom,
                      const std::optional<Instant>& eventUntil);

// The grant's checks in their order: unknown or revoked grant, or a grant whose connection is
// gone, is revokedGrant; an invalid window or a connection without "read_context" is
// outOfScope. Returns the grant.
AgentGrant grantInForce(const ContextState& state, const Uuid& grantID);

// Every requested class must exist (missingClass, all checked before any scope), then lie in
// the grant's classes when there is a grant (outOfScope), both in the order given.
void requireClassesInScope(const ContextState& state, const std::vector<Uuid>& classIDs,
                           const std::optional<AgentGrant>& grant);

// The classes the caller may see, by trimmed course code (the title when the code is blank),
// then by id.
std::vector<ClassEnrollment> classesInScope(const ContextState& state,
                                            const std::optional<AgentGrant>& grant);

// The materials of one class the caller may see, by title, then by id. The class itself is
// the caller's to authorize first.
std::vector<SourceMaterial> materialsInScope(const ContextState& state, const Uuid& classID,
                                             const std::optional<AgentGrant>& grant);

// True unless a grant lists its materials: then history entries and transcripts stay hidden.
inline bool grantShowsAllSources(const std::optional<AgentGrant>& grant) {
    return !grant || !grant->allowedMaterialIDs;
}

// True when the grant (if any) lets the caller see this material by its id and import time.
bool grantAllowsMaterial(const std::optional<AgentGrant>& grant, const SourceMaterial& material);

// The time window check of a grant, or true without a grant.
bool matchesGrantWindow(const std::optional<AgentGrant>& grant, const std::optional<Instant>& time);

}  // namespace velto
