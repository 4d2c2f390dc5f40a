/*
 * Builds in-memory model records whose identifiers, digests and versions agree with each other, so
 * a test starts from a consistent state and changes only what it is about. The caller chooses the
 * identifiers and passes the same ones to several builders; that is what links a class to its
 * material, history and recordings. Payload references carry only a digest, size and media type,
 * and the bytes themselves are not kept. The last function joins the builders into one state,
 * making cited records before the citations that copy their digests.
 */
#pragma once

// Small builders of valid-looking records for tests: real dates, known zones, digests that are
// the SHA-256 of the bytes they name, citations that point at revisions that exist. Each
// builder takes the identifiers that tie records together and fills everything else with
// plain values a test can override afterwards.

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "core/model/Model.h"
#include "platform/Sha256.h"

namespace velto::fixtures {

// A deterministic version-4 identifier: 00000000-0000-4000-8000-<n as 12 hex digits>.
inline Uuid uuid(std::uint64_t n) {
    // 36 characters of identifier plus the terminating null.
    char text[37];
    // The mask keeps the low 48 bits, which is what twelve hex digits can hold; a larger number
    // would print more digits and be cut off by the buffer. The digits are hexadecimal, so
    // uuid(10) ends in 00000000000a. Numbers that differ only above bit 47 give the same
    // identifier.
    std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012llx",
                  static_cast<unsigned long long>(n & 0xFFFFFFFFFFFFULL));
    return Uuid::parse(text).value();
}

// A reference that names exactly these bytes.
inline PayloadReference payloadFor(std::string_view bytes, std::string_view mediaType) {
    return PayloadReference{
        .sha256 = Sha256::hexDigest(bytes),
        .byteCount = bytes.size(),
        .mediaType = Text(mediaType),
    };
}

// 14 March 2025, 23:59 in Los Angeles.
inline constexpr Instant kSampleInstant{763714740};

// The dates, 6 January to 16 May 2025, enclose kSampleInstant, so records stamped with it fall
// inside the term.
inline AcademicTerm term(Uuid id, std::string_view name = "Spring 2025") {
    AcademicTerm term;
    term.id = id;
    term.name = Text(name);
    term.startDate = LocalDate{2025, 1, 6};
    term.endDate = LocalDate{2025, 5, 16};
    term.timeZoneID = Text(AcademicTerm::defaultTimeZoneID);
    return term;
}

inline AcademicCourse course(Uuid id, std::string_view code = "CS 101") {
    AcademicCourse course;
    course.id = id;
    course.code = Text(code);
    course.title = "Introduction to Computer Science";
    return course;
}

// Without a termID the class belongs to no term. The course code is plain text here and courseID
// is not set, so a test that wants the link to a course record assigns it afterwards, as
// smallLibrary() does.
inline ClassEnrollment enrollment(Uuid id, std::optional<Uuid> termID = std::nullopt,
                                  std::string_view courseCode = "CS 101") {
    ClassEnrollment enrollment;
    enrollment.id = id;
    enrollment.termID = termID;
    enrollment.courseCode = Text(courseCode);
    enrollment.title = "Introduction to Computer Science";
    enrollment.section = "001";
    enrollment.instructor = "Ada Lovelace";
    enrollment.credits = 4;
    return enrollment;
}

// A material and its first revision: a small PDF original with its extraction document.
struct MaterialWithRevision {
    SourceMaterial material;
    MaterialRevision revision;
};

// The link runs both ways: the revision names its material, and the material names the revision as
// current. A test that replaces one identifier has to replace its counterpart too.
inline MaterialWithRevision material(Uuid classID, Uuid materialID, Uuid revisionID,
                                     std::string_view title = "Syllabus") {
    MaterialWithRevision result;
    result.revision.id = revisionID;
    result.revision.materialID = materialID;
    result.revision.sequence = 1;
    // The title is part of the hashed bytes, so different titles give different digests, while two
    // materials with the same title share theirs whatever their identifiers. For "Syllabus" the
    // bytes are "%PDF-1.7 Syllabus", 17 in all; they are a header and a title, not a document a
    // PDF reader could open.
    result.revision.original = payloadFor("%PDF-1.7 " + std::string(title), "application/pdf");
    result.revision.text = payloadFor(R"({"text":")" + std::string(title) + R"("})",
                                      "application/vnd.velto.extracted+json");
    result.revision.extractorVersion = "velto-extract-1";
    result.revision.createdAt = kSampleInstant;
    result.revision.extractionState = "ready";
    result.revision.originalFilename = Text(std::string(title) + ".pdf");

    result.material.id = materialID;
    result.material.classID = classID;
    result.material.title = Text(title);
    result.material.kind = "file";
    result.material.origin = Text(std::string(title) + ".pdf");
    result.material.createdAt = kSampleInstant;
    result.material.currentRevisionID = revisionID;
    return result;
}

// A history entry at version 1 and the revision that records it.
struct ActivityWithRevision {
    ActivityEntry entry;
    ActivityRevision revision;
};

