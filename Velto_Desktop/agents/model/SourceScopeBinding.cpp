#include "Velto_Desktop/agents/model/SourceScopeBinding.h"

#include <utility>

#include "Velto_Desktop/agents/model/ContextScopeDraft.h"
#include "Velto_Desktop/model/WorkspaceModel.h"

namespace velto {

bool DraftScopeBinding::materialsOnly() const {
    return draft_.materialsOnly;
}
void DraftScopeBinding::setMaterialsOnly(bool materialsOnly) {
    draft_.materialsOnly = materialsOnly;
}
std::set<Uuid> DraftScopeBinding::selectedMaterialIDs() const {
    return draft_.materialIDs;
}
void DraftScopeBinding::setSelectedMaterialIDs(std::set<Uuid> materialIDs) {
    draft_.materialIDs = std::move(materialIDs);
}
bool DraftScopeBinding::timeLimited() const {
    return draft_.timeLimited;
}
void DraftScopeBinding::setTimeLimited(bool timeLimited) {
    draft_.timeLimited = timeLimited;
}
Instant DraftScopeBinding::eventFrom() const {
    return draft_.eventFrom;
}
void DraftScopeBinding::setEventFrom(Instant from) {
    draft_.eventFrom = from;
}
Instant DraftScopeBinding::eventUntil() const {
    return draft_.eventUntil;
}
void DraftScopeBinding::setEventUntil(Instant until) {
    draft_.eventUntil = until;
}

bool WorkspaceSearchScopeBinding::materialsOnly() const {
    return model_.searchMaterialsOnly();
}
void WorkspaceSearchScopeBinding::setMaterialsOnly(bool materialsOnly) {
    model_.setSearchMaterialsOnly(materialsOnly);
}
std::set<Uuid> WorkspaceSearchScopeBinding::selectedMaterialIDs() const {
    return model_.searchSelectedMaterialIDs();
}
void WorkspaceSearchScopeBinding::setSelectedMaterialIDs(std::set<Uuid> materialIDs) {
    model_.setSearchSelectedMaterialIDs(std::move(materialIDs));
}
bool WorkspaceSearchScopeBinding::timeLimited() const {
    return model_.searchTimeLimited();
}
void WorkspaceSearchScopeBinding::setTimeLimited(bool timeLimited) {
    model_.setSearchTimeLimited(timeLimited);
}
Instant WorkspaceSearchScopeBinding::eventFrom() const {
    return model_.searchEventFrom();
}
void WorkspaceSearchScopeBinding::setEventFrom(Instant from) {
    model_.setSearchEventFrom(from);
}
Instant WorkspaceSearchScopeBinding::eventUntil() const {
    return model_.searchEventUntil();
}
void WorkspaceSearchScopeBinding::setEventUntil(Instant until) {
    model_.setSearchEventUntil(until);
}

}  // namespace velto
