// The exact-source reader in the real window over a real library: the sheet the model's
// presented citation opens, its three body states, its buttons, data shown as plain text, the
// website button, and pictures of it in both appearances.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <memory>
#include <string>

#include "Velto_Desktop/classes/CitationReaderView.h"
#include "Velto_Desktop/classes/OpenWebsiteButton.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "Velto_Desktop/shell/Presenter.h"
#include "Velto_Desktop/shell/WorkspaceView.h"
#include "Velto_Desktop/shell/WorkspaceWindow.h"
#include "services/library/MaterialService.h"
#include "services/retrieval/RetrievalService.h"
#include "tests/desktop/shell/WorkspaceWindowTesting.h"
#include "tests/support/DesktopTesting.h"
#include "tests/support/ModelFixtures.h"
#include "tests/support/RepositoryTesting.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/ScreenLooks.h"

namespace velto {
namespace citation_reader_view_test {

using Body = CitationReaderView::Body;

// Used for the stored class and for the citations alike, so that a citation names a class the
// library has.
const Uuid kClassID = fixtures::uuid(1);

// Has blank lines between paragraphs and characters outside ASCII, so comparing it with the
// reader's text also shows that line breaks and UTF-8 survive import and display.
const std::string kPassage =
    "Entropy measures how many microscopic arrangements agree with what we observe.\n\n"
    "Boltzmann's formula S = k log W ties the count of states W to the entropy S. A gas "
    "spreading through a box is not pushed by a force toward disorder; there are simply far "
    "more ways to be spread out than to be gathered in a corner.\n\n"
    "Problem set 3 asks for the entropy change of an ideal gas doubling its volume at constant "
    "temperature: ΔS = n R ln 2.";

// The real window over a library with one class; the reader is opened the way every page
// opens it, through the model's presented citation.
class CitationReaderViewTest : public testing::WorkspaceWindowFixture<>, public ::testing::Test {
  protected:
    // The class is stored before the workspace opens, so it is there when the model first reads
    // the library. A fatal failure here keeps the test body from running without a window.
    void SetUp() override {
        testing::addClass(library_.repository(), kClassID);
        ASSERT_TRUE(openWorkspace());
    }

    // Writes the text to a file under the library's folder and imports it with a service of its
    // own, not through the model. The model learns of the material from the refresh in
    // currentRevision. Without a title the service is given none and the choice is left to it.
    MaterialRevision importFile(const std::string& name, const std::string& text,
                                const std::optional<std::string>& title = std::nullopt) {
        const std::filesystem::path file = library_.folder() / "files" / name;
        std::filesystem::create_directories(file.parent_path());
        testing::writeFile(file, text);
        const SourceMaterial material =
            MaterialService(library_.repository())
                .importMaterial(file, kClassID,
                                title ? std::optional<Text>(Text(*title)) : std::nullopt,
                                "document");
        return currentRevision(material);
    }

    // The refresh must come first, because the material was added behind the model's back and its
    // old state lacks the revision. Returns a copy, which stays valid when a later refresh
    // replaces the state. A missing revision throws, so a broken setup fails the test at once.
    MaterialRevision currentRevision(const SourceMaterial& material) {
        testing::refreshAndWait(*model_);
        for (const MaterialRevision& revision : model_->state().materialRevisions)
            if (revision.id == material.currentRevisionID) return revision;
        throw std::logic_error("no current revision");
    }

    // Cites the revision's text by its hash, so the revision must have text: the pointer-like
    // field is read unchecked. The label is what the reader shows as its title until the citation
    // is resolved.
    static SourceCitation wholeRevision(const MaterialRevision& revision,
                                        const std::string& label = "Lecture notes, whole") {
        return RetrievalService::citation(kClassID, kMaterialSourceKind, revision.materialID,
                                          revision.id, revision.text->sha256,
                                          SourceLocator::whole(), label);
    }

