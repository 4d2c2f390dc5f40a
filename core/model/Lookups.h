#pragma once

#include <vector>

#include "core/model/ContextState.h"
#include "platform/Uuid.h"

namespace velto {

// Lookups by id in the library document's records, one set for the services, the bridge and
// the app. Each returns the first record in list order with the id (validation keeps ids
// unique) or null; the scans are linear, as a state is a value copied and edited freely with
// no index kept in step with it. (The repository's own checks, which run before validation has
// refused duplicates, use IdIndex in core/RecordIndex.h.)

template <class Record>
const Record* findByID(const std::vector<Record>& records, const Uuid& id) {
    for (const Record& record : records)
        if (record.id == id) return &record;
    return nullptr;
}

template <class Record>
Record* findByID(std::vector<Record>& records, const Uuid& id) {
    for (Record& record : records)
        if (record.id == id) return &record;
    return nullptr;
}

template <class Record>
bool containsID(const std::vector<Record>& records, const Uuid& id) {
    return findByID(records, id) != nullptr;
}

inline const SourceMaterial* findMaterial(const ContextState& state, const Uuid& id) {
    return findByID(state.materials, id);
}

inline SourceMaterial* findMaterial(ContextState& state, const Uuid& id) {
    return findByID(state.materials, id);
}

inline const MaterialRevision* findRevision(const ContextState& state, const Uuid& id) {
    return findByID(state.materialRevisions, id);
}

// The material's current revision; null for a material without one or whose revision the
// library no longer holds.
inline const MaterialRevision* findCurrentRevision(const ContextState& state,
                                                   const SourceMaterial& material) {
    return material.currentRevisionID ? findRevision(state, *material.currentRevisionID) : nullptr;
}

inline const ClassEnrollment* findClass(const ContextState& state, const Uuid& classID) {
    return findByID(state.classes, classID);
}

// The class's term; null for a class without one or whose term the library no longer holds.
inline const AcademicTerm* findClassTerm(const ContextState& state,
                                         const ClassEnrollment& enrollment) {
    return enrollment.termID ? findByID(state.terms, *enrollment.termID) : nullptr;
}

inline bool hasClass(const ContextState& state, const Uuid& classID) {
    return containsID(state.classes, classID);
}

}  // namespace velto
