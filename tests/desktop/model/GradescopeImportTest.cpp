// Gradescope in a real library: the pasted address kept without its query, fragment or
// trailing slash, when a graded PDF may be imported, and the downloaded PDFs the open panel
// returns, imported as one material per class and address with a revision per new download.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Velto_Desktop/model/WorkspaceModel.h"
#include "Velto_Desktop/university/model/GradescopeImport.h"
#include "core/ContextRepository.h"
#include "services/library/MaterialService.h"
#include "services/library/UniversityDocumentImport.h"
#include "tests/desktop/model/CampusLibraryTesting.h"
#include "tests/support/DesktopTesting.h"
#include "tests/support/FileTesting.h"
#include "tests/support/ModelFixtures.h"
#include "tests/support/PdfFixture.h"

namespace velto {
namespace gradescope_import_test {

// Written without a query, fragment or trailing slash, so tests can append those parts to it and
// still compare what is stored with this same text.
const std::string kSubmission =
    "https://www.gradescope.com/courses/12/assignments/34/submissions/56";
// Expected when the chosen file is empty, over the size limit or lacks a PDF extension. A file
// that passes those checks but holds no PDF gets the other sentence.
const char* const kChoosePDF = "Choose a downloaded PDF up to 32 MiB.";
const char* const kUnreadablePDF =
    "The selected file does not contain a complete, readable PDF download.";

// Forms act through the fixture's model and host, while the results are read from the library's
// stored state, so a test checks what was kept as well as what the form says.
class GradescopeImportTest : public testing::CampusLibraryTest {
  protected:
    GradescopeImport form(const std::string& title, const std::string& address,
                          Uuid classID = kClassID) {
        GradescopeImport form(*model_, classID);
        form.setTitle(title);
        form.setAddress(address);
        return form;
    }

    // A file in the test's folder with these bytes.
    std::filesystem::path file(const std::string& name, const std::string& bytes) {
        const std::filesystem::path path = library_.folder() / name;
        testing::writeFile(path, bytes);
        return path;
    }

    // Imports the file as the open panel would return it; the feedback after.
    std::string importFile(GradescopeImport& form, const std::filesystem::path& chosen) {
        // One entry answers one panel, and it must be queued before importPDF asks. The entry is a
        // list of paths, here with a single one.
        host_.fileChoices.push_back({chosen});
        form.importPDF();
        // A form without feedback reads as "(none)", so a missing sentence fails a comparison
        // instead of throwing.
        return form.feedback().value_or("(none)");
    }

