/*
 * Carries the source scope controls' reads and writes to one of two hosts. The draft binding works
 * on the draft's fields directly, while the search binding goes through the search's own getters
 * and setters. Neither keeps a copy, so a read gives what the host holds at that moment.
 */
#include "Velto_Desktop/agents/model/SourceScopeBinding.h"

#include <utility>

#include "Velto_Desktop/agents/model/ContextScopeDraft.h"
#include "Velto_Desktop/model/WorkspaceSearch.h"

namespace velto {

bool DraftScopeBinding::materialsOnly() const {
    return draft_.materialsOnly;
}
void DraftScopeBinding::setMaterialsOnly(bool materialsOnly) {
    draft_.materialsOnly = materialsOnly;
}
std::set<Uuid> DraftScopeBinding::selectedMaterialIDs() const {
    // Returns a copy: changing it leaves the draft alone until the set is written back.
    return draft_.materialIDs;
}
void DraftScopeBinding::setSelectedMaterialIDs(std::set<Uuid> materialIDs) {
    // Replaces the whole selection instead of adding to it, so an empty set clears it.
    draft_.materialIDs = std::move(materialIDs);
}
bool DraftScopeBinding::timeLimited() const {
    return draft_.timeLimited;
}
void DraftScopeBinding::setTimeLimited(bool timeLimited) {
    // Switches the flag alone; both dates stay in the draft and are there again when the limit is
    // turned back on.
    draft_.timeLimited = timeLimited;
}
Instant DraftScopeBinding::eventFrom() const {
    return draft_.eventFrom;
}
void DraftScopeBinding::setEventFrom(Instant from) {
    // Moves one end only, so changing the whole range takes this call and setEventUntil().
    draft_.eventFrom = from;
}
Instant DraftScopeBinding::eventUntil() const {
    return draft_.eventUntil;
}
void DraftScopeBinding::setEventUntil(Instant until) {
    draft_.eventUntil = until;
}

bool WorkspaceSearchScopeBinding::materialsOnly() const {
    return search_.materialsOnly();
}
void WorkspaceSearchScopeBinding::setMaterialsOnly(bool materialsOnly) {
    search_.setMaterialsOnly(materialsOnly);
}
std::set<Uuid> WorkspaceSearchScopeBinding::selectedMaterialIDs() const {
    return search_.selectedMaterialIDs();
}
void WorkspaceSearchScopeBinding::setSelectedMaterialIDs(std::set<Uuid> materialIDs) {
    // The set is this call's own copy, so it can be moved on to the search without touching the
    // caller's.
    search_.setSelectedMaterialIDs(std::move(materialIDs));
}
bool WorkspaceSearchScopeBinding::timeLimited() const {
    return search_.timeLimited();
}
void WorkspaceSearchScopeBinding::setTimeLimited(bool timeLimited) {
    search_.setTimeLimited(timeLimited);
}
Instant WorkspaceSearchScopeBinding::eventFrom() const {
    return search_.eventFrom();
}
void WorkspaceSearchScopeBinding::setEventFrom(Instant from) {
    search_.setEventFrom(from);
}
Instant WorkspaceSearchScopeBinding::eventUntil() const {
    return search_.eventUntil();
}
void WorkspaceSearchScopeBinding::setEventUntil(Instant until) {
    search_.setEventUntil(until);
}

}  // namespace velto
