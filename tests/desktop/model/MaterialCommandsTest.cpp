// Adding files as materials of a class, and exporting a reviewed class context as a bundle:
// the panels asked for, what the student is told, and what a failure or a cancel leaves.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Velto_Desktop/model/WorkspaceModel.h"
#include "services/bundles/ContextBundleManifest.h"
#include "tests/support/DesktopTesting.h"
#include "tests/support/ModelFixtures.h"
#include "tests/support/RepositoryTesting.h"

namespace velto {
namespace material_commands_test {

using testing::FakeHost;
using testing::TemporaryLibrary;

// Runs the model's material import and context export against a temporary library on disk and a
// fake host that answers file panels from queued choices. A test queues the answer first, runs the
// command, and then compares the host's recorded calls, the model's notice and error message, and
// the stored library or the written bundle. Import and the opening of the export review pass the
// gate and take effect when the event loop turns, while exportSelectedContext does its work within
// the call and returns whether it exported. The three classes differ in course code, which decides
// how each is labelled.
const Uuid kCS101 = fixtures::uuid(1);
const Uuid kBlankCode = fixtures::uuid(2);  // course code of blanks; labelled by its title
const Uuid kSlashed = fixtures::uuid(3);    // course code "CS/EE 20"

// Both messages are compared word for word with what the panels receive, so a change of wording in
// the model has to be made here too.
const std::string kImportMessage =
    "Velto keeps an immutable copy of each original. Text, Markdown, PDF, and RTF can be "
    "searched.";
const std::string kExportMessage =
    "A snapshot of the scope you reviewed. Choose a new folder name. Review its manifest and "
    "omissions before sending it to an agent.";

// "source(s)" stays the same for 0, 1 and 2 sources, unlike the import notice, which switches
// between "material" and "materials".
std::string exportedNotice(int sources) {
    return "Exported " + std::to_string(sources) +
           " source(s) in the reviewed scope. Sending the snapshot to an agent is a separate step.";
}

class MaterialCommandsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        library_.update([](ContextState& state) {
            state.classes.push_back(fixtures::enrollment(kCS101));
            ClassEnrollment blank = fixtures::enrollment(kBlankCode, std::nullopt, " \n\t ");
            // The label falls back to this title, because a course code made only of whitespace
            // counts as having none.
            blank.title = "Linear Algebra";
            state.classes.push_back(blank);
            state.classes.push_back(fixtures::enrollment(kSlashed, std::nullopt, "CS/EE 20"));
        });
        model_ = library_.startModel(host_);
        // A fatal failure in SetUp keeps the test body from running, so no test works on a model
        // that did not start.
        ASSERT_TRUE(model_->isReady());
        // Drops the calls made during the start, so that a test counts only its own.
        host_.calls.clear();
    }

    // Writes beside the managed storage in library_.root(), not inside it, as a student's own file
    // would lie.
    std::filesystem::path file(const std::string& name, const std::string& text = "Notes.") {
        std::filesystem::path path = library_.folder() / name;
        testing::writeFile(path, text);
        return path;
    }

    // Runs the import command for the class, choosing these files in its panel.
    void importFiles(std::optional<Uuid> classID, std::vector<std::filesystem::path> files) {
        // The answer has to be queued before the command runs, since the fake panel takes it from
        // here. An empty list stands for a cancelled panel.
        host_.fileChoices.push_back(std::move(files));
        model_->importMaterials(classID);
        QCoreApplication::processEvents();  // the command runs on the gate's next turn
    }

    // The library as a second writer reads it now.
    const ContextState& stored() {
        // This repository is separate from the model's, so without the refresh it could still hold
        // the state from before the model wrote.
        library_.repository().refresh();
        return library_.repository().state();
    }

    // Titles come in the order the state lists them, and the tests compare that with the order of
    // import.
    std::vector<std::string> materialTitles(const Uuid& classID) const {
        std::vector<std::string> titles;
        for (const SourceMaterial& material : model_->state().materials)
            if (material.classID == classID) titles.push_back(material.title);
        return titles;
    }

    TemporaryLibrary library_;
    FakeHost host_;
    std::unique_ptr<WorkspaceModel> model_;
};

