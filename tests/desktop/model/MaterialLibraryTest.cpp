// The Materials tab without its widgets, on a real library: the order and filter of the list,
// what each row says and offers by the kind of material, reading a revision, and revising and
// relinking originals through the open panel.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Velto_Desktop/classes/model/MaterialLibrary.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "services/library/CourseworkService.h"
#include "services/library/MaterialService.h"
#include "tests/support/CourseworkLibrary.h"
#include "tests/support/FileTesting.h"
#include "tests/support/RepositoryTesting.h"

namespace velto {
namespace material_library_test {

using testing::CourseworkLibrary;
using testing::FakeHost;
using testing::kCourseworkClassID;
using testing::kTermlessClassID;

// Compared word for word with the model's message after a revision file one byte over
// MaterialService::maximumOriginalBytes, so a change in the service's wording must be repeated
// here.
const std::string kOversized = "The file exceeds the 32 MiB material import limit.";
// The sentence a relink reports when the chosen file's bytes differ from the revision's original.
const std::string kOtherBytes = "The citation does not identify a valid passage in this revision.";

// A material of the class with one revision, created at `second` past the sample instant.
fixtures::MaterialWithRevision record(std::uint64_t n, const std::string& title,
                                      std::int64_t second = 0, Uuid classID = kCourseworkClassID) {
    // The two ids come from separate ranges: record 3 gets uuid(103) for the material and
    // uuid(203) for its revision. Keep n small and distinct within a test, since uuid(299) and
    // uuid(404) are used directly further down.
    fixtures::MaterialWithRevision made =
        fixtures::material(classID, fixtures::uuid(100 + n), fixtures::uuid(200 + n), title);
    made.material.kind = "document";
    made.material.origin = "Imported from a local file";
    // The file name repeats the title, so a filter that hits the title hits the name as well.
    // Tests that need to tell the two apart overwrite the name.
    made.revision.originalFilename = Text(title + ".txt");
    // A larger `second` means a newer material: 30 sorts ahead of 10. Records left at the default
    // 0 all tie and fall back to library order.
    made.material.createdAt = Instant::fromUnixSeconds(1'790'000'000 + second);
    return made;
}

// Reduces a listing to its titles in the order shown. It reads visible(), so both the filter and
// the sort are covered by one comparison.
std::vector<std::string> titles(const MaterialListing& listing) {
    std::vector<std::string> shown;
    for (const ListedMaterial& each : listing.visible()) shown.push_back(each.material->title);
    return shown;
}

class MaterialLibraryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The selection is set only on a model that is ready. A failed assertion here makes
        // GoogleTest skip the test body, so the tests need not check for a model themselves.
        model_ = library_.startModel(host_);
        ASSERT_TRUE(model_->isReady());
        model_->setSelection(WorkspaceRoute::classDetail(kCourseworkClassID));
        // The page works on the fixture's own expanded_ and filter_, which is why tests can read
        // those fields after calling the page.
        page_ = std::make_unique<MaterialLibrary>(*model_, kCourseworkClassID, expanded_, filter_);
    }

