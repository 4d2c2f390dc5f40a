/*
 * Checks which sources, passages, payload files and omission lines a bundle gathers from a
 * library. Each test fills the fixture's library, runs gather() with a selection, and looks at the
 * returned BundleGathering together with the payload folder of that run. Those two must agree: a
 * payload that was left out may appear neither in the byte count nor on disk, and what is missing
 * is explained by an omission line. The cases cover order, sharing, byte and passage limits,
 * damaged or inconsistent data, corrections, moved lectures, material restrictions and the time
 * window.
 */
#include <gtest/gtest.h>
#include <limits.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/Files.h"
#include "services/bundles/ContextBundleSources.h"
#include "services/retrieval/ContextSearch.h"
#include "tests/services/bundles/ContextBundleTesting.h"

namespace velto {
namespace context_bundle_sources_test {

namespace fs = std::filesystem;
using fixtures::uuid;
using testing::BundleFixture;
using testing::cue;
using testing::namesIn;

// The tests keep ids apart by kind: classes 1 and 2, materials and their revisions from 10,
// history entries from 20, recordings from 30. A clash would make the id checks ambiguous.
const Uuid kClass = uuid(1);
const Uuid kOtherClass = uuid(2);

// Returns the omissions that depend on the library. Counting starts at index 2 because every
// gathering begins with the two general lines also seen in the golden manifest, so a third general
// line would show up in many tests here. With fewer than two entries the loop does not run and the
// result is empty.
std::vector<std::string> linesAfterTheFixedTwo(const BundleGathering& gathering) {
    std::vector<std::string> lines;
    for (std::size_t i = 2; i < gathering.omissions.size(); ++i)
        lines.push_back(gathering.omissions[i].str());
    return lines;
}

// Joins the kind of source, its id and the reason, for example "Material " + id + ": missing
// current revision.". The caller supplies the spaces and punctuation.
std::string line(std::string_view prefix, const Uuid& id, std::string_view rest) {
    return std::string(prefix) + id.string() + std::string(rest);
}

// Makes an extraction document with one passage "p" per page, so that a test can choose the exact
// number of passages. Two pages give the plain text "p\n\np" and passages for pages 1 and 2; zero
// gives an empty document.
ExtractionDocument pagedDocument(std::size_t pages) {
    ExtractionDocument document{
        .schemaVersion = 1,
        .extractorVersion = Text(kExtractorVersion),
        .plainText = {},
        .passages = {},
        .warning = std::nullopt,
        .importedSource = std::nullopt,
    };
    // Page locators count from 1, so passage i of the document is page i + 1.
    for (std::size_t page = 1; page <= pages; ++page) {
        // The blank line goes between pages only, never before the first, which keeps the plain
        // text equal to its passages joined by that separator.
        if (page > 1) document.plainText += "\n\n";
        document.plainText += "p";
        document.passages.push_back(
            {.locator = SourceLocator::page(std::int64_t(page)), .text = Text("p")});
    }
    return document;
}

// Gives each test a library with two empty classes and a gather() that works on it. Payload
// folders are kept per run, so one test can gather several times and still inspect just the latest
// result.
class BundleSourcesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fixture.library.addClass(kClass);
        fixture.library.addClass(kOtherClass, "OTHER 1", "Other");
    }

    ContextRepository& repository() { return fixture.library.repository(); }