    // Refreshes first, so the state read includes what the form has just written. The result is a
    // reference into the repository, not a snapshot.
    const ContextState& stored() {
        library_.repository().refresh();
        return library_.repository().state();
    }
    // Returns copies, which stay usable after later imports and refreshes. Only imported PDFs have
    // this kind: a saved link is a material too, but is not counted here.
    std::vector<SourceMaterial> gradedCopies() {
        std::vector<SourceMaterial> copies;
        for (const SourceMaterial& material : stored().materials)
            if (material.kind.str() == "gradescope") copies.push_back(material);
        return copies;
    }
    std::size_t revisionsOf(const SourceMaterial& material) {
        std::size_t count = 0;
        // Each comparison adds 1 or 0, so the sum is the number of this material's revisions.
        for (const MaterialRevision& revision : stored().materialRevisions)
            count += revision.materialID == material.id;
        return count;
    }
};

TEST_F(GradescopeImportTest, TheSavedAddressLosesQueryFragmentAndTrailingSlash) {
    const std::vector<std::string> pasted = {
        kSubmission + "?view=graded",
        kSubmission + "#question-2",
        kSubmission + "/",
        "  HTTPS://GRADESCOPE.COM/courses/12/assignments/34/submissions/56/?a=1#b \n",
    };
    // Numbers the classes and is also the expected count of materials, since each pasted address
    // adds exactly one.
    std::uint64_t n = 0;
    for (const std::string& address : pasted) {
        SCOPED_TRACE(address);
        // A new class for each address is needed because all four reduce to the same link, and a
        // class that already has it refuses another.
        GradescopeImport link = form("Graded midterm", address, addClass(++n));
        ASSERT_FALSE(link.showsAddressCaption());
        link.saveLink();
        EXPECT_EQ(link.feedback(), "Saved Graded midterm to class materials.");
        const ContextState& state = stored();
        // Stops the test here if nothing was stored, since back() on an empty list is undefined.
        ASSERT_EQ(state.materials.size(), n);
        EXPECT_EQ(state.materials.back().classID, link.classID());
        EXPECT_EQ(MaterialService(library_.repository()).webURL(state.materialRevisions.back()),
                  WebAddress{kSubmission});

        // The second save starts from the same untidied text, so the duplicate is found by the
        // reduced address. The count stays at n.
        link.saveLink();
        EXPECT_EQ(link.feedback(), "This Gradescope link is already in the class materials.");
        EXPECT_EQ(stored().materials.size(), n);
    }
}

// Saving a link and importing a PDF have separate conditions: a course page is enough for a link,
// but a graded copy needs an assignment or submission. A blank title, another host or plain http
// rules out both.
TEST_F(GradescopeImportTest, AGradedCopyNeedsAnAssignmentOrSubmissionAndATitle) {
    struct Case {
        const char* title;
        const char* address;
        bool canSave;
        bool canImport;
    };
    const std::vector<Case> cases = {
        {"Course", "https://www.gradescope.com/courses/12", true, false},
        {"Assignment", "https://www.gradescope.com/courses/12/assignments/34", true, true},
        {"Submission", kSubmission.c_str(), true, true},
        {"Short form", "https://gradescope.com/assignments/34/submissions/56", true, true},
        {"  ", kSubmission.c_str(), false, false},
        {"Elsewhere", "https://example.edu/courses/12/assignments/34", false, false},
        {"Plain http", "http://www.gradescope.com/courses/12/assignments/34", false, false},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.address);
        const GradescopeImport link = form(each.title, each.address);
        EXPECT_EQ(link.canSave(), each.canSave);
        EXPECT_EQ(link.canImportPDF(), each.canImport);
    }
}

TEST_F(GradescopeImportTest, ANewDownloadIsARevisionAndTheSameOneChangesNothing) {
    const std::filesystem::path graded =
        file("graded.pdf", fixtures::PdfBuilder::pages({"Midterm: 42/50"}));
    const std::filesystem::path regraded =
        file("regraded.pdf", fixtures::PdfBuilder::pages({"Midterm: 47/50 after regrade"}));
    const std::string imported = "Imported Graded midterm. Open the saved PDF in Materials.";

    GradescopeImport link = form("Graded midterm", kSubmission);
    EXPECT_EQ(importFile(link, graded), imported);
    // The same bytes again give the same sentence, so only the counts below show that nothing was
    // added.
    EXPECT_EQ(importFile(link, graded), imported);
    std::vector<SourceMaterial> copies = gradedCopies();
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0].title, Text("Graded midterm"));
    // Its identity at Gradescope is the address's path, so any later import of a download for
    // this submission finds it.
    EXPECT_EQ(copies[0].id,
              importID(kClassID, "gradescope", "/courses/12/assignments/34/submissions/56"));
    // Two imports have run by now, yet there is one revision.
    EXPECT_EQ(revisionsOf(copies[0]), 1u);

    EXPECT_EQ(importFile(link, regraded), imported);
    copies = gradedCopies();
    ASSERT_EQ(copies.size(), 1u);
    // The changed bytes went to the same material as its second revision, instead of making a
    // second copy.
    EXPECT_EQ(revisionsOf(copies[0]), 2u);

    // The open panel asked for one downloaded PDF each time, listing PDF documents only, and
    // the model shows the copy.
    const std::vector<std::string> panel = {"Choose Downloaded Gradescope PDF", "", "single",
                                            "application/pdf"};
    for (const testing::FakeHost::Call& call : host_.callsTo("chooseFiles"))
        EXPECT_EQ(call.arguments, panel);
    EXPECT_EQ(model_->state().materials.size(), 1u);
}