    // Presents the citation and returns the reader as it first appears, before resolution.
    CitationReaderView* present(const SourceCitation& citation) {
        // Setting the citation is enough to open the sheet. No events are processed before
        // returning, which is how callers can still see the resolving state. The cast gives null
        // when there is no sheet of this type, so callers assert on the result before using it.
        model_->setPresentedCitation(citation);
        auto* view = qobject_cast<WorkspaceView*>(window_->centralWidget());
        return qobject_cast<CitationReaderView*>(view->presenter().citationSheet());
    }

    // Processes events until the reader leaves the resolving state. True means only that it
    // finished, as a passage or as unavailable; the caller checks which. False means the wait gave
    // up.
    static bool settle(CitationReaderView* reader) {
        return testing::pumpUntil([&] { return reader->body() != Body::resolving; });
    }

    // Matches the whole text and gives null when there is no such button. Call it again after
    // anything that may refresh the library, rather than keeping the pointer, since the buttons
    // may have been replaced.
    static QPushButton* materialButton(CitationReaderView* reader, const QString& text) {
        for (QPushButton* button : reader->materialButtons())
            if (button->text() == text) return button;
        return nullptr;
    }

    // An original opened for another program is copied into the temporary folder: this test's.
    testing::ScopedEnvironment temporaryFolder_{"TMPDIR", library_.folder().string()};
};

TEST_F(CitationReaderViewTest, ThePresentedCitationOpensResolvesAndClosesWithEscape) {
    const MaterialRevision revision = importFile("Entropy.txt", kPassage, "Entropy notes");
    const SourceCitation citation = wholeRevision(revision);
    CitationReaderView* reader = present(citation);
    ASSERT_NE(reader, nullptr);

    // Shown first, resolved right after.
    EXPECT_TRUE(reader->isVisible());
    EXPECT_EQ(reader->windowModality(), Qt::WindowModal);
    EXPECT_EQ(reader->size(), QSize(880, 720));
    EXPECT_EQ(reader->minimumSize(), QSize(760, 580));
    EXPECT_EQ(reader->body(), Body::resolving);
    // The citation's own label stands in as the title until resolution, after which the material's
    // title, "Entropy notes", takes its place.
    EXPECT_EQ(reader->titleLabel()->text(), "Lecture notes, whole");
    // Only the first 16 of the hash's 64 hex digits are shown.
    EXPECT_EQ(reader->subtitleLabel()->text().toStdString(),
              "Exact material revision · " + citation.payloadSHA256.str().substr(0, 16));
    EXPECT_TRUE(reader->copyLinkButton()->isEnabled());
    EXPECT_TRUE(reader->retainButton()->isEnabled());

    ASSERT_TRUE(settle(reader));
    EXPECT_EQ(reader->body(), Body::passage);
    EXPECT_EQ(reader->titleLabel()->text(), "Entropy notes");
    EXPECT_EQ(reader->passageText()->toPlainText().toStdString(), kPassage);
    EXPECT_TRUE(reader->passageText()->isReadOnly());
    EXPECT_FALSE(reader->newerTranscriptNotice()->isVisible());
    // Fatal, because the next line indexes the list.
    ASSERT_EQ(reader->materialButtons().size(), 1);
    EXPECT_EQ(reader->materialButtons()[0]->text(), "Open Original");

    // Closing may delete the reader, and a QPointer then turns null where the plain pointer would
    // dangle. The wait below accepts either outcome, deleted or merely hidden.
    QPointer<CitationReaderView> open = reader;
    // Sent to the text box rather than to the sheet, so Escape has to work from inside the
    // read-only passage too.
    QTest::keyClick(reader->passageText(), Qt::Key_Escape);
    ASSERT_TRUE(testing::pumpUntil([&] { return open.isNull() || !open->isVisible(); }));
    // Closing the sheet must also clear the model's citation, or the model would go on presenting
    // a sheet that is gone.
    EXPECT_EQ(model_->presentedCitation(), std::nullopt);
}

TEST_F(CitationReaderViewTest, TheButtonsCopyRetainAndOpenWhileTheReaderStaysOpen) {
    const SourceCitation citation = wholeRevision(importFile("Entropy.txt", kPassage));
    CitationReaderView* reader = present(citation);
    ASSERT_NE(reader, nullptr);
    ASSERT_TRUE(settle(reader));

    QTest::mouseClick(reader->copyLinkButton(), Qt::LeftButton);
    EXPECT_EQ(host_.clipboard, CitationLink::url(citation));
    QTest::mouseClick(reader->retainButton(), Qt::LeftButton);
    EXPECT_EQ(model_->notice(), "Exact source retained in portable backups.");
    EXPECT_EQ(model_->state().pinnedCitations, std::vector{citation});

    // Opening the original refreshes the library under the button that asked for it.
    QTest::mouseClick(materialButton(reader, "Open Original"), Qt::LeftButton);
    EXPECT_EQ(host_.callsTo("openFile").size(), 1u);
    // Gives events queued by the refresh a turn before the reader is checked.
    QTest::qWait(0);
    EXPECT_TRUE(reader->isVisible());
    // Looked up afresh, because the button pressed above may not be the one now shown.
    EXPECT_NE(materialButton(reader, "Open Original"), nullptr);
    EXPECT_EQ(model_->errorMessage(), std::nullopt);
}

TEST_F(CitationReaderViewTest, AFailedResolutionIsShownInTheSheetWithItsButtons) {
    const MaterialRevision revision = importFile("Entropy.txt", kPassage);
    // Damaged after the import, so the library's records and the cited hash still agree and only
    // the stored bytes are wrong. The revision can still be found, which is why its Open Original
    // button remains.
    testing::corruptInPlace(testing::blobPath(library_.root(), *revision.text));
    CitationReaderView* reader = present(wholeRevision(revision));
    ASSERT_NE(reader, nullptr);
    ASSERT_TRUE(settle(reader));

    EXPECT_EQ(reader->body(), Body::unavailable);
    EXPECT_EQ(reader->unavailableLabel()->text(),
              "A source payload is missing, changed, or invalid. The citation has not been "
              "redirected to a newer revision.");
    EXPECT_TRUE(reader->copyLinkButton()->isEnabled());
    EXPECT_TRUE(reader->retainButton()->isEnabled());
    ASSERT_NE(materialButton(reader, "Open Original"), nullptr);
    // The failure is told in the sheet alone and is not also raised as the model's error.
    EXPECT_EQ(model_->errorMessage(), std::nullopt);
}

TEST_F(CitationReaderViewTest, TitlesAndLabelsFromTheLibraryAreShownAsTheyAre) {
    // The material's title and the citation's label are different pieces of markup, so each check
    // shows which of the two is on display before and after resolution.
    const MaterialRevision revision =
        importFile("QA.txt", "<i>not italic</i> & <b>not bold</b>", "<b>Q&A</b>");
    CitationReaderView* reader = present(wholeRevision(revision, "<img src=x>"));
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->titleLabel()->text(), "<img src=x>");
    EXPECT_EQ(reader->titleLabel()->textFormat(), Qt::PlainText);