    // Gathers into a fresh payload folder; `edit` may change the library document the
    // gathering reads (for states the repository would never store).
    BundleGathering gather(BundleSelection selection,
                           std::int64_t payloadBudget = kMaximumBundleBytes,
                           const std::function<void(ContextState&)>& edit = {},
                           std::optional<Uuid> grantID = std::nullopt) {
        // The grant is handed over here, while the library is read, and not through the selection.
        // A restriction that comes from a grant therefore reaches the gathering by way of the
        // library.
        BundleLibrary library = readLibraryForBundle(repository(), selection.classIDs, grantID);
        if (edit) {
            // The state is shared and const, so the edit is made on a copy which then replaces the
            // pointer in this local library. The repository keeps its own state, and a later
            // gather() in the same test starts from unedited data.
            ContextState edited = *library.state;
            edit(edited);
            library.state = std::make_shared<const ContextState>(std::move(edited));
        }
        // The number makes a new folder for each run, as files left from an earlier one would
        // spoil the checks on file names. The inotify test predicts this name from the current
        // value of runs, so both places must change together.
        lastPayloads = staging.path() / ("run-" + std::to_string(runs++));
        fs::create_directories(lastPayloads);
        BundleGathering gathering = BundleGathering::start(kMaximumBundleBytes);
        // Set directly on the gathering, so that the number a test passes is the exact limit for
        // payloads, whatever start() derives from its own argument. The budget tests rely on this
        // to tell 299 from 300.
        gathering.payloadBudget = payloadBudget;
        gatherBundleSources(library, selection, Folder::open(lastPayloads), gathering);
        return gathering;
    }

    BundleFixture fixture;
    // Parent of the run folders. It is separate from the fixture, so nothing but gathered payloads
    // ends up in them.
    testing::TempDirectory staging{"velto-bundle-gathering"};
    // The folder of the latest gather() call; it is empty until the first one.
    fs::path lastPayloads;
    // Number of gather() calls so far, and thus the number in the name of the next folder.
    int runs = 0;
};

TEST_F(BundleSourcesTest, materialSourcesInIdOrderWithCitedPassages) {
    // Material 12 is added before material 10, yet 10 is expected first: the order is by id, not
    // by time of addition.
    fixture.library.addTextMaterial(kClass, uuid(12), uuid(13), "Second", "Two.");
    const MaterialRevision first =
        fixture.library.addMaterial(kClass, uuid(10), uuid(11), "First", pagedDocument(2));
    const BundleGathering gathering = gather({.classIDs = {kClass}});
    ASSERT_EQ(gathering.sources.size(), 2u);
    const ContextBundleSource& source = gathering.sources[0];
    // The citation of the source covers the whole document and names the hash of the extracted
    // text, not of the original, because the passages are cut from that text.
    EXPECT_EQ(source.citation, makeCitation(kClass, kMaterialSourceKind, uuid(10), uuid(11),
                                            first.text->sha256.str(), SourceLocator::whole(),
                                            "First \u00B7 revision 1"));
    EXPECT_EQ(source.title, "First");
    EXPECT_EQ(source.provenance, "First.txt");
    // The extracted text is listed before the original. The comparison depends on that order.
    EXPECT_EQ(source.payloads, (std::vector{*first.text, first.original}));
    ASSERT_EQ(source.passages.size(), 2u);
    // Page 2 is at index 1. Its citation repeats the ids and hash of the source, but with its own
    // locator and with the locator's label added after "revision 1".
    const ResolvedPassage& page2 = source.passages[1];
    EXPECT_EQ(page2.citation, makeCitation(kClass, kMaterialSourceKind, uuid(10), uuid(11),
                                           first.text->sha256.str(), SourceLocator::page(2),
                                           "First \u00B7 revision 1 \u00B7 " +
                                               locatorLabel(SourceLocator::page(2))));
    EXPECT_EQ(page2.text, "p");
    EXPECT_EQ(page2.originalPayload, first.original);
    EXPECT_FALSE(page2.isTruncated);
    EXPECT_EQ(gathering.sources[1].title, "Second");
    EXPECT_TRUE(linesAfterTheFixedTwo(gathering).empty());
    // The two materials have different contents, so all four payloads count: text and original of
    // each.
    EXPECT_EQ(gathering.payloadBytes,
              std::int64_t(first.text->byteCount + first.original.byteCount +
                           gathering.sources[1].payloads[0].byteCount +
                           gathering.sources[1].payloads[1].byteCount));
}

