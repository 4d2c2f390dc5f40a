// The exact-source reader's model on a real library: the header before and after resolution,
// failures shown in place, what it offers for the cited material, the newer-transcript notice,
// retaining and copying a citation, and opening saved websites through the host.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Velto_Desktop/classes/model/CitationReading.h"
#include "Velto_Desktop/classes/model/WebsiteOpening.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "services/feed/FeedImporter.h"
#include "services/library/MaterialService.h"
#include "services/retrieval/CitationLink.h"
#include "services/retrieval/RetrievalService.h"
#include "tests/support/DesktopTesting.h"
#include "tests/support/FeedFixture.h"
#include "tests/support/HistoryTesting.h"
#include "tests/support/ModelFixtures.h"
#include "tests/support/RepositoryTesting.h"
#include "tests/support/ScopedEnvironment.h"

namespace velto {
namespace citation_reading_test {

using testing::FakeHost;
using testing::TemporaryLibrary;
using Kind = CitationMaterialActions::Kind;

const Uuid kClassID = fixtures::uuid(1);
const Uuid kOtherClassID = fixtures::uuid(2);
const std::string kNotRedirected = " The citation has not been redirected to a newer revision.";
const std::string kDamagedPayload = "A source payload is missing, changed, or invalid.";
const std::string kRetained = "Exact source retained in portable backups.";
const std::string kNoWebsite = "This revision has no saved website.";
const std::string kNotOpened = "The system could not open the saved website.";

// A started model on a library with two classes, and the ways a test adds cited sources: each
// is stored through the library's own services, so resolution reads real payloads.
class CitationReadingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        library_.update([](ContextState& state) {
            state.classes.push_back(fixtures::enrollment(kClassID));
            state.classes.push_back(fixtures::enrollment(kOtherClassID, std::nullopt, "MATH 2"));
        });
        model_ = library_.startModel(host_);
        ASSERT_TRUE(model_->isReady());
    }

    MaterialRevision revisionOf(const SourceMaterial& material) {
        testing::refreshAndWait(*model_);
        for (const MaterialRevision& revision : model_->state().materialRevisions)
            if (revision.id == material.currentRevisionID) return revision;
        throw std::logic_error("the material has no current revision");
    }

    MaterialRevision importFile(const std::string& name, const std::string& text) {
        const std::filesystem::path file = library_.folder() / "files" / name;
        std::filesystem::create_directories(file.parent_path());
        testing::writeFile(file, text);
        return revisionOf(MaterialService(library_.repository())
                              .importMaterial(file, kClassID, std::nullopt, "document"));
    }

    MaterialRevision addWebLink(const std::string& title, const std::string& address) {
        return revisionOf(
            MaterialService(library_.repository()).addWebLink(kClassID, title, address));
    }

    // A file imported from a university service, which names the item's address there.
    MaterialRevision addImported(const std::string& title, const std::string& address) {
        MaterialService service(library_.repository());
        const ImportedMaterialSource source{
            .provider = "Canvas", .title = Text(title), .url = WebAddress{address}};
        const MaterialService::PreparedRevision prepared =
            service.prepare("Week 3 reading: " + title, "txt", source);
        fixtures::MaterialWithRevision records = fixtures::material(
            kClassID, fixtures::uuid(300 + next_), fixtures::uuid(400 + next_), title);
        ++next_;
        records.material.kind = "document";
        records.material.origin = source.origin();
        records.revision.original = prepared.original;
        records.revision.text = prepared.text;
        records.revision.extractionState = prepared.extractionState;
        records.revision.importedSource = source;
        library_.update([&](ContextState& state) {
            state.materials.push_back(records.material);
            state.materialRevisions.push_back(records.revision);
        });
        return revisionOf(records.material);
    }

    // The citation a material row's "Read" makes: the whole extracted text of the revision.
    static SourceCitation wholeRevision(const MaterialRevision& revision,
                                        const std::string& label = "Week 3, whole") {
        return RetrievalService::citation(kClassID, kMaterialSourceKind, revision.materialID,
                                          revision.id, revision.text->sha256,
                                          SourceLocator::whole(), label);
    }