    ASSERT_TRUE(settle(reader));
    EXPECT_EQ(reader->titleLabel()->text(), "<b>Q&A</b>");
    EXPECT_EQ(reader->passageText()->toPlainText(), "<i>not italic</i> & <b>not bold</b>");
    testing::saveScreen(*reader, "citation-reader-plain-text");
}

TEST_F(CitationReaderViewTest, ACitedWebLinkGetsItsWebsiteButtonOnceResolved) {
    // The capital in the host, the query and the fragment are there to show that the address
    // reaches the host unchanged, since the opened string is compared with this one exactly.
    const std::string site = "https://Example.edu/physics/entropy?week=3#notes";
    const SourceMaterial link =
        MaterialService(library_.repository()).addWebLink(kClassID, "Q&A board", site);
    const MaterialRevision revision = currentRevision(link);
    CitationReaderView* reader = present(wholeRevision(revision));
    ASSERT_NE(reader, nullptr);
    // A web link's button waits for resolution, so nothing is offered yet.
    EXPECT_TRUE(reader->materialButtons().isEmpty());
    ASSERT_TRUE(settle(reader));

    ASSERT_EQ(reader->materialButtons().size(), 1);
    // The cast checks the kind of button as well as its presence; a plain push button with the
    // same text would give null.
    auto* website = qobject_cast<OpenWebsiteButton*>(reader->materialButtons()[0]);
    ASSERT_NE(website, nullptr);
    EXPECT_EQ(website->text(), "Open Website");
    // Tells more than the button's visible text, adding the title and the revision number, with
    // the "&" left single.
    EXPECT_EQ(website->accessibleName(), "Open website for Q&A board, revision 1");
    QTest::mouseClick(website, Qt::LeftButton);
    ASSERT_EQ(host_.callsTo("openURL").size(), 1u);
    EXPECT_EQ(host_.callsTo("openURL")[0].arguments.at(0), site);

    // Makes the next request to open an address fail, so that the second press takes the error
    // path.
    host_.openURLAnswers.push_back(false);
    QTest::mouseClick(website, Qt::LeftButton);
    EXPECT_EQ(model_->errorMessage(), "The system could not open the saved website.");
}

TEST_F(CitationReaderViewTest, AnImportedItemLinksToItsServicePage) {
    const std::string page = "https://canvas.example.edu/courses/7/files/12?preview=1";
    MaterialService service(library_.repository());
    const ImportedMaterialSource source{
        .provider = "Canvas", .title = "Q&A: <entropy>", .url = WebAddress{page}};
    const MaterialService::PreparedRevision prepared = service.prepare(kPassage, "txt", source);
    // The records are put together by hand: the fixture supplies the ids and the title "Entropy
    // reading", the prepared revision supplies the original and the text, and the source describes
    // where they came from, on the material as its origin and on the revision in full.
    fixtures::MaterialWithRevision records =
        fixtures::material(kClassID, fixtures::uuid(30), fixtures::uuid(31), "Entropy reading");
    records.material.kind = "document";
    records.material.origin = source.origin();
    records.revision.original = prepared.original;
    records.revision.text = prepared.text;
    records.revision.importedSource = source;
    // Material and revision go in with one update, so the library never holds one without the
    // other. The model sees them after the refresh below.
    library_.update([&](ContextState& state) {
        state.materials.push_back(records.material);
        state.materialRevisions.push_back(records.revision);
    });
    testing::refreshAndWait(*model_);
    CitationReaderView* reader = present(wholeRevision(records.revision));
    ASSERT_NE(reader, nullptr);
    ASSERT_TRUE(settle(reader));

    QPushButton* link = materialButton(reader, "Open Service Page");
    ASSERT_NE(link, nullptr);
    // The name comes from the imported source's title and not from the material's own "Entropy
    // reading"; the sheet's title below does the same.
    EXPECT_EQ(link->accessibleName(), "Open service page for Q&A: <entropy>");
    EXPECT_EQ(reader->titleLabel()->text(), "Q&A: <entropy>");
    testing::saveScreen(*reader, "citation-reader-service-page");
    QTest::mouseClick(link, Qt::LeftButton);
    ASSERT_EQ(host_.callsTo("openURL").size(), 1u);
    EXPECT_EQ(host_.callsTo("openURL")[0].arguments.at(0), page);
    EXPECT_EQ(model_->errorMessage(), std::nullopt);
    host_.openURLAnswers.push_back(false);  // no browser took it
    QTest::mouseClick(link, Qt::LeftButton);
    // Only the host of the page is named in the message; its path and query are left out.
    EXPECT_EQ(model_->errorMessage(), "The system could not open the page at canvas.example.edu.");
}

// The button on its own, for a revision that is not a web link.
TEST_F(CitationReaderViewTest, TheWebsiteButtonOfAFileRevisionSaysItHasNoWebsite) {
    const MaterialRevision revision = importFile("Entropy.txt", kPassage);
    // Built without a reader or a parent and never shown: click() works on a hidden button, where
    // a simulated mouse press would need it on screen.
    OpenWebsiteButton button(*model_, revision, QStringLiteral("Entropy"));
    button.click();
    // The press ends before the host is asked, and the reason goes to the model's error message.
    EXPECT_TRUE(host_.callsTo("openURL").empty());
    EXPECT_EQ(model_->errorMessage(), "This revision has no saved website.");
}

// Pictures of the three states in both appearances.
class CitationReaderScreensTest : public CitationReaderViewTest,
                                  public ::testing::WithParamInterface<bool> {
  protected:
    // The window goes before the model it shows. Both must go here and not in the base's
    // destructor, because desktop_ belongs to this derived class and is destroyed before the
    // base's members: the look would otherwise be restored under a window still open.
    void TearDown() override {
        window_.reset();
        model_.reset();
    }

    // Ends each picture's file name, so the light run and the dark run do not overwrite each
    // other.
    std::string look() const { return GetParam() ? "dark" : "light"; }

    // Set while the fixture is constructed, and so before SetUp opens the window, which is then
    // drawn in this look from the start.
    testing::ScopedLook desktop_{GetParam()};
};

TEST_P(CitationReaderScreensTest, ResolvingPassageAndUnavailable) {
    const MaterialRevision revision =
        importFile("Entropy.txt", kPassage, "Week 3 · Entropy and the second law");
    CitationReaderView* reader = present(wholeRevision(revision, "Week 3 notes, whole revision"));
    ASSERT_NE(reader, nullptr);
    // Saved before settle processes events, because the resolving state does not last beyond that.
    testing::saveScreen(*reader, "citation-reader-resolving-" + look());
    ASSERT_TRUE(settle(reader));
    testing::saveScreen(*reader, "citation-reader-passage-" + look());
    // Withdraws the first citation so that the second opens a sheet of its own. The old reader
    // pointer must not be used from here until it is assigned again.
    model_->setPresentedCitation(std::nullopt);

    SourceCitation gone = wholeRevision(revision, "Week 3 notes, revision 4");
    // No revision with this id was stored, so the citation cannot be resolved although its
    // material exists and its hash is real.
    gone.revisionID = fixtures::uuid(77);
    reader = present(gone);
    ASSERT_NE(reader, nullptr);
    ASSERT_TRUE(settle(reader));
    testing::saveScreen(*reader, "citation-reader-unavailable-" + look());
}

// A transcript citation whose lecture has a newer accepted transcript: the notice above the body.
TEST_P(CitationReaderScreensTest, NewerTranscriptNotice) {
    const fixtures::RecordingWithTranscript lecture =
        fixtures::recording(kClassID, fixtures::uuid(60), fixtures::uuid(61));
    SourceCitation older =
        fixtures::transcriptCitation(fixtures::uuid(62), kClassID, lecture.transcript);
    // Moves the citation off the lecture's transcript, uuid(61) being one of the ids the recording
    // fixture was given, to a revision id the library's current transcript does not have. That
    // difference is what makes the stored transcript the newer one.
    older.revisionID = fixtures::uuid(63);
    library_.repository().storePayload(R"({"cues":[]})", std::string(kTranscriptMediaType));
    // The recording and its transcript are added together, and the refresh after it brings them
    // into the model before the citation is presented.
    library_.update([&](ContextState& state) {
        state.recordings.push_back(lecture.recording);
        state.transcriptRevisions.push_back(lecture.transcript);
    });
    testing::refreshAndWait(*model_);
    CitationReaderView* reader = present(older);
    ASSERT_NE(reader, nullptr);
    // Either final state will do here: the notice stands above the body and is checked without
    // regard to which body is shown.
    ASSERT_TRUE(settle(reader));
    EXPECT_TRUE(reader->newerTranscriptNotice()->isVisible());
    // A transcript citation has no material behind it, so there is no original or website to open.
    EXPECT_TRUE(reader->materialButtons().isEmpty());
    testing::saveScreen(*reader, "citation-reader-newer-transcript-" + look());
}

// The parameter is whether the look is dark: false runs first, as "light", then true, as "dark".
INSTANTIATE_TEST_SUITE_P(Looks, CitationReaderScreensTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "dark" : "light");
                         });

}  // namespace citation_reader_view_test
}  // namespace velto