// Payloads are identified by content. Sources with equal bytes each list the payload, but it is
// written once and charged to the budget once.
TEST_F(BundleSourcesTest, aSharedPayloadIsCopiedAndCountedOnce) {
    fixture.addOriginalOnlyMaterial(kClass, uuid(10), uuid(11), "Scan A", "same bytes");
    fixture.addOriginalOnlyMaterial(kClass, uuid(12), uuid(13), "Scan B", "same bytes");
    // A saved web link: its original is its extraction document.
    const PayloadReference document = repository().storePayload(
        encodeExtractionDocument(textDocument("Link text.")), std::string(kExtractionMediaType));
    auto link = fixtures::material(kClass, uuid(14), uuid(15), "Link");
    // Text and original are the same reference, so the source must list it one time and not as two
    // equal entries.
    link.revision.original = document;
    link.revision.text = document;
    repository().update([&](ContextState& state) {
        state.materials.push_back(link.material);
        state.materialRevisions.push_back(link.revision);
    });

    const BundleGathering gathering = gather({.classIDs = {kClass}});
    ASSERT_EQ(gathering.sources.size(), 3u);
    EXPECT_EQ(gathering.sources[0].payloads, gathering.sources[1].payloads);
    EXPECT_EQ(gathering.sources[2].payloads, std::vector{document});
    // Three sources, two files: one for the bytes shared by both scans, one for the link's
    // document.
    EXPECT_EQ(namesIn(lastPayloads).size(), 2u);
    // "same bytes" is 10 bytes and is counted for Scan A alone; the rest is the link's document.
    EXPECT_EQ(gathering.payloadBytes, std::int64_t(10 + document.byteCount));
}

// The limit is inclusive: 300 bytes fit a budget of 300 and do not fit 299. Each part of the test
// restricts the selection to a single material, so no other payload takes up budget.
TEST_F(BundleSourcesTest, aPayloadThatExactlyFillsTheBudgetIsCopied) {
    const MaterialRevision scan =
        fixture.addOriginalOnlyMaterial(kClass, uuid(10), uuid(11), "Scan", std::string(300, 's'));
    const MaterialRevision notes =
        fixture.library.addTextMaterial(kClass, uuid(12), uuid(13), "Notes", "Short notes.");
    const BundleSelection onlyScan{.classIDs = {kClass}, .materialIDs = std::vector{uuid(10)}};

    BundleGathering fits = gather(onlyScan, 300);
    EXPECT_EQ(fits.payloadBytes, 300);
    EXPECT_EQ(fits.sources[0].payloads, std::vector{scan.original});

    BundleGathering over = gather(onlyScan, 299);
    // A payload that does not fit costs nothing and is not cut to size. The material stays as a
    // source without payloads, and the omission line says why.
    EXPECT_EQ(over.payloadBytes, 0);
    EXPECT_TRUE(over.sources[0].payloads.empty());
    EXPECT_EQ(
        linesAfterTheFixedTwo(over),
        (std::vector<std::string>{
            line("Material ", uuid(10), ": extraction unsupported; original attachment only."),
            line("Material ", uuid(10), ": original omitted by byte budget.")}));

    // Text that does not fit leaves no passages, but the smaller original still goes.
    BundleGathering textOver = gather({.classIDs = {kClass}, .materialIDs = std::vector{uuid(12)}},
                                      std::int64_t(notes.original.byteCount));
    // The extracted document is larger than the budget, which equals the size of the original.
    // Since the refused text uses up no budget, the original then fits exactly.
    EXPECT_TRUE(textOver.sources[0].passages.empty());
    EXPECT_EQ(textOver.sources[0].payloads, std::vector{notes.original});
    // One line only. The original was copied, so it must not be reported as omitted.
    EXPECT_EQ(linesAfterTheFixedTwo(textOver),
              std::vector{
                  line("Material ", uuid(12), ": extracted text exceeds remaining byte budget.")});
}