    TemporaryLibrary library_;
    // An original opened for another program is copied into the temporary folder: this test's.
    testing::ScopedEnvironment temporaryFolder_{"TMPDIR", library_.folder().string()};
    FakeHost host_;
    std::unique_ptr<WorkspaceModel> model_;
    std::uint64_t next_ = 0;
};

TEST_F(CitationReadingTest, TheHeaderShowsTheLabelUntilTheExactPassageIsResolved) {
    const MaterialRevision revision = importFile("Week 3 Notes.txt", "Entropy counts states.\n");
    const SourceCitation citation = wholeRevision(revision, "Notes, whole revision");
    CitationReading reading(*model_, citation);

    EXPECT_EQ(reading.title(), "Notes, whole revision");
    EXPECT_EQ(reading.subtitle(),
              "Exact material revision · " + citation.payloadSHA256.str().substr(0, 16));
    EXPECT_FALSE(reading.passage());
    EXPECT_FALSE(reading.failure());

    int announced = 0;
    QObject::connect(&reading, &CitationReading::changed, [&] { ++announced; });
    reading.resolve();
    ASSERT_TRUE(reading.passage());
    EXPECT_EQ(reading.title(), "Week 3 Notes");
    EXPECT_EQ(reading.passage()->text, "Entropy counts states.\n");
    EXPECT_EQ(announced, 1);

    // Once per appearance: a second call neither reads again nor follows a newer revision.
    MaterialService(library_.repository()).reviseMaterial(revision.materialID, [&] {
        const std::filesystem::path file = library_.folder() / "files" / "Week 3 Notes.txt";
        testing::writeFile(file, "A newer text.\n");
        return file;
    }());
    testing::refreshAndWait(*model_);
    reading.resolve();
    EXPECT_EQ(reading.passage()->text, "Entropy counts states.\n");
    EXPECT_EQ(reading.passage()->citation, citation);
}

TEST_F(CitationReadingTest, AFailedResolutionIsShownInPlaceAndLeavesTheOriginalToOpen) {
    const MaterialRevision file = importFile("Syllabus.txt", "Office hours on Fridays.\n");
    const MaterialRevision link = addWebLink("Course site", "https://example.edu/cs101");
    for (const MaterialRevision* revision : {&file, &link})
        testing::corruptInPlace(testing::blobPath(library_.root(), *revision->text));

    CitationReading fileReading(*model_, wholeRevision(file));
    fileReading.resolve();
    EXPECT_FALSE(fileReading.passage());
    EXPECT_EQ(fileReading.failure(), kDamagedPayload);
    EXPECT_EQ(fileReading.unavailableDescription(), kDamagedPayload + kNotRedirected);
    EXPECT_EQ(fileReading.title(), "Week 3, whole");
    EXPECT_EQ(fileReading.materialActions().kind, Kind::original);
    EXPECT_EQ(model_->errorMessage(), std::nullopt);  // in the sheet, never the alert

    CitationReading linkReading(*model_, wholeRevision(link));
    linkReading.resolve();
    EXPECT_TRUE(linkReading.failure());
    EXPECT_EQ(linkReading.materialActions().kind, Kind::none);

    // The revision is simply not there.
    SourceCitation gone = wholeRevision(file);
    gone.revisionID = fixtures::uuid(999);
    CitationReading goneReading(*model_, gone);
    goneReading.resolve();
    EXPECT_EQ(goneReading.unavailableDescription(),
              "This exact source revision is unavailable." + kNotRedirected);
}