// The same PDF is imported three times, varying first the address and then the class. Equal bytes
// do not merge the copies, because a copy belongs to its class and address.
TEST_F(GradescopeImportTest, AnotherAddressOrClassIsASeparateCopy) {
    const std::filesystem::path graded =
        file("graded.pdf", fixtures::PdfBuilder::pages({"Midterm: 42/50"}));
    GradescopeImport first = form("Graded midterm", kSubmission);
    importFile(first, graded);
    GradescopeImport otherAddress =
        form("Graded midterm", "https://www.gradescope.com/courses/12/assignments/34");
    importFile(otherAddress, graded);
    GradescopeImport otherClass = form("Graded midterm", kSubmission, kOtherClassID);
    EXPECT_EQ(importFile(otherClass, graded),
              "Imported Graded midterm. Open the saved PDF in Materials.");

    const std::vector<SourceMaterial> copies = gradedCopies();
    // Guards the indexing below, which relies on materials being stored in the order they were
    // imported.
    ASSERT_EQ(copies.size(), 3u);
    EXPECT_EQ(copies[0].classID, kClassID);
    EXPECT_EQ(copies[1].classID, kClassID);
    EXPECT_NE(copies[0].id, copies[1].id);
    EXPECT_EQ(copies[2].classID, kOtherClassID);
    for (const SourceMaterial& copy : copies) EXPECT_EQ(revisionsOf(copy), 1u);
}

TEST_F(GradescopeImportTest, OnlyADownloadedPDFUpTo32MiBIsImported) {
    const std::string pdf = fixtures::PdfBuilder::pages({"Homework 3: 10/10"});
    const std::filesystem::path oversized = library_.folder() / "huge.pdf";
    testing::writeFile(oversized, pdf);
    // Lengthens a readable PDF to one byte past the limit, 33,554,433 bytes, so its size is what
    // gets it refused.
    std::filesystem::resize_file(oversized, MaterialService::maximumOriginalBytes + 1);
    struct Case {
        const char* name;
        std::filesystem::path chosen;
        std::string feedback;
        // Cases that leave this out expect a refusal.
        bool imported = false;
    };
    const std::vector<Case> cases = {
        {"extension in capitals", file("GRADED.PDF", pdf),
         "Imported Homework 3. Open the saved PDF in Materials.", true},
        {"empty file", file("empty.pdf", ""), kChoosePDF},
        {"one byte over 32 MiB", oversized, kChoosePDF},
        {"text named .pdf", file("notes.pdf", "These are my notes, not a PDF.\n"), kUnreadablePDF},
        {"another extension", file("graded.txt", pdf), kChoosePDF},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        // The cases share one library, so the count is compared with the one just before: the
        // first case goes from 0 to 1, and the refusals after it stay at 1.
        const std::size_t before = gradedCopies().size();
        GradescopeImport link = form("Homework 3", kSubmission);
        EXPECT_EQ(importFile(link, each.chosen), each.feedback);
        EXPECT_EQ(gradedCopies().size(), before + (each.imported ? 1u : 0u));
    }
}

TEST_F(GradescopeImportTest, ACancelledOpenPanelKeepsTheLastSentence) {
    GradescopeImport link = form("Graded midterm", kSubmission);
    link.saveLink();
    // Kept as a copy, to compare with the feedback after the cancelled panel.
    const std::optional<std::string> saved = link.feedback();
    ASSERT_EQ(saved, "Saved Graded midterm to class materials.");
    link.importPDF();  // no prepared file: the panel is cancelled
    // Shows that the import did reach the panel, so it was the cancelling that left the sentence
    // alone.
    EXPECT_EQ(host_.callsTo("chooseFiles").size(), 1u);
    EXPECT_EQ(link.feedback(), saved);
    EXPECT_TRUE(gradedCopies().empty());
}

TEST_F(GradescopeImportTest, ACourseAddressReachedAnywayIsRefusedWithWhy) {
    // The button is disabled for a course; reached anyway, the reader refuses it.
    GradescopeImport link = form("Course", "https://www.gradescope.com/courses/12");
    // The chosen file is a readable PDF, which leaves the course address as the reason for the
    // refusal.
    EXPECT_EQ(importFile(link, file("graded.pdf", fixtures::PdfBuilder::pages({"x"}))),
              "Paste the Gradescope assignment or submission address for this graded copy.");
    EXPECT_TRUE(gradedCopies().empty());
}

}  // namespace gradescope_import_test
}  // namespace velto