inline ActivityWithRevision activity(Uuid classID, Uuid entryID, Uuid revisionID,
                                     std::string_view body = "Read chapter 1.") {
    ActivityWithRevision result;
    // One reference serves both the entry and its revision. It is computed from the body, so a
    // test that overrides the body later must rebuild the content in both records to keep the
    // digest true.
    PayloadReference content = payloadFor(body, kHistoryBodyMediaType);

    result.entry.id = entryID;
    result.entry.classID = classID;
    result.entry.kind = "note";
    result.entry.title = "Reading";
    result.entry.body = Text(body);
    result.entry.eventAt = kSampleInstant;
    result.entry.recordedAt = kSampleInstant;
    result.entry.version = 1;
    result.entry.revisionID = revisionID;
    result.entry.content = content;

    result.revision.id = revisionID;
    result.revision.activityID = entryID;
    result.revision.classID = classID;
    // Equal to the entry's version; together with the shared revisionID this marks the revision as
    // the one the entry currently shows.
    result.revision.version = 1;
    result.revision.title = result.entry.title;
    result.revision.body = result.entry.body;
    result.revision.content = content;
    result.revision.recordedAt = kSampleInstant;
    return result;
}

// A recording of a class and the accepted transcript it names as current, with two cues.
struct RecordingWithTranscript {
    LectureRecording recording;
    TranscriptRevision transcript;
};

inline RecordingWithTranscript recording(std::optional<Uuid> classID, Uuid recordingID,
                                         Uuid transcriptID) {
    RecordingWithTranscript result;
    const std::string audioName = "CS101_" + recordingID.string() + ".m4a";

    result.transcript.id = transcriptID;
    result.transcript.recordingID = recordingID;
    result.transcript.acceptedJobID = "job-1";
    // The payload is a fixed text, so all transcripts built here share one content digest even
    // when their identifiers differ.
    result.transcript.content = payloadFor(R"({"cues":[]})", kTranscriptMediaType);
    // The cues meet without a gap: the first ends at 4.5, where the second starts. One has no
    // speaker and one has, so both forms are present.
    result.transcript.cues = {
        TranscriptCue{.start = 0, .end = 4.5, .text = "Welcome back.", .speaker = std::nullopt},
        TranscriptCue{.start = 4.5, .end = 9.25, .text = "Today: recursion.", .speaker = "S1"},
    };
    result.transcript.createdAt = kSampleInstant;
    // Equal to the end of the last cue; a test that adds or lengthens cues should move it along.
    result.transcript.duration = 9.25;

    // A reference into the result, so the assignments below fill the record that is returned.
    LectureRecording& recording = result.recording;
    recording.id = recordingID;
    recording.classID = classID;
    recording.filename = Text(audioName);
    recording.sizeBytes = 1'048'576;
    // The digest of the file name, which contains the recording's identifier, so each recording
    // gets its own digest without a megabyte of audio having to exist.
    recording.sha256 = Sha256::hexDigest(audioName);
    recording.capturedAt = kSampleInstant;
    recording.timeZoneID = Text(AcademicTerm::defaultTimeZoneID);
    // The same job as the transcript's acceptedJobID, which ties the accepted transcript to this
    // recording.
    recording.acceptedJobID = "job-1";
    recording.currentTranscriptRevisionID = transcriptID;
    recording.status.finalizedLocally = Text(kFinalizedLocallyYes);
    recording.status.serverReceived = Text(kServerReceived);
    recording.status.processing = "complete";
    recording.status.quality = "good";
    recording.status.transcriptAvailable = Text(kTranscriptAvailable);
    recording.status.drivePublication = Text(kLectureFactUnknown);
    recording.status.externalIngestion = Text(kLectureFactUnknown);
    return result;
}

// A citation of the whole of a transcript revision.
inline SourceCitation transcriptCitation(Uuid citationID, Uuid classID,
                                         const TranscriptRevision& transcript) {
    // The source is the recording and the revision is the transcript. The digest is copied now, so
    // build the citation after any change to the transcript's content. The cue locator is fixed
    // and fits the two cues recording() makes.
    return SourceCitation{
        .id = citationID,
        .classID = classID,
        .sourceKind = Text(kTranscriptSourceKind),
        .sourceID = transcript.recordingID,
        .revisionID = transcript.id,
        .payloadSHA256 = transcript.content.sha256,
        .locator = SourceLocator::cues(0, 1),
        .label = "Lecture, 0:00",
    };
}

// A citation of a text range of a material revision's extraction document.
inline SourceCitation materialCitation(Uuid citationID, Uuid classID,
                                       const MaterialRevision& revision) {
    // Cites the extraction document when the revision has one and falls back to the original file
    // otherwise. Revisions from material() have one. The range of 8 matches the length of the
    // default title, "Syllabus".
    return SourceCitation{
        .id = citationID,
        .classID = classID,
        .sourceKind = Text(kMaterialSourceKind),
        .sourceID = revision.materialID,
        .revisionID = revision.id,
        .payloadSHA256 = revision.text ? revision.text->sha256 : revision.original.sha256,
        .locator = SourceLocator::text(0, 8),
        .label = "Syllabus, p. 1",
    };
}

