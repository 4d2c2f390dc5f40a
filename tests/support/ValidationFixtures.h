#pragma once

// Documents whose citations and payloads all check out, and an in-memory payload store to
// check them against. The repository's checks take payload access as callables, so these
// tests exercise them without a library folder.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/ContextRepositoryError.h"
#include "core/PayloadAccess.h"
#include "core/model/Model.h"
#include "platform/Sha256.h"
#include "tests/support/ModelFixtures.h"

namespace velto::fixtures {

inline constexpr std::string_view kExtractionMediaType = "application/vnd.velto.extracted+json";

// Stands in for a missing blob file (the platform's own not-found error in the repository).
class MissingPayload : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Payload bytes by digest, verified on every read like the repository's payload read.
class MemoryPayloads {
  public:
    PayloadReference put(std::string_view bytes, std::string_view mediaType) {
        PayloadReference reference = payloadFor(bytes, mediaType);
        blobs_[reference.sha256.str()] = std::string(bytes);
        ++writes_;
        return reference;
    }

    std::string read(const PayloadReference& reference) {
        ++reads_;
        if (reference.sha256.size() != 64 || reference.byteCount > 134'217'728) {
            throw ContextRepositoryError::invalidPayload();
        }
        auto found = blobs_.find(reference.sha256.str());
        if (found == blobs_.end()) throw MissingPayload("no payload " + reference.sha256.str());
        const std::string& bytes = found->second;
        if (bytes.size() != reference.byteCount ||
            Sha256::hexDigest(bytes) != reference.sha256.str()) {
            throw ContextRepositoryError::invalidPayload();
        }
        return bytes;
    }

    // Puts bytes under a digest that is not theirs, as a damaged blob would be.
    void corrupt(const PayloadReference& reference, std::string bytes) {
        blobs_[reference.sha256.str()] = std::move(bytes);
    }
    void remove(const PayloadReference& reference) { blobs_.erase(reference.sha256.str()); }

    PayloadSource source() {
        return [this](const PayloadReference& reference) { return read(reference); };
    }
    PayloadSink sink() {
        return [this](std::string_view bytes, const std::string& mediaType) {
            return put(bytes, mediaType);
        };
    }

    int reads() const { return reads_; }
    int writes() const { return writes_; }
    std::size_t blobCount() const { return blobs_.size(); }
    void resetCounts() { reads_ = writes_ = 0; }

  private:
    std::map<std::string, std::string> blobs_;
    int reads_ = 0;
    int writes_ = 0;
};

// A payload source that must never be called.
inline PayloadSource noPayloadReads() {
    return [](const PayloadReference&) -> std::string {
        ADD_FAILURE() << "a payload was read";
        throw MissingPayload("unexpected read");
    };
}

// One passage of an extraction document, as JSON.
inline std::string pagePassage(std::int64_t page, std::string_view text) {
    return R"({"locator":{"page":{"_0":)" + std::to_string(page) + R"(}},"text":")" +
           std::string(text) + R"("})";
}
inline std::string sectionPassage(std::string_view name, std::string_view text) {
    return R"({"locator":{"section":{"_0":")" + std::string(name) + R"("}},"text":")" +
           std::string(text) + R"("})";
}

// An extraction document: its schema version, whole plain text and passages.
inline std::string extractionDocument(std::string_view plainText,
                                      std::initializer_list<std::string> passages,
                                      int schemaVersion = 1) {
    std::string json = R"({"plainText":")" + std::string(plainText) + R"(","passages":[)";
    bool first = true;
    for (const std::string& passage : passages) {
        if (!first) json += ",";
        json += passage;
        first = false;
    }
    json += R"(],"schemaVersion":)" + std::to_string(schemaVersion) + "}";
    return json;
}

// The plain text of the material in citedLibrary(): "é" is two bytes, at offsets 13 and 14.
inline constexpr std::string_view kSyllabusText = "Syllabus for café week one";