    // Adds the records with their payloads stored, as an import leaves them.
    void store(std::vector<fixtures::MaterialWithRevision> records) {
        // The records arrive by value and only these copies get new payload references. A test's
        // own record keeps the references the fixture gave it.
        ContextRepository& repository = library_.repository();
        for (auto& each : records) {
            // The title goes into the bytes, so records with different titles get different
            // payloads.
            const std::string title = each.material.title;
            each.revision.original =
                repository.storePayload("%PDF-1.7 " + title, "application/pdf");
            // A revision without text stays without it, which the scanned case relies on. The
            // title is put into the JSON unescaped, so it must not contain quotes or backslashes.
            if (each.revision.text)
                each.revision.text = repository.storePayload(
                    R"({"text":")" + title + R"("})", "application/vnd.velto.extracted+json");
        }
        // Payloads are stored before the state that refers to them. Records are appended in
        // argument order, and that order decides between materials with equal times.
        library_.update([&](ContextState& state) {
            for (const auto& each : records) {
                state.materials.push_back(each.material);
                state.materialRevisions.push_back(each.revision);
            }
        });
        // The update goes to the library behind the model's back, so the model shows the new
        // records only after a refresh.
        testing::refreshAndWait(*model_);
    }
    std::filesystem::path file(const std::string& name, const std::string& bytes) {
        const std::filesystem::path path = library_.folder() / "files" / name;
        // Creating the folder again for a second file is harmless, so tests can call this in any
        // order.
        std::filesystem::create_directories(path.parent_path());
        testing::writeFile(path, bytes);
        return path;
    }
    // A file material imported through the service, as "Import Files…" does.
    SourceMaterial imported(const std::string& name, const std::string& bytes) {
        // This goes straight to the service without a panel, so the first chooseFiles call a test
        // finds in host_ is its own. The returned value is a snapshot from the import; use
        // stored() for what the model holds later.
        SourceMaterial material =
            MaterialService(library_.repository())
                .importMaterial(file(name, bytes), kCourseworkClassID, std::nullopt, "document");
        testing::refreshAndWait(*model_);
        return material;
    }
    // Searches the model's state on every call, so the result reflects the last refresh. An
    // unknown id throws, which GoogleTest reports as a failure of the test.
    const SourceMaterial& stored(const Uuid& materialID) const {
        for (const SourceMaterial& each : model_->state().materials)
            if (each.id == materialID) return each;
        throw std::logic_error("no such material");
    }
    // Follows currentRevisionID instead of picking the highest sequence. A material with no
    // current id matches no revision and ends in the throw.
    const MaterialRevision& current(const Uuid& materialID) const {
        for (const MaterialRevision& each : model_->state().materialRevisions)
            if (each.id == stored(materialID).currentRevisionID) return each;
        throw std::logic_error("no current revision");
    }
    // The answer for a page that stays open for as long as the file panel does. The panel tests at
    // the end pass a function returning false instead.
    static std::function<bool()> pageShown() {
        return [] { return true; };
    }

