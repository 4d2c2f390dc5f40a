#pragma once

// A library of two classes, one material and two agent connections for the proposal
// service's tests, and the requests and citations those tests start from.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "services/library/ProposalService.h"
#include "services/retrieval/RetrievalService.h"
#include "tests/support/ErrorTesting.h"
#include "tests/support/RetrievalTesting.h"

namespace velto::testing {

// Runs `operation` and returns the kind of the ProposalError it threw; fails the test when it
// throws nothing or something else.
template <class Operation>
std::optional<ProposalError::Kind> proposalErrorOf(Operation&& operation) {
    return errorKindOf<ProposalError>(std::forward<Operation>(operation));
}

class ProposalLibraryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        library.addClass(classID);
        library.addClass(otherClassID, "OTHER 1", "Another class");
        notes = library.addTextMaterial(classID, materialID, fixtures::uuid(11), "Notes",
                                        "Recursion needs a base case.");
        // "Claude" may read and propose both kinds; the second connection only notes.
        library.addGrant(proposingGrant, proposingConnection, {classID}, std::nullopt, std::nullopt,
                         std::nullopt,
                         {Text(kCapabilityReadContext), Text(kCapabilityProposeNote),
                          Text(kCapabilityProposeStudyLog)});
        library.addGrant(noteOnlyGrant, noteOnlyConnection, {classID}, std::nullopt, std::nullopt,
                         std::nullopt,
                         {Text(kCapabilityReadContext), Text(kCapabilityProposeNote)});
    }

    // A desktop-side note proposal (no grant) with this retry key.
    ProposalRequest noteRequest(const std::string& key) const {
        return ProposalRequest{
            .classID = classID,
            .agentIdentity = "Claude",
            .title = "Summary of lecture 3",
            .body = "Recursion needs a base case.",
            .kind = ProposalKind::note,
            .idempotencyKey = Text(key),
        };
    }

    // The first nine bytes of the class's notes.
    SourceCitation noteCitation() const {
        return RetrievalService::citation(classID, kMaterialSourceKind, materialID, notes.id,
                                          notes.text->sha256.str(), SourceLocator::text(0, 9),
                                          "Notes, bytes 0-9");
    }

    // Corrects a history entry in place the way the history editor does: a new version with
    // a new body, recorded by the repository as a new revision.
    void reviseEntry(const Uuid& entryID, const std::string& body) {
        library.repository().update([&](ContextState& state) {
            for (ActivityEntry& entry : state.activities) {
                if (entry.id != entryID) continue;
                entry.version += 1;
                entry.revisionID = Uuid::random();
                entry.body = Text(body);
                entry.content = std::nullopt;
            }
        });
    }

    void removePayload(const PayloadReference& reference) {
        std::filesystem::remove(library.payloadFile(reference));
    }

    RetrievalLibrary library;
    const Uuid classID = fixtures::uuid(1), otherClassID = fixtures::uuid(2);
    const Uuid materialID = fixtures::uuid(10), entryID = fixtures::uuid(40);
    const Uuid proposingGrant = fixtures::uuid(60), proposingConnection = fixtures::uuid(61);
    const Uuid noteOnlyGrant = fixtures::uuid(62), noteOnlyConnection = fixtures::uuid(63);
    MaterialRevision notes;
    ProposalService service{library.repository()};
};

}  // namespace velto::testing