inline SourceCitation citationOf(Uuid id, Uuid classID, std::string_view kind, Uuid sourceID,
                                 Uuid revisionID, const PayloadReference& payload,
                                 SourceLocator locator) {
    return SourceCitation{
        .id = id,
        .classID = classID,
        .sourceKind = Text(kind),
        .sourceID = sourceID,
        .revisionID = revisionID,
        .payloadSHA256 = payload.sha256,
        .locator = std::move(locator),
        .label = "cited",
    };
}

// A citation with nothing filled in but its whole-revision locator, for tests to complete.
inline SourceCitation blankCitation(Uuid id = Uuid(), Uuid classID = Uuid()) {
    return citationOf(id, classID, "", Uuid(), Uuid(), PayloadReference{}, SourceLocator::whole());
}

// Identifiers of citedLibrary().
struct CitedIDs {
    Uuid term = uuid(1), course = uuid(2), classA = uuid(3), classB = uuid(4);
    Uuid material = uuid(10), materialRevision = uuid(11);
    Uuid entry = uuid(20), entryRevision = uuid(21);
    Uuid coursework = uuid(30);
    Uuid recording = uuid(40), transcript = uuid(41);
    Uuid connection = uuid(50), grant = uuid(51), proposal = uuid(52);
};

// Two classes; in class A a material with a real extraction document, a history entry citing
// it, a recording with its transcript, coursework, an agent connection, grant and proposal.
// Every payload it names is in `payloads`, so it passes validation with payload bytes.
inline ContextState citedLibrary(MemoryPayloads& payloads) {
    const CitedIDs ids;
    ContextState state;
    state.terms.push_back(term(ids.term));
    state.courses.push_back(course(ids.course));
    state.classes.push_back(enrollment(ids.classA, ids.term));
    state.classes.push_back(enrollment(ids.classB, ids.term, "CS 102"));

    auto syllabus = material(ids.classA, ids.material, ids.materialRevision);
    syllabus.revision.original = payloads.put("%PDF-1.7 syllabus", "application/pdf");
    syllabus.revision.text = payloads.put(
        extractionDocument(kSyllabusText, {pagePassage(1, "Syllabus for café"), pagePassage(2, ""),
                                           sectionPassage("grading", "A-F")}),
        kExtractionMediaType);
    state.materials.push_back(syllabus.material);
    state.materialRevisions.push_back(syllabus.revision);

    auto note = activity(ids.classA, ids.entry, ids.entryRevision, "Read chapter 1 at the café.");
    payloads.put(note.entry.body, kHistoryBodyMediaType);
    note.entry.citations = {citationOf(uuid(22), ids.classA, kMaterialSourceKind, ids.material,
                                       ids.materialRevision, *syllabus.revision.text,
                                       SourceLocator::text(0, 8))};
    note.revision.citations = note.entry.citations;
    state.activities.push_back(note.entry);
    state.activityRevisions.push_back(note.revision);

    state.coursework.push_back(courseworkItem(ids.coursework, ids.classA));

    auto lecture = recording(ids.classA, ids.recording, ids.transcript);
    lecture.transcript.content = payloads.put(R"({"cues":[]})", kTranscriptMediaType);
    state.recordings.push_back(lecture.recording);
    state.transcriptRevisions.push_back(lecture.transcript);

    state.connections.push_back(connection(ids.connection));
    state.grants.push_back(grant(ids.grant, ids.connection, {ids.classA}));
    state.proposals.push_back(proposal(ids.proposal, ids.classA));
    return state;
}

// Runs `action` and returns the ContextRepositoryError it throws; fails the test otherwise.
template <class Action>
ContextRepositoryError repositoryErrorOf(Action&& action) {
    try {
        action();
    } catch (const ContextRepositoryError& error) {
        return error;
    }
    ADD_FAILURE() << "no ContextRepositoryError was thrown";
    return ContextRepositoryError::invalidState("<none>");
}

}  // namespace velto::fixtures