    // Members are destroyed in reverse order: the page goes first, then the strings and the model
    // it refers to, and the host and library last. Keep the declarations in this order.
    CourseworkLibrary library_;
    // Each entry in fileChoices answers one panel. With none queued, the panel returns as if it
    // had been cancelled.
    FakeHost host_;
    std::unique_ptr<WorkspaceModel> model_;
    // The material whose history is open, or empty when none is. Holding a single id means that
    // two histories cannot be open together.
    std::optional<Uuid> expanded_;
    std::string filter_;
    std::unique_ptr<MaterialLibrary> page_;
};

TEST_F(MaterialLibraryTest, ImportFilesAddsThePickedFilesToTheSelectedClassNewestFirst) {
    // The inner braces make a single answer of two files, as from one panel with a multiple
    // selection, not two answers for two panels.
    host_.fileChoices.push_back({file("week1.txt", "Sorting"), file("week2.md", "# Graphs")});
    page_->importFiles();
    QCoreApplication::processEvents();  // the command runs on the gate's next turn
    // The message is dereferenced only if the assertion fails, and then there is a message to
    // print.
    ASSERT_FALSE(model_->errorMessage()) << *model_->errorMessage();
    EXPECT_EQ(host_.callsTo("chooseFiles").at(0).arguments.at(0), "Add Materials to CS 161");

    const MaterialListing listing = page_->listing();
    ASSERT_EQ(listing.visible().size(), 2u);
    const SourceMaterial& first = model_->state().materials.at(0);
    const SourceMaterial& second = model_->state().materials.at(1);
    // The two imports follow each other closely and may carry the same time. The comparison is
    // strict, so on a tie the first import is expected on top, which is the library order the list
    // keeps.
    const bool newer = second.createdAt > first.createdAt;
    EXPECT_EQ(listing.visible().at(0).material->id, newer ? second.id : first.id);
    EXPECT_EQ(listing.visible().at(1).material->id, newer ? first.id : second.id);
    // The row's current revision has to be the one the material names, not just some revision of
    // it.
    EXPECT_EQ(listing.visible().at(0).current->id,
              *listing.visible().at(0).material->currentRevisionID);
}

TEST_F(MaterialLibraryTest, NewerMaterialsComeFirstAndEqualTimesKeepLibraryOrder) {
    // Zeta and Delta share 30, Beta and Gamma share 20, and each pair must keep the order given
    // here. The record of the other class is the newest at 99, so it would head the list if the
    // class were ignored.
    store({record(1, "Alpha", 10), record(2, "Zeta", 30), record(3, "Beta", 20),
           record(4, "Other class", 99, kTermlessClassID), record(5, "Gamma", 20),
           record(6, "Delta", 30)});
    EXPECT_EQ(titles(page_->listing()),
              (std::vector<std::string>{"Zeta", "Delta", "Beta", "Gamma", "Alpha"}));
    // Six records were stored, but only the five of this class are counted.
    EXPECT_EQ(page_->listing().materials().size(), 5u);
}

TEST_F(MaterialLibraryTest, TheFilterSearchesTitleOriginAndTheCurrentFileNameOnly) {
    // The accents are there for the filters "resume" and "  RÉSUMÉ ", which must both find this
    // title.
    auto resume = record(1, "Résumé notes", 1);
    auto slides = record(2, "Lecture", 2);
    // The capital extension lets the filter "pdf" show that case is ignored in file names. The
    // title "Lecture" has no such letters, so only the name can match.
    slides.revision.originalFilename = "slides.PDF";
    // An older revision was old-handout.txt; the current one is renamed.
    auto renamed = record(3, "Handout", 3);
    renamed.revision.originalFilename = "handout-v2.txt";
    renamed.revision.sequence = 2;
    // Copied before store() runs, so it belongs to the same material but keeps the fixture's
    // payload reference. It gets its own id and the lower sequence.
    MaterialRevision older = renamed.revision;
    older.id = fixtures::uuid(299);
    older.sequence = 1;
    older.originalFilename = "old-handout.txt";
    // A library never holds a material whose current revision is missing; the list must still
    // cope, so that one is added to a copy of the document below.
    auto lost = record(4, "Reading", 4);
    // No revision has uuid(404); the one made with this record is uuid(204).
    lost.material.currentRevisionID = fixtures::uuid(404);
    auto gmail = record(5, "Office hours", 5);
    gmail.material.origin = "Gmail message from the TA";
    gmail.material.kind = "gmail";
    gmail.revision.extractionState = "unsupported";
    store({resume, slides, renamed, gmail});
    // Added separately because store() writes exactly one revision per material.
    library_.update([&](ContextState& state) { state.materialRevisions.push_back(older); });
    testing::refreshAndWait(*model_);
    // A copy, so the broken record added below never reaches the library or the model.
    ContextState document = model_->state();
    // Its only revision that is there, not the current one, names the file orphan.pdf.
    lost.revision.originalFilename = "orphan.pdf";
    document.materials.push_back(lost.material);
    document.materialRevisions.push_back(lost.revision);

    struct Case {
        const char* filter;
        std::vector<std::string> shown;
    };
    // The records were created at seconds 5, 4, 3, 2 and 1 in this order, so the newest comes
    // first.
    const std::vector<std::string> all{"Office hours", "Reading", "Handout", "Lecture",
                                       "Résumé notes"};
    // Blank filters show everything, and outer spaces, case and accents do not matter. "gmail"
    // would match the origin and the kind alike, so it is "document", the kind of the other four,
    // that shows the kind is not searched. "unsupported" shows the same for the extraction state.
    const Case cases[] = {
        {"", all},
        {"  \n\t", all},
        {"resume", {"Résumé notes"}},
        {"  RÉSUMÉ ", {"Résumé notes"}},
        {"pdf", {"Lecture"}},
        {"old-handout", {}},
        {"handout-v2", {"Handout"}},
        {"orphan", {}},
        {"the ta", {"Office hours"}},
        {"gmail", {"Office hours"}},
        {"unsupported", {}},
        {"document", {}},
        {"nothing like this", {}},
    };
    for (const Case& c : cases) {
        // Called directly because the page would list the model's state, which lacks the broken
        // record.
        const MaterialListing listing = listMaterials(document, kCourseworkClassID, c.filter);
        EXPECT_EQ(titles(listing), c.shown) << "filter: \"" << c.filter << '"';
        // materials() ignores the filter and stays at five even when nothing is visible, so an
        // empty class and a filter without hits can be told apart.
        EXPECT_EQ(listing.materials().size(), 5u);
        page_->setFilter(c.filter);
        // Clearing is offered for any text at all: the blank filter "  \n\t" lists everything and
        // still offers it.
        EXPECT_EQ(page_->offersClearFilter(), std::string(c.filter) != "") << c.filter;
    }
    // The filter text is the class page's own.
    EXPECT_EQ(filter_, "nothing like this");
}

TEST_F(MaterialLibraryTest, ARowSaysWhatTheMaterialIsAndOffersActionsByItsKind) {
    using enum MaterialAction;
    struct Case {
        const char* name;
        fixtures::MaterialWithRevision made;
        // False stands for a row with no current revision to show, whether the id is unset or
        // points at nothing. The loop then passes a null pointer.
        bool hasCurrent;
        const char* details;
        std::vector<MaterialAction> menu;
    };
    auto pdf = record(1, "Slides");
    pdf.revision.originalFilename = "slides.pdf";
    pdf.revision.sequence = 2;
    auto web = record(2, "Course site");
    web.material.kind = "web_link";
    web.revision.originalFilename = "link.json";
    // The next two copies both have no current revision to pass. This one still names an id, so
    // editing the link is offered; the one without an id offers only the history.
    auto webMissing = web;
    webMissing.material.currentRevisionID = fixtures::uuid(404);
    auto webUnsaved = web;
    webUnsaved.material.currentRevisionID.reset();
    auto document = record(3, "Draft");
    // Unlike a web link, a document with no revision can still take a revised file.
    document.material.currentRevisionID.reset();
    auto unsupported = record(4, "Scan");
    unsupported.revision.originalFilename = "scan.heic";
    unsupported.revision.extractionState = "unsupported";
    auto attachment = record(5, "Attachment");
    attachment.material.kind = "gmail";
    // With no extension to show, the label falls back to the kind. That gives "Gmail", followed by
    // the service name "Gmail" from the imported source, hence the word twice in the expected
    // line.
    attachment.revision.originalFilename = "notes";
    attachment.revision.importedSource = ImportedMaterialSource{"Gmail", "Notes", "https://x.y"};
    // Underscores become spaces in the row, giving "unsupported attachment details only".
    attachment.revision.extractionState = "unsupported_attachment_details_only";
    auto canvas = record(6, "Problem Set 1");
    canvas.material.kind = "zantic-canvas";
    // The extension takes precedence over the kind, so this row starts with "TXT" and then names
    // the imported source, "Canvas".
    canvas.revision.originalFilename = "Problem Set 1.txt";
    canvas.revision.importedSource = ImportedMaterialSource{"Canvas", "PS1", "https://c.z/1"};
    canvas.revision.courseworkContext = ImportedCourseworkContext{Text("PS1"), "assignment", {}};
    auto dotfile = record(7, "Profile");
    dotfile.material.kind = "lecture notes";
    // A name that only begins with a dot has no extension, so the row shows the kind with
    // capitals, "Lecture Notes".
    dotfile.revision.originalFilename = ".profile";

    // The parts of a row are joined in order: type, imported source, revision number, extraction
    // state, each left out when it does not apply. A web link is the exception to the extension
    // rule and does not read "JSON". The divider appears only after an action that opens
    // something, so rows without a current revision have none.
    const Case cases[] = {
        {"pdf",
         pdf,
         true,
         "PDF  ·  Revision 2",
         {openOriginal, divider, addRevisedFile, toggleHistory}},
        {"web link",
         web,
         true,
         "Web link  ·  Revision 1",
         {openWebsite, divider, editWebLink, toggleHistory}},
        {"web link whose revision is missing",
         webMissing,
         false,
         "Web link",
         {editWebLink, toggleHistory}},
        {"web link without a revision", webUnsaved, false, "Web link", {toggleHistory}},
        {"document without revision", document, false, "Document", {addRevisedFile, toggleHistory}},
        {"unsupported",
         unsupported,
         true,
         "HEIC  ·  Revision 1  ·  unsupported",
         {openOriginal, divider, addRevisedFile, toggleHistory}},
        {"gmail",
         attachment,
         true,
         "Gmail  ·  Gmail  ·  Revision 1  ·  unsupported attachment details only",
         {openOriginal, divider, reimport, toggleHistory}},
        {"canvas",
         canvas,
         true,
         "TXT  ·  Canvas  ·  Revision 1",
         {openOriginal, reviewCoursework, divider, reimport, toggleHistory}},
        {"dot file",
         dotfile,
         true,
         "Lecture Notes  ·  Revision 1",
         {openOriginal, divider, addRevisedFile, toggleHistory}},
    };
    for (const Case& c : cases) {
        // Points into the case itself, which outlives both calls below.
        const MaterialRevision* current = c.hasCurrent ? &c.made.revision : nullptr;
        EXPECT_EQ(MaterialLibrary::sourceDetails(c.made.material, current).toStdString(), c.details)
            << c.name;
        EXPECT_EQ(MaterialLibrary::actions(c.made.material, current), c.menu) << c.name;
    }

    // Only the current revision's coursework facts count.
    auto revised = canvas;
    // The kind and the imported source stay, so reimport is still offered; only reviewCoursework
    // goes away with the coursework facts.
    revised.revision.courseworkContext.reset();
    EXPECT_EQ(MaterialLibrary::actions(revised.material, &revised.revision),
              (std::vector<MaterialAction>{openOriginal, divider, reimport, toggleHistory}));

    EXPECT_EQ(MaterialLibrary::readName(pdf.material, pdf.revision), "Read Slides, revision 2");
    EXPECT_EQ(MaterialLibrary::actionsName(pdf.material), "Actions for material Slides");
    EXPECT_EQ(MaterialLibrary::openOriginalName(pdf.material, pdf.revision),
              "Open original of Slides, revision 2");
    EXPECT_EQ(MaterialLibrary::addRevisedFileName(pdf.material), "Add revised file for Slides");
    // The short form is the first 12 characters of the digest, and the exact-read name below ends
    // with the same text.
    const QString digest = QString::fromStdString(pdf.revision.original.sha256.substr(0, 12));
    EXPECT_EQ(MaterialLibrary::shortDigest(pdf.revision), digest);
    EXPECT_EQ(MaterialLibrary::readExactName(pdf.material, pdf.revision),
              "Read Slides, exact revision 2, digest " + digest);
    EXPECT_EQ(MaterialLibrary::relinkName(pdf.material, pdf.revision),
              "Relink original of Slides, revision 2");
    // Only the start is compared; what follows the separator is left open here.
    EXPECT_TRUE(MaterialLibrary::revisionHeading(pdf.revision).startsWith("Revision 2 · "));
}

TEST_F(MaterialLibraryTest, ReadingCitesTheWholeExactRevisionWithANewIdEachTime) {
    auto withText = record(1, "Syllabus");
    withText.revision.sequence = 3;
    auto scanned = record(2, "Scan");
    // Without text there is only the original to cite, which the last check of this test uses.
    scanned.revision.text.reset();
    store({withText, scanned});

    // The revision passed is the test's own record, so the expected digests are taken from that
    // record and not from the payloads store() wrote.
    page_->read(withText.material, withText.revision);
    // Copied, because the next read replaces the citation the model presents.
    const SourceCitation first = *model_->presentedCitation();
    page_->read(withText.material, withText.revision);
    const SourceCitation second = *model_->presentedCitation();
    EXPECT_NE(first.id, second.id);
    // Giving the second citation the first one's id lets a single comparison prove that every
    // other field is equal.
    SourceCitation sameButID = second;
    sameButID.id = first.id;
    EXPECT_EQ(sameButID, first);
    EXPECT_EQ(first.classID, kCourseworkClassID);
    EXPECT_EQ(first.sourceKind, "material");
    EXPECT_EQ(first.sourceID, withText.material.id);
    EXPECT_EQ(first.revisionID, withText.revision.id);
    // The text's digest is cited where there is text, not the original's.
    EXPECT_EQ(first.payloadSHA256, withText.revision.text->sha256);
    EXPECT_EQ(first.locator, SourceLocator::whole());
    EXPECT_EQ(first.label, "Syllabus · revision 3");

    page_->read(scanned.material, scanned.revision);
    EXPECT_EQ(model_->presentedCitation()->payloadSHA256, scanned.revision.original.sha256);
}

TEST_F(MaterialLibraryTest, OneHistoryOpensAtATimeAndListsRevisionsNewestFirst) {
    auto syllabus = record(1, "Syllabus");
    auto notes = record(2, "Notes");
    store({syllabus, notes});
    // Each call adds one revision, so Syllabus goes from 1 to 3 while Notes stays at 1. The page
    // sees them after the refresh.
    library_.reviseMaterial(syllabus.material.id);
    library_.reviseMaterial(syllabus.material.id);
    testing::refreshAndWait(*model_);

    std::vector<std::uint64_t> sequences;
    for (const MaterialRevision& each : page_->revisions(syllabus.material.id))
        sequences.push_back(each.sequence);
    EXPECT_EQ(sequences, (std::vector<std::uint64_t>{3, 2, 1}));

    // Opening Syllabus sets the id, opening Notes replaces it, and toggling Notes again clears it.
    page_->toggleHistory(syllabus.material.id);
    EXPECT_EQ(expanded_, syllabus.material.id);
    page_->toggleHistory(notes.material.id);
    EXPECT_EQ(expanded_, notes.material.id);
    EXPECT_FALSE(page_->isExpanded(syllabus.material.id));
    page_->toggleHistory(notes.material.id);
    EXPECT_EQ(expanded_, std::nullopt);
}

TEST_F(MaterialLibraryTest, PageActionsOpenTheirSheets) {
    auto web = record(1, "Course site");
    web.material.kind = "web_link";
    store({web});
    // No sheet is closed between the steps: each action replaces the one presented before it.
    page_->openUniversityServices();
    EXPECT_EQ(model_->presentedEditor(), WorkspaceEditor(WorkspaceEditor::UniversityServices{
                                             kCourseworkClassID, UniversitySource::canvas}));
    // A new link carries no revision id. Editing, below, carries the id of the revision and not of
    // the material.
    page_->addWebLink();
    EXPECT_EQ(model_->presentedEditor(),
              WorkspaceEditor(WorkspaceEditor::WebLink{kCourseworkClassID, std::nullopt}));
    page_->editWebLink(web.material);
    EXPECT_EQ(model_->presentedEditor(),
              WorkspaceEditor(WorkspaceEditor::WebLink{kCourseworkClassID, web.revision.id}));
}

TEST_F(MaterialLibraryTest, ReviewingCourseworkPreparesTheReviewOrReportsTheServiceSentence) {
    const SourceMaterial canvas = library_.importAssignment();
    testing::refreshAndWait(*model_);
    // stored() hands over the model's copy of the material, as a row would, instead of the
    // snapshot from the import.
    std::optional<CourseworkImportReview> review = page_->reviewCoursework(stored(canvas.id));
    ASSERT_TRUE(review);
    EXPECT_EQ(review->source.sourceID, canvas.id);
    // Checked before the failing case, so the message below can only come from the second review.
    EXPECT_FALSE(model_->errorMessage());

    // A plain imported file has no coursework facts. The review then returns nothing and leaves
    // its sentence in the model's error message.
    const SourceMaterial plain = imported("notes.txt", "plain notes");
    EXPECT_FALSE(page_->reviewCoursework(stored(plain.id)));
    EXPECT_EQ(model_->errorMessage(), std::string(kReimportCourseworkSentence));
}

TEST_F(MaterialLibraryTest, ReviseMakesTheChosenFileTheCurrentRevision) {
    const SourceMaterial notes = imported("notes.txt", "first draft");
    host_.fileChoices.push_back({file("notes-v2.txt", "second draft")});
    // Takes the material's id, as the new revision belongs to the material; relink takes the id of
    // a revision.
    MaterialLibrary::revise(*model_, kCourseworkClassID, notes.id, pageShown());
    ASSERT_FALSE(model_->errorMessage()) << *model_->errorMessage();
    const auto panel = host_.callsTo("chooseFiles").at(0).arguments;
    EXPECT_EQ(panel.at(0), "Add Revised Material");

    // The import made revision 1, so the chosen file becomes revision 2 and takes over the name
    // shown in the row.
    EXPECT_EQ(current(notes.id).sequence, 2u);
    EXPECT_EQ(current(notes.id).originalFilename, "notes-v2.txt");
    EXPECT_EQ(page_->revisions(notes.id).front().id, current(notes.id).id);
    EXPECT_EQ(MaterialLibrary::sourceDetails(stored(notes.id), &current(notes.id)),
              "TXT  ·  Revision 2");

    // Cancelled: nothing changes and nothing is reported.
    MaterialLibrary::revise(*model_, kCourseworkClassID, notes.id, pageShown());
    EXPECT_EQ(current(notes.id).sequence, 2u);
    EXPECT_FALSE(model_->errorMessage());

    // Too large: the service's sentence, nothing stored.
    const std::filesystem::path large = library_.folder() / "files" / "large.pdf";
    // Starts from an empty file and grows it to the limit plus one byte, the smallest size that
    // must be refused, without building the contents in memory. The file must exist before it can
    // be resized, and file() sees to that.
    std::filesystem::resize_file(file("large.pdf", ""), MaterialService::maximumOriginalBytes + 1);
    host_.fileChoices.push_back({large});
    MaterialLibrary::revise(*model_, kCourseworkClassID, notes.id, pageShown());
    EXPECT_EQ(model_->errorMessage(), kOversized);
    // Still 2, so the refused file left no revision behind.
    EXPECT_EQ(current(notes.id).sequence, 2u);
}

TEST_F(MaterialLibraryTest, RelinkAcceptsOnlyTheSameBytesAndMakesALostOriginalAvailable) {
    const SourceMaterial notes = imported("notes.txt", "exact bytes");
    // Copied out of the model's state, since the refreshes below may replace what it refers to.
    const MaterialRevision revision = current(notes.id);
    // The whole state is kept for comparison: a relink may bring bytes back but must not change
    // any record.
    const ContextState before = model_->state();

    host_.fileChoices.push_back({file("other.txt", "other bytes")});
    MaterialLibrary::relink(*model_, kCourseworkClassID, revision.id, pageShown());
    EXPECT_EQ(model_->errorMessage(), kOtherBytes);
    const auto panel = host_.callsTo("chooseFiles").at(0).arguments;
    EXPECT_EQ(panel.at(0), "Relink Exact Original");
    EXPECT_EQ(panel.at(1),
              "The selected file must match this revision's original digest. A changed document "
              "belongs in a new revision.");
    // Cleared so that the next check speaks for the next relink and not for this refusal.
    model_->setErrorMessage(std::nullopt);

    // The identical file, while the payload was never missing.
    host_.fileChoices.push_back({file("copy.txt", "exact bytes")});
    MaterialLibrary::relink(*model_, kCourseworkClassID, revision.id, pageShown());
    EXPECT_FALSE(model_->errorMessage());
    EXPECT_EQ(model_->state(), before);

    // Deletes only the stored bytes. The revision still names them, and the refresh makes the
    // model count them as missing.
    std::filesystem::remove(testing::blobPath(library_.root(), revision.original));
    testing::refreshAndWait(*model_);
    const std::int64_t missing = model_->missingPayloadCount();
    // There has to be something missing, or the drop by one below would prove nothing.
    ASSERT_GT(missing, 0);
    host_.fileChoices.push_back({file("copy.txt", "exact bytes")});
    MaterialLibrary::relink(*model_, kCourseworkClassID, revision.id, pageShown());
    testing::waitForLibraryWork(*model_);  // its refresh may audit on the worker
    EXPECT_FALSE(model_->errorMessage());
    // Compared with the earlier count and not with zero, so the check holds however many other
    // payloads the library lacks.
    EXPECT_EQ(model_->missingPayloadCount(), missing - 1);
    EXPECT_EQ(model_->state(), before);
}

// A host whose open panel returns while something else happened behind it.
class BusyHost : public FakeHost {
  public:
    // Run while the panel counts as open, before any choice is returned. Left empty, the host
    // behaves like a plain FakeHost.
    std::function<void()> whilePanelOpen;
    std::vector<std::filesystem::path> chooseFiles(const std::string& title,
                                                   const std::string& message, bool allowsMultiple,
                                                   const std::vector<std::string>& types) override {
        // The change has to happen before the answer is returned, since the caller continues as
        // soon as it has the files. Calling an empty std::function would throw, hence the check.
        if (whilePanelOpen) whilePanelOpen();
        return FakeHost::chooseFiles(title, message, allowsMultiple, types);
    }
};

TEST(MaterialLibraryPanels, NothingIsWrittenForAPageOrRecordThatWentAwayWhileThePanelWasOpen) {
    CourseworkLibrary library;
    BusyHost host;
    // Declared after the library and the host it works with, so it is destroyed before them.
    std::unique_ptr<WorkspaceModel> model = library.startModel(host);
    const std::filesystem::path original = library.folder() / "notes.txt";
    testing::writeFile(original, "exact bytes");
    const SourceMaterial notes =
        MaterialService(library.repository())
            .importMaterial(original, kCourseworkClassID, std::nullopt, "document");
    testing::refreshAndWait(*model);
    const Uuid revisionID = *notes.currentRevisionID;
    const std::filesystem::path revised = library.folder() / "notes-v2.txt";
    testing::writeFile(revised, "second draft");
    // Counts in the refreshed repository and not in the model, so a revision written without the
    // model noticing would still show.
    auto revisionCount = [&] {
        library.repository().refresh();
        return library.repository().state().materialRevisions.size();
    };

    // The original's payload is lost; a relink that went ahead would make it available.
    std::filesystem::remove(
        testing::blobPath(library.root(), model->state().materialRevisions.at(0).original));
    testing::refreshAndWait(*model);
    const std::int64_t missing = model->missingPayloadCount();
    // With the count above zero, an unchanged count further down means that the relink did not put
    // the bytes back.
    ASSERT_GT(missing, 0);

    // The page closed meanwhile.
    host.fileChoices.push_back({revised});
    // Each call gets its own queued choice, so it is the false answer that stops the work and not
    // a cancelled panel.
    MaterialLibrary::revise(*model, kCourseworkClassID, notes.id, [] { return false; });
    EXPECT_EQ(revisionCount(), 1u);
    host.fileChoices.push_back({original});
    MaterialLibrary::relink(*model, kCourseworkClassID, revisionID, [] { return false; });
    testing::refreshAndWait(*model);
    // A relink adds no revision, so the missing payloads are counted here where the revise above
    // was checked by its revisions.
    EXPECT_EQ(model->missingPayloadCount(), missing);

    // The material was moved to another class while the panel was open.
    host.whilePanelOpen = [&] {
        // Moves every material, which here is the single imported one, so the class given to
        // revise and relink no longer matches.
        library.update([](ContextState& state) {
            for (SourceMaterial& each : state.materials) each.classID = kTermlessClassID;
        });
        // Refreshed inside the callback, so the model already knows of the move when the panel
        // returns.
        testing::refreshAndWait(*model);
    };
    host.fileChoices.push_back({revised});
    // The page counts as open this time, so only the move can stop the write.
    MaterialLibrary::revise(*model, kCourseworkClassID, notes.id, [] { return true; });
    EXPECT_EQ(revisionCount(), 1u);
    host.fileChoices.push_back({original});
    MaterialLibrary::relink(*model, kCourseworkClassID, revisionID, [] { return true; });
    testing::refreshAndWait(*model);
    EXPECT_EQ(model->missingPayloadCount(), missing);

    EXPECT_FALSE(model->errorMessage()) << *model->errorMessage();
    // Two panels for the closed page and two for the moved material: each call did ask, and the
    // checks came after the choice.
    EXPECT_EQ(host.callsTo("chooseFiles").size(), 4u);
}

TEST(MaterialLibraryPanels, WithoutALibraryNothingIsAsked) {
    FakeHost host;
    WorkspaceModel model(host, testing::testLaunch({}, {}, std::filesystem::temp_directory_path()));
    // Everything below depends on this model having no repository.
    ASSERT_EQ(model.repository(), nullptr);
    // The ids match nothing and need not, because both calls return before they ask for a file.
    MaterialLibrary::revise(model, kCourseworkClassID, fixtures::uuid(1), [] { return true; });
    MaterialLibrary::relink(model, kCourseworkClassID, fixtures::uuid(2), [] { return true; });
    EXPECT_TRUE(host.callsTo("chooseFiles").empty());
    std::optional<Uuid> expanded;
    std::string filter;
    MaterialLibrary page(model, kCourseworkClassID, expanded, filter);
    // Returns nothing and reports nothing, unlike a plain file in an open library, which gets a
    // sentence.
    EXPECT_FALSE(page.reviewCoursework(record(1, "Notes").material));
    EXPECT_FALSE(model.errorMessage());
}

}  // namespace material_library_test
}  // namespace velto
