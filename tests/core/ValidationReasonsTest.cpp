// Every refusal of the update pipeline, each reached from one small change to a document that
// otherwise passes: validation (with payload bytes), the repository's own history and the
// immutability check, and the citation checks.

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "core/CitationChecks.h"
#include "core/ContextRepositoryError.h"
#include "core/RepositoryHistory.h"
#include "core/StateValidation.h"
#include "tests/support/ValidationFixtures.h"

namespace velto {
namespace validation_reasons_test {

using namespace fixtures;
using Kind = ContextRepositoryError::Kind;

// A stored document (`previous`), the change a caller made to a copy of it (`next`) and the
// payloads both refer to.
struct Scenario {
    // Filled by the fixture library and then by the helpers below. The checks look up bytes here
    // by reference, so a payload must be put before the record that names it is judged.
    MemoryPayloads payloads;
    ContextState previous;
    ContextState next;
    // Nothing assigns this after construction: its default values must be the ids that
    // citedLibrary gives its records.
    CitedIDs ids;
};

// How much of the pipeline a row runs. The first refusal ends the run, so a row picks the check in
// which its own refusal is the first one met.
enum class Check {
    validation,    // validate(next) with payload bytes
    update,        // the update's own steps on previous -> next, ending in validation
    immutability,  // preserveImmutableHistory(previous, next) alone
};

// One refusal and the smallest edit that reaches it. `name` becomes part of the test's name, so it
// must be unique in the table and hold only letters, digits or underscores.
struct Row {
    const char* name;
    Check check;
    Kind kind;
    const char* reason;  // empty for the cases without one
    // Called once, when `next` is still an exact copy of `previous`. It may edit either side, and
    // whatever differs afterwards is the change under test.
    std::function<void(Scenario&)> change;
};

// Runs the steps of one check and lets the first exception through to the caller. The steps may
// write into `s`, so a scenario serves for one run.
void runCheck(Check check, Scenario& s) {
    switch (check) {
        case Check::validation:
            validate(s.next, true, s.payloads.source());
            break;
        case Check::update:
            // The two prepare steps come first because they work on `next` itself. What they leave
            // there is what the immutability check, the pinning and the validation then see.
            prepareRecordingAssociations(s.next, s.previous);
            prepareActivities(s.next, s.previous, s.payloads.sink());
            // The arguments turn round here: this call takes the stored document first, while the
            // steps around it take the changed one first.
            preserveImmutableHistory(s.previous, s.next);
            pinCitations(s.next, s.previous, s.payloads.source());
            // With false, validation does not check against payload bytes as Check::validation
            // does, so rows about extracted text must use that check instead.
            validate(s.next, false, s.payloads.source());
            break;
        case Check::immutability:
            preserveImmutableHistory(s.previous, s.next);
            break;
    }
}

// A second history entry of class A with its recorded revision.
ActivityEntry& addEntry(Scenario& s, Uuid entryID, Uuid revisionID) {
    // The entry and its revision are made as a pair that agree with each other. They go into
    // `next` alone, so an update sees them as new.
    auto extra = activity(s.ids.classA, entryID, revisionID, "Second entry.");
    s.payloads.put(extra.entry.body, kHistoryBodyMediaType);
    s.next.activityRevisions.push_back(extra.revision);
    s.next.activities.push_back(extra.entry);
    // The reference points into the vector and lasts only until the next entry is added. Callers
    // must use it before they call addEntry again.
    return s.next.activities.back();
}

// A second material of class A whose extraction document is `extraction`.
PayloadReference addMaterial(Scenario& s, Uuid materialID, Uuid revisionID,
                             const std::string& extraction) {
    // The extraction text is taken as given, so a row can pass a document that is broken on
    // purpose while the records around it stay well formed.
    auto extra = material(s.ids.classA, materialID, revisionID, "Notes");
    extra.revision.original = s.payloads.put("notes original", "text/plain");
    extra.revision.text = s.payloads.put(extraction, kExtractionMediaType);
    s.next.materials.push_back(extra.material);
    s.next.materialRevisions.push_back(extra.revision);
    // `extra` was copied into `next`, not moved, so its text reference is still set here and can
    // be handed back for a citation to name.
    return *extra.revision.text;
}

// A citation of class A of the library's syllabus extraction document.
SourceCitation syllabusCitation(const Scenario& s, SourceLocator locator) {
    // The digest comes from `next` at the time of the call, so a row that edits the revision
    // should do so before it builds the citation. The helpers use ids 900, 901 and 902, which
    // keeps their citations apart from each other.
    return citationOf(uuid(900), s.ids.classA, kMaterialSourceKind, s.ids.material,
                      s.ids.materialRevision, *s.next.materialRevisions[0].text,
                      std::move(locator));
}
SourceCitation entryCitation(const Scenario& s, SourceLocator locator) {
    // Cites the entry through its recorded revision's content, not through the entry's own body,
    // since a citation names an exact revision.
    return citationOf(uuid(901), s.ids.classA, kActivitySourceKind, s.ids.entry,
                      s.ids.entryRevision, s.next.activityRevisions[0].content, std::move(locator));
}
// The class is left to the caller so that a row can cite the same transcript from a class it does
// not belong to.
SourceCitation transcriptCitationOf(const Scenario& s, Uuid classID, SourceLocator locator) {
    return citationOf(uuid(902), classID, kTranscriptSourceKind, s.ids.recording, s.ids.transcript,
                      s.next.transcriptRevisions[0].content, std::move(locator));
}
void pin(Scenario& s, SourceCitation citation) {
    // Pinned citations are a plain way into the citation checks: no coursework or entry has to
    // change, so nothing else can be refused first.
    s.next.pinnedCitations.push_back(std::move(citation));
}

const std::vector<Row>& rows() {
    // Built on the first call and kept until the program ends, so the table does not depend on the
    // order in which static objects of other files are set up.
    static const std::vector<Row> table = {
        // State validation, in the order of its steps.
        {"SchemaVersion", Check::validation, Kind::unsupportedSchema, "",
         [](Scenario& s) {
             s.next.schemaVersion = 2;
             // The repeated class alone would give invalidState. Expecting unsupportedSchema
             // therefore also proves that the version is judged before the duplicates.
             s.next.classes.push_back(s.next.classes[0]);  // also broken, checked later
         }},
        {"DuplicateIdentifiers", Check::validation, Kind::invalidState,
         "duplicate identifiers or record limit exceeded",
         [](Scenario& s) { s.next.courses.push_back(s.next.courses[0]); }},
        {"TermZone", Check::validation, Kind::invalidState, "term metadata is invalid",
         [](Scenario& s) { s.next.terms[0].timeZoneID = "Mars/Olympus_Mons"; }},
        {"TermDate", Check::validation, Kind::invalidState, "date-only value is invalid",
         [](Scenario& s) {
             // 2023 is not a leap year, so February ends on the 28th and this date does not exist,
             // though its month and day are each in the usual range.
             s.next.terms[0].endDate = LocalDate{2023, 2, 29};
         }},
        {"ClassCredits", Check::validation, Kind::invalidState,
         "class identity or metadata is invalid",
         [](Scenario& s) { s.next.classes[1].credits = -1; }},
        {"MaterialCurrentRevision", Check::validation, Kind::invalidState,
         "material relationship is invalid",
         [](Scenario& s) { s.next.materials[0].currentRevisionID = uuid(99); }},
        {"MaterialRevisionParent", Check::validation, Kind::invalidState,
         "material revision parent is missing",
         [](Scenario& s) {
             MaterialRevision orphan = s.next.materialRevisions[0];
             // A new id keeps the copy from being refused as a duplicate. The first revision
             // stays, so the material still finds its current one and only the copy lacks a
             // parent.
             orphan.id = uuid(97);
             orphan.materialID = uuid(98);
             s.next.materialRevisions.push_back(orphan);
         }},
        {"ImportedCoursework", Check::validation, Kind::invalidState,
         "imported coursework context is invalid",
         [](Scenario& s) {
             // The material is a plain file, not a Canvas import.
             s.next.materialRevisions[0].courseworkContext =
                 ImportedCourseworkContext{.title = "Lab 1", .kind = "assignment", .dueAt = {}};
         }},
        {"ActivityContent", Check::validation, Kind::invalidState,
         "activity revision or content is invalid",
         [](Scenario& s) { s.next.activities[0].content->mediaType = "text/plain"; }},
        {"InputContext", Check::validation, Kind::invalidState,
         "agent input context exceeds its bound or belongs to another class",
         [](Scenario& s) {
             std::vector<SourceCitation> manifest = {
                 transcriptCitationOf(s, s.ids.classB, SourceLocator::whole())};
             // The entry and its revision get the same manifest, so they still agree with each
             // other. What is wrong is that an entry of class A carries a citation of class B.
             s.next.activities[0].inputContextManifest = manifest;
             s.next.activityRevisions[0].inputContextManifest = manifest;
         }},
        {"CorrectionTarget", Check::validation, Kind::invalidState,
         "activity correction target is missing or belongs to another class",
         [](Scenario& s) { s.next.activities[0].supersedesID = s.ids.entry; }},
        {"CorrectionCycle", Check::validation, Kind::invalidState,
         "activity correction history contains a cycle",
         [](Scenario& s) {
             // Entry 23 corrects the stored entry, and the next line makes the stored entry
             // correct 23. Both targets exist in the same class, so the loop of two is what
             // remains to refuse. An entry naming itself is refused earlier, as the row above
             // shows.
             addEntry(s, uuid(23), uuid(24)).supersedesID = s.ids.entry;
             s.next.activities[0].supersedesID = uuid(23);
         }},
        {"ActivityHistory", Check::validation, Kind::invalidState, "activity history is invalid",
         [](Scenario& s) {
             ActivityRevision stray = s.next.activityRevisions[0];
             // The fresh revision id avoids the duplicate check, and activity 95 is not in the
             // library, so the revision belongs to no entry.
             stray.id = uuid(96);
             stray.activityID = uuid(95);
             s.next.activityRevisions.push_back(stray);
         }},
        {"CourseworkClass", Check::validation, Kind::invalidState, "coursework class is missing",
         [](Scenario& s) { s.next.coursework[0].classID = uuid(94); }},
        {"CourseworkEvidence", Check::validation, Kind::invalidState,
         "coursework evidence belongs to another class or exceeds its limit",
         [](Scenario& s) {
             // One citation is far from a count limit, so this row reaches the class half of the
             // reason it shares with the limit.
             s.next.coursework[0].relatedCitations =
                 std::vector{entryCitation(s, SourceLocator::whole())};
         }},
        {"CourseworkSource", Check::validation, Kind::invalidState,
         "coursework source is not an imported assignment revision",
         [](Scenario& s) {
             // The syllabus is a real revision with a valid digest, but a plain file without
             // coursework context, so it cannot stand as the source of an assignment.
             s.next.coursework[0].sourceCitation = syllabusCitation(s, SourceLocator::whole());
         }},
        {"DeadlineZone", Check::validation, Kind::invalidState,
         "deadline timezone or instant is invalid",
         [](Scenario& s) {
             // The instant is the fixtures' ordinary one. The unknown zone name is what makes the
             // deadline invalid.
             s.next.coursework[0].due = AcademicDeadline::timed(kSampleInstant, "Nowhere/Else");
         }},
        {"RecordingIdentity", Check::validation, Kind::invalidState,
         "recording source identity is invalid",
         [](Scenario& s) { s.next.recordings[0].filename = "week1/lecture.m4a"; }},
        {"CurrentTranscript", Check::validation, Kind::invalidState,
         "current transcript revision does not match its recording",
         [](Scenario& s) { s.next.recordings[0].acceptedJobID = "job-2"; }},
        {"AssociationHistoryEmpty", Check::validation, Kind::invalidState,
         "recording association history is empty or differs from its current class",
         [](Scenario& s) {
             // The field is optional, and a list that is present but empty is not the same as no
             // list: the first is refused here.
             s.next.recordings[0].associationHistory = std::vector<RecordingAssociationRevision>{};
         }},
        {"AssociationChain", Check::validation, Kind::invalidState,
         "recording association chain or retained source is invalid",
         [](Scenario& s) {
             // The list is not empty and ends at class A, the recording's own class, so it gets
             // past the check of the row above. The chain itself, a move from A to A, is then
             // judged.
             s.next.recordings[0].associationHistory =
                 std::vector{RecordingAssociationRevision{.id = uuid(93),
                                                          .fromClassID = s.ids.classA,
                                                          .toClassID = s.ids.classA,
                                                          .changedAt = kSampleInstant,
                                                          .retainedCitations = {}}};
         }},
        {"TranscriptIdentity", Check::validation, Kind::invalidState,
         "transcript identity is invalid",
         [](Scenario& s) { s.next.transcriptRevisions[0].duration = -1; }},
        {"TranscriptCues", Check::validation, Kind::invalidState,
         "transcript speech endpoints are invalid",
         [](Scenario& s) {
             TranscriptCue& cue = s.next.transcriptRevisions[0].cues[1];
             // Start is raised to the end instead of the end being lowered, which gives a cue of
             // no length that still lies within its old bounds.
             cue.start = cue.end;
         }},
        {"TranscriptEvents", Check::validation, Kind::invalidState,
         "transcript event endpoints are invalid",
         [](Scenario& s) {
             s.next.transcriptRevisions[0].audioEvents = {
                 TranscriptAudioEvent{.start = 0, .end = 1, .text = "applause", .type = "music"}};
         }},
        {"GrantScope", Check::validation, Kind::invalidState, "agent grant scope is invalid",
         [](Scenario& s) {
             // The window is reversed: it opens at 10 and closes at 5, so no event could fall
             // inside it.
             s.next.grants[0].eventFrom = Instant{10};
             s.next.grants[0].eventUntil = Instant{5};
         }},
        {"GrantClass", Check::validation, Kind::invalidState,
         "agent grant includes an unallowed class",
         [](Scenario& s) {
             s.next.grants[0].allowedClassIDs = {s.ids.classB};
             // The material belongs to class A while the line above allows class B alone, so the
             // grant reaches into a class it does not list.
             s.next.grants[0].allowedMaterialIDs = std::vector{s.ids.material};
         }},
        {"ProposalIdentity", Check::validation, Kind::invalidState,
         "agent proposal identity is invalid",
         [](Scenario& s) { s.next.proposals[0].idempotencyKey = ""; }},

        // Citations, checked against the records and, with payload bytes, the extraction.
        {"CitationDigest", Check::validation, Kind::invalidState,
         "citation has an invalid class or digest",
         [](Scenario& s) {
             SourceCitation citation = syllabusCitation(s, SourceLocator::whole());
             // Upper case spells the same hash value, yet it is refused: digests are compared as
             // lower-case text. Digits do not change here, so the row relies on the digest holding
             // at least one letter.
             for (char& c : citation.payloadSHA256) c = char(std::toupper(c));
             pin(s, citation);
         }},
        {"CitationMaterialRevision", Check::validation, Kind::invalidState,
         "citation source revision is missing",
         [](Scenario& s) {
             SourceCitation citation = syllabusCitation(s, SourceLocator::whole());
             // The material and digest stay those of the syllabus, so the lookup fails on the
             // revision id alone.
             citation.revisionID = uuid(92);
             pin(s, citation);
         }},
        {"CitationActivityRevision", Check::validation, Kind::invalidState,
         "activity citation revision is missing",
         [](Scenario& s) {
             SourceCitation citation = entryCitation(s, SourceLocator::whole());
             // The cited revision does exist, in class A. Citing it from class B gets the same
             // answer as a revision that is not there.
             citation.classID = s.ids.classB;
             pin(s, citation);
         }},
        {"CitationActivityRange", Check::validation, Kind::invalidState,
         "activity citation text range is invalid",
         [](Scenario& s) {
             // "Read chapter 1 at the caf" is 25 bytes; the two bytes of "é" follow.
             pin(s, entryCitation(s, SourceLocator::text(0, 26)));
         }},
        {"CitationActivityLocator", Check::validation, Kind::invalidState,
         "activity citation locator is invalid",
         [](Scenario& s) { pin(s, entryCitation(s, SourceLocator::page(1))); }},
        {"CitationTranscriptRevision", Check::validation, Kind::invalidState,
         "transcript citation revision is missing",
         [](Scenario& s) {
             // As with entries, a transcript cited from another class counts as missing, even
             // though the recording and revision ids are right.
             pin(s, transcriptCitationOf(s, s.ids.classB, SourceLocator::whole()));
         }},
        {"CitationTranscriptLocator", Check::validation, Kind::invalidState,
         "transcript citation locator is invalid",
         [](Scenario& s) {
             // The class and revision match, so the lookup succeeds and the kind of locator
             // decides: a text range does not fit a transcript.
             pin(s, transcriptCitationOf(s, s.ids.classA, SourceLocator::text(0, 1)));
         }},
        {"CitationCueRange", Check::validation, Kind::invalidState, "citation cue range is invalid",
         [](Scenario& s) {
             // The range begins at a cue that exists, so it is the end of the range that is
             // refused.
             pin(s, transcriptCitationOf(s, s.ids.classA, SourceLocator::cues(0, 2)));
         }},
        {"CitationSourceKind", Check::validation, Kind::invalidState,
         "citation source kind is unsupported",
         [](Scenario& s) {
             SourceCitation citation = syllabusCitation(s, SourceLocator::whole());
             citation.sourceKind = "video";
             pin(s, citation);
         }},
        {"CitationPayload", Check::validation, Kind::invalidState,
         "citation payload does not match its revision",
         [](Scenario& s) {
             SourceCitation citation = syllabusCitation(s, SourceLocator::whole());
             // This digest is well formed and its payload is stored, but it belongs to the
             // transcript. The row thus passes the digest's form check and fails on the match with
             // the material's revision.
             citation.payloadSHA256 = s.next.transcriptRevisions[0].content.sha256;
             pin(s, citation);
         }},
        {"CitationPage", Check::validation, Kind::invalidState, "citation page is invalid",
         [](Scenario& s) { pin(s, syllabusCitation(s, SourceLocator::page(0))); }},
        {"CitationTextRange", Check::validation, Kind::invalidState,
         "citation text range is invalid",
         [](Scenario& s) { pin(s, syllabusCitation(s, SourceLocator::text(0, 0))); }},
        {"CitationSection", Check::validation, Kind::invalidState, "citation section is empty",
         [](Scenario& s) { pin(s, syllabusCitation(s, SourceLocator::section(""))); }},
        {"CitationNeedsExtractedText", Check::validation, Kind::invalidState,
         "material locator requires exact extracted text",
         [](Scenario& s) {
             SourceCitation citation = syllabusCitation(s, SourceLocator::page(1));
             // The original's digest does belong to this revision, so the payload match passes. A
             // page can be found only in the extracted text, though, so the locator is refused.
             citation.payloadSHA256 = s.next.materialRevisions[0].original.sha256;
             pin(s, citation);
         }},
        {"CitationExtractionSchema", Check::validation, Kind::invalidState,
         "extraction schema is unsupported",
         [](Scenario& s) {
             // The last argument sets the schema to 2. The document does hold page 1, which the
             // citation asks for, so the schema is the one thing wrong. A second material leaves
             // the syllabus as it was.
             PayloadReference text = addMaterial(s, uuid(60), uuid(61),
                                                 extractionDocument("x", {pagePassage(1, "x")}, 2));
             pin(s, citationOf(uuid(903), s.ids.classA, kMaterialSourceKind, uuid(60), uuid(61),
                               text, SourceLocator::page(1)));
         }},
        {"CitationMaterialRange", Check::validation, Kind::invalidState,
         "material text locator is outside its exact revision",
         [](Scenario& s) {
             // "Syllabus for caf" is 16 bytes; the range ends inside "é".
             pin(s, syllabusCitation(s, SourceLocator::text(0, 17)));
         }},
        {"CitationMaterialLocator", Check::validation, Kind::invalidState,
         "material locator does not exist in its exact revision",
         [](Scenario& s) { pin(s, syllabusCitation(s, SourceLocator::page(2))); }},
        {"PayloadReferenceForm", Check::validation, Kind::invalidPayload, "",
         [](Scenario& s) {
             PayloadReference reference = s.next.transcriptRevisions[0].content;
             // One more than 134'217'728, which is 2 to the power 27. The digest below has 64 hex
             // digits, so its form is right and the size is what stands out.
             reference.byteCount = 134'217'729;
             reference.sha256 = std::string(64, 'e');
             s.next.pinnedPayloads.push_back(reference);
         }},

        // The repository's own history and the immutability of what is stored.
        {"NewRecordingHistory", Check::update, Kind::invalidState,
         "new recording association history must be generated by the repository",
         [](Scenario& s) {
             LectureRecording fresh = s.next.recordings[0];
             // The new id and digest make this a recording the stored document does not know, and
             // dropping the transcript below keeps it from claiming another recording's.
             fresh.id = uuid(42);
             fresh.sha256 = std::string(64, 'a');
             fresh.currentTranscriptRevisionID.reset();
             // Even an empty list counts as history supplied by the caller. A new recording has to
             // leave the field unset.
             fresh.associationHistory = std::vector<RecordingAssociationRevision>{};
             s.next.recordings.push_back(fresh);
         }},
        {"RecordingHistoryEdited", Check::update, Kind::invalidState,
         "recording association history cannot be erased or edited",
         [](Scenario& s) {
             // The same edit as in AssociationHistoryEmpty, but run as an update: the comparison
             // with the stored recording refuses it before validation can find the list empty.
             s.next.recordings[0].associationHistory = std::vector<RecordingAssociationRevision>{};
         }},
        {"ActivityVersionOverflow", Check::update, Kind::invalidState, "activity version overflow",
         [](Scenario& s) {
             // The stored side has to be edited too: with the highest version only in `next`, the
             // two versions would differ and the row would test something else.
             s.previous.activities[0].version = std::numeric_limits<std::uint64_t>::max();
             s.next.activities[0] = s.previous.activities[0];
             // The title makes this a real edit, which calls for a version one higher. The largest
             // 64-bit value plus one would wrap to 0.
             s.next.activities[0].title = "Corrected";
         }},
        {"ActivityRevisionChanged", Check::update, Kind::invalidState, "activity revision changed",
         [](Scenario& s) {
             ActivityEntry& entry = addEntry(s, uuid(25), s.ids.entryRevision);
             // The pop touches the revisions only, so `entry`, which refers into the activities,
             // stays valid.
             s.next.activityRevisions.pop_back();  // only the stored revision has that id
             // The new entry now claims the id of a stored revision with a different body, so
             // accepting it would give one revision id two contents.
             entry.body = "Other text.";
         }},
        {"SourceRevisionRemoved", Check::update, Kind::invalidState,
         "an immutable source revision was removed or changed",
         [](Scenario& s) { s.next.materialRevisions.clear(); }},
        {"RecordingRemoved", Check::update, Kind::invalidState,
         "recordings must be explicitly retired", [](Scenario& s) { s.next.recordings.clear(); }},
        {"RecordingIdentityChanged", Check::update, Kind::invalidState,
         "recording source identity changed",
         [](Scenario& s) { s.next.recordings[0].sha256 = std::string(64, 'b'); }},
        {"RecordingHistoryRewritten", Check::immutability, Kind::invalidState,
         "immutable recording association history changed",
         [](Scenario& s) {
             // Only the stored side gets a history, so `next` looks as if it had been dropped. The
             // immutability check runs alone because the update's first step compares the same
             // field and would answer first.
             s.previous.recordings[0].associationHistory =
                 std::vector{RecordingAssociationRevision{.id = uuid(91),
                                                          .fromClassID = std::nullopt,
                                                          .toClassID = s.ids.classA,
                                                          .changedAt = kSampleInstant,
                                                          .retainedCitations = {}}};
         }},
    };
    return table;
}

class ValidationReasons : public ::testing::TestWithParam<Row> {};

// Each row gets a scenario of its own, so edits and stored payloads never carry over to another
// row and rows can run alone or in any order.
TEST_P(ValidationReasons, ChangeIsRefusedWithItsReason) {
    const Row& row = GetParam();
    Scenario s;
    s.previous = citedLibrary(s.payloads);
    // Copied before the change runs. A row that edits `previous` must therefore copy the edit over
    // itself if both sides should have it, as ActivityVersionOverflow does.
    s.next = s.previous;
    row.change(s);
    // The change was made outside this call, so an exception thrown while building the scenario is
    // not mistaken for the refusal.
    const ContextRepositoryError error = repositoryErrorOf([&] { runCheck(row.check, s); });
    EXPECT_EQ(error.kind(), row.kind) << error.what();
    // The text is compared in full, so rewording a reason in the pipeline means changing its row
    // as well.
    EXPECT_EQ(error.reason(), row.reason);
}

// The row's name ends the test's name, as in
// EveryReason/ValidationReasons.ChangeIsRefusedWithItsReason/TermZone, so one refusal can be
// picked with a filter.
INSTANTIATE_TEST_SUITE_P(EveryReason, ValidationReasons, ::testing::ValuesIn(rows()),
                         [](const auto& info) { return std::string(info.param.name); });

// Every row starts from a document that the whole pipeline accepts.
TEST(ValidationReasonsBase, UnchangedLibraryPassesEveryCheck) {
    // A new check must be added to this list by hand. The scenario is built inside the loop
    // because the update's steps alter `next`, which would otherwise reach the following check
    // changed.
    for (Check check : {Check::validation, Check::update, Check::immutability}) {
        Scenario s;
        s.previous = citedLibrary(s.payloads);
        s.next = s.previous;
        // Without this, a fault in the fixture library could be what a row is refused for, instead
        // of the row's own edit.
        EXPECT_NO_THROW(runCheck(check, s));
    }
}

}  // namespace validation_reasons_test
}  // namespace velto
