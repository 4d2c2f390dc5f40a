// The history sheet's state, its attach actions and its write, on a real library with a second
// writer for the changes made while the sheet is open.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "Velto_Desktop/editors/model/ActivityEditing.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "core/ContextRepository.h"
#include "services/retrieval/CitationLink.h"
#include "services/retrieval/RetrievalService.h"
#include "tests/support/DesktopTesting.h"
#include "tests/support/HistoryTesting.h"
#include "tests/support/ModelFixtures.h"
#include "tests/support/RepositoryTesting.h"

namespace velto {
namespace activity_editing_test {

using testing::FakeHost;
using testing::TemporaryLibrary;

// Drives ActivityEditing, the state behind the history sheet, against a real library. A test opens
// the sheet for a new or stored entry, changes its `draft`, attaches citations or saves, then
// checks the model's error message and what the library holds. Two parties share that library: the
// model, through which the sheet writes, and library_.repository(), which plays the second writer.
// Neither sees the other's writes by itself here, so tests call refreshAndWait() for the model and
// refresh() for the repository before comparing.
const Uuid kClassID = fixtures::uuid(1);
const Uuid kOtherClassID = fixtures::uuid(2);
const Uuid kEntryID = fixtures::uuid(20);
// A fixed moment far from the real clock, so a stored event time can be told apart from the time
// of the save.
const Instant kOpened{800'000'000};

class ActivityEditingTest : public ::testing::Test {
  protected:
    // Classes and materials are stored before the model starts, so it finds them when it loads.
    // The page is selected last, because a new entry takes its class from the selected page. A
    // failed ASSERT here keeps the test body from running.
    void SetUp() override {
        testing::addClass(library_.repository(), kClassID);
        testing::addClass(library_.repository(), kOtherClassID);
        notes_ = testing::addTextMaterial(library_.repository(), kClassID, fixtures::uuid(30),
                                          fixtures::uuid(31), "Notes", "Recursion notes");
        otherNotes_ =
            testing::addTextMaterial(library_.repository(), kOtherClassID, fixtures::uuid(32),
                                     fixtures::uuid(33), "Other notes", "Trees");
        model_ = std::make_unique<WorkspaceModel>(host_, library_.launch());
        model_->init();
        ASSERT_TRUE(model_->isReady());
        model_->setSelection(WorkspaceRoute::classDetail(kClassID));
    }

    // The class must suit the revision for a valid link: otherNotes_ goes with kOtherClassID, the
    // default with notes_.
    std::string link(const MaterialRevision& revision, Uuid classID = kClassID) {
        return CitationLink::url(testing::wholeCitation(classID, revision, "Notes"));
    }

    // A stored entry of the class, and the model caught up with it.
    ActivityEntry addEntry(std::function<void(ActivityEntry&)> adjust = {}) {
        // The entry has the fixed id kEntryID, by which tests find it again. An omitted `adjust`
        // is an empty function and is skipped; a given one runs before the entry is stored, so its
        // changes belong to the first stored revision.
        ActivityEntry entry = fixtures::activity(kClassID, kEntryID, fixtures::uuid(21)).entry;
        if (adjust) adjust(entry);
        ActivityEntry stored = testing::storeEntry(library_.repository(), entry);
        testing::refreshAndWait(*model_);
        return stored;
    }

    // load() is a step of its own because that is where a new entry picks up the class of the
    // page; the selection must be set before this call. Without an existing entry the sheet starts
    // a new one.
    ActivityEditing opened(std::optional<ActivityEntry> existing) {
        ActivityEditing editing(*model_, std::move(existing), kOpened);
        editing.load();
        return editing;
    }

    // The refresh is needed because the sheet writes through the model, not through this
    // repository. The list is returned as a copy, so a later refresh does not alter what a test
    // already holds.
    std::vector<ActivityEntry> storedEntries() {
        library_.repository().refresh();
        return library_.repository().state().activities;
    }