inline CourseworkItem courseworkItem(Uuid id, Uuid classID, std::string_view title = "Lab 1") {
    CourseworkItem item;
    item.id = id;
    item.classID = classID;
    item.title = Text(title);
    item.kind = "assignment";
    // The zone is stored beside the instant because the calendar day depends on it: 23:59 on 14
    // March in Los Angeles is already 15 March in UTC.
    item.due = AcademicDeadline::timed(kSampleInstant, Text(AcademicTerm::defaultTimeZoneID));
    item.status = Text(kCourseworkStatusNotStarted);
    item.version = 1;
    return item;
}

// A connection that may read and propose, and its grant to the given classes.
inline AgentConnection connection(Uuid id, std::string_view name = "Claude") {
    AgentConnection connection;
    connection.id = id;
    connection.name = Text(name);
    connection.mode = Text(kAgentModeStdio);
    connection.capabilities = {Text(kCapabilityReadContext), Text(kCapabilityProposeNote),
                               Text(kCapabilityProposeStudyLog)};
    return connection;
}

inline AgentGrant grant(Uuid id, Uuid connectionID, std::vector<Uuid> classIDs) {
    AgentGrant grant;
    grant.id = id;
    grant.connectionID = connectionID;
    grant.allowedClassIDs = std::move(classIDs);
    grant.createdAt = kSampleInstant;
    return grant;
}

inline AgentProposal proposal(Uuid id, Uuid classID, std::string_view agentIdentity = "Claude") {
    AgentProposal proposal;
    proposal.id = id;
    proposal.classID = classID;
    proposal.agentIdentity = Text(agentIdentity);
    proposal.targetKind = Text(kProposalTargetNote);
    // Derived from the identifier, so distinct proposals get distinct keys; a test of repeated
    // submissions has to set equal keys itself.
    proposal.idempotencyKey = Text("key-" + id.string());
    proposal.title = "Summary of lecture 3";
    proposal.body = "Recursion needs a base case.";
    proposal.state = Text(kProposalPending);
    proposal.createdAt = kSampleInstant;
    return proposal;
}

// The id is not parsed: the export time stays kSampleInstant whatever it says, with the import 60
// seconds later. Only the index digest follows the id, so generations with different ids differ
// there.
inline FeedGeneration feedGeneration(std::string_view id = "2025-03-14T12:00:00Z") {
    return FeedGeneration{
        .id = Text(id),
        .producer = "velto-capture",
        .environment = "production",
        .exportedAt = kSampleInstant,
        .importedAt = Instant{kSampleInstant.secondsSinceReferenceDate + 60},
        .indexSHA256 = Sha256::hexDigest(id),
    };
}

// One class with a bit of everything: a term, a course, a material, a history entry, a
// recording with its transcript, coursework, and an agent connection with its grant.
inline ContextState smallLibrary() {
    ContextState state;
    // Identifiers are grouped by kind, in tens after the first three, which leaves room to add
    // records without a clash. They print in hex, so uuid(40) ends in 28.
    const Uuid termID = uuid(1), courseID = uuid(2), classID = uuid(3);
    state.terms.push_back(term(termID));
    state.courses.push_back(course(courseID));
    ClassEnrollment cls = enrollment(classID, termID);
    cls.courseID = courseID;
    state.classes.push_back(cls);

    auto syllabus = material(classID, uuid(10), uuid(11));
    state.materials.push_back(syllabus.material);
    state.materialRevisions.push_back(syllabus.revision);

    auto note = activity(classID, uuid(20), uuid(21));
    // The citation takes its digest from the syllabus revision built above. Entry and revision
    // must hold the same citations, and both are set before the pushes below, which store copies.
    note.entry.citations = {materialCitation(uuid(22), classID, syllabus.revision)};
    note.revision.citations = note.entry.citations;
    state.activities.push_back(note.entry);
    state.activityRevisions.push_back(note.revision);

    state.coursework.push_back(courseworkItem(uuid(30), classID));

    auto lecture = recording(classID, uuid(40), uuid(41));
    state.recordings.push_back(lecture.recording);
    state.transcriptRevisions.push_back(lecture.transcript);

    state.connections.push_back(connection(uuid(50)));
    // The connection number must repeat the one used on the line above, since the grant is the
    // only link between the agent and the class.
    state.grants.push_back(grant(uuid(51), uuid(50), {classID}));
    state.proposals.push_back(proposal(uuid(52), classID));

    state.feedGeneration = feedGeneration();
    // The current generation also appears in the list of generations, as an equal copy; a test
    // that changes one must change the other.
    state.feedGenerations = {*state.feedGeneration};
    return state;
}

}  // namespace velto::fixtures
