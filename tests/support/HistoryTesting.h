#pragma once

// Class history records for the desktop tests: text materials whose citations resolve, and
// history entries stored through the repository (which records their revisions and bodies).

#include <stdexcept>
#include <string>
#include <vector>

#include "core/ContextRepository.h"
#include "core/model/ContextState.h"
#include "services/library/ExtractionDocument.h"
#include "services/library/TextExtraction.h"
#include "services/retrieval/CitationLink.h"
#include "tests/support/ModelFixtures.h"

namespace velto::testing {

// A material of the class whose extraction holds `text`, with its payloads stored; returns its
// first revision.
inline MaterialRevision addTextMaterial(ContextRepository& repository, Uuid classID,
                                        Uuid materialID, Uuid revisionID, const std::string& title,
                                        const std::string& text) {
    auto records = fixtures::material(classID, materialID, revisionID, title);
    records.material.kind = "document";
    records.revision.original = repository.storePayload("original of " + title, "text/plain");
    records.revision.text = repository.storePayload(encodeExtractionDocument(textDocument(text)),
                                                    std::string(kExtractionMediaType));
    repository.update([&](ContextState& state) {
        state.materials.push_back(records.material);
        state.materialRevisions.push_back(records.revision);
    });
    return records.revision;
}

// The citation of a whole material revision, as the reader's "Copy Citation Link" gives it.
inline SourceCitation wholeCitation(Uuid classID, const MaterialRevision& revision,
                                    const std::string& label) {
    return makeCitation(classID, kMaterialSourceKind, revision.materialID, revision.id,
                        revision.text->sha256, SourceLocator::whole(), label);
}

// Stores the entry (its content left to the repository) and returns it as stored.
inline ActivityEntry storeEntry(ContextRepository& repository, ActivityEntry entry) {
    entry.content = std::nullopt;
    repository.update([&](ContextState& state) { state.activities.push_back(entry); });
    for (const ActivityEntry& stored : repository.state().activities)
        if (stored.id == entry.id) return stored;
    throw std::logic_error("the entry was not stored");
}

// The stored entry with this id, read afresh.
inline ActivityEntry storedEntry(ContextRepository& repository, const Uuid& id) {
    repository.refresh();
    for (const ActivityEntry& stored : repository.state().activities)
        if (stored.id == id) return stored;
    throw std::logic_error("no such entry");
}

// The stored revisions of one entry, in stored order.
inline std::vector<ActivityRevision> storedRevisions(ContextRepository& repository,
                                                     const Uuid& entryID) {
    repository.refresh();
    std::vector<ActivityRevision> revisions;
    for (const ActivityRevision& revision : repository.state().activityRevisions)
        if (revision.activityID == entryID) revisions.push_back(revision);
    return revisions;
}

}  // namespace velto::testing