TEST_F(BundleSourcesTest, atMostTwoThousandPassagesOrCuesInline) {
    // Runs the limit and one past it. Both passes use the same library, so every id includes the
    // count: the classes are 2500 and 2501, the materials 12000 and 12001, the recordings 22000
    // and 22001.
    for (std::size_t count : {2'000u, 2'001u}) {
        SCOPED_TRACE(count);
        const Uuid classID = uuid(500 + count);
        const Uuid materialID = uuid(10'000 + count);
        const Uuid recordingID = uuid(20'000 + count);
        fixture.library.addClass(classID, "PAGES " + std::to_string(count));
        fixture.library.addMaterial(classID, materialID, uuid(10'500 + count), "Pages",
                                    pagedDocument(count));
        std::vector<TranscriptCue> cues;
        // One cue per second, half a second long, so the index of a cue is also its start time in
        // seconds.
        for (std::size_t i = 0; i < count; ++i)
            cues.push_back(cue(double(i), double(i) + 0.5, "c"));
        fixture.library.addRecording(classID, recordingID, uuid(20'500 + count), cues);
        const BundleGathering gathering = gather({.classIDs = {classID}});
        ASSERT_EQ(gathering.sources.size(), 2u);
        EXPECT_EQ(gathering.sources[0].passages.size(), 2'000u);
        EXPECT_EQ(gathering.sources[1].passages.size(), 2'000u);
        const ResolvedPassage& lastCue = gathering.sources[1].passages.back();
        // Cue indexes start at 0, so the 2,000th and last one kept is 1999 in both passes. In the
        // second pass this shows that the surplus is dropped from the end.
        EXPECT_EQ(lastCue.citation.locator, SourceLocator::cues(1'999, 1'999));
        // 1999 seconds is 33 × 60 + 19, hence 33:19. The end, 1999.5, loses its fraction, so both
        // ends of the range read the same.
        EXPECT_EQ(lastCue.citation.label, gathering.sources[1].title.str() + " [33:19\u201333:19]");
        // At exactly 2,000 nothing is reported. At 2,001 the material and the recording each get a
        // line, which also says that the full payload is still included.
        const std::vector<std::string> expected =
            count == 2'000u
                ? std::vector<std::string>{}
                : std::vector<std::string>{
                      line("Material ", materialID,
                           ": passages after the first 2,000 omitted from Markdown; full "
                           "extracted payload included."),
                      line("Recording ", recordingID,
                           ": cues after the first 2,000 omitted from Markdown; full payload "
                           "included.")};
        EXPECT_EQ(linesAfterTheFixedTwo(gathering), expected);
    }
}

// Overwrites stored payload files behind the repository's back. The gathering must go on, describe
// each loss in a line and copy none of the damaged files.
TEST_F(BundleSourcesTest, damagedPayloadsBecomeOmissionLines) {
    const MaterialRevision notes =
        fixture.library.addTextMaterial(kClass, uuid(10), uuid(11), "Notes", "Text.");
    const MaterialRevision scan =
        fixture.addOriginalOnlyMaterial(kClass, uuid(12), uuid(13), "Scan", "scan", "failed");
    const ActivityRevision entry = fixture.library.addHistory(kClass, uuid(20), uuid(21), "Body.");
    const TranscriptRevision transcript =
        fixture.library.addRecording(kClass, uuid(30), uuid(31), {cue(0, 1, "Hi.")});
    // The original of the notes is the one payload not in this list. It is what remains for
    // material 10 once its extracted text is unusable.
    for (const PayloadReference* damaged :
         {&*notes.text, &scan.original, &entry.content, &transcript.content}) {
        // Write permission is added first, so that overwriting works even if the stored file is
        // read-only.
        fs::permissions(fixture.library.payloadFile(*damaged), fs::perms::owner_write,
                        fs::perm_options::add);
        testing::writeWholeFile(fixture.library.payloadFile(*damaged), "garbage");
    }

    const BundleGathering gathering = gather({.classIDs = {kClass}});
    // Material 10 is described as "extraction ready" because the line quotes the recorded status,
    // which the damage did not change. Material 12 gets two lines, as it has neither text nor a
    // usable original. The lines come in the order materials, activities, recordings.
    EXPECT_EQ(linesAfterTheFixedTwo(gathering),
              (std::vector<std::string>{
                  line("Material ", uuid(10), ": extraction ready; original attachment only."),
                  line("Material ", uuid(12), ": extraction failed; original attachment only."),
                  line("Material ", uuid(12), ": original payload is missing or damaged."),
                  line("Activity ", uuid(20), ": exact source unavailable."),
                  line("Recording ", uuid(30), ": transcript payload unavailable or invalid.")}));
    // Both materials still have a source; the history entry and the transcript have none.
    ASSERT_EQ(gathering.sources.size(), 2u);
    EXPECT_EQ(gathering.sources[0].payloads, std::vector{notes.original});
    EXPECT_EQ(gathering.sources[0].citation.payloadSHA256, notes.original.sha256)
        << "without a document the whole-source citation names the original";
    EXPECT_TRUE(gathering.sources[1].payloads.empty());
    // One file for five payloads: nothing of the four damaged ones may remain in the folder.
    EXPECT_EQ(namesIn(lastPayloads), std::set<std::string>{notes.original.sha256});
}

// Covers two states that must leave no trace but their omission lines: a material whose current
// revision does not exist, and an entry whose body disagrees with its stored payload.
TEST_F(BundleSourcesTest, missingRevisionAndUnresolvableEntryLeaveNoSourceAndNoPayload) {
    fixture.library.addTextMaterial(kClass, uuid(10), uuid(11), "Notes", "Text.");
    const ActivityRevision entry = fixture.library.addHistory(kClass, uuid(20), uuid(21), "Body.");
    const BundleGathering gathering =
        gather({.classIDs = {kClass}}, kMaximumBundleBytes, [&](ContextState& state) {
            // No revision has id 99, so the lookup fails before there is any text or original to
            // copy.
            state.materials[0].currentRevisionID = uuid(99);
            // The entry's stored body no longer matches its revision: its passage cannot be
            // resolved, so the payload copied for it must not stay behind unlisted.
            state.activityRevisions[0].body = "Changed.";
        });
    EXPECT_EQ(
        linesAfterTheFixedTwo(gathering),
        (std::vector<std::string>{line("Material ", uuid(10), ": missing current revision."),
                                  line("Activity ", uuid(20), ": exact source unavailable.")}));
    EXPECT_TRUE(gathering.sources.empty());
    // The count, the index and the folder are checked separately, because undoing one of them but
    // not the others would leave the bundle inconsistent.
    EXPECT_EQ(gathering.payloadBytes, 0);
    EXPECT_TRUE(gathering.payloadIndex.empty());
    EXPECT_TRUE(namesIn(lastPayloads).empty());
    (void)entry;
}

// An entry whose passage cannot be resolved is left out before anything of it is copied: its
// payload is never written into the bundle (every file created in the staging folder is seen
// through inotify), so nothing has to be taken back out, and the sources around it are
// gathered as usual.
TEST_F(BundleSourcesTest, anUnresolvableEntryCopiesNothingAndTheOtherSourcesStay) {
    const MaterialRevision notes =
        fixture.library.addTextMaterial(kClass, uuid(10), uuid(11), "Notes", "Text.");
    // This entry stands between good ones by id (10 before it, 22 and 30 after), so the test also
    // shows that gathering continues past it.
    const ActivityRevision broken =
        fixture.library.addHistory(kClass, uuid(20), uuid(21), "Unresolvable body.");
    const ActivityRevision kept = fixture.library.addHistory(kClass, uuid(22), uuid(23), "Kept.");
    const TranscriptRevision transcript =
        fixture.library.addRecording(kClass, uuid(30), uuid(31), {cue(0, 1, "Hi.")});

    const fs::path next = staging.path() / ("run-" + std::to_string(runs));  // gather()'s folder
    // The folder has to exist before it can be watched. When gather() creates it again, the
    // existing one is left as it is, and so is the watch.
    fs::create_directories(next);
    // Non-blocking, so that the read loop below ends once the queue is empty instead of waiting
    // for another event.
    FileDescriptor notify(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    ASSERT_TRUE(notify);
    // The watch is set before gathering, as inotify reports only what happens afterwards. Both
    // events are needed: a file can be created in the folder directly or be renamed into it from
    // elsewhere.
    ASSERT_GE(::inotify_add_watch(notify.get(), next.c_str(), IN_CREATE | IN_MOVED_TO), 0);
    const BundleGathering gathering =
        gather({.classIDs = {kClass}}, kMaximumBundleBytes, [&](ContextState& state) {
            for (ActivityRevision& revision : state.activityRevisions)
                if (revision.id == broken.id) revision.body = "Changed.";
        });
    // If gather() had picked another folder, the watch would have seen nothing and the comparison
    // below would fail for a misleading reason.
    ASSERT_EQ(lastPayloads, next);
    std::set<std::string> created;
    // Room for 64 events with names of the greatest length. The kernel rejects a buffer too small
    // for the next event, and the alignment is needed because the bytes are read as inotify_event
    // structures.
    alignas(inotify_event) char events[64 * (sizeof(inotify_event) + NAME_MAX + 1)];
    // One read may return several events, and one pass may not empty the queue, so it repeats
    // until read gives -1 for an empty queue.
    for (ssize_t length; (length = ::read(notify.get(), events, sizeof events)) > 0;) {
        for (char* at = events; at < events + length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(at);
            if (event->len > 0) created.insert(event->name);
            // Events vary in size: a fixed header followed by len bytes of name, padding included.
            // Stepping by the header alone would land inside a name.
            at += sizeof(inotify_event) + event->len;
        }
    }

    EXPECT_EQ(linesAfterTheFixedTwo(gathering),
              std::vector<std::string>{line("Activity ", uuid(20), ": exact source unavailable.")});
    std::vector<Uuid> sourceIDs;
    for (const ContextBundleSource& source : gathering.sources)
        sourceIDs.push_back(source.citation.sourceID);
    // Materials come first, then history, then transcripts. The broken entry 20 is missing and its
    // neighbours are not.
    EXPECT_EQ(sourceIDs, (std::vector<Uuid>{uuid(10), uuid(22), uuid(30)}));
    const std::set<std::string> staged = {notes.text->sha256, notes.original.sha256,
                                          kept.content.sha256, transcript.content.sha256};
    // Looks at the folder after the run, where a file that was written and then deleted would go
    // unnoticed. The next check, on the recorded events, closes that gap.
    EXPECT_EQ(namesIn(lastPayloads), staged);
    EXPECT_EQ(created, staged) << "the unresolvable entry's payload was written";
    std::int64_t stagedBytes = 0;
    for (const std::string& name : staged)
        stagedBytes += std::int64_t(fs::file_size(lastPayloads / name));
    // The count must equal the real sizes of the files on disk, so the broken entry has not been
    // charged to the budget.
    EXPECT_EQ(gathering.payloadBytes, stagedBytes);
}

// Entry 22 names entry 20 as the one it corrects. Only the end of the chain becomes a source, so a
// bundle does not present a superseded draft beside its correction.
TEST_F(BundleSourcesTest, historyKeepsOnlyTheNewestEntryOfACorrectionChain) {
    fixture.library.addHistory(kClass, uuid(20), uuid(21), "First draft.");
    const ActivityRevision newest =
        fixture.library.addHistory(kClass, uuid(22), uuid(23), "Corrected.",
                                   fixtures::kSampleInstant, Text("Claude"), uuid(20));
    const BundleGathering gathering = gather({.classIDs = {kClass}});
    ASSERT_EQ(gathering.sources.size(), 1u);
    const ContextBundleSource& source = gathering.sources[0];
    // A correction is an entry of its own with its own first revision, so the label still says
    // revision 1.
    EXPECT_EQ(source.citation, makeCitation(kClass, kActivitySourceKind, uuid(22), uuid(23),
                                            newest.content.sha256.str(), SourceLocator::whole(),
                                            "Reading \u00B7 activity revision 1"));
    // An entry with a named author is labelled as an agent artifact; one without is labelled
    // "Student-authored activity", as in the golden manifest.
    EXPECT_EQ(source.provenance, "Agent artifact: Claude");
    ASSERT_EQ(source.passages.size(), 1u);
    EXPECT_EQ(source.passages[0].text, "Corrected.");
    EXPECT_EQ(source.payloads, std::vector{newest.content});
}

// Five recordings would be too many to expect here: of the four added to kClass, one stays a
// transcript, one has moved away and survives as a cited passage, and two are left out altogether.
TEST_F(BundleSourcesTest, transcriptsOnlyOfAvailableUnretiredLecturesHistoricalPassagesStay) {
    const TranscriptRevision kept =
        fixture.library.addRecording(kClass, uuid(30), uuid(31), {cue(61.5, 65, "Hello", "Prof")});
    const TranscriptRevision moved =
        fixture.library.addRecording(kClass, uuid(32), uuid(33), {cue(0, 1, "Moved.")});
    // Returns the citation made while the recording still belonged to kClass. The historical
    // source has to carry exactly this citation, so links to it keep working after the move.
    const SourceCitation retained = fixture.moveRecording(uuid(32), moved, kClass, kOtherClass);
    fixture.library.addRecording(kClass, uuid(35), uuid(36), {cue(0, 1, "Pending.")});
    fixture.library.addRecording(kClass, uuid(37), uuid(38), {cue(0, 1, "Retired.")});
    // Recordings 35 and 37 have valid transcripts, so what keeps them out is the field changed
    // here and not a lack of content.
    repository().update([&](ContextState& state) {
        for (LectureRecording& recording : state.recordings) {
            if (recording.id == uuid(35)) recording.status.transcriptAvailable = "Available";
            if (recording.id == uuid(37)) recording.retired = true;
        }
    });

    const BundleGathering gathering = gather({.classIDs = {kClass}});
    ASSERT_EQ(gathering.sources.size(), 2u);
    const ContextBundleSource& transcript = gathering.sources[0];
    EXPECT_EQ(transcript.citation.sourceID, uuid(30));
    EXPECT_EQ(transcript.provenance, "Accepted lecture transcript \u00B7 job job-1");
    EXPECT_EQ(transcript.payloads, std::vector{kept.content});
    ASSERT_EQ(transcript.passages.size(), 1u);
    EXPECT_EQ(transcript.passages[0].text, "Hello") << "the cue text alone, without its speaker";
    // The cue runs from 61.5 to 65 seconds, shown as 01:01 to 01:05 with the fraction dropped.
    EXPECT_EQ(transcript.passages[0].citation.label,
              transcript.title.str() + " [01:01\u201301:05]");

    const ContextBundleSource& historical = gathering.sources[1];
    EXPECT_EQ(historical.citation, retained);
    // The full transcript now belongs to the other class. Copying it would bring more of that
    // lecture into this bundle than the passage once cited.
    EXPECT_TRUE(historical.payloads.empty());
    EXPECT_EQ(historical.provenance,
              "Retained historical citation \u00B7 Accepted lecture transcript \u00B7 job job-1");
    ASSERT_EQ(historical.passages.size(), 1u);
    // The saved passage has its time range inside the text, unlike the current transcript above,
    // whose text is the bare cue.
    EXPECT_EQ(historical.passages[0].text, "[00:00\u201300:01] Moved.");
    EXPECT_EQ(linesAfterTheFixedTwo(gathering),
              std::vector{"Historical citation " + retained.id.string() +
                          ": exact saved passage included; full transcript payload excluded by "
                          "historical class scope."});

    // The class the lecture moved to has it as a transcript, not as a historical passage.
    const BundleGathering other = gather({.classIDs = {kOtherClass}});
    ASSERT_EQ(other.sources.size(), 1u);
    EXPECT_EQ(other.sources[0].citation.sourceID, uuid(32));
    EXPECT_FALSE(other.sources[0].payloads.empty());
}

// A list of materials excludes every other type of source, whether it comes from the selection or
// from a grant.
TEST_F(BundleSourcesTest, materialRestrictionsExcludeHistoryAndTranscripts) {
    fixture.library.addTextMaterial(kClass, uuid(10), uuid(11), "Notes", "Text.");
    fixture.library.addTextMaterial(kClass, uuid(12), uuid(13), "Other notes", "Text.");
    fixture.library.addHistory(kClass, uuid(20), uuid(21), "Body.");
    fixture.library.addRecording(kClass, uuid(30), uuid(31), {cue(0, 1, "Hi.")});
    const Uuid grantID = uuid(90);
    // The grant covers the whole class but lists just material 12, while the selection below names
    // material 10. The different ids show which of the two restrictions took effect.
    fixture.library.addGrant(grantID, uuid(91), {kClass}, std::vector{uuid(12)});

    const auto sourceIDs = [](const BundleGathering& gathering) {
        std::vector<Uuid> ids;
        for (const ContextBundleSource& source : gathering.sources)
            ids.push_back(source.citation.sourceID);
        return ids;
    };
    EXPECT_EQ(sourceIDs(gather({.classIDs = {kClass}, .materialIDs = std::vector{uuid(10)}})),
              std::vector{uuid(10)});
    EXPECT_EQ(sourceIDs(gather({.classIDs = {kClass}}, kMaximumBundleBytes, {}, grantID)),
              std::vector{uuid(12)});
    // The unrestricted run is the control: it proves that the entry and the transcript can be
    // gathered, so their absence above is due to the restriction.
    EXPECT_EQ(sourceIDs(gather({.classIDs = {kClass}})),
              (std::vector{uuid(10), uuid(12), uuid(20), uuid(30)}));

    // The whole export names the grant's list as the bundle's restriction.
    const ContextBundleManifest manifest =
        fixture.build({.classIDs = {kClass}, .grantID = grantID});
    // The selection itself had no material list. Recording the grant's list lets a reader of the
    // bundle see that it is not the full class.
    EXPECT_EQ(manifest.materialIDs, std::vector{uuid(12)});
}

// The window is t to t + 60. Items exactly at either end are kept, and those one second outside,
// at t - 1 and t + 61, are dropped.
TEST_F(BundleSourcesTest, theTimeWindowIncludesBothEnds) {
    const double t = fixtures::kSampleInstant.secondsSinceReferenceDate;
    fixture.library.addTextMaterial(kClass, uuid(10), uuid(11), "At start", "a", Instant{t});
    fixture.library.addTextMaterial(kClass, uuid(12), uuid(13), "Too late", "b", Instant{t + 61});
    fixture.library.addHistory(kClass, uuid(20), uuid(21), "At end.", Instant{t + 60});
    fixture.library.addHistory(kClass, uuid(22), uuid(23), "Too early.", Instant{t - 1});
    // The last argument leaves the capture time unknown. Such a lecture cannot be placed in the
    // window, so it is excluded, as the time note in context.md says.
    fixture.library.addRecording(kClass, uuid(30), uuid(31), {cue(0, 1, "Unknown time.")},
                                 std::nullopt);
    const BundleGathering gathering =
        gather({.classIDs = {kClass}, .eventFrom = Instant{t}, .eventUntil = Instant{t + 60}});
    std::vector<Uuid> ids;
    for (const ContextBundleSource& source : gathering.sources)
        ids.push_back(source.citation.sourceID);
    EXPECT_EQ(ids, (std::vector{uuid(10), uuid(20)}));
}

}  // namespace context_bundle_sources_test
}  // namespace velto