TEST_F(MaterialCommandsTest, TheNoticeCountsTheFilesAddedToTheSelectedClass) {
    struct Case {
        std::vector<std::string> names;
        std::string notice;
    };
    const std::vector<Case> cases = {
        {{"syllabus.md"}, "Added 1 material to CS 101."},
        {{"week-1.txt", "week-2.txt"}, "Added 2 materials to CS 101."},
    };
    // The import below is given no class ID, so the class must come from this selection.
    model_->setSelection(WorkspaceRoute::classDetail(kCS101));
    // Grows across the cases because earlier materials stay in the library: after the second case
    // it holds syllabus, week-1 and week-2.
    std::vector<std::string> expectedTitles;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.notice);
        std::vector<std::filesystem::path> files;
        for (const std::string& name : c.names) {
            files.push_back(file(name));
            // A material's title is its file name without the extension, so "syllabus.md" becomes
            // "syllabus".
            expectedTitles.push_back(std::filesystem::path(name).stem());
        }
        host_.calls.clear();
        importFiles(std::nullopt, files);

        const std::vector<FakeHost::Call> panel = {
            {"chooseFiles", {"Add Materials to CS 101", kImportMessage, "multiple"}}};
        EXPECT_EQ(host_.callsTo("chooseFiles"), panel);
        EXPECT_EQ(model_->notice(), c.notice);
        EXPECT_EQ(model_->errorMessage(), std::nullopt);
        EXPECT_EQ(materialTitles(kCS101), expectedTitles);
        // Equality with the stored state shows that the model took up its own write without being
        // reopened.
        EXPECT_EQ(model_->state(), stored()) << "refreshed";
    }
    // The .md file and the .txt files all get the same kind.
    for (const SourceMaterial& material : model_->state().materials)
        EXPECT_EQ(material.kind, "document");
}

TEST_F(MaterialCommandsTest, AFileOverTheLimitStopsTheImportAndKeepsWhatCameBefore) {
    const std::filesystem::path large = library_.folder() / "lecture-video.txt";
    testing::writeFile(large, "");
    // 32 MiB is 32 × 1,048,576 = 33,554,432 bytes, so this file is one byte over. Resizing reaches
    // that length without building the content in memory.
    std::filesystem::resize_file(large, 33'554'433);

    // The oversized file sits between two good ones, so that one import shows both halves of the
    // rule: what came before is kept, and what comes after is not tried.
    importFiles(kCS101, {file("first.txt"), large, file("third.txt")});
    EXPECT_EQ(model_->errorMessage(), "The file exceeds the 32 MiB material import limit.");
    // A partial import gives only the error. No notice counts the one file that was added.
    EXPECT_EQ(model_->notice(), std::nullopt);
    EXPECT_EQ(materialTitles(kCS101), std::vector<std::string>{"first"})
        << "the first file is shown at once; the third was not imported";
    EXPECT_EQ(model_->state(), stored());
}

TEST_F(MaterialCommandsTest, WithoutAClassOrWithAPanelCancelledNothingChanges) {
    // Compared with the stored revision at the end, to show that none of these commands wrote to
    // the library.
    const std::uint64_t revision = model_->state().revision;

    model_->importMaterials();  // the home page: no class to import into
    model_->exportContextBundle();
    QCoreApplication::processEvents();
    EXPECT_TRUE(host_.callsTo("chooseFiles").empty());
    EXPECT_EQ(model_->presentedContextExportClassID(), std::nullopt);

    importFiles(kCS101, {});  // the open panel cancelled
    EXPECT_EQ(host_.callsTo("chooseFiles").size(), 1u);
    // No save choice is queued, which the host answers as a cancelled panel. The export then
    // returns false without an error message.
    EXPECT_FALSE(model_->exportSelectedContext(kCS101, std::nullopt, std::nullopt, std::nullopt));
    EXPECT_EQ(host_.callsTo("chooseSaveLocation").size(), 1u);

    // A class that is not in the library asks nothing.
    EXPECT_FALSE(model_->exportSelectedContext(fixtures::uuid(99), std::nullopt, std::nullopt,
                                               std::nullopt));
    // Still one call, the one from the cancelled export: the unknown class was turned away before
    // a panel was asked for.
    EXPECT_EQ(host_.callsTo("chooseSaveLocation").size(), 1u);

    EXPECT_TRUE(host_.callsTo("revealInFileManager").empty());
    EXPECT_EQ(model_->notice(), std::nullopt);
    EXPECT_EQ(model_->errorMessage(), std::nullopt);
    library_.repository().refresh();
    EXPECT_EQ(library_.repository().state().revision, revision);
}

