#pragma once

#include <algorithm>

#include "core/model/ContextState.h"

namespace velto {

// Lookups by id in a library state that services share. Each returns the first record in
// list order with the id (validation keeps ids unique) or null; the scans are linear, as a
// state is a value copied and edited freely with no index kept in step with it.

inline const SourceMaterial* findMaterial(const ContextState& state, const Uuid& id) {
    for (const SourceMaterial& material : state.materials)
        if (material.id == id) return &material;
    return nullptr;
}

inline SourceMaterial* findMaterial(ContextState& state, const Uuid& id) {
    for (SourceMaterial& material : state.materials)
        if (material.id == id) return &material;
    return nullptr;
}

inline const MaterialRevision* findRevision(const ContextState& state, const Uuid& id) {
    for (const MaterialRevision& revision : state.materialRevisions)
        if (revision.id == id) return &revision;
    return nullptr;
}

inline const ClassEnrollment* findClass(const ContextState& state, const Uuid& classID) {
    for (const ClassEnrollment& enrollment : state.classes)
        if (enrollment.id == classID) return &enrollment;
    return nullptr;
}

inline bool hasClass(const ContextState& state, const Uuid& classID) {
    return std::any_of(state.classes.begin(), state.classes.end(),
                       [&](const ClassEnrollment& enrollment) { return enrollment.id == classID; });
}

}  // namespace velto
