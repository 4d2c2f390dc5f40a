// The Lectures tab's view model: which recordings are listed and in what order, the row texts,
// the feed status, keeping the page's selection valid, and the two manual feed imports on a
// real library with a real feed folder.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Velto_Desktop/lectures/model/LectureLibrary.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "core/ContextRepository.h"
#include "services/feed/FeedImporter.h"
#include "tests/support/DesktopTesting.h"
#include "tests/support/FeedFixture.h"
#include "tests/support/ModelFixtures.h"

namespace velto {
namespace lecture_library_test {

using testing::FakeHost;
using testing::FeedFixture;
using testing::TemporaryLibrary;

// Checks the Lectures tab in two layers. The earlier tests pass a ContextState built in memory to
// free functions and compare the lists and texts they return. The later ones build a LibraryTab,
// which runs a WorkspaceModel over a temporary library on disk. The page's selection and its
// unassigned switch belong to that struct, and the tab reads and writes them in place, so the
// tests set them directly and then call followListing to have the selection checked. A write by
// another party shows in the tab only after refreshAndWait, and an import's result is read only
// after waitForLibraryWork.
const Uuid kClass = fixtures::uuid(1);
const Uuid kOtherClass = fixtures::uuid(2);

// Derives the recording's id from n as uuid(100 + n), so n must be unique within one state.
// LibraryTab::recordingID relies on the same formula.
LectureRecording recordingNamed(std::uint64_t n, std::string_view filename,
                                std::optional<Uuid> classID) {
    LectureRecording recording =
        fixtures::recording(classID, fixtures::uuid(100 + n), fixtures::uuid(200 + n)).recording;
    recording.filename = Text(filename);
    // Only the recording is taken from the fixture, not its transcript, so the link to a
    // transcript revision is dropped rather than left pointing at one these states do not hold.
    recording.currentTranscriptRevisionID.reset();
    return recording;
}

// Keeps the listing's order, so one equality check covers both which recordings are listed and how
// they are sorted.
std::vector<std::string> filenames(const std::vector<const LectureRecording*>& recordings) {
    std::vector<std::string> names;
    for (const LectureRecording* recording : recordings) names.push_back(recording->filename);
    return names;
}

TEST(LectureLibraryTest, ListsTheClassesRecordingsByNameDescendingAndUnassignedOnlyOnRequest) {
    ContextState state;
    state.recordings = {
        recordingNamed(1, "Week 9.m4a", kClass),
        recordingNamed(2, "Week 10.m4a", kClass),
        recordingNamed(3, "Other class.m4a", kOtherClass),
        recordingNamed(4, "Loose.m4a", std::nullopt),
        recordingNamed(5, "Week 1.m4a", kClass),
    };
    // Index 4 is "Week 1.m4a". It stays in both expected lists below, so retiring a recording does
    // not hide it.
    state.recordings[4].retired = true;
    // Another class's recording that once belonged here is listed only under its class now.
    state.recordings[2].associationHistory = std::vector<RecordingAssociationRevision>{
        {fixtures::uuid(9), kClass, kOtherClass, fixtures::kSampleInstant, {}}};

    struct Case {
        bool showUnassigned;
        std::vector<std::string> expected;
    };
    // Digits compare as numbers: descending gives 10, 9, 1, where a character by character
    // comparison would give 9, 10, 1.
    for (const Case& c : std::vector<Case>{
             {false, {"Week 10.m4a", "Week 9.m4a", "Week 1.m4a"}},
             {true, {"Week 10.m4a", "Week 9.m4a", "Week 1.m4a", "Loose.m4a"}},
         }) {
        EXPECT_EQ(filenames(listedRecordings(state, kClass, c.showUnassigned)), c.expected)
            << "unassigned shown: " << c.showUnassigned;
    }
}

// The merge test compares ids because many of its recordings share a name; comparing names would
// not notice two of them trading places.
std::vector<Uuid> ids(const std::vector<const LectureRecording*>& recordings) {
    std::vector<Uuid> result;
    for (const LectureRecording* recording : recordings) result.push_back(recording->id);
    return result;
}

// A listing drawn from the previous document's listing orders the next document exactly as a
// listing sorted afresh does, whatever changed between them (a recording never changes its
// file name: the library refuses that).
TEST(LectureLibraryTest, AListingMergedFromThePreviousOneMatchesAFreshSort) {
    auto before = std::make_shared<ContextState>();
    // Taking n modulo 17 over 40 recordings repeats every name: "Week 0" to "Week 5" occur three
    // times, "Week 6" to "Week 16" twice. The merge therefore has to settle ties in each case.
    for (std::uint64_t n = 0; n < 40; ++n)
        before->recordings.push_back(
            recordingNamed(n, "Week " + std::to_string(n % 17) + ".m4a", kClass));
    // Kept last in the document, since the "one given this class" case reaches it through back().
    before->recordings.push_back(recordingNamed(90, "Loose.m4a", std::nullopt));

    struct Case {
        std::string name;
        std::function<void(ContextState&)> change;
    };
    const std::vector<Case> cases = {
        {"nothing", [](ContextState&) {}},
        {"one added at the end",
         [](ContextState& s) { s.recordings.push_back(recordingNamed(50, "Week 7.m4a", kClass)); }},
        {"one added at the start",
         [](ContextState& s) {
             // Inserting at the front shifts every later recording by one position, so a merge
             // that matched old and new recordings by index would go wrong here. The new "Week 3"
             // must also come before the three already there.
             s.recordings.insert(s.recordings.begin(), recordingNamed(51, "Week 3.m4a", kClass));
         }},
        {"one added amid names that compare the same",
         [](ContextState& s) {
             // The existing "Week 5" recordings are n = 5, 22 and 39. Position 20 falls between
             // the first two, so the new one must be listed between them, although it differs in
             // case and was added last.
             s.recordings.insert(s.recordings.begin() + 20,
                                 recordingNamed(52, "week 5.m4a", kClass));
         }},
        {"one removed", [](ContextState& s) { s.recordings.erase(s.recordings.begin() + 11); }},
        {"one replaced by another of another name",
         [](ContextState& s) { s.recordings[12] = recordingNamed(53, "Week 99.m4a", kClass); }},
        {"one moved to another class",
         [](ContextState& s) { s.recordings[30].classID = kOtherClass; }},
        {"one given this class", [](ContextState& s) { s.recordings.back().classID = kClass; }},
        {"all replaced",
         [](ContextState& s) {
             // Each replacement gets a new id, 400 + n, and a new name but keeps its class, so no
             // entry of the previous listing can be carried over. The old name and class are read
             // before the assignment overwrites them.
             for (std::uint64_t n = 0; n < s.recordings.size(); ++n)
                 s.recordings[n] = recordingNamed(300 + n, "x" + s.recordings[n].filename.str(),
                                                  s.recordings[n].classID);
         }},
    };
    for (const Case& c : cases) {
        for (bool showUnassigned : {false, true}) {
            // With no previous listing to draw on, this one is sorted from scratch and serves as
            // the starting point for the merge.
            const std::shared_ptr<const LectureListing> previous =
                listLectures(before, kClass, showUnassigned, nullptr);
            // The change is made on a copy, so `before` and the listing taken from it stay as they
            // were for the next case.
            auto after = std::make_shared<ContextState>(*before);
            c.change(*after);
            bool changed = false;
            const std::shared_ptr<const LectureListing> merged =
                listLectures(after, kClass, showUnassigned, previous.get(), &changed);
            EXPECT_EQ(ids(merged->sorted), ids(listedRecordings(*after, kClass, showUnassigned)))
                << c.name << ", unassigned shown: " << showUnassigned;
            // Said changed whenever the listed recordings differ.
            if (ids(merged->sorted) != ids(previous->sorted) || c.name == "all replaced") {
                EXPECT_TRUE(changed) << c.name << ", unassigned shown: " << showUnassigned;
            }
            // Only an untouched copy must be reported as unchanged. Where another case leaves the
            // listed ids alone, either answer is accepted.
            if (c.name == "nothing") {
                EXPECT_FALSE(changed);
            }
        }
    }
}

TEST(LectureLibraryTest, NamesThatCompareTheSameKeepTheLibrarysOrder) {
    ContextState state;
    // Upper and lower case count as equal, so all three tie. They must come out in document order
    // even though names sort descending; sorting ascending and then reversing would turn them
    // around.
    state.recordings = {recordingNamed(1, "lecture.m4a", kClass),
                        recordingNamed(2, "Lecture.m4a", kClass),
                        recordingNamed(3, "lecture.m4a", kClass)};
    std::vector<const LectureRecording*> listed = listedRecordings(state, kClass, false);
    // Stops the test here if the count is off, since the lines below index the list.
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[0]->id, state.recordings[0].id);
    EXPECT_EQ(listed[1]->id, state.recordings[1].id);
    EXPECT_EQ(listed[2]->id, state.recordings[2].id);
}

TEST(LectureLibraryTest, RowTextsShowTheFactsAsReported) {
    struct Case {
        std::optional<Uuid> classID;
        std::string transcriptAvailable;
        std::string caption;
        std::string content;
    };
    const std::string unassigned = "Unassigned \u00B7 review class association";
    // The match is exact: "available" and "yes" get the friendly sentence, while "Yes" with a
    // capital is shown as reported after "Content: ". Having no class replaces the caption and
    // leaves the content line alone.
    for (const Case& c : std::vector<Case>{
             {kClass, "available", "complete", "Transcript available"},
             {kClass, "yes", "complete", "Transcript available"},
             {kClass, "Yes", "complete", "Content: Yes"},
             {kClass, "unavailable", "complete", "Content: unavailable"},
             {std::nullopt, "not_cached", unassigned, "Content: not_cached"},
         }) {
        // A name containing markup must reach the row unchanged, neither escaped nor stripped.
        LectureRecording recording = recordingNamed(1, "<b>x</b>.m4a", c.classID);
        recording.status.transcriptAvailable = Text(c.transcriptAvailable);
        LectureRowText row = lectureRowText(recording);
        EXPECT_EQ(row.filename.toStdString(), "<b>x</b>.m4a");
        EXPECT_EQ(row.caption.toStdString(), c.caption) << c.transcriptAvailable;
        EXPECT_EQ(row.unassigned, !c.classID);
        EXPECT_EQ(row.content.toStdString(), c.content) << c.transcriptAvailable;
    }
}

TEST(LectureLibraryTest, AFeedMoreThanOneDayOldIsStaleAndAFutureOneIsNot) {
    ContextState state;
    EXPECT_EQ(feedStatusText(state, fixtures::kSampleInstant).exportedLine, std::nullopt);
    EXPECT_EQ(feedStatusText(state, fixtures::kSampleInstant).detail,
              "No server generation imported. Local recordings still appear here.");

    state.feedGeneration = fixtures::feedGeneration();
    state.feedGeneration->exportedAt = testing::kFeedExportedAt;
    const std::string fresh = "Last verified complete generation";
    const std::string stale = "Cached feed is stale. Current server activity is unknown.";
    struct Case {
        double age;
        std::string detail;
    };
    // The limit itself still counts as fresh: 86,400 seconds is exactly one day, and one second
    // more is stale. A negative age means the clock reads earlier than the export, here by an
    // hour.
    for (const Case& c : std::vector<Case>{
             {0, fresh}, {86'400, fresh}, {86'401, stale}, {-3'600, fresh}, {864'000, stale}}) {
        const Instant now{testing::kFeedExportedAt.secondsSinceReferenceDate + c.age};
        // Zone and locale are passed in so that the expected date text does not depend on the
        // machine running the test.
        FeedStatusText status = feedStatusText(state, now, "UTC", "en_US");
        EXPECT_EQ(status.detail, c.detail) << "age " << c.age;
        EXPECT_EQ(status.exportedLine, "Feed exported Sep 30, 2025, 5:05\u202FPM");
    }
}

TEST(LectureLibraryTest, AnImportSaysWhatItDoesAndHowFarInWholeMegabytes) {
    using Step = FeedImportProgress::Step;
    // A total of zero gives a line without figures. Otherwise megabytes are millions of bytes,
    // with the done part rounded down and the total rounded up: 119,100,000 of 119,100,000 reads
    // "119 of 120 MB", and 4,000 bytes in total reads 1 MB, not 0. The percentages fit checking
    // filling 0 to 45 and storing 45 to 90, fractions dropped: halfway gives 22 and 67.
    const struct {
        FeedImportProgress progress;
        FeedImportProgressText text;
    } cases[] = {
        {{Step::checking, 0, 0}, {"Importing the lecture feed generation\u2026", 0}},
        {{Step::checking, 0, 119'100'000},
         {"Importing the lecture feed generation: checking transcripts, 0 of 120 MB", 0}},
        {{Step::checking, 59'550'000, 119'100'000},
         {"Importing the lecture feed generation: checking transcripts, 59 of 120 MB", 22}},
        {{Step::storing, 119'100'000, 119'100'000},
         {"Importing the lecture feed generation: storing transcripts, 119 of 120 MB", 90}},
        {{Step::storing, 2'000, 4'000},
         {"Importing the lecture feed generation: storing transcripts, 0 of 1 MB", 67}},
        {{Step::saving, 0, 0},
         {"Importing the lecture feed generation: adding it to the library\u2026", 95}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.line);
        EXPECT_EQ(feedImportProgressText(c.progress), c.text);
    }
}

// A started model on a real library with two classes, and the tab's two page-owned values.
struct LibraryTab {
    // The model is already constructed when this body runs but has not started, so the library is
    // filled first and init() then opens it with these records.
    LibraryTab() {
        library.update([](ContextState& state) {
            state.classes = {fixtures::enrollment(kClass), fixtures::enrollment(kOtherClass)};
            state.recordings = {recordingNamed(1, "Week 9.m4a", kClass),
                                recordingNamed(2, "Week 10.m4a", kClass),
                                recordingNamed(3, "Loose.m4a", std::nullopt)};
        });
        model.init();
    }
    Uuid recordingID(std::uint64_t n) const { return fixtures::uuid(100 + n); }

