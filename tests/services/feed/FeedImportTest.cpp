// What one imported generation writes into the library, and how later generations update,
// reuse, retire and refuse.

#include <gtest/gtest.h>
#include <sys/inotify.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/LibraryFolder.h"
#include "core/TranscriptCachePurge.h"
#include "platform/Files.h"
#include "platform/Iso8601.h"
#include "platform/Sha256.h"
#include "services/feed/FeedImporter.h"
#include "services/retrieval/AcceptedTranscript.h"
#include "tests/support/FeedImportTesting.h"
#include "tests/support/ReadOnlyFolder.h"
#include "tests/support/RepositoryTesting.h"

namespace velto {
namespace feed_import_test {

namespace fs = std::filesystem;
using testing::feedCues;
using testing::FeedFixture;
using testing::kFeedExportedAt;

// The import takes legacyLocalTimestamp from this name: "CS101_2025-09-30_0905.m4a" yields
// "2025-09-30_0905". kSeminar has no such part and yields nullopt, so the pair covers both
// outcomes.
const char* const kLecture = "CS101_2025-09-30_0905.m4a";
const char* const kSeminar = "CS102_seminar.m4a";

// Times in these tests are offsets in seconds from the fixture's default export time, used both
// for a feed's exportedAt and for the import clock. A negative offset gives an older export.
Instant later(double seconds) {
    return Instant{kFeedExportedAt.secondsSinceReferenceDate + seconds};
}

// Adds lookups by filename to the shared fixture. The tests move time by assigning clock_, which
// importer_ reads when it imports, so a new value must be set before the import it should affect.
class FeedImportTest : public testing::FeedImportFixture {
  protected:
    // Returns a reference into the repository's current state, so a test that compares across
    // imports must take a copy first. Names are compared byte for byte, and a missing name throws,
    // which fails the test instead of dereferencing the end iterator.
    const LectureRecording& recordingNamed(const std::string& filename) const {
        const auto& recordings = repository_.state().recordings;
        auto found =
            std::find_if(recordings.begin(), recordings.end(),
                         [&](const LectureRecording& r) { return r.filename.str() == filename; });
        if (found == recordings.end()) throw std::runtime_error("no recording " + filename);
        return *found;
    }

    // Gives nullptr when the recording exists but has no current transcript, and throws through
    // recordingNamed when there is no such recording. The pointer also leads into the current
    // state: copy the id or the revision before importing again.
    const TranscriptRevision* currentRevisionOf(const std::string& filename) const {
        return currentTranscript(repository_.state(), recordingNamed(filename).id);
    }