TEST_F(CitationReadingTest, TheMaterialActionsFollowTheCitedRevisionAndItsClass) {
    struct Case {
        std::string name;
        std::function<SourceCitation()> cite;
        bool resolved;
        Kind kind;
        std::optional<std::string> servicePage;  // its address, when offered
    };
    const std::string canvas = "https://canvas.example.edu/courses/7/files/12?preview=1";
    const std::string capitals = "HTTPS://Canvas.Example.edu/courses/7/files/13";
    const std::vector<Case> cases = {
        {"a file", [&] { return wholeRevision(importFile("Notes.txt", "Notes.\n")); }, true,
         Kind::original, std::nullopt},
        {"a web link while resolving",
         [&] { return wholeRevision(addWebLink("Course site", "https://example.edu/a")); }, false,
         Kind::none, std::nullopt},
        {"a web link once resolved",
         [&] { return wholeRevision(addWebLink("Course site", "https://example.edu/b")); }, true,
         Kind::website, std::nullopt},
        {"an imported https item", [&] { return wholeRevision(addImported("Reading", canvas)); },
         true, Kind::original, canvas},
        {"an imported item, HTTPS in capitals",
         [&] { return wholeRevision(addImported("Reading", capitals)); }, true, Kind::original,
         capitals},
        {"an imported http item",
         [&] { return wholeRevision(addImported("Reading", "http://canvas.example.edu/f/1")); },
         true, Kind::original, std::nullopt},
        {"a revision no longer in the library",
         [&] {
             SourceCitation citation = wholeRevision(importFile("Gone.txt", "Gone.\n"));
             citation.revisionID = fixtures::uuid(998);
             return citation;
         },
         false, Kind::none, std::nullopt},
        {"a material moved to another class",
         [&] {
             const MaterialRevision revision = importFile("Moved.txt", "Moved.\n");
             library_.update([&](ContextState& state) {
                 for (SourceMaterial& material : state.materials)
                     if (material.id == revision.materialID) material.classID = kOtherClassID;
             });
             testing::refreshAndWait(*model_);
             return wholeRevision(revision);
         },
         false, Kind::none, std::nullopt},
        {"a history entry",
         [&] {
             const fixtures::ActivityWithRevision entry =
                 fixtures::activity(kClassID, fixtures::uuid(50), fixtures::uuid(51));
             library_.update([&](ContextState& state) { state.activities.push_back(entry.entry); });
             testing::refreshAndWait(*model_);
             return RetrievalService::citation(
                 kClassID, kActivitySourceKind, entry.entry.id, entry.entry.revisionID,
                 entry.revision.content.sha256, SourceLocator::whole(), "Reading");
         },
         true, Kind::none, std::nullopt},
        {"a transcript",
         [&] {
             const fixtures::RecordingWithTranscript lecture =
                 fixtures::recording(kClassID, fixtures::uuid(60), fixtures::uuid(61));
             return fixtures::transcriptCitation(fixtures::uuid(62), kClassID, lecture.transcript);
         },
         false, Kind::none, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CitationReading reading(*model_, c.cite());
        if (c.resolved) {
            reading.resolve();
            ASSERT_TRUE(reading.passage()) << reading.failure().value_or("");
        }
        const CitationMaterialActions actions = reading.materialActions();
        EXPECT_EQ(actions.kind, c.kind);
        EXPECT_EQ(actions.kind != Kind::none, actions.revision.has_value());
        if (actions.revision) {
            EXPECT_EQ(actions.revision->id, reading.citation().revisionID);
        }
        if (c.kind == Kind::website) {
            EXPECT_EQ(actions.websiteTitle, "Course site");
        }
        ASSERT_EQ(actions.servicePage.has_value(), c.servicePage.has_value());
        if (c.servicePage) {
            EXPECT_EQ(actions.servicePage->address.absoluteString, *c.servicePage);
            EXPECT_EQ(actions.servicePage->title, "Reading");
        }
    }
}

TEST_F(CitationReadingTest, TheOfferedActionsOpenExactlyWhatTheyName) {
    const std::string canvas = "HTTPS://Canvas.Example.edu/courses/7/files/12?preview=1#p2";
    CitationReading imported(*model_, wholeRevision(addImported("Reading", canvas)));
    imported.resolve();
    imported.openServicePage();
    ASSERT_EQ(host_.callsTo("openURL").size(), 1u);
    EXPECT_EQ(host_.callsTo("openURL")[0].arguments.at(0), canvas);

    imported.openOriginal();
    ASSERT_EQ(host_.callsTo("openFile").size(), 1u);
    EXPECT_EQ(std::filesystem::path(host_.callsTo("openFile")[0].arguments.at(0)).filename(),
              "Reading.pdf");

    const std::string site = "https://Example.edu/a%20b/~c?q=1&r=2#frag";
    CitationReading link(*model_, wholeRevision(addWebLink("Course site", site)));
    link.openWebsite();  // not offered while resolving
    EXPECT_EQ(host_.callsTo("openURL").size(), 1u);
    link.resolve();
    link.openWebsite();
    ASSERT_EQ(host_.callsTo("openURL").size(), 2u);
    EXPECT_EQ(host_.callsTo("openURL")[1].arguments.at(0), site);
    EXPECT_EQ(model_->errorMessage(), std::nullopt);
}

TEST_F(CitationReadingTest, RetainingPinsTheCitationInTheStoredLibraryAndRefreshes) {
    const SourceCitation citation = wholeRevision(importFile("Notes.txt", "Pinned words.\n"));
    CitationReading reading(*model_, citation);
    reading.resolve();
    reading.retain();

    EXPECT_EQ(model_->notice(), kRetained);
    EXPECT_EQ(model_->errorMessage(), std::nullopt);
    library_.repository().refresh();
    EXPECT_EQ(library_.repository().state().pinnedCitations, std::vector{citation});
    EXPECT_EQ(model_->state().pinnedCitations, std::vector{citation});  // refreshed

    // Retaining again keeps one.
    reading.retain();
    library_.repository().refresh();
    EXPECT_EQ(library_.repository().state().pinnedCitations.size(), 1u);
}

TEST_F(CitationReadingTest, ACitationThatNoLongerResolvesIsNotRetained) {
    struct Case {
        std::string name;
        std::function<void(const std::filesystem::path&)> damage;
    };
    const std::vector<Case> cases = {
        {"payload deleted",
         [](const std::filesystem::path& blob) { std::filesystem::remove(blob); }},
        {"payload changed",
         [](const std::filesystem::path& blob) { testing::corruptInPlace(blob); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model_->setErrorMessage(std::nullopt);
        const MaterialRevision revision = importFile(c.name + ".txt", "Soon " + c.name + ".\n");
        CitationReading reading(*model_, wholeRevision(revision));
        reading.resolve();
        ASSERT_TRUE(reading.passage());
        const ResolvedPassage shown = *reading.passage();
        c.damage(testing::blobPath(library_.root(), *revision.text));

        // The alert says what the library's own retain says.
        std::string refusal;
        try {
            RetrievalService(library_.repository()).pin(reading.citation());
        } catch (const std::exception& error) {
            refusal = error.what();
        }
        ASSERT_FALSE(refusal.empty());
        reading.retain();
        EXPECT_EQ(model_->errorMessage(), refusal);
        EXPECT_EQ(model_->notice(), std::nullopt);
        EXPECT_EQ(reading.passage(), shown);
        EXPECT_FALSE(reading.failure());
        library_.repository().refresh();
        EXPECT_TRUE(library_.repository().state().pinnedCitations.empty());
    }
}

TEST_F(CitationReadingTest, CopyingPutsALinkOnTheClipboardThatReadsBackAsTheCitation) {
    SourceCitation citation = wholeRevision(importFile("Notes.txt", "Copied.\n"));
    citation.label = "<b>Q&A</b> · week 3";
    CitationReading reading(*model_, citation);
    reading.copyCitationLink();  // also before resolution
    EXPECT_EQ(host_.clipboard, CitationLink::url(citation));
    EXPECT_EQ(host_.clipboard.rfind("velto://citation/", 0), 0u);
    EXPECT_EQ(CitationLink::decode(host_.clipboard), citation);
}

// A transcript citation stays on its revision; the notice tells that a newer one exists, as
// long as the lecture is still the citation's class's.
TEST_F(CitationReadingTest, ANewerTranscriptIsAnnouncedWhileTheCitedPassageStays) {
    FeedImporter importer(library_.repository(), [] {
        return Instant{testing::kFeedExportedAt.secondsSinceReferenceDate + 3'600};
    });
    const std::string audio = "CS101_2025-09-30_0905.m4a";
    testing::FeedFixture first("generation-1");
    first.addTranscribedRecording(audio, testing::feedCues(2, "entropy"));
    first.write(library_.folder() / "Feed");
    importer.importGeneration(library_.folder() / "Feed");
    library_.update([](ContextState& state) { state.recordings.at(0).classID = kClassID; });
    testing::refreshAndWait(*model_);

    const LectureRecording lecture = model_->state().recordings.at(0);
    const TranscriptRevision cited = model_->state().transcriptRevisions.at(0);
    const SourceCitation citation =
        RetrievalService::citation(kClassID, kTranscriptSourceKind, lecture.id, cited.id,
                                   cited.content.sha256, SourceLocator::cues(0, 1), "Lecture");
    CitationReading reading(*model_, citation);
    reading.resolve();
    ASSERT_TRUE(reading.passage()) << reading.failure().value_or("");
    const ResolvedPassage shown = *reading.passage();
    EXPECT_FALSE(reading.hasNewerTranscript());

    int announced = 0;
    QObject::connect(&reading, &CitationReading::changed, [&] { ++announced; });
    testing::FeedFixture second("generation-2",
                                Instant{testing::kFeedExportedAt.secondsSinceReferenceDate + 60});
    FeedRecording& again = second.addTranscribedRecording(audio, testing::feedCues(3, "enthalpy"));
    again.acceptedJobID = Text("job-2");
    second.attachPayload(again, encodeJson(testing::FeedFixture::payloadFor(
                                    again, testing::feedCues(3, "enthalpy"))));
    second.write(library_.folder() / "Feed");
    importer.importGeneration(library_.folder() / "Feed");
    testing::refreshAndWait(*model_);

    ASSERT_NE(model_->state().recordings.at(0).currentTranscriptRevisionID, cited.id);
    EXPECT_TRUE(reading.hasNewerTranscript());
    EXPECT_GE(announced, 1);
    EXPECT_EQ(reading.passage(), shown);

    // The lecture moved to another class: the citation's class no longer holds it.
    library_.update([](ContextState& state) { state.recordings.at(0).classID = kOtherClassID; });
    testing::refreshAndWait(*model_);
    EXPECT_FALSE(reading.hasNewerTranscript());
}

// The passage of a history entry an agent wrote is read with its invisible characters as
// marks, its title too, as the history shows them: an override would turn "gnp.exe" round and
// a zero-width space, an escape or a delete hide between letters. The student's own note is
// read as written.
TEST_F(CitationReadingTest, AnAgentsPassageIsReadWithItsInvisibleCharactersAsMarks) {
    const testing::HiddenCharacterSample sample;
    std::uint64_t next = 600;
    for (const testing::AgentEntryCase& c : testing::agentEntryCases(Text("Claude"))) {
        SCOPED_TRACE(c.what);
        const ActivityEntry stored = testing::storeAgentEntryCase(
            library_.repository(), kClassID, next, c, sample.title, sample.body);
        next += 2;
        testing::refreshAndWait(*model_);
        CitationReading reading(
            *model_,
            RetrievalService::citation(kClassID, kActivitySourceKind, stored.id, stored.revisionID,
                                       stored.content->sha256, SourceLocator::whole(), "Entry"));
        reading.resolve();
        ASSERT_TRUE(reading.passage()) << reading.failure().value_or("");
        EXPECT_EQ(reading.title().toStdString(), c.marked ? sample.markedTitle : sample.title);
        const std::string shown = reading.shownPassage().toStdString();
        EXPECT_NE(shown.find(c.marked ? sample.markedBody : sample.body), std::string::npos)
            << shown;
        EXPECT_NE(reading.passage()->text.str().find(sample.body), std::string::npos)
            << "the passage resolved stays as stored";
    }
}

TEST(CitationReadingWithoutLibraryTest, ItStaysResolvingAndRetainDoesNothing) {
    FakeHost host;
    WorkspaceModel model(host, testing::testLaunch({}));
    ASSERT_EQ(model.repository(), nullptr);
    const fixtures::MaterialWithRevision records =
        fixtures::material(kClassID, fixtures::uuid(10), fixtures::uuid(11));
    CitationReading reading(
        model, fixtures::materialCitation(fixtures::uuid(12), kClassID, records.revision));
    reading.resolve();
    reading.retain();
    EXPECT_FALSE(reading.passage());
    EXPECT_FALSE(reading.failure());
    EXPECT_EQ(reading.title(), "Syllabus, p. 1");
    EXPECT_EQ(model.notice(), std::nullopt);
    EXPECT_EQ(model.errorMessage(), std::nullopt);
    EXPECT_TRUE(host.calls.empty());
}

// "Open Website" for any revision, through the fake host.
TEST_F(CitationReadingTest, OpenWebsiteHandsOverTheSavedAddressOrSaysWhyNot) {
    const std::string site = "https://Example.edu/a%20b/~c?q=1&r=2#frag";
    const MaterialRevision link = addWebLink("Course site", "  " + site + " ");
    openSavedWebsite(*model_, link);
    ASSERT_EQ(host_.callsTo("openURL").size(), 1u);
    EXPECT_EQ(host_.callsTo("openURL")[0].arguments.at(0), site);
    EXPECT_EQ(model_->errorMessage(), std::nullopt);

    host_.openURLAnswers.push_back(false);
    openSavedWebsite(*model_, link);
    EXPECT_EQ(model_->errorMessage(), kNotOpened);

    model_->setErrorMessage(std::nullopt);
    openSavedWebsite(*model_, importFile("Notes.txt", "Not a link.\n"));
    EXPECT_EQ(model_->errorMessage(), kNoWebsite);
    EXPECT_EQ(host_.callsTo("openURL").size(), 2u);

    // A revision the library does not hold: the service's sentence.
    model_->setErrorMessage(std::nullopt);
    MaterialRevision stranger = link;
    stranger.id = fixtures::uuid(997);
    openSavedWebsite(*model_, stranger);
    EXPECT_EQ(model_->errorMessage(),
              "Enter a complete http or https address with a host and without a username or "
              "password.");
    EXPECT_EQ(websiteButtonAccessibleName("Course site", 12),
              "Open website for Course site, "
              "revision 12");
}

// Whatever reaches the opener, only an http or https address written exactly as checked gets
// to the host.
TEST(WebAddressOpeningTest, OnlyCheckedWebAddressesReachTheHost) {
    struct Case {
        std::string address;
        bool handedOver;
    };
    const std::vector<Case> cases = {
        {"https://example.edu/a?b=c#d", true},
        {"HTTP://Example.edu:8080/", true},
        {"ftp://example.edu/file", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {" https://example.edu/", false},
        {"https://user:secret@example.edu/", false},
        {"https://example.edu/a b", false},
        {"https://example.edu\\@evil.example/", false},
        {"mailto:someone@example.edu", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        FakeHost host;
        EXPECT_EQ(openWebAddress(host, WebAddress{c.address}), c.handedOver);
        const std::vector<FakeHost::Call> calls = host.callsTo("openURL");
        ASSERT_EQ(calls.size(), c.handedOver ? 1u : 0u);
        if (c.handedOver) {
            EXPECT_EQ(calls[0].arguments.at(0), c.address);
        }
    }
}

}  // namespace citation_reading_test
}  // namespace velto