// Both commands pass the gate under their own names: with an editor open they are refused
// with a notice that names them, and no panel or review opens.
TEST_F(MaterialCommandsTest, TheCommandsWaitForOpenWorkToBeFinished) {
    struct Case {
        std::string action;
        std::function<void(WorkspaceModel&)> run;
    };
    const std::vector<Case> cases = {
        {"Import Material", [](WorkspaceModel& m) { m.importMaterials(kCS101); }},
        {"Export Class Context", [](WorkspaceModel& m) { m.exportContextBundle(kCS101); }},
    };
    // Stays open through both cases, since a refused command does not close the editor.
    model_->setPresentedEditor(WorkspaceEditor::NewClass{});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        c.run(*model_);
        // Lets anything the command queued run first, so that the checks for no panel and no
        // review mean something.
        QCoreApplication::processEvents();
        EXPECT_EQ(model_->notice(), "Finish or cancel the current editor before choosing " +
                                        c.action + ". Your current work is preserved.");
        EXPECT_TRUE(host_.callsTo("chooseFiles").empty());
        EXPECT_EQ(model_->presentedContextExportClassID(), std::nullopt);
    }
}

// The class label names the class in the panel title, the notice and the proposed folder.
TEST_F(MaterialCommandsTest, TheClassLabelNamesTheClassInPanelsNoticesAndBundleNames) {
    struct Case {
        Uuid classID;
        std::string label;
        std::string proposedName;
    };
    // The label keeps the slash of "CS/EE 20", but the proposed folder name has "-" in its place,
    // because a slash would split the name into two path parts.
    const std::vector<Case> cases = {
        {kCS101, "CS 101", "CS 101-Context"},
        {kBlankCode, "Linear Algebra", "Linear Algebra-Context"},
        {kSlashed, "CS/EE 20", "CS-EE 20-Context"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Without this, at(0) below would still find the panel of the first case.
        host_.calls.clear();
        importFiles(c.classID, {file("notes.txt")});
        EXPECT_EQ(host_.callsTo("chooseFiles").at(0).arguments.at(0),
                  "Add Materials to " + c.label);
        EXPECT_EQ(model_->notice(), "Added 1 material to " + c.label + ".");

        // Returns false because no save choice is queued. The panel has been asked for by then,
        // and its arguments are what this case checks.
        EXPECT_FALSE(
            model_->exportSelectedContext(c.classID, std::nullopt, std::nullopt, std::nullopt));
        const std::vector<FakeHost::Call> panel = {
            {"chooseSaveLocation",
             {"Export Selected Class Context", c.proposedName, kExportMessage}}};
        EXPECT_EQ(host_.callsTo("chooseSaveLocation"), panel);
    }
}

TEST_F(MaterialCommandsTest, TheExportCommandOpensTheReviewOfAClassInTheLibrary) {
    model_->setSelection(WorkspaceRoute::classDetail(kCS101));
    // With no argument the command takes the class of the selected page.
    model_->exportContextBundle();
    QCoreApplication::processEvents();
    EXPECT_EQ(model_->presentedContextExportClassID(), kCS101);

    model_->setPresentedContextExportClassID(std::nullopt);
    // The CS 101 page is still selected, so this also shows that an unknown ID does not fall back
    // to the selection.
    model_->exportContextBundle(fixtures::uuid(99));
    QCoreApplication::processEvents();
    EXPECT_EQ(model_->presentedContextExportClassID(), std::nullopt);
}

// The notice counts the sources the manifest lists: a material whose payloads are damaged is
// still listed (its payloads become omission lines), and a scope with nothing in it gives 0.
// The chosen materials and the time window reach the bundle as the review passed them.
TEST_F(MaterialCommandsTest, AnExportWritesTheBundleRevealsItAndCountsItsSources) {
    importFiles(kCS101, {file("syllabus.txt", "Office hours on Friday."),
                         file("damaged.txt", "Quiz on Monday.")});
    std::optional<Uuid> syllabus;
    for (const SourceMaterial& material : model_->state().materials) {
        if (material.title.str() == "syllabus") syllabus = material.id;
        if (material.title.str() != "damaged") continue;
        for (const MaterialRevision& revision : model_->state().materialRevisions) {
            if (revision.materialID != material.id) continue;
            // Both the original and its extracted text are damaged, so neither can stand in for
            // the other, and the material must still be counted.
            testing::corruptInPlace(testing::blobPath(library_.root(), revision.original));
            testing::corruptInPlace(testing::blobPath(library_.root(), *revision.text));
        }
    }
    // The cases below dereference syllabus, so the test has to stop here if the import did not
    // produce it.
    ASSERT_TRUE(syllabus);

    struct Case {
        std::string what;
        Uuid classID;
        std::optional<std::vector<Uuid>> materialIDs;
        std::optional<Instant> eventFrom;
        std::optional<Instant> eventUntil;
        std::size_t sources;
    };
    // The class holds two materials, and the damaged one counts, which gives 2. Choosing only the
    // syllabus gives 1. The window ends long before the import just made, so it gives 0.
    const std::vector<Case> cases = {
        {"the whole class", kCS101, std::nullopt, std::nullopt, std::nullopt, 2},
        {"one chosen material", kCS101, std::vector<Uuid>{*syllabus}, std::nullopt, std::nullopt,
         1},
        {"a window before any import", kCS101, std::nullopt, Instant{0}, Instant{86'400}, 0},
        {"a class without sources", kBlankCode, std::nullopt, std::nullopt, std::nullopt, 0},
    };
    int exports = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // An export needs a folder that does not exist yet, so the counter gives each case its
        // own, from bundle-1 to bundle-4.
        const std::filesystem::path destination =
            library_.folder() / ("bundle-" + std::to_string(++exports));
        host_.calls.clear();
        host_.saveChoices.push_back(DesktopHost::SaveChoice{destination, false});
        EXPECT_TRUE(
            model_->exportSelectedContext(c.classID, c.materialIDs, c.eventFrom, c.eventUntil));
        EXPECT_EQ(model_->notice(), exportedNotice(int(c.sources)));
        EXPECT_EQ(model_->errorMessage(), std::nullopt);
        const std::vector<FakeHost::Call> reveal = {
            {"revealInFileManager", {destination.string()}}};
        EXPECT_EQ(host_.callsTo("revealInFileManager"), reveal);

        // Read back from disk, so the count is checked against the bundle itself and not only
        // against the notice.
        const ContextBundleManifest manifest =
            decodeBundleManifest(testing::readFile(destination / "manifest.json"));
        EXPECT_EQ(manifest.sources.size(), c.sources);
        // An export without a choice of materials keeps nullopt in the manifest. It is not
        // expanded into a list of the class's materials.
        EXPECT_EQ(manifest.materialIDs, c.materialIDs);
        EXPECT_EQ(manifest.eventFrom, c.eventFrom);
        EXPECT_TRUE(std::filesystem::is_regular_file(destination / "context.md"));
    }
}

// The bundle is written; only the file manager that should show it did not open, and the
// notice says so too (an alert would go with the review that closes now).
TEST_F(MaterialCommandsTest, AnExportTheSystemCannotShowIsWrittenAndSaysSo) {
    const std::filesystem::path destination = library_.folder() / "bundle";
    host_.saveChoices.push_back(DesktopHost::SaveChoice{destination, false});
    // Makes the host report that it could not show the folder. The export still returns true,
    // because the bundle is already complete.
    host_.revealAnswers.push_back(false);
    EXPECT_TRUE(
        model_->exportSelectedContext(kBlankCode, std::nullopt, std::nullopt, std::nullopt));
    EXPECT_EQ(model_->notice(),
              exportedNotice(0) + " The system could not open the exported folder.");
    EXPECT_EQ(model_->errorMessage(), std::nullopt);
    EXPECT_TRUE(std::filesystem::is_regular_file(destination / "manifest.json"));
}

TEST_F(MaterialCommandsTest, AnExportTheServiceRefusesIsAnAlertAndReturnsFalse) {
    // This destination lies inside the library's managed storage, which the export does not
    // accept, although the panel itself returned it as a valid choice.
    host_.saveChoices.push_back(DesktopHost::SaveChoice{library_.root() / "Bundle", false});
    EXPECT_FALSE(model_->exportSelectedContext(kCS101, std::nullopt, std::nullopt, std::nullopt));
    EXPECT_EQ(model_->errorMessage(),
              "Choose a new folder outside the app's managed storage for the context bundle.");
    EXPECT_EQ(model_->notice(), std::nullopt);
    EXPECT_TRUE(host_.callsTo("revealInFileManager").empty());
    // The refusal leaves no folder behind in the managed storage.
    EXPECT_FALSE(std::filesystem::exists(library_.root() / "Bundle"));
}

}  // namespace material_commands_test
}  // namespace velto