    // A later generation of the same producer.
    static FeedFixture nextGeneration(const std::string& id, double secondsLater) {
        // Keeps the fixture's default producer and environment, since an import from any other is
        // refused once a generation is in the library.
        return FeedFixture(id, later(secondsLater));
    }
};

// Pins the whole mapping from feed to library in one place: a transcribed recording, one without a
// transcript whose status values all differ, and a retirement for a name the library has never
// held.
TEST_F(FeedImportTest, AFirstGenerationBecomesRecordingsTranscriptsAndAGenerationRecord) {
    FeedFixture feed;
    std::vector<FeedCue> cues = feedCues(2);
    // This cue ends at 3,600 s and the audio event below ends at 3,700 s, so the duration check
    // can tell "latest end of anything" from "end of the last cue".
    cues.push_back(
        FeedCue{.start = 3'590, .end = 3'600, .text = "The end.", .speaker = Text("Prof")});
    // Held by value, so the comparisons below do not depend on the fixture's list after another
    // recording is added to it.
    const FeedRecording lecture = feed.addTranscribedRecording(
        kLecture, cues, {FeedAudioEvent{.start = 3'650, .end = 3'700, .text = "applause"}});
    // Held by reference, because the status edit must land in the feed's index before importFeed
    // writes it.
    FeedRecording& seminar = feed.addRecording(kSeminar);
    seminar.status = FeedStatus{.serverReceived = false,
                                .processing = "waiting",
                                .quality = "unknown-yet",
                                .drivePublication = "not_published",
                                .externalIngestion = "skipped"};
    feed.addRetirement("never-seen.m4a");

    const FeedImportResult result = importFeed(feed);
    // importedRecordings counts recordings new to the library, with or without a transcript, hence
    // 2. The retirement adds to neither count.
    EXPECT_EQ(result, (FeedImportResult{.generationID = "generation-1",
                                        .importedRecordings = 2,
                                        .importedTranscripts = 1,
                                        .isDuplicate = false,
                                        .exportedAt = kFeedExportedAt,
                                        .isStale = false}));

    const ContextState& state = repository_.state();
    ASSERT_EQ(state.recordings.size(), 2u);  // the unknown retirement changed nothing
    ASSERT_EQ(state.transcriptRevisions.size(), 1u);
    const LectureRecording& recording = state.recordings[0];
    const TranscriptRevision& revision = state.transcriptRevisions[0];
    // One recording has a transcript, so the first payload file is the lecture's.
    const std::string& payloadBytes = feed.payloadFiles.begin()->second;

    // The feed carries no class. Filing is left to the student, and later generations must not
    // touch it.
    EXPECT_EQ(recording.classID, std::nullopt);
    EXPECT_EQ(recording.filename, lecture.filename);
    EXPECT_EQ(recording.sizeBytes, lecture.sizeBytes);
    EXPECT_EQ(recording.sha256, lecture.sha256);
    EXPECT_EQ(recording.capturedAt, std::nullopt);
    EXPECT_EQ(recording.timeZoneID, std::nullopt);
    EXPECT_EQ(recording.legacyLocalTimestamp, Text("2025-09-30_0905"));
    EXPECT_EQ(recording.acceptedJobID, lecture.acceptedJobID);
    EXPECT_EQ(recording.currentTranscriptRevisionID, revision.id);
    // The observation time is the feed's export time, not the time of the import. finalizedLocally
    // stays "unknown", and transcriptAvailable follows from the recording having a transcript.
    EXPECT_EQ(recording.status, (LectureStatusFacts{.finalizedLocally = "unknown",
                                                    .serverReceived = "received",
                                                    .processing = "complete",
                                                    .quality = "passed",
                                                    .transcriptAvailable = "available",
                                                    .drivePublication = "published",
                                                    .externalIngestion = "none",
                                                    .observedAt = kFeedExportedAt}));
    EXPECT_EQ(recording.localAudioPath, std::nullopt);
    EXPECT_FALSE(recording.retired);
    EXPECT_EQ(recording.associationHistory, std::nullopt);

    const LectureRecording& plain = state.recordings[1];
    EXPECT_EQ(plain.legacyLocalTimestamp, std::nullopt);
    EXPECT_EQ(plain.acceptedJobID, std::nullopt);
    EXPECT_EQ(plain.currentTranscriptRevisionID, std::nullopt);
    // Two values are derived: serverReceived false becomes "not_received", and the lack of a
    // transcript becomes "unavailable". The others are copied as the producer wrote them, so even
    // an unfamiliar word such as "unknown-yet" passes through.
    EXPECT_EQ(plain.status, (LectureStatusFacts{.finalizedLocally = "unknown",
                                                .serverReceived = "not_received",
                                                .processing = "waiting",
                                                .quality = "unknown-yet",
                                                .transcriptAvailable = "unavailable",
                                                .drivePublication = "not_published",
                                                .externalIngestion = "skipped",
                                                .observedAt = kFeedExportedAt}));

    EXPECT_EQ(revision.recordingID, recording.id);
    EXPECT_EQ(revision.acceptedJobID, *lecture.acceptedJobID);
    // The reference is computed over the exact bytes of the feed's payload file. Storing anything
    // other than those bytes would break both the digest and the byte count.
    EXPECT_EQ(revision.content, (PayloadReference{.sha256 = Text(Sha256::hexDigest(payloadBytes)),
                                                  .byteCount = payloadBytes.size(),
                                                  .mediaType = kTranscriptMediaType}));
    ASSERT_EQ(revision.cues.size(), 3u);
    EXPECT_EQ(revision.cues[2], (TranscriptCue{3'590, 3'600, "The end.", Text("Prof")}));
    EXPECT_EQ(revision.audioEvents,
              (std::vector<TranscriptAudioEvent>{{3'650, 3'700, "applause", "audio_event"}}));
    // A revision is dated by the export that brought it, so importing late does not make a
    // transcript look newer.
    EXPECT_EQ(revision.createdAt, kFeedExportedAt);
    EXPECT_EQ(revision.duration, 3'700);  // the latest end among cues and events

    // exportedAt comes from the feed and importedAt from the import clock. The digest covers the
    // index file's bytes, which is how a reused generation ID with other content is recognised
    // later.
    const FeedGeneration generation{.id = "generation-1",
                                    .producer = "lecture-transcriber",
                                    .environment = "production",
                                    .exportedAt = kFeedExportedAt,
                                    .importedAt = clock_,
                                    .indexSHA256 = Text(Sha256::hexDigest(feed.indexBytes()))};
    // The newest generation is held twice: as the current one and as an entry in the history that
    // grows with each new generation.
    EXPECT_EQ(state.feedGeneration, generation);
    EXPECT_EQ(state.feedGenerations, std::vector<FeedGeneration>{generation});

    // What retrieval will check before it shows the transcript.
    EXPECT_NO_THROW(validateTranscript(revision, recording, [&](const PayloadReference& r) {
        return repository_.payloadData(r);
    }));
}

// Guards against decoding a transcript and storing it encoded again: that could keep the cues
// equal while changing the bytes, and with them the digest the library refers to.
TEST_F(FeedImportTest, TheStoredTranscriptIsTheFeedFileByteForByte) {
    FeedFixture feed;
    FeedRecording& recording = feed.addRecording(kLecture);
    // The payload below repeats the job ID, filename, size and digest of the index entry, so the
    // job must be set here to agree with it.
    recording.acceptedJobID = Text("job-7");
    // A producer's own layout: unsorted keys, white space, number forms, an unknown key.
    const std::string bytes =
        "{\n  \"schema_version\": 1,\n  \"filename\": \"" + std::string(kLecture) +
        "\",\n  \"size_bytes\": " + std::to_string(recording.sizeBytes) + ",\n  \"sha256\": \"" +
        recording.sha256.str() +
        "\",\n  \"accepted_job_id\": \"job-7\",\n  \"model\": {\"name\": \"w\"},\n"
        "  \"cues\": [ {\"text\": \"Caf\\u00e9 \\/ \\u00e9t\\u00e9\", \"start\": 0.0, \"end\": "
        "1.50},"
        " {\"start\": 2E0, \"end\": 25e-1, \"text\": \"second\", \"speaker\": null} ],\n"
        "  \"audio_events\": [],\n  \"generated_at\": \"2025-09-30T17:00:00Z\"\n}\n";
    // Attaches the text as written, without passing it through the fixture's JSON encoder, which
    // would replace the unusual layout this test is about.
    feed.attachPayload(recording, bytes);
    importFeed(feed);

    const TranscriptRevision* revision = currentRevisionOf(kLecture);
    ASSERT_NE(revision, nullptr);
    EXPECT_EQ(repository_.payloadData(revision->content), bytes);
    EXPECT_EQ(revision->cues, (std::vector<TranscriptCue>{{0, 1.5, "Café / été", std::nullopt},
                                                          {2, 2.5, "second", std::nullopt}}));
    EXPECT_NO_THROW(
        validateTranscript(*revision, recordingNamed(kLecture),
                           [&](const PayloadReference& r) { return repository_.payloadData(r); }));
}

// A duplicate is recognised by content already being current, and it must not commit: even the
// document's revision number stays where it was.
TEST_F(FeedImportTest, ImportingTheSameGenerationTwiceIsADuplicateThatChangesNothing) {
    FeedFixture feed;
    feed.addTranscribedRecording(kLecture);
    feed.addRecording(kSeminar);
    importFeed(feed);
    const ContextState before = repository_.state();

    // One second more than a day after the export. The repeat is therefore reported as stale as
    // well as duplicate, since the two facts are decided independently.
    clock_ = later(86'401);
    // Imports straight from the folder the first import wrote, so the index and payload bytes are
    // the same ones.
    const FeedImportResult again = importer_.importGeneration(feedFolder());
    EXPECT_EQ(again, (FeedImportResult{.generationID = "generation-1",
                                       .importedRecordings = 0,
                                       .importedTranscripts = 0,
                                       .isDuplicate = true,
                                       .exportedAt = kFeedExportedAt,
                                       .isStale = true}));
    // Reads the library again, so the comparison covers what is saved and not just what this
    // repository held in memory.
    repository_.refresh();
    EXPECT_EQ(repository_.state(), before);
    EXPECT_EQ(repository_.state().revision, before.revision);
}

// The limit is one day, and the boundary counts as fresh: an age of 86,400 s is not stale, 86,401
// s is. Stale feeds are still imported; the flag just reports their age.
TEST_F(FeedImportTest, StalenessIsMeasuredFromTheImportClock) {
    struct Case {
        double age;
        bool stale;
    };
    int number = 0;
    for (const Case& c : {Case{0, false}, Case{86'400, false}, Case{86'401, true}}) {
        // A new ID per case keeps the import from being judged a reuse of the previous one. All
        // three share one export time, which is accepted because only an older export is refused.
        FeedFixture feed("generation-" + std::to_string(number));
        feed.addRecording(kSeminar);
        clock_ = later(c.age);
        EXPECT_EQ(importFeed(feed, "feed-" + std::to_string(number++)).isStale, c.stale) << c.age;
    }
    // The last case's clock reading, which shows that a stale generation was filed too.
    EXPECT_EQ(repository_.state().feedGeneration->importedAt, later(86'401));
}

// Each refused case is tried against a library whose current generation is still generation-1, so
// the refusals do not influence one another.
TEST_F(FeedImportTest, OnlyTheCurrentProducerMayFollowAndNeverWithAnOlderExport) {
    FeedFixture first("generation-1");
    first.addRecording(kSeminar);
    importFeed(first, "first");

    struct Case {
        const char* what;
        std::function<void(FeedFixture&)> edit;
        std::optional<FeedImportError> expected;
    };
    // An empty expectation means the import must succeed. That case has to stay last: it makes
    // generation-2 current, and the cases before it rely on generation-1 being current.
    const Case cases[] = {
        {"another producer id", [](FeedFixture& f) { f.index.producer.id = "other-transcriber"; },
         FeedImportError::differentProducer()},
        {"another environment", [](FeedFixture& f) { f.index.producer.environment = "staging"; },
         FeedImportError::differentProducer()},
        {"a millisecond older",
         [](FeedFixture& f) {
             // Three fraction digits are needed here, because a text in whole seconds could not
             // express a difference of one millisecond.
             f.index.exportedAt = Text(formatInternetDateTime(later(-0.001), 3));
         },
         FeedImportError::staleGeneration()},
        {"a reused id with another digest",
         [](FeedFixture& f) {
             // The status edit matters as much as the ID: it changes the index bytes and so their
             // digest. With the ID alone, the index would match the one already imported.
             f.index.generationID = "generation-1";
             f.index.recordings[0].status.processing = "reprocessed";
         },
         FeedImportError::invalid("a generation ID was reused with different content")},
        {"exported at the same time", [](FeedFixture&) {}, std::nullopt},
    };
    int number = 0;
    for (const Case& c : cases) {
        FeedFixture feed("generation-2");
        feed.addRecording(kSeminar);
        c.edit(feed);
        const std::string folder = "case-" + std::to_string(number++);
        // Yields the import error if one was thrown and an empty optional otherwise, so refusals
        // and the accepted case share one comparison.
        EXPECT_EQ(refusalOf([&] { importFeed(feed, folder); }), c.expected) << c.what;
    }
}

// Separates the two kinds of fields in a recording. Status, accepted job and current transcript
// follow the feed, even when it now gives nothing; the identity, class, association history and
// timestamp must survive.
TEST_F(FeedImportTest, ALaterGenerationUpdatesRecordingsInPlaceAndKeepsWhatItDoesNotOwn) {
    FeedFixture first;
    first.addTranscribedRecording(kLecture);
    importFeed(first, "first");
    // Copied, because the second import replaces the state this revision lives in.
    const TranscriptRevision oldRevision = repository_.state().transcriptRevisions.at(0);

    // The student files the recording under a class; the feed must not undo that.
    const Uuid classID = fixtures::uuid(7);
    // The class is added before the recording refers to it, so the library does not hold a
    // reference to a class that does not exist.
    testing::addClass(repository_, classID);
    repository_.update([&](ContextState& state) { state.recordings[0].classID = classID; });
    // Taken after the filing, so that whatever the update did to the association history is part
    // of what the next import must preserve.
    const LectureRecording filed = recordingNamed(kLecture);

    // Lists the same recording an hour later with neither a job nor a transcript, the case where
    // clearing fields and keeping them are easiest to confuse.
    FeedFixture second = nextGeneration("generation-2", 3'600);
    FeedRecording& again = second.addRecording(kLecture);
    again.status.processing = "reprocessing";
    const FeedImportResult result = importFeed(second, "second");
    // An update in place is not counted as an imported recording, though the status below does
    // change.
    EXPECT_EQ(result.importedRecordings, 0);
    EXPECT_EQ(result.importedTranscripts, 0);

    const LectureRecording& updated = recordingNamed(kLecture);
    EXPECT_EQ(repository_.state().recordings.size(), 1u);
    EXPECT_EQ(updated.id, filed.id);
    EXPECT_EQ(updated.classID, classID);
    EXPECT_EQ(updated.associationHistory, filed.associationHistory);
    EXPECT_EQ(updated.legacyLocalTimestamp, filed.legacyLocalTimestamp);
    EXPECT_EQ(updated.acceptedJobID, std::nullopt);  // the feed gave none: the old one goes
    EXPECT_EQ(updated.currentTranscriptRevisionID, std::nullopt);
    EXPECT_EQ(updated.status.transcriptAvailable, Text("unavailable"));
    EXPECT_EQ(updated.status.processing, Text("reprocessing"));
    EXPECT_EQ(updated.status.observedAt, later(3'600));
    // The old transcript revision is never removed by an import.
    EXPECT_EQ(repository_.state().transcriptRevisions,
              std::vector<TranscriptRevision>{oldRevision});
    EXPECT_EQ(repository_.state().feedGenerations.size(), 2u);
    EXPECT_EQ(repository_.state().feedGeneration->id, Text("generation-2"));
}

// A transcript is matched by its content, not by the generation that carries it, so exporting an
// unchanged transcript again adds no revision.
TEST_F(FeedImportTest, ATranscriptAlreadyHeldIsReusedAndANewOneBecomesANewRevision) {
    FeedFixture first;
    first.addTranscribedRecording(kLecture, feedCues(3));
    importFeed(first, "first");
    // Only the ID is kept, since the pointer would lead into state that the next import replaces.
    const Uuid firstRevision = currentRevisionOf(kLecture)->id;

    FeedFixture same = nextGeneration("generation-2", 60);
    same.addTranscribedRecording(kLecture, feedCues(3));
    EXPECT_EQ(importFeed(same, "same").importedTranscripts, 0);
    EXPECT_EQ(currentRevisionOf(kLecture)->id, firstRevision);

    // A fourth cue changes the payload and so its digest. The recording moves to the new revision
    // while the old one stays in the list, giving two revisions in all.
    FeedFixture revised = nextGeneration("generation-3", 120);
    revised.addTranscribedRecording(kLecture, feedCues(4));
    EXPECT_EQ(importFeed(revised, "revised").importedTranscripts, 1);
    EXPECT_NE(currentRevisionOf(kLecture)->id, firstRevision);
    EXPECT_EQ(currentRevisionOf(kLecture)->cues.size(), 4u);
    EXPECT_EQ(repository_.state().transcriptRevisions.size(), 2u);
}

// Retiring hides a recording without deleting it. The entry and its revision stay in the library,
// which is what lets a later listing bring both back without counting anything as imported.
TEST_F(FeedImportTest, RetiredRecordingsLoseTheirTranscriptAndComeBackWhenListedAgain) {
    FeedFixture first;
    first.addTranscribedRecording(kLecture);
    importFeed(first, "first");

    FeedFixture retiring = nextGeneration("generation-2", 60);
    retiring.addRetirement(kLecture);
    importFeed(retiring, "retiring");
    // This reference is used before the next import and not after it; the later checks look the
    // recording up again.
    const LectureRecording& retired = recordingNamed(kLecture);
    EXPECT_TRUE(retired.retired);
    EXPECT_EQ(retired.currentTranscriptRevisionID, std::nullopt);
    // "retired" differs from "unavailable", which marks a listed recording that has no transcript.
    EXPECT_EQ(retired.status.transcriptAvailable, Text("retired"));
    EXPECT_EQ(retired.status.observedAt, later(60));

    FeedFixture back = nextGeneration("generation-3", 120);
    back.addTranscribedRecording(kLecture);
    const FeedImportResult result = importFeed(back, "back");
    EXPECT_EQ(result.importedRecordings, 0);
    EXPECT_EQ(result.importedTranscripts, 0);  // the revision it had is reused
    EXPECT_FALSE(recordingNamed(kLecture).retired);
    EXPECT_NE(currentRevisionOf(kLecture), nullptr);
}

// The generation's ID and digest are already on record here, yet the import must not stop at that:
// what the generation describes is no longer current once its transcript has been purged.
TEST_F(FeedImportTest, AfterThePurgeTheSameGenerationStoresItsTranscriptsAgain) {
    FeedFixture feed;
    feed.addTranscribedRecording(kLecture);
    importFeed(feed);
    purgeUnpinnedTranscriptCaches(repository_);
    ASSERT_EQ(recordingNamed(kLecture).status.transcriptAvailable, Text("not_cached"));

    const FeedImportResult again = importer_.importGeneration(feedFolder());
    EXPECT_FALSE(again.isDuplicate);
    EXPECT_EQ(again.importedRecordings, 0);
    // Counts as imported because the transcript had to be filed again, while the recording itself
    // was never removed. The generation is not added to the history a second time.
    EXPECT_EQ(again.importedTranscripts, 1);
    EXPECT_EQ(recordingNamed(kLecture).status.transcriptAvailable, Text("available"));
    EXPECT_EQ(repository_.state().feedGenerations.size(), 1u);
}

// The duplicate test before storing reads every current transcript back; one whose stored
// payload is gone is not current content, so the import stores the payload again. The
// transaction then repeats the test on the library it reads, finds the content current once
// more and changes no record: a duplicate with both counts 0, the same revision still
// current, and its payload back byte for byte.
TEST_F(FeedImportTest, ATranscriptWhosePayloadWentMissingIsStoredAgain) {
    FeedFixture feed;
    feed.addTranscribedRecording(kLecture);
    importFeed(feed);
    // A full copy, because the comparison after the second import needs the revision as it was
    // before.
    const TranscriptRevision revision = *currentRevisionOf(kLecture);
    const std::uint64_t revisionBefore = repository_.state().revision;
    const std::vector<TranscriptRevision> revisionsBefore = repository_.state().transcriptRevisions;
    // Removes the blob behind the repository's back, leaving the revision that refers to it in
    // place. A blob is named by its payload's digest.
    fs::remove(repository_.rootURL() / "payloads" / (revision.content.sha256.str() + ".blob"));
    // Confirms that the deletion hit the right file; with the payload still readable the import
    // would take the plain duplicate path.
    ASSERT_ANY_THROW(repository_.payloadData(revision.content));

    const FeedImportResult again = importer_.importGeneration(feedFolder());
    EXPECT_TRUE(again.isDuplicate);
    EXPECT_EQ(again.importedRecordings, 0);
    EXPECT_EQ(again.importedTranscripts, 0);
    EXPECT_EQ(currentRevisionOf(kLecture)->id, revision.id);
    EXPECT_EQ(repository_.state().transcriptRevisions, revisionsBefore);
    // The duplicate's transaction commits the unchanged document.
    EXPECT_EQ(repository_.state().revision, revisionBefore + 1);
    // The digest in the old reference still matches, because the feed's file has not changed since
    // the first import.
    EXPECT_EQ(repository_.payloadData(revision.content), feed.payloadFiles.begin()->second);
}

// Holding the library lock shared lets the import read and validate but stops it before it
// stores payloads, so the test can rewrite the index after the import's first read of it
// (seen through inotify) and before its last: the change is then always caught.
TEST_F(FeedImportTest, AnIndexRewrittenDuringTheImportIsRefusedAndChangesNothing) {
    FeedFixture feed;
    feed.addTranscribedRecording(kLecture);
    feed.write(feedFolder());
    const fs::path index = feedFolder() / "index.json";
    repository_.refresh();
    const ContextState before = repository_.state();

    FileDescriptor notify(::inotify_init1(IN_CLOEXEC));
    ASSERT_TRUE(notify);
    // Fires when a reader that opened the file without write access closes it. The watch is set
    // after the feed is written and before the import starts, so the event cannot be missed and
    // comes from a read.
    ASSERT_GE(::inotify_add_watch(notify.get(), index.c_str(), IN_CLOSE_NOWRITE), 0);
    // Optional, so that the lock can be given up at a chosen moment and not at the end of the
    // scope.
    std::optional<LibraryLock> lock;
    lock.emplace(LibraryLock::acquire(repository_.rootURL(), LibraryLock::Mode::shared));

    std::optional<FeedImportError> refusal;
    // Runs the import on its own thread, since it will block on the lock while this thread changes
    // the index. The refusal it records is read after join, which orders the write before the
    // read.
    std::thread importing([&] {
        try {
            importer_.importGeneration(feedFolder());
        } catch (const FeedImportError& error) {
            refusal = error;
        }
    });
    // The kernel writes an inotify_event into this buffer, hence the alignment. The extra space
    // leaves room for a name after the fixed part.
    alignas(inotify_event) char event[sizeof(inotify_event) + 256];
    ASSERT_GT(::read(notify.get(), event, sizeof event), 0);  // the first read is done
    FeedFixture rewritten = feed;
    // Any change to the content will do; the index stays well formed, so the refusal can come from
    // the change itself and not from a parse error.
    rewritten.index.recordings[0].status.processing = "rewritten";
    FeedFixture::writeBytes(feedFolder() / "index.new", rewritten.indexBytes());
    // A rename replaces the index in one step, so the import reads either the old file or the new
    // one in full. Writing in place could show it half a file and lead to a different refusal.
    fs::rename(feedFolder() / "index.new", index);
    // Must come before join: the import waits for this lock before it stores payloads, so joining
    // first would wait forever.
    lock.reset();
    importing.join();

    ASSERT_EQ(refusal, FeedImportError::changedDuringImport());
    EXPECT_STREQ(refusal->what(),
                 "The lecture feed changed during validation. Try importing it again.");
    repository_.refresh();
    EXPECT_EQ(repository_.state(), before);
}

// A recording the library holds under one normalisation of its name is the same recording as
// the generation's other normalisation of it (names compare under canonical equivalence): it
// takes the transcript, keeps its stored name, and retrieval accepts the transcript.
TEST_F(FeedImportTest, ARecordingStoredUnderAnEquivalentNameTakesTheGenerationsTranscript) {
    struct Case {
        const char* stored;
        const char* named;
    };
    const Case cases[] = {
        {"cafe\u0301.m4a", "caf\u00E9.m4a"},  // decomposed in the library, composed in the feed
        {"re\u0301sume\u0301.m4a", "r\u00E9sum\u00E9.m4a"},
        {"na\u00EFve.m4a", "nai\u0308ve.m4a"},  // and the other way round
    };
    // Files the recordings under their first spelling without transcripts, so that any transcript
    // found later came from the second generation.
    FeedFixture seed;
    for (const Case& c : cases) seed.addRecording(c.stored);
    importFeed(seed, "seed");
    const std::vector<LectureRecording> seeded = repository_.state().recordings;

    FeedFixture feed = nextGeneration("generation-2", 60);
    // One index runs through the cases and the seed feed's recordings, which were added in the
    // same order.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        FeedRecording& recording = feed.addRecording(cases[i].named);
        // The stored recording's identity: the fixture made its size and digest from its name.
        const FeedRecording& stored = seed.index.recordings[i];
        // A differently spelled name makes the fixture derive a different size and digest. Copying
        // the stored ones leaves the spelling as the single difference.
        recording.sizeBytes = stored.sizeBytes;
        recording.sha256 = stored.sha256;
        recording.acceptedJobID = Text("job-1");
        // Has to follow the assignments above, because payloadFor builds the transcript from the
        // recording's size, digest and job.
        feed.attachPayload(recording, encodeJson(FeedFixture::payloadFor(recording, feedCues(2))));
    }
    const FeedImportResult result = importFeed(feed, "equivalent");
    EXPECT_EQ(result.importedRecordings, 0);
    EXPECT_EQ(result.importedTranscripts, 3);

    const auto payload = [&](const PayloadReference& reference) {
        return repository_.payloadData(reference);
    };
    ASSERT_EQ(repository_.state().recordings.size(), seeded.size());
    for (const LectureRecording& recording : repository_.state().recordings) {
        SCOPED_TRACE(recording.filename.str());
        // Matched by ID, because the spelling of the name is the very thing under test.
        const auto before = std::find_if(seeded.begin(), seeded.end(),
                                         [&](const auto& r) { return r.id == recording.id; });
        ASSERT_NE(before, seeded.end());
        // Compares plain byte strings, so a switch to the feed's spelling shows up even though
        // both spellings count as the same name.
        EXPECT_EQ(recording.filename.str(), before->filename.str()) << "the stored name is kept";
        const TranscriptRevision* transcript = currentTranscript(repository_.state(), recording.id);
        ASSERT_NE(transcript, nullptr);
        // Retrieval's own check must accept the pair although the payload carries the feed's
        // spelling and the recording the stored one.
        EXPECT_NO_THROW(validateTranscript(*transcript, recording, payload));
    }
}

// A producer may mark a moment (applause, a bell) as an event of no length, and may leave an
// event's text empty. Such a generation goes into the library whole: every recording, every
// transcript with the events as sent, the stored payloads, and the generation record, all of it
// readable by a repository that opens the library afresh.
TEST_F(FeedImportTest, PointEventsAndWordlessEventsImportWithTheirWholeGeneration) {
    struct Case {
        const char* what;
        std::vector<FeedAudioEvent> events;
    };
    // Covers an event at the very start of the recording (0 to 0), one in the middle (12.5 to
    // 12.5), and one at 14 s that has neither length nor text.
    const std::vector<Case> cases = {
        {"a zero-length event",
         {FeedAudioEvent{.start = 0, .end = 0, .text = "bell"},
          FeedAudioEvent{.start = 12.5, .end = 12.5, .text = "applause"}}},
        {"an event without text",
         {FeedAudioEvent{.start = 3, .end = 4.25, .text = ""},
          FeedAudioEvent{.start = 14, .end = 14, .text = ""}}},
    };
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The first pass uses tag 1 and an export 60 s after the default, the second tag 2 and 120
        // s. Distinct filenames keep every recording new, so the counts are 3 and 2 both times.
        const std::string tag = std::to_string(++number);
        const std::string spoken = "spoken-" + tag + ".m4a", marked = "marked-" + tag + ".m4a",
                          untranscribed = "waiting-" + tag + ".m4a";
        FeedFixture feed = nextGeneration("generation-" + tag, 60.0 * number);
        feed.addTranscribedRecording(spoken);
        const FeedRecording recording = feed.addTranscribedRecording(marked, feedCues(3), c.events);
        feed.addRecording(untranscribed);
        const FeedImportResult result = importFeed(feed, "feed-" + tag);
        EXPECT_EQ(result.importedRecordings, 3);
        EXPECT_EQ(result.importedTranscripts, 2);
        EXPECT_FALSE(result.isDuplicate);

        // What a later start of the app reads from disk.
        ContextRepository reopened(repository_.rootURL());
        EXPECT_EQ(reopened.state(), repository_.state());
        const ContextState& state = reopened.state();
        ASSERT_TRUE(state.feedGeneration.has_value());
        EXPECT_EQ(state.feedGeneration->id, Text("generation-" + tag));
        const auto payload = [&](const PayloadReference& r) { return reopened.payloadData(r); };
        for (const std::string& name : {spoken, marked, untranscribed}) {
            SCOPED_TRACE(name);
            const auto found =
                std::find_if(state.recordings.begin(), state.recordings.end(),
                             [&](const LectureRecording& r) { return r.filename.str() == name; });
            ASSERT_NE(found, state.recordings.end());
            const TranscriptRevision* transcript = currentTranscript(state, found->id);
            // The recording without a transcript must still be filed, with no current revision to
            // check any further.
            if (name == untranscribed) {
                EXPECT_EQ(transcript, nullptr);
                continue;
            }
            ASSERT_NE(transcript, nullptr);
            EXPECT_NO_THROW(validateTranscript(*transcript, *found, payload));
            // The feed names its payload files by digest too, with another extension. A digest the
            // feed did not send makes at() throw.
            const std::string& sent =
                feed.payloadFiles.at(transcript->content.sha256.str() + ".json");
            EXPECT_EQ(reopened.payloadData(transcript->content), sent);
        }

        const TranscriptRevision& events = *currentRevisionOf(marked);
        std::vector<TranscriptAudioEvent> expected;
        // The feed's events carry no type; the import gives each of them the same constant one.
        // Times and text, an empty text included, are expected unchanged.
        for (const FeedAudioEvent& e : c.events)
            expected.push_back({e.start, e.end, e.text, Text(kTranscriptAudioEventType)});
        EXPECT_EQ(events.audioEvents, expected);
        // The events end at 12.5 s in the first case and 14 s in the second, so neither extends
        // the recording past its last cue.
        EXPECT_EQ(events.duration, 14) << "the last cue ends at 14 s";
        EXPECT_EQ(recordingNamed(marked).sha256, recording.sha256);
    }
    EXPECT_EQ(repository_.state().feedGenerations.size(), cases.size());
}

// The library update is the last step and runs as one transaction: when it cannot be saved
// (here the library folder is read-only), nothing of the generation is filed, not even its
// first recording; once the library can be saved again, the same feed imports whole.
TEST_F(FeedImportTest, AGenerationTheLibraryCannotSaveLeavesNothingBehindAndImportsLater) {
    // Files the seminar first, so that the failing generation would both update an existing
    // recording and add new ones. A partial save of either kind would then be visible.
    FeedFixture first;
    first.addRecording(kSeminar);
    importFeed(first, "first");
    repository_.refresh();
    const ContextState before = repository_.state();

    FeedFixture feed = nextGeneration("generation-2", 60);
    feed.addTranscribedRecording(kLecture);
    feed.addTranscribedRecording("CS101_2025-10-02_0905.m4a", feedCues(4),
                                 {FeedAudioEvent{.start = 7, .end = 7, .text = ""}});
    FeedRecording& seminar = feed.addRecording(kSeminar);
    seminar.status.processing = "reprocessing";
    // Written before the library becomes read-only, so the failure comes from saving the library
    // and not from preparing the feed.
    feed.write(feedFolder("second"));
    {
        // The folder stays read-only until the end of this block; the retry after it depends on
        // the permission being restored there.
        testing::ReadOnlyFolder readOnly(repository_.rootURL());
        try {
            importer_.importGeneration(feedFolder("second"));
            ADD_FAILURE() << "a library that cannot be saved took the generation";
        } catch (const std::exception& error) {
            // Checks the full wording, which tells the student what to do about it.
            EXPECT_STREQ(error.what(),
                         "This library cannot be saved because its folder is not writable. Make "
                         "the folder writable, or open a library in a folder you can write to.");
        }
        repository_.refresh();
        EXPECT_EQ(repository_.state(), before);
        // Opening a library needs no write access, so the unchanged document can be read from disk
        // while the folder is still read-only.
        ContextRepository reopened(repository_.rootURL());
        EXPECT_EQ(reopened.state(), before);
    }

    const FeedImportResult result = importer_.importGeneration(feedFolder("second"));
    EXPECT_FALSE(result.isDuplicate);
    // Two recordings are new and the seminar is updated in place, which makes three in the
    // library.
    EXPECT_EQ(result.importedRecordings, 2);
    EXPECT_EQ(result.importedTranscripts, 2);
    EXPECT_EQ(repository_.state().recordings.size(), 3u);
    EXPECT_EQ(recordingNamed(kSeminar).status.processing, Text("reprocessing"));
    EXPECT_EQ(repository_.state().feedGeneration->id, Text("generation-2"));
    // Each transcript must have its own payload, so bytes left over or mixed up from the failed
    // attempt would show here.
    for (const TranscriptRevision& transcript : repository_.state().transcriptRevisions) {
        EXPECT_EQ(repository_.payloadData(transcript.content),
                  feed.payloadFiles.at(transcript.content.sha256.str() + ".json"));
    }
}

// The student's progress display: the transcripts by their declared sizes, checked, then
// stored, then the library update; each step's count ends at its total.
TEST_F(FeedImportTest, ProgressCountsTheTranscriptsCheckedThenStoredThenTheUpdate) {
    FeedFixture feed;
    feed.addTranscribedRecording(kLecture, feedCues(40));
    feed.addTranscribedRecording(kSeminar, feedCues(70));
    feed.addRecording("CS101_untranscribed.m4a");
    // The expected total is the sum of the payload sizes. The third recording has no transcript
    // and adds nothing to it.
    std::uint64_t transcriptBytes = 0;
    for (const auto& [name, bytes] : feed.payloadFiles) transcriptBytes += bytes.size();

    std::vector<FeedImportProgress> heard;
    importer_.onProgress([&](const FeedImportProgress& progress) { heard.push_back(progress); });
    importFeed(feed);

    using Step = FeedImportProgress::Step;
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard.front(), (FeedImportProgress{Step::checking, 0, transcriptBytes}));
    // The library update has no byte count to show, so it is announced as 0 of 0.
    EXPECT_EQ(heard.back(), (FeedImportProgress{Step::saving, 0, 0}));
    // Byte counts start again with each step, so the order is judged by step first and bytes
    // second. This relies on the enum listing checking, storing and saving in that order. Repeated
    // equal reports are allowed.
    EXPECT_TRUE(std::is_sorted(heard.begin(), heard.end(), [](const auto& a, const auto& b) {
        return std::pair(a.step, a.doneBytes) < std::pair(b.step, b.doneBytes);
    }));
    for (Step step : {Step::checking, Step::storing}) {
        // Searching from the back finds the step's final report, which must have reached the
        // total.
        auto last = std::find_if(heard.rbegin(), heard.rend(),
                                 [&](const FeedImportProgress& p) { return p.step == step; });
        ASSERT_NE(last, heard.rend());
        EXPECT_EQ(last->doneBytes, transcriptBytes);
        EXPECT_EQ(last->totalBytes, transcriptBytes);
    }
}

// A generation refused in its transaction (another writer's newer generation arrived right
// before it) has stored its transcripts already: the importer names them, and whoever gives the
// generation up removes those the library does not refer to, never one it does.
TEST_F(FeedImportTest, AnImportRefusedInItsTransactionNamesTheTranscriptsItStored) {
    FeedFixture shared;
    shared.addTranscribedRecording(kSeminar, feedCues(5));
    importFeed(shared, "first");
    // Copied, since this reference is compared after other writers have changed the library.
    const PayloadReference kept = repository_.state().transcriptRevisions.at(0).content;

    FeedFixture feed = nextGeneration("generation-2", 60);
    feed.addTranscribedRecording(kSeminar, feedCues(5));  // the transcript the library holds
    feed.addTranscribedRecording(kLecture, feedCues(8));
    feed.write(feedFolder("second"));
    // The clock callback is the hook: the importer calls it after storing its transcripts and
    // before its transaction. Here it commits generation-3, exported at 120 s, so generation-2,
    // exported at 60 s, is too old by the time its transaction runs.
    FeedImporter importer(repository_, [&] {
        FeedFixture newer = nextGeneration("generation-3", 120);
        newer.write(feedFolder("third"));
        // A repository of its own stands for the other writer, so the waiting importer learns of
        // the newer generation from the library and not from shared memory.
        ContextRepository other(repository_.rootURL());
        FeedImporter(other, [] { return later(180); }).importGeneration(feedFolder("third"));
        return later(180);
    });
    EXPECT_THROW(importer.importGeneration(feedFolder("second")), FeedImportError);

    // Payloads are listed in the order of the feed: the seminar's, which the library already held,
    // then the lecture's. A listed payload may therefore be in use, and the list alone must not
    // decide what is deleted.
    ASSERT_EQ(importer.storedPayloads().size(), 2u);
    const PayloadReference& orphan = importer.storedPayloads().at(1).reference;
    EXPECT_EQ(importer.storedPayloads().at(0).reference, kept);
    EXPECT_TRUE(fs::exists(testing::blobPath(repository_.rootURL(), orphan)));

    // Takes the whole list and removes one entry, because the first is still referred to by the
    // seminar's revision.
    const TranscriptCacheCleanupResult removed =
        repository_.removeUnreferencedPayloads(importer.storedPayloads());
    EXPECT_EQ(removed.payloadsRemoved, 1);
    EXPECT_EQ(removed.bytesRemoved, orphan.byteCount);
    EXPECT_FALSE(fs::exists(testing::blobPath(repository_.rootURL(), orphan)));
    repository_.refresh();
    // The shared payload must still be readable with the same bytes after the clean-up.
    EXPECT_EQ(repository_.payloadData(kept), shared.payloadFiles.at(kept.sha256.str() + ".json"));
    EXPECT_TRUE(repository_.unavailablePayloads().empty());
}

// Giving a refused generation up removes the transcripts it wrote, but never one that another
// writer of the library (the app's other side, a second program) has stored as well for a commit
// it has not made yet: whichever of the two stored the bytes first, the other writer's commit
// succeeds with them, and what the refused import alone wrote is gone.
TEST_F(FeedImportTest, GivingAGenerationUpLeavesWhatAnotherWriterStoredForItsCommit) {
    struct Case {
        std::string what;
        bool otherWriterFirst;
    };
    const std::vector<Case> cases = {{"the refused import stored it first", false},
                                     {"the other writer stored it first", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a folder and library of its own, so nothing stored by the first can
        // influence the second.
        const fs::path folder = root_.path() / (c.otherWriterFirst ? "second" : "first");
        const fs::path library = folder / "Library";
        ContextRepository importing(library);
        ContextRepository otherWriter(library);

        // The refused import: a newer generation is committed right before its transaction.
        FeedFixture refused("generation-1", later(0));
        refused.addTranscribedRecording(kLecture, feedCues(8));  // shared with the other writer
        refused.addTranscribedRecording(kSeminar, feedCues(5));  // its own
        refused.write(folder / "refused");
        // Exported at 60 s, between the refused feed at 0 s and the other writer's at 120 s. Once
        // it is committed, the first is too old while the last may still follow.
        FeedFixture newer("generation-2", later(60));
        newer.write(folder / "newer");
        // As in the previous test, the newer generation is committed from the clock callback,
        // after the transcripts are stored and before the transaction that then refuses them.
        FeedImporter refusedImport(importing, [&] {
            ContextRepository third(library);
            FeedImporter(third, [] { return later(70); }).importGeneration(folder / "newer");
            return later(70);
        });
        // Wrapped in a lambda because the two cases run it at different moments: before the other
        // import starts, or inside that import's clock reading.
        auto importRefused = [&] {
            EXPECT_THROW(refusedImport.importGeneration(folder / "refused"), FeedImportError);
        };
        // Stays empty unless the other import reaches its clock reading, so the later check proves
        // that the clean-up ran in between.
        std::optional<TranscriptCacheCleanupResult> givenUp;

        // The other writer stores the shared transcript, then commits it after its clock
        // reading; the refused import is given up in between.
        FeedFixture others("generation-3", later(120));
        others.addTranscribedRecording(kLecture, feedCues(8));
        others.write(folder / "others");
        if (!c.otherWriterFirst) importRefused();
        // Both cases reach this callback with the lecture's bytes stored and not yet committed by
        // this importer. With otherWriterFirst false, the refused import had stored them earlier;
        // with true, it stores them now, on top of this importer's. The clean-up then runs before
        // the commit that needs them.
        FeedImporter otherImport(otherWriter, [&] {
            if (c.otherWriterFirst) importRefused();
            givenUp = importing.removeUnreferencedPayloads(refusedImport.storedPayloads());
            return later(130);
        });
        EXPECT_NO_THROW(otherImport.importGeneration(folder / "others"));

        ASSERT_TRUE(givenUp.has_value());
        // The lecture is the first recording in both feeds and has the same cues, so its payload
        // is the shared one. The seminar, second in the refused feed, is that import's own.
        const PayloadReference& shared = otherImport.storedPayloads().at(0).reference;
        const PayloadReference& own = refusedImport.storedPayloads().at(1).reference;
        // No revision is removed because the refused import never committed one. The single
        // payload removed is the seminar's, though two were offered.
        EXPECT_EQ(*givenUp,
                  (TranscriptCacheCleanupResult{
                      .revisionsRemoved = 0, .payloadsRemoved = 1, .bytesRemoved = own.byteCount}));
        EXPECT_FALSE(fs::exists(testing::blobPath(library, own)));
        otherWriter.refresh();
        EXPECT_EQ(otherWriter.state().feedGeneration->id, Text("generation-3"));
        // The other writer's lecture is the single transcript committed: the newer generation had
        // no recordings and the refused one left none.
        ASSERT_EQ(otherWriter.state().transcriptRevisions.size(), 1u);
        EXPECT_EQ(otherWriter.state().transcriptRevisions[0].content, shared);
        EXPECT_EQ(otherWriter.payloadData(shared),
                  others.payloadFiles.at(shared.sha256.str() + ".json"));
        // Would list the lecture's payload if the clean-up had taken the bytes from under the
        // commit.
        EXPECT_TRUE(otherWriter.unavailablePayloads().empty());
    }
}

// Needs no fixture, since it compares two computed paths and imports nothing.
TEST(FeedImporterTest, TheDefaultFeedLiesInTheDefaultLibrary) {
    EXPECT_EQ(FeedImporter::defaultFeedURL(), ContextRepository::defaultRootURL() / "Feed");
}

}  // namespace feed_import_test
}  // namespace velto
