/*
 * Tests of how Canvas assignments become coursework items, and of how those items are edited and
 * given evidence. An import stores a material with a revision, reviewCanvasMaterial turns the
 * current revision's facts into a proposed item, and accept stores that proposal only while the
 * state it was built on still holds. save writes an edited item against the version the editor
 * started from, and evidence builds citations of a class's materials. The tests watch the
 * fixture's repository: comparing its revision counter or a copy of its whole state shows whether
 * a call wrote anything.
 */
#include <functional>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "services/library/CourseworkService.h"
#include "services/library/UniversityDocumentImport.h"
#include "tests/services/library/MaterialServiceTesting.h"

namespace velto::testing {
namespace coursework_service_test {

using Kind = ContextServiceError::Kind;

// The expected messages come from shared constants, so rewording a sentence leaves these tests
// passing, while raising the wrong one of the two fails them.
const std::string kConflict = std::string(kCourseworkConflictSentence);
const std::string kReimport = std::string(kReimportCourseworkSentence);
const std::string kAssignmentURL = "https://canvas.zantic.edu/courses/7/assignments/42";
constexpr Instant kDue{763714740};  // 14 March 2025, 23:59 in Los Angeles
// Exactly seven days (604'800 seconds) after kDue.
constexpr Instant kLaterDue{764319540};

// Puts the class into a New York term, so that a zone taken from the term can be told apart from
// the Los Angeles zone that applies when the class has no term.
class CourseworkServiceTest : public MaterialServiceTest {
  protected:
    // The base class is constructed before this member, so its repository is ready to be handed
    // over here. Both sides then work on one state, and the tests can read the service's writes
    // through repository.state().
    CourseworkService coursework{repository};
    const Uuid termID = fixtures::uuid(50);
    const Uuid otherTermID = fixtures::uuid(51);

    // The update indexes classes[0] unchecked, so a class must exist by then; the base set-up
    // therefore goes first. The New York term is pushed before the other one because a later test
    // changes and restores it as terms[0].
    void SetUp() override {
        MaterialServiceTest::SetUp();
        repository.update([&](ContextState& state) {
            AcademicTerm east = fixtures::term(termID, "Spring 2025");
            east.timeZoneID = "America/New_York";
            state.terms.push_back(east);
            state.terms.push_back(fixtures::term(otherTermID, "Spring 2025, West"));
            state.classes[0].termID = termID;
        });
    }

    // A Canvas assignment as the Canvas client hands it over, imported into the class.
    SourceMaterial importAssignment(std::optional<Instant> dueAt = kDue,
                                    std::string body = "Implement a linked list.",
                                    std::string remoteID = "assignment-42") {
        // The fact title "Lab 1" differs from the material title "Lab 1: Lists" on purpose of the
        // checks: the first must reach the proposed item, the second the citation label. The
        // document's own remoteID stays empty because the identifier is passed as an argument.
        // Importing again with the same remoteID adds a revision to the same material instead of
        // making a new one.
        UniversityDocument item{
            .filename = "Lab 1.txt",
            .data = std::move(body),
            .sourceURL = WebAddress{kAssignmentURL},
            .remoteID = std::nullopt,
            .courseworkContext = ImportedCourseworkContext{"Lab 1", "assignment", dueAt},
        };
        return importUniversityDocument(service, item, classID, "zantic-canvas", remoteID,
                                        "Lab 1: Lists");
    }

    // Gives nullptr when no item has the identifier, so tests assert on it before dereferencing.
    // The pointer leads into the repository's state; read it at once and do not hold it across a
    // write.
    const CourseworkItem* storedItem(const Uuid& id) const {
        for (const CourseworkItem& item : repository.state().coursework)
            if (item.id == id) return &item;
        return nullptr;
    }