    // Declaration order matters: the model is built from the host and the library, and the tab
    // from the model and the two page values. Members are destroyed in reverse, so the tab goes
    // first.
    TemporaryLibrary library;
    FakeHost host;
    WorkspaceModel model{host, library.launch()};
    std::optional<Uuid> selected;
    bool showUnassigned = false;
    LectureLibrary tab{model, kClass, selected, showUnassigned};
};

TEST(LectureLibraryTest, ASelectionThatLeavesTheListIsClearedAndNothingIsChosenInstead) {
    LibraryTab app;
    app.selected = app.recordingID(1);
    EXPECT_FALSE(app.tab.followListing());  // the first showing
    ASSERT_NE(app.tab.selectedRecording(), nullptr);

    // Another writer moves a recording that is not selected: the list changes, the choice stays.
    app.library.update([](ContextState& state) { state.recordings[1].classID = kOtherClass; });
    // The model goes on showing the document it had until it refreshes; without this,
    // followListing would judge the old list.
    testing::refreshAndWait(app.model);
    EXPECT_FALSE(app.tab.followListing());
    EXPECT_EQ(app.selected, app.recordingID(1));

    // Then the selected one.
    app.library.update([](ContextState& state) { state.recordings[0].classID = kOtherClass; });
    testing::refreshAndWait(app.model);
    // True reports that the selection was cleared; a selection that is still listed gives false,
    // as above.
    EXPECT_TRUE(app.tab.followListing());
    EXPECT_EQ(app.selected, std::nullopt);
    EXPECT_EQ(app.tab.selectedRecording(), nullptr);
}

TEST(LectureLibraryTest, SwitchingUnassignedOffClearsAnUnassignedSelection) {
    LibraryTab app;
    app.tab.setShowUnassigned(true);
    // Uses up the first showing, which never clears a selection. Without this call, the one at the
    // end would be the first and would return false.
    app.tab.followListing();
    app.selected = app.recordingID(3);
    ASSERT_NE(app.tab.selectedRecording(), nullptr);

    app.tab.setShowUnassigned(false);
    EXPECT_TRUE(app.showUnassigned == false);
    EXPECT_TRUE(app.tab.followListing());
    EXPECT_EQ(app.selected, std::nullopt);
}

TEST(LectureLibraryTest, TheFirstShowingKeepsEvenASelectionThatIsNotListed) {
    LibraryTab app;
    app.selected = app.recordingID(3);  // unassigned, while the switch is off
    EXPECT_FALSE(app.tab.followListing());
    EXPECT_EQ(app.selected, app.recordingID(3));
    // The id is kept, yet it resolves to no recording because the lookup covers only what is
    // listed.
    EXPECT_EQ(app.tab.selectedRecording(), nullptr);
}

// One generation with one transcribed recording.
FeedFixture oneLectureFeed(std::string_view generation = "generation-1") {
    FeedFixture feed(generation);
    feed.addTranscribedRecording("CS101_2025-09-30_0905.m4a");
    return feed;
}

TEST(LectureLibraryTest, ImportingTheSyncedFeedTwiceImportsItOnce) {
    LibraryTab app;
    oneLectureFeed().write(app.library.root() / "Feed");

    app.tab.importLatestSyncedGeneration();
    // The import runs in the background, so the notice and the new recording can be checked only
    // once it has ended.
    testing::waitForLibraryWork(app.model);
    EXPECT_EQ(app.model.errorMessage(), std::nullopt);
    EXPECT_EQ(app.model.notice(),
              "Imported a complete verified generation: 1 recordings, 1 transcript revisions.");
    EXPECT_EQ(app.model.state().recordings.size(), 4u);
    // A new recording has no class: listed only with "Unassigned".
    EXPECT_EQ(app.tab.recordings().size(), 2u);
    app.tab.setShowUnassigned(true);
    EXPECT_EQ(app.tab.recordings().size(), 4u);

    app.model.setNotice(std::nullopt);
    app.tab.importLatestSyncedGeneration();
    testing::waitForLibraryWork(app.model);
    EXPECT_EQ(app.model.notice(), "This generation is already imported.");
    // Three recordings from LibraryTab plus one imported; a second copy would make five.
    EXPECT_EQ(app.model.state().recordings.size(), 4u);
}

TEST(LectureLibraryTest, AChosenFeedFolderIsImportedAndAnInvalidOneChangesNothing) {
    LibraryTab app;
    // A different place from the "Feed" folder under the root, so the import can find this feed
    // only through the panel's answer.
    const std::filesystem::path chosen = app.library.folder() / "Chosen Feed";
    FeedFixture invalid = oneLectureFeed();
    invalid.index.complete = false;
    invalid.write(chosen);
    const ContextState before = app.model.state();

    app.host.folderChoices.push_back(chosen);
    app.tab.chooseFeed();
    testing::waitForLibraryWork(app.model);
    ASSERT_EQ(app.host.callsTo("chooseFolder").size(), 1u);
    EXPECT_EQ(app.host.callsTo("chooseFolder")[0].arguments,
              std::vector<std::string>{"Choose Desktop Snapshot Feed"});
    ASSERT_TRUE(app.model.errorMessage());
    // The importer's own sentence, unchanged.
    try {
        // Runs the same import on a separate library, to obtain the importer's message without
        // touching the one under test.
        ContextRepository scratch(app.library.folder() / "Scratch");
        FeedImporter(scratch).importGeneration(chosen);
        ADD_FAILURE() << "the feed was accepted";
    } catch (const std::exception& error) {
        EXPECT_EQ(*app.model.errorMessage(), error.what());
    }
    EXPECT_EQ(app.model.notice(), std::nullopt);
    // Reads the stored library again, so the comparison covers what is on disk and not just what
    // the model shows.
    app.library.repository().refresh();
    EXPECT_EQ(app.library.repository().state().recordings, before.recordings);

    // Cleared so that the check for no error after the second import speaks of that import alone.
    app.model.setErrorMessage(std::nullopt);
    // The same generation name as the refused feed. It must import as new, so a refused attempt
    // may not count as already imported.
    oneLectureFeed().write(chosen);
    app.host.folderChoices.push_back(chosen);
    app.tab.chooseFeed();
    testing::waitForLibraryWork(app.model);
    EXPECT_EQ(app.model.errorMessage(), std::nullopt);
    EXPECT_EQ(app.model.notice(),
              "Imported a complete verified generation: 1 recordings, 1 transcript revisions.");
}

TEST(LectureLibraryTest, CancellingTheFeedPanelDoesNothing) {
    LibraryTab app;
    const ContextState before = app.model.state();
    testing::FieldRecorder fields(app.model);
    // No folder was queued on the host, which stands for a cancelled panel. The recorder is
    // attached beforehand, so it would catch any model field announced as changed during the call.
    app.tab.chooseFeed();
    EXPECT_EQ(app.host.callsTo("chooseFolder").size(), 1u);
    EXPECT_TRUE(fields.fields.empty());
    EXPECT_EQ(app.model.state(), before);
}

}  // namespace lecture_library_test
}  // namespace velto