    // The order matters at the end of a test: members are destroyed in reverse, so the model goes
    // before the host and the library it was built on.
    TemporaryLibrary library_;
    FakeHost host_;
    std::unique_ptr<WorkspaceModel> model_;
    MaterialRevision notes_;
    MaterialRevision otherNotes_;
};

TEST_F(ActivityEditingTest, ANewEntryTakesThePageClassAndIsWrittenAsTyped) {
    ActivityEditing editing = opened(std::nullopt);
    EXPECT_TRUE(editing.isNew());
    EXPECT_EQ(editing.editingClassID(), kClassID);
    EXPECT_EQ(editing.draft.kind, "note");
    // The choice is a position among the kinds the sheet offers, and "note" is at 0. A kind that
    // is not offered has no position, as a later test shows.
    EXPECT_EQ(editing.kindChoice(), 0u);
    EXPECT_FALSE(editing.hasAgentAttribution());

    // A title of nothing but white space counts as empty. White space around real text is allowed
    // and kept, as the next title shows.
    for (const char* blank : {"", " ", "\t\n "}) {
        editing.draft.title = blank;
        EXPECT_FALSE(editing.canSave()) << "[" << blank << "]";
    }
    editing.draft.title = "  Lecture 3 \n";
    ASSERT_TRUE(editing.canSave());
    // The recording time comes from the real clock, so it can only be bracketed between two
    // readings. The event time is known exactly: kOpened.
    const Instant before = Instant::now();
    ASSERT_TRUE(testing::saveAndWait(editing));
    const Instant after = Instant::now();

    const std::vector<ActivityEntry> entries = storedEntries();
    ASSERT_EQ(entries.size(), 1u);
    const ActivityEntry& entry = entries[0];
    EXPECT_EQ(entry.classID, kClassID);
    EXPECT_EQ(entry.title, "  Lecture 3 \n") << "stored as typed";
    EXPECT_EQ(entry.body, "");
    EXPECT_EQ(entry.kind, "note");
    EXPECT_EQ(entry.eventAt, kOpened) << "the untouched event time is the creation moment";
    EXPECT_GE(entry.recordedAt, before);
    EXPECT_LE(entry.recordedAt, after);
    EXPECT_EQ(entry.version, 1u);
    EXPECT_EQ(entry.agentIdentity, std::nullopt);
    EXPECT_EQ(entry.inputContextManifest, std::nullopt);
    // A new entry starts its history with one revision.
    EXPECT_EQ(testing::storedRevisions(library_.repository(), entry.id).size(), 1u);
    // Read without refreshing the model first, so the save itself must have brought it up to date.
    EXPECT_EQ(model_->state().activities.size(), 1u) << "the model refreshed";
}

TEST_F(ActivityEditingTest, ANewEntryOutsideAClassPageCannotBeSaved) {
    model_->setSelection(WorkspaceRoute::welcome());
    ActivityEditing editing = opened(std::nullopt);
    EXPECT_EQ(editing.editingClassID(), std::nullopt);
    editing.draft.title = "Lost";
    // A title is there, so the missing class is what stops this save.
    EXPECT_FALSE(testing::saveAndWait(editing));
    EXPECT_EQ(model_->errorMessage(), std::nullopt) << "nothing is reported";
    EXPECT_TRUE(storedEntries().empty());

    // Shown again on a class page, the sheet takes that class once.
    model_->setSelection(WorkspaceRoute::classDetail(kClassID));
    editing.load();
    EXPECT_EQ(editing.editingClassID(), kClassID);
    model_->setSelection(WorkspaceRoute::classDetail(kOtherClassID));
    editing.load();
    // The sheet's class went from none to kClassID at the previous load and stays there although
    // the page now shows kOtherClassID. Moving to another page must not carry an open entry into
    // another class.
    EXPECT_EQ(editing.editingClassID(), kClassID);
}

// Both attach actions check the pasted link in the same order; only two sentences differ.
TEST_F(ActivityEditingTest, AttachAndAddInputRefuseBadLinksAndKeepThePastedText) {
    // A separate material to damage, so that the links to notes_ in the other cases still resolve.
    const MaterialRevision doomed =
        testing::addTextMaterial(library_.repository(), kClassID, fixtures::uuid(34),
                                 fixtures::uuid(35), "Doomed", "Soon gone");
    // Deletes just the stored text; the revision stays on record. The link therefore still names a
    // source of the right class and fails only when its text is read.
    std::filesystem::remove(testing::blobPath(library_.root(), *doomed.text));
    testing::refreshAndWait(*model_);
    // The retrieval service's own sentence reaches the student unchanged.
    std::string unresolvable;
    // The expected sentence is taken from the service itself, so the test checks that it is passed
    // on and does not repeat its wording.
    try {
        RetrievalService(*model_->repository())
            .resolve(testing::wholeCitation(kClassID, doomed, "Notes"), std::nullopt, 65'536);
    } catch (const std::exception& error) {
        unresolvable = error.what();
    }
    // If resolve() had not thrown, the text would still be empty and the case built on it would
    // prove nothing.
    ASSERT_FALSE(unresolvable.empty());
    // `withClass` selects the class page or the welcome page, and `withLibrary` the model the
    // sheet works on. The sentences are bare pointers, some into `decoderSentence` and
    // `unresolvable`, so those strings must outlive the table and stay unchanged.
    struct Case {
        const char* name;
        std::string pasted;
        bool withClass;
        bool withLibrary;
        const char* attachSentence;
        const char* inputSentence;
    };
    const std::string decoderSentence =
        "The citation does not identify a valid passage in this revision.";
    // A case breaks one condition and leaves the others intact where it can, so the sentence shows
    // which check refused. With no class selected even a good link gets the sentence for a foreign
    // source, since its class matches nothing.
    const Case cases[] = {
        {"not a URL", "notes from class", true, true, "Enter a valid Velto citation URL.",
         "Enter a valid Velto citation URL."},
        {"a web address", "https://example.com/notes", true, true, decoderSentence.c_str(),
         decoderSentence.c_str()},
        {"another class's source", link(otherNotes_, kOtherClassID), true, true,
         "Attach a source from this class.", "Choose an input source from this class."},
        {"no class", link(notes_), false, true, "Attach a source from this class.",
         "Choose an input source from this class."},
        {"no library", link(notes_), true, false,
         "Open the local library before attaching a source.",
         "Open the local library before recording input sources."},
        {"a deleted payload", link(doomed), true, true, unresolvable.c_str(), unresolvable.c_str()},
    };
    FakeHost otherHost;
    WorkspaceModel withoutLibrary(otherHost, testing::testLaunch({}));
    // Used by the case without a library, where a new entry would have no class to take from the
    // page.
    const ActivityEntry stored = addEntry();
    for (const Case& c : cases) {
        // Each of the six cases runs once for Attach and once for Add Input, twelve rounds in all.
        for (bool input : {false, true}) {
            SCOPED_TRACE(::testing::Message() << c.name << (input ? " (Add Input)" : " (Attach)"));
            WorkspaceModel& model = c.withLibrary ? *model_ : withoutLibrary;
            // The page is set on model_ even when the sheet uses the other model; there the class
            // comes from the stored entry, so the page plays no part.
            model_->setSelection(c.withClass ? WorkspaceRoute::classDetail(kClassID)
                                             : WorkspaceRoute::welcome());
            // Without a library the sheet still has its class: a correction brings it.
            ActivityEditing editing(
                model, c.withLibrary ? std::nullopt : std::optional<ActivityEntry>(stored),
                kOpened);
            editing.load();
            // A correction may open with citations of its own, so the list is compared with its
            // state before the attempt instead of with an empty one.
            const std::vector<SourceCitation> citationsBefore = editing.draft.citations;
            bool attached;
            if (input) {
                editing.draft.inputCitationText = c.pasted;
                attached = editing.attachInputCitation();
                EXPECT_EQ(editing.draft.inputCitationText, c.pasted);
                EXPECT_TRUE(editing.draft.inputContextCitations.empty());
            } else {
                editing.draft.citationText = c.pasted;
                attached = editing.attachCitation();
                EXPECT_EQ(editing.draft.citationText, c.pasted);
                EXPECT_EQ(editing.draft.citations, citationsBefore);
            }
            EXPECT_FALSE(attached);
            EXPECT_EQ(model.errorMessage(),
                      std::string(input ? c.inputSentence : c.attachSentence));
            // Cleared so that the next round cannot pass on the message left by this one.
            model.setErrorMessage(std::nullopt);
        }
    }
}

TEST_F(ActivityEditingTest, AttachKeepsDuplicatesAndAddInputKeepsOneCopyUpToItsLimit) {
    model_->setSelection(WorkspaceRoute::classDetail(kClassID));
    ActivityEditing editing = opened(std::nullopt);
    for (int i = 0; i < 2; ++i) {
        // Set anew in each round because a successful attach empties the field.
        editing.draft.citationText = link(notes_);
        ASSERT_TRUE(editing.attachCitation()) << model_->errorMessage().value_or("");
        EXPECT_EQ(editing.draft.citationText, "");
    }
    ASSERT_EQ(editing.draft.citations.size(), 2u);
    EXPECT_EQ(editing.draft.citations[0], editing.draft.citations[1]);

    for (int i = 0; i < 2; ++i) {
        editing.draft.inputCitationText = link(notes_);
        // The second round reports success as well, though the source is already listed and the
        // list stays at one.
        ASSERT_TRUE(editing.attachInputCitation());
        EXPECT_EQ(editing.draft.inputCitationText, "") << "cleared also when already listed";
    }
    EXPECT_EQ(editing.draft.inputContextCitations.size(), 1u);

    // 128 listed: "Add Input" is disabled whatever is pasted; a removal enables it again.
    const SourceCitation listed = editing.draft.inputContextCitations[0];
    // Together with the entry pushed next this makes 128 without attaching 128 links. `listed` is
    // a copy because assign() must not be given a reference into the vector it overwrites.
    editing.draft.inputContextCitations.assign(127, listed);
    editing.draft.inputContextCitations.push_back(testing::wholeCitation(kClassID, notes_, "B"));
    // An id of its own lets this one citation be removed while the 127 copies stay.
    editing.draft.inputContextCitations.back().id = fixtures::uuid(99);
    // The field keeps this text until after the removal, so the change from disabled at 128 to
    // enabled at 127 comes from the count alone.
    editing.draft.inputCitationText = "velto://citation/x";
    EXPECT_FALSE(editing.canAddInput());
    editing.removeInputCitation(fixtures::uuid(99));
    EXPECT_EQ(editing.draft.inputContextCitations.size(), 127u);
    EXPECT_TRUE(editing.canAddInput());
    editing.draft.inputCitationText = "";
    // There is room again at 127, so here the empty field alone disables the action.
    EXPECT_FALSE(editing.canAddInput());
    // "Remove" takes every citation with that id.
    editing.removeInputCitation(listed.id);
    // The 127 copies share one id, so a single call takes the list from 127 to none.
    EXPECT_TRUE(editing.draft.inputContextCitations.empty());
}

TEST_F(ActivityEditingTest, AgentAttributionDecidesIdentityAndManifest) {
    const SourceCitation input = testing::wholeCitation(kClassID, notes_, "Notes");
    // The first fields are what the sheet holds, the last two what the library should store. A
    // manifest has three outcomes: none, an empty list and a list of sources.
    struct Case {
        const char* name;
        const char* kind;
        const char* identity;
        bool reviewed;
        std::vector<SourceCitation> inputs;
        std::optional<Text> storedIdentity;
        std::optional<std::vector<SourceCitation>> storedManifest;
    };
    const Case cases[] = {
        {"an answer without identity",
         "agent_artifact",
         "",
         false,
         {},
         Text("Unspecified external agent (manual save)"),
         std::nullopt},
        {"blanks are an identity", "agent_artifact", "  ", false, {}, Text("  "), std::nullopt},
        {"reviewed, no sources",
         "agent_artifact",
         "Claude",
         true,
         {},
         Text("Claude"),
         std::vector<SourceCitation>{}},
        {"reviewed sources",
         "agent_artifact",
         "Claude",
         true,
         {input},
         Text("Claude"),
         std::vector<SourceCitation>{input}},
        {"switched away from an answer",
         "question",
         "Claude",
         true,
         {input},
         std::nullopt,
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ActivityEditing editing = opened(std::nullopt);
        editing.draft.title = c.name;
        editing.draft.kind = c.kind;
        editing.draft.agentIdentity = c.identity;
        editing.draft.reviewedInputContext = c.reviewed;
        editing.draft.inputContextCitations = c.inputs;
        ASSERT_TRUE(testing::saveAndWait(editing)) << model_->errorMessage().value_or("");
        // Earlier cases leave their entries in the library, so this one is looked for at the end;
        // the title check confirms that it is the right one.
        const ActivityEntry stored = storedEntries().back();
        EXPECT_EQ(stored.title, c.name);
        EXPECT_EQ(stored.agentIdentity, c.storedIdentity);
        EXPECT_EQ(stored.inputContextManifest, c.storedManifest);
    }

    // Reopened, an empty manifest is a reviewed context with no sources; a missing one is not.
    const std::vector<ActivityEntry> entries = storedEntries();
    // Entries stand in the order of the cases: index 2 is "reviewed, no sources" and index 0 is
    // "an answer without identity".
    ActivityEditing reviewed = opened(entries[2]);
    EXPECT_TRUE(reviewed.hasAgentAttribution());
    EXPECT_TRUE(reviewed.draft.reviewedInputContext);
    EXPECT_TRUE(reviewed.draft.inputContextCitations.empty());
    ActivityEditing unknown = opened(entries[0]);
    EXPECT_FALSE(unknown.draft.reviewedInputContext);
    // An entry saved with an identity stays attributed whatever kind is picked.
    unknown.draft.kind = "note";
    // This differs from the "question" case above, where the identity had only been typed into a
    // new entry. Here it was saved before, so changing the kind does not end the attribution.
    EXPECT_TRUE(unknown.hasAgentAttribution());
}

TEST_F(ActivityEditingTest, ACorrectionIsTheNextRevisionAndKeepsAnUnofferedKind) {
    // "agent_note" is not among the kinds the sheet offers, so a save must not quietly turn it
    // into one that is.
    const ActivityEntry stored = addEntry([](ActivityEntry& entry) {
        entry.kind = "agent_note";
        entry.agentIdentity = "Claude";
    });
    ActivityEditing editing = opened(stored);
    EXPECT_EQ(editing.kindChoice(), std::nullopt);
    EXPECT_EQ(editing.draft.title, stored.title);
    EXPECT_EQ(editing.draft.eventAt, stored.eventAt);
    // Nothing was edited, yet the save writes a revision, so the checks below show what a
    // correction changes by itself: version, revision id and recording time.
    ASSERT_TRUE(testing::saveAndWait(editing));

    const ActivityEntry corrected = testing::storedEntry(library_.repository(), kEntryID);
    EXPECT_EQ(corrected.version, 2u);
    EXPECT_NE(corrected.revisionID, stored.revisionID);
    EXPECT_GT(corrected.recordedAt, stored.recordedAt);
    EXPECT_EQ(corrected.kind, "agent_note");
    EXPECT_EQ(corrected.agentIdentity, Text("Claude"));
    // The sheet was opened with kOpened as its time, but an existing entry keeps its own event
    // time.
    EXPECT_EQ(corrected.eventAt, stored.eventAt);
    const std::vector<ActivityRevision> revisions =
        testing::storedRevisions(library_.repository(), kEntryID);
    // The history lists the oldest revision first.
    ASSERT_EQ(revisions.size(), 2u);
    EXPECT_EQ(revisions[0].id, stored.revisionID) << "the earlier revision stays";
    EXPECT_EQ(revisions[1].version, 2u);
}

// A correction of an agent's entry opens with its invisible characters as marks, as the
// history shows them: an override would turn "gnp.exe" round in the title field and a zero-width
// space, an escape, a delete or a Hangul filler hide in the text. The correction saves what the
// fields show; the agent's own text stays in the earlier revision. The student's own note opens
// as written.
TEST_F(ActivityEditingTest, ACorrectionOfAnAgentsEntryOpensWithItsInvisibleCharactersAsMarks) {
    const testing::HiddenCharacterSample sample;
    const std::string identity = "Claude\u3164";
    // A mark is the code point between angle brackets, so U+3164, which shows as nothing, becomes
    // readable text.
    const std::string markedIdentity = "Claude\u27E8U+3164\u27E9";
    // Moves on by two for each case, 700 then 702, so the cases store separate entries in the one
    // library.
    std::uint64_t next = 700;
    for (const testing::AgentEntryCase& c : testing::agentEntryCases(Text(identity))) {
        SCOPED_TRACE(c.what);
        const ActivityEntry stored = testing::storeAgentEntryCase(
            library_.repository(), kClassID, next, c, sample.title, sample.body);
        next += 2;
        testing::refreshAndWait(*model_);

        ActivityEditing editing = opened(stored);
        // `marked` decides for title and body alone. The identity below is marked whenever the
        // case has one.
        EXPECT_EQ(editing.draft.title.str(), c.marked ? sample.markedTitle : sample.title);
        EXPECT_EQ(editing.draft.bodyText.str(), c.marked ? sample.markedBody : sample.body);
        EXPECT_EQ(editing.draft.agentIdentity.str(),
                  c.agentIdentity ? markedIdentity : std::string());
        ASSERT_TRUE(testing::saveAndWait(editing)) << model_->errorMessage().value_or("");

        const ActivityEntry corrected = testing::storedEntry(library_.repository(), stored.id);
        // Compared with the draft and not with the sample: where marks were shown, they become
        // ordinary text of the second revision.
        EXPECT_EQ(corrected.title, editing.draft.title) << "saved as the field shows it";
        EXPECT_EQ(corrected.body, editing.draft.bodyText);
        const std::vector<ActivityRevision> revisions =
            testing::storedRevisions(library_.repository(), stored.id);
        ASSERT_EQ(revisions.size(), 2u);
        // The first revision still holds the raw characters, so marking on opening has changed
        // nothing already stored.
        EXPECT_EQ(revisions[0].title.str(), sample.title)
            << "the agent's text stays as it wrote it";
        EXPECT_EQ(revisions[0].body.str(), sample.body);
    }
}

TEST_F(ActivityEditingTest, AnotherWritersCorrectionRefusesEverySave) {
    const ActivityEntry stored = addEntry();
    // Opened before the other writer acts, so the sheet is based on the revision that is about to
    // be superseded.
    ActivityEditing editing = opened(stored);
    ActivityEntry elsewhere = stored;
    // Shaped like a real correction: the same entry id with the next version and a new revision
    // id.
    elsewhere.title = "Corrected elsewhere";
    elsewhere.version = 2;
    elsewhere.revisionID = fixtures::uuid(22);
    library_.update([&](ContextState& state) { state.activities.at(0) = elsewhere; });
    testing::refreshAndWait(*model_);

    editing.draft.title = "Mine";
    // Tried twice because the first refusal must not make the sheet adopt the newer revision,
    // which would let the second press overwrite it.
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_FALSE(testing::saveAndWait(editing));
        EXPECT_EQ(model_->errorMessage(),
                  "This entry changed while the editor was open. Review its current revision "
                  "before saving a correction.");
        model_->setErrorMessage(std::nullopt);
    }
    // The title "Mine" never reached the library.
    EXPECT_EQ(testing::storedEntry(library_.repository(), kEntryID).title, "Corrected elsewhere");
}

TEST_F(ActivityEditingTest, AnEntryGoneAfterARestoreCannotBeCorrected) {
    const std::filesystem::path backup = library_.folder() / "Backup";
    // Exported before the entry is added, so restoring this backup takes the entry away again.
    library_.repository().exportBackup(backup, false);
    const ActivityEntry stored = addEntry();
    ActivityEditing editing = opened(stored);
    library_.repository().restoreBackupInBackground(backup, library_.repository().state().revision,
                                                    {});
    // The test does not refresh the model after the restore, so the sheet still holds an entry the
    // library no longer has.
    EXPECT_FALSE(testing::saveAndWait(editing));
    EXPECT_EQ(model_->errorMessage(),
              "The original entry is unavailable. Reopen your class history.");
    EXPECT_TRUE(storedEntries().empty());
}

// Save pressed again while the write runs on the worker starts nothing: one entry, one write,
// one answer. An alert left unread from before does not keep the sheet open once the entry is
// stored. A later save of the same sheet corrects the entry it wrote.
TEST_F(ActivityEditingTest, SavingAgainWhileTheWriteRunsNeverDuplicatesTheEntry) {
    ActivityEditing editing = opened(std::nullopt);
    editing.draft.title = "Lecture 3";
    // Left over on purpose: a save judged by whether any message is present would take this one
    // for its own failure.
    model_->setErrorMessage("An earlier failure.");
    // Brings the second writer up to date so that the revision read next is the true starting
    // point for counting writes.
    library_.repository().refresh();
    const std::uint64_t revision = library_.repository().state().revision;
    // Two presses give a list with a single true: the second press gets no answer of its own, not
    // even a refusal.
    EXPECT_EQ(testing::saveTwiceAndWait(editing, *model_), std::vector<bool>{true});
    ASSERT_EQ(storedEntries().size(), 1u);
    EXPECT_EQ(library_.repository().state().revision, revision + 1) << "one write";
    const ActivityEntry first = storedEntries()[0];

    editing.draft.bodyText = "Added later";
    // The same sheet object is saved again, now as a correction: the entry keeps its id and goes
    // to version 2 instead of being joined by a second entry.
    EXPECT_TRUE(testing::saveAndWait(editing));
    const std::vector<ActivityEntry> entries = storedEntries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].id, first.id);
    EXPECT_EQ(entries[0].version, 2u);
    EXPECT_EQ(entries[0].body, "Added later");
}

// The body written while the write runs: the entry lands as pressed, and the sheet stays open
// with the new body, which the next save stores as the entry's correction.
TEST_F(ActivityEditingTest, AnEditWhileTheWriteRunsWaitsInTheOpenSheetForTheNextSave) {
    ActivityEditing editing = opened(std::nullopt);
    editing.draft.title = "Lecture 3";
    // False here does not mean that the save failed: the entry is stored, but the draft has moved
    // on, so the sheet must not close. The absence of an error message is what tells this apart
    // from a refusal.
    EXPECT_EQ(testing::saveThenEditAndWait(editing, *model_,
                                           [&] { editing.draft.bodyText = "Added meanwhile"; }),
              false);
    EXPECT_FALSE(model_->errorMessage());
    ASSERT_EQ(storedEntries().size(), 1u);
    // The body is still empty because the write used the draft as it stood when save was pressed.
    EXPECT_EQ(storedEntries()[0].body, "");
    EXPECT_TRUE(testing::saveAndWait(editing));
    ASSERT_EQ(storedEntries().size(), 1u);
    EXPECT_EQ(storedEntries()[0].body, "Added meanwhile");
    // The text typed meanwhile arrives as version 2 of the same entry, not as a new one.
    EXPECT_EQ(storedEntries()[0].version, 2u);
}

TEST_F(ActivityEditingTest, AVersionThatCannotRiseIsRefusedBeforeWriting) {
    // The largest 64-bit value has no successor: adding one would wrap to 0, and the correction
    // would rank below the entry it corrects.
    const ActivityEntry stored = addEntry(
        [](ActivityEntry& entry) { entry.version = std::numeric_limits<std::uint64_t>::max(); });
    // Makes sure that storing kept the extreme version; otherwise the refusal below would not be
    // put to the test.
    ASSERT_EQ(stored.version, std::numeric_limits<std::uint64_t>::max());
    const std::uint64_t revision = library_.repository().state().revision;
    ActivityEditing editing = opened(stored);
    EXPECT_FALSE(testing::saveAndWait(editing));
    EXPECT_EQ(model_->errorMessage(), "The library could not be saved: activity version overflow.");
    library_.repository().refresh();
    // An unchanged library revision shows that the refusal came before any write.
    EXPECT_EQ(library_.repository().state().revision, revision);
}

// Stands outside the fixture, whose set-up requires a library that is ready.
TEST(ActivityEditingWithoutLibraryTest, SavingRefusesAndKeepsTheSheet) {
    FakeHost host;
    WorkspaceModel model(host, testing::testLaunch({}));
    // An existing entry brings its class along. A new one would have none here, and a save without
    // a class is refused silently, so the sentence about the library could not be checked.
    const ActivityEntry entry = fixtures::activity(kClassID, kEntryID, fixtures::uuid(21)).entry;
    ActivityEditing editing(model, entry, kOpened);
    editing.load();
    EXPECT_FALSE(testing::saveAndWait(editing));
    EXPECT_EQ(model.errorMessage(), "The library is unavailable.");
}

}  // namespace activity_editing_test
}  // namespace velto