    // `count` plain-text materials of the class, added in one update.
    std::vector<Uuid> addTextMaterials(std::size_t count) {
        std::vector<fixtures::MaterialWithRevision> records;
        for (std::size_t i = 0; i < count; ++i) {
            auto prepared = service.prepare("Notes " + std::to_string(i), "txt", std::nullopt);
            auto record = fixtures::material(classID, Uuid::random(), Uuid::random(),
                                             "Notes " + std::to_string(i));
            // The fixture record takes over the original and text that prepare returned, so the
            // stored revision refers to the prepared content.
            record.revision.original = prepared.original;
            record.revision.text = prepared.text;
            record.material.kind = "document";
            records.push_back(record);
        }
        repository.update([&](ContextState& state) {
            for (const auto& record : records) {
                state.materials.push_back(record.material);
                state.materialRevisions.push_back(record.revision);
            }
        });
        // The identifiers are random and come back in creation order, not sorted.
        std::vector<Uuid> ids;
        for (const auto& record : records) ids.push_back(record.material.id);
        return ids;
    }
};

TEST_F(CourseworkServiceTest, FirstReviewProposesANewItemFromTheCanvasFacts) {
    SourceMaterial material = importAssignment();
    const MaterialRevision& revision = storedRevision(*material.currentRevisionID);
    // A copy, not a reference: a reference would follow any write and the comparison below could
    // not fail.
    const ContextState before = repository.state();

    CourseworkImportReview review = coursework.reviewCanvasMaterial(material.id);
    EXPECT_EQ(repository.state(), before);  // a review writes nothing

    const CourseworkItem& proposed = review.proposed;
    EXPECT_EQ(proposed.classID, classID);
    EXPECT_EQ(proposed.title, Text("Lab 1"));
    EXPECT_EQ(proposed.kind, Text("assignment"));
    EXPECT_EQ(proposed.status, Text("not_started"));
    EXPECT_EQ(proposed.version, 1u);
    EXPECT_EQ(proposed.submissionURL, Text(kAssignmentURL));
    // The due time stays the instant Canvas gave, shown in the zone of the class's term.
    EXPECT_EQ(proposed.due, AcademicDeadline::timed(kDue, "America/New_York"));
    EXPECT_FALSE(proposed.relatedCitations);
    EXPECT_FALSE(review.previous);

    // The assertion must stop the test here, because the next line dereferences the optional.
    ASSERT_TRUE(proposed.sourceCitation);
    const SourceCitation& source = *proposed.sourceCitation;
    EXPECT_EQ(review.source, source);
    EXPECT_EQ(source.classID, classID);
    EXPECT_EQ(source.sourceKind, Text("material"));
    EXPECT_EQ(source.sourceID, material.id);
    EXPECT_EQ(source.revisionID, revision.id);
    // The citation pins the text itself by its hash, besides naming the revision that holds it.
    EXPECT_EQ(source.payloadSHA256, revision.text->sha256);
    EXPECT_EQ(source.locator, SourceLocator::whole());
    // The label is the material's title, a middle dot and the revision's sequence. Citations from
    // evidence say "revision 1" without the word Canvas.
    EXPECT_EQ(source.label.str(), "Lab 1: Lists \u00B7 Canvas revision 1");

    EXPECT_EQ(review.sourceURL, WebAddress{kAssignmentURL});
    EXPECT_EQ(review.sourceSequence, 1u);
    EXPECT_EQ(review.termID, termID);
    EXPECT_EQ(review.timeZoneID, Text("America/New_York"));
    // Each review has an identifier of its own even when nothing changed in between, so equal
    // identifiers cannot be used to recognise equal reviews.
    EXPECT_NE(coursework.reviewCanvasMaterial(material.id).id, review.id);
}

TEST_F(CourseworkServiceTest, DeadlineFollowsTheClassZoneAndTheFacts) {
    struct Case {
        std::string name;
        std::optional<Uuid> term;
        std::optional<Instant> dueAt;
        std::optional<AcademicDeadline> expected;
    };
    // Only the zone differs between the first two rows, not the instant: kDue is 23:59 on 14 March
    // in Los Angeles and 02:59 on 15 March in New York. Facts without a due time must give no
    // deadline at all, not one with a default.
    const std::vector<Case> cases = {
        {"term zone", termID, kDue, AcademicDeadline::timed(kDue, "America/New_York")},
        {"no term", std::nullopt, kDue, AcademicDeadline::timed(kDue, "America/Los_Angeles")},
        {"no due time", termID, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        repository.update([&](ContextState& state) { state.classes[0].termID = c.term; });
        // The case name goes into the remote identifier, so each row reviews a material of its own
        // and not another revision of the previous one.
        SourceMaterial material = importAssignment(c.dueAt, "Lab " + c.name, "a-" + c.name);
        CourseworkImportReview review = coursework.reviewCanvasMaterial(material.id);
        EXPECT_EQ(review.proposed.due, c.expected);
        EXPECT_EQ(review.termID, c.term);
    }
}

TEST_F(CourseworkServiceTest, OnlyACurrentCanvasRevisionWithCourseworkFactsCanBeReviewed) {
    SourceMaterial page = importUniversityDocument(
        service,
        UniversityDocument{"Syllabus.txt", "Office hours", WebAddress{kAssignmentURL + "-page"},
                           std::nullopt, std::nullopt},
        classID, "zantic-canvas", "page-1", "Syllabus");
    SourceMaterial local =
        service.importMaterial(pickedFile("Notes.txt", "notes"), classID, std::nullopt, "document");
    SourceMaterial withoutRevision = importAssignment(kDue, "Lab 2", "assignment-2");
    // Clears the current revision by writing the state directly, since an import leaves one set.
    repository.update([&](ContextState& state) {
        for (SourceMaterial& material : state.materials)
            if (material.id == withoutRevision.id) material.currentRevisionID = std::nullopt;
    });

    // Each identifier fails for a different reason: no coursework facts, not imported from Canvas,
    // no current revision, and no such material. The caller sees the same sentence for all four.
    for (const Uuid& id : {page.id, local.id, withoutRevision.id, fixtures::uuid(404)}) {
        SCOPED_TRACE(id.string());
        expectUniversityMessage([&] { coursework.reviewCanvasMaterial(id); }, kReimport);
    }
}

TEST_F(CourseworkServiceTest, AcceptStoresTheReviewedItemOnceAndThenWritesNothing) {
    SourceMaterial material = importAssignment();
    CourseworkImportReview review = coursework.reviewCanvasMaterial(material.id);
    // The counter goes up by one with the first accept, so finding before + 1 at the end proves
    // that the later accepts wrote nothing.
    const std::uint64_t before = repository.state().revision;

    EXPECT_EQ(coursework.accept(review), review.proposed);
    ASSERT_NE(storedItem(review.proposed.id), nullptr);
    EXPECT_EQ(*storedItem(review.proposed.id), review.proposed);
    EXPECT_EQ(repository.state().revision, before + 1);

    // The same review accepted again, and a fresh review of the same revision: both find the
    // item stored as proposed and write nothing.
    EXPECT_EQ(coursework.accept(review), review.proposed);
    // The facts are unchanged, so this review proposes the stored item as it is: the version stays
    // 1 instead of going to 2, and previous equals proposed.
    CourseworkImportReview again = coursework.reviewCanvasMaterial(material.id);
    EXPECT_EQ(again.proposed, review.proposed);
    EXPECT_EQ(again.previous, review.proposed);
    EXPECT_EQ(coursework.accept(again), review.proposed);
    EXPECT_EQ(repository.state().revision, before + 1);
    EXPECT_EQ(repository.state().coursework.size(), 1u);
}

TEST_F(CourseworkServiceTest, AlreadyAppliedAcceptShowsWhatAnotherProcessStored) {
    SourceMaterial material = importAssignment();
    CourseworkImportReview review = coursework.reviewCanvasMaterial(material.id);
    // A second repository opened on the same root writes behind the back of the first one, whose
    // state in memory does not have the item yet.
    ContextRepository otherRepository(root);
    CourseworkService(otherRepository).accept(review);

    EXPECT_EQ(coursework.accept(review), review.proposed);
    ASSERT_NE(storedItem(review.proposed.id), nullptr);  // this object's library shows it now
}

TEST_F(CourseworkServiceTest, ReimportWithChangedDueTimeProposesTheNextVersion) {
    SourceMaterial material = importAssignment();
    // The versions in this test run 1 for the accepted item, 2 after the student's save, 3 for the
    // review of the later due time and 4 for the review without one.
    CourseworkItem stored = coursework.accept(coursework.reviewCanvasMaterial(material.id));
    // The student's own facts: progress and evidence.
    CourseworkItem edited = stored;
    edited.status = "in_progress";
    edited.relatedCitations = coursework.evidence({material.id}, classID, {});
    edited = coursework.save(edited, stored.version);

    // Body and remote identifier are the same as in the first import; the changed due time alone
    // is enough to make revision 2.
    importAssignment(kLaterDue);
    // The material is looked up again because the local copy dates from the first import and still
    // names the first revision.
    const MaterialRevision& second = storedRevision(*storedMaterial(material.id).currentRevisionID);
    CourseworkImportReview review = coursework.reviewCanvasMaterial(material.id);

    EXPECT_EQ(review.previous, edited);
    EXPECT_EQ(review.proposed.id, edited.id);
    EXPECT_EQ(review.proposed.version, edited.version + 1);
    EXPECT_EQ(review.proposed.due, AcademicDeadline::timed(kLaterDue, "America/New_York"));
    // Status and evidence are carried over from the stored item, while the deadline and the source
    // citation come from the new revision. Taking everything from Canvas would wipe out the
    // student's progress.
    EXPECT_EQ(review.proposed.status, Text("in_progress"));
    EXPECT_EQ(review.proposed.submissionURL, edited.submissionURL);
    EXPECT_EQ(review.proposed.relatedCitations, edited.relatedCitations);
    ASSERT_TRUE(review.proposed.sourceCitation);
    EXPECT_EQ(review.proposed.sourceCitation->revisionID, second.id);
    EXPECT_EQ(review.proposed.sourceCitation->label.str(), "Lab 1: Lists \u00B7 Canvas revision 2");
    EXPECT_EQ(review.sourceSequence, 2u);

    EXPECT_EQ(coursework.accept(review), review.proposed);
    EXPECT_EQ(*storedItem(edited.id), review.proposed);

    // Facts without a due time clear the stored deadline.
    importAssignment(std::nullopt);
    // A missing due time is a fact in its own right: keeping the old deadline would leave a date
    // that Canvas no longer gives.
    CourseworkImportReview cleared = coursework.reviewCanvasMaterial(material.id);
    EXPECT_FALSE(cleared.proposed.due);
    EXPECT_EQ(cleared.proposed.version, review.proposed.version + 1);
}

TEST_F(CourseworkServiceTest, AcceptRefusesAReviewWhoseGroundsChanged) {
    struct Case {
        std::string name;
        // Receives the review because the edit case has to start from review.previous, the item as
        // it is stored.
        std::function<void(const CourseworkImportReview&)> change;
    };
    // Each case has an assignment of its own, named after the case.
    std::string remoteID;
    // The lambdas capture remoteID by reference, so the first case reads the value that the loop
    // sets just before running it.
    const std::vector<Case> cases = {
        {"material got a newer revision",
         [&](const CourseworkImportReview&) { importAssignment(kLaterDue, "Lab", remoteID); }},
        {"class moved to another term",
         [&](const CourseworkImportReview&) {
             repository.update([&](ContextState& s) { s.classes[0].termID = otherTermID; });
         }},
        {"term changed its time zone",
         [&](const CourseworkImportReview&) {
             repository.update([&](ContextState& s) { s.terms[0].timeZoneID = "Europe/Berlin"; });
         }},
        {"item was edited",
         [&](const CourseworkImportReview& review) {
             CourseworkItem item = *review.previous;
             item.status = "done";
             coursework.save(item, item.version);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an accepted item and a review of a changed due time.
        remoteID = "a-" + c.name;
        SourceMaterial material = importAssignment(kDue, "Lab", remoteID);
        coursework.accept(coursework.reviewCanvasMaterial(material.id));
        // Dropping the due time makes the proposal differ from the stored item. With unchanged
        // facts the two would be equal, and accept could return the item without writing instead
        // of having a conflict to report.
        importAssignment(std::nullopt, "Lab", remoteID);
        CourseworkImportReview review = coursework.reviewCanvasMaterial(material.id);
        ASSERT_TRUE(review.previous);

        c.change(review);
        // Copied after the case's own change, so the comparison covers only what accept does.
        const ContextState before = repository.state();
        expectUniversityMessage([&] { coursework.accept(review); }, kConflict);
        EXPECT_EQ(repository.state(), before);

        // Put the class and term back for the next case.
        repository.update([&](ContextState& s) {
            s.classes[0].termID = termID;
            s.terms[0].timeZoneID = "America/New_York";
        });
    }
}

TEST_F(CourseworkServiceTest, ACanvasMaterialSourcesAtMostOneItem) {
    SourceMaterial material = importAssignment();
    CourseworkImportReview review = coursework.reviewCanvasMaterial(material.id);

    // Someone else made an item from the same material after this review.
    CourseworkItem other = fixtures::courseworkItem(fixtures::uuid(70), classID, "Lab 1 (copy)");
    other.sourceCitation = review.source;
    other = coursework.save(other, std::nullopt);
    const std::uint64_t before = repository.state().revision;
    expectUniversityMessage([&] { coursework.accept(review); }, kConflict);
    EXPECT_EQ(repository.state().revision, before);

    // With two items sourced from it, a review has no single item to update.
    CourseworkItem second = other;
    second.id = fixtures::uuid(71);
    coursework.save(second, std::nullopt);
    expectUniversityMessage([&] { coursework.reviewCanvasMaterial(material.id); }, kConflict);
}

TEST_F(CourseworkServiceTest, EvidenceCitesCurrentRevisionsInIdentifierOrder) {
    EXPECT_TRUE(coursework.evidence({}, classID, {}).empty());

    // One more than the 64 materials that a single call accepts, so the same batch serves both
    // sides of the limit.
    std::vector<Uuid> ids = addTextMaterials(65);
    std::set<Uuid> sixtyFour(ids.begin(), ids.begin() + 64);
    std::vector<SourceCitation> citations = coursework.evidence(sixtyFour, classID, {});
    // Stops here on a wrong size, because the checks below index into the list.
    ASSERT_EQ(citations.size(), 64u);
    // The strict comparison of neighbours also rules out a material cited twice.
    for (std::size_t i = 1; i < citations.size(); ++i)
        EXPECT_LT(citations[i - 1].sourceID.string(), citations[i].sourceID.string());
    const SourceMaterial& first = storedMaterial(citations[0].sourceID);
    EXPECT_EQ(citations[0].revisionID, *first.currentRevisionID);
    EXPECT_EQ(citations[0].locator, SourceLocator::whole());
    EXPECT_EQ(citations[0].label.str(), first.title.str() + " \u00B7 revision 1");

    const std::uint64_t before = repository.state().revision;
    // Too many materials refuse the whole call; the list is not cut down to the first 64.
    std::set<Uuid> sixtyFive(ids.begin(), ids.end());
    expectUniversityMessage([&] { coursework.evidence(sixtyFive, classID, {}); }, kConflict);
    EXPECT_EQ(repository.state().revision, before);
}

TEST_F(CourseworkServiceTest, EvidenceKeepsPreservedCitationsAndRefusesOtherClasses) {
    SourceMaterial notes = service.importMaterial(pickedFile("Notes.txt", "version 1"), classID,
                                                  std::nullopt, "document");
    // Taken while revision 1 is current, so these citations go out of date with the next line.
    const std::vector<SourceCitation> old = coursework.evidence({notes.id}, classID, {});
    service.reviseMaterial(notes.id, pickedFile("Notes.txt", "version 2"));

    // Kept as it was, though it names the older revision; without it the current one is cited.
    EXPECT_EQ(coursework.evidence({notes.id}, classID, old), old);
    const std::vector<SourceCitation> fresh = coursework.evidence({notes.id}, classID, {});
    ASSERT_EQ(fresh.size(), 1u);
    EXPECT_NE(fresh[0].revisionID, old[0].revisionID);
    EXPECT_EQ(fresh[0].label.str(), "Notes \u00B7 revision 2");

    const Uuid otherClass = fixtures::uuid(2);
    addClass(repository, otherClass);
    SourceMaterial elsewhere = service.importMaterial(pickedFile("Other.txt", "other"), otherClass,
                                                      std::nullopt, "document");
    // One material of another class refuses the whole call, although notes alone would be fine. An
    // unknown identifier gives the same kind, so the error does not tell the two situations apart.
    expectServiceError(
        [&] {
            coursework.evidence({notes.id, elsewhere.id}, classID, {});
        },
        Kind::outOfScope);
    expectServiceError([&] { coursework.evidence({fixtures::uuid(404)}, classID, {}); },
                       Kind::outOfScope);

    // The material still belongs to the class, so the kind changes from outOfScope to
    // missingRevision: there is no current revision left to cite.
    repository.update([&](ContextState& state) {
        for (SourceMaterial& material : state.materials)
            if (material.id == notes.id) material.currentRevisionID = std::nullopt;
    });
    expectServiceError([&] { coursework.evidence({notes.id}, classID, {}); },
                       Kind::missingRevision);
}

TEST_F(CourseworkServiceTest, SaveChecksTheVersionTheEditorStartedFrom) {
    const Uuid otherClass = fixtures::uuid(2);
    addClass(repository, otherClass);
    CourseworkItem item = fixtures::courseworkItem(fixtures::uuid(80), classID);
    item.version = 41;  // whatever the editor holds, a new item is stored as version 1

    // Expecting version 1 of an item that is not stored is a conflict; only an empty expected
    // version creates one.
    expectUniversityMessage([&] { coursework.save(item, 1); }, kConflict);
    CourseworkItem created = coursework.save(item, std::nullopt);
    EXPECT_EQ(created.version, 1u);
    EXPECT_EQ(*storedItem(item.id), created);

    CourseworkItem edited = created;
    edited.title = "Lab 1 (resubmission)";
    // The expected version equals the stored one, so the edit goes through and the version goes
    // from 1 to 2.
    CourseworkItem saved = coursework.save(edited, 1);
    EXPECT_EQ(saved.version, 2u);
    EXPECT_EQ(saved.title, Text("Lab 1 (resubmission)"));
    EXPECT_EQ(*storedItem(item.id), saved);

    struct Case {
        std::string name;
        CourseworkItem item;
        std::optional<std::uint64_t> expectedVersion;
    };
    // This row expects version 2, which is the current one, so the change of class is the only
    // reason left for the refusal.
    CourseworkItem moved = saved;
    moved.classID = otherClass;
    const std::vector<Case> cases = {
        {"outdated version", edited, 1},
        {"no version for a stored item", edited, std::nullopt},
        {"another class", moved, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ContextState before = repository.state();
        expectUniversityMessage([&] { coursework.save(c.item, c.expectedVersion); }, kConflict);
        EXPECT_EQ(repository.state(), before);
    }

    // The stored version is put at the largest 64-bit value, where adding one would wrap round to
    // 0. The expected version matches, so the refusal below is about the missing next version and
    // not about an outdated editor.
    repository.update([&](ContextState& state) {
        state.coursework[0].version = std::numeric_limits<std::uint64_t>::max();
    });
    expectUniversityMessage(
        [&] { coursework.save(saved, std::numeric_limits<std::uint64_t>::max()); }, kConflict);
}

}  // namespace coursework_service_test
}  // namespace velto::testing
