// The fictional library of "--demo" launches: what one seeding puts into an empty library, the
// handouts byte for byte, the second start that seeds nothing, and the handout folder that never
// outlives seeding.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Velto_Desktop/model/WorkspaceModel.h"
#include "core/ContextRepository.h"
#include "core/model/Lookups.h"
#include "platform/Error.h"
#include "services/library/MaterialService.h"
#include "tests/support/DesktopTesting.h"

namespace velto {
namespace demo_library_test {

using testing::FakeHost;
using testing::TemporaryLibrary;

const std::string kDemoNotice =
    "Demo profile: fictional classes only. Your personal library and recorder are unchanged.";

struct Handout {
    std::string fileName;
    std::size_t bytes;
    std::string text;
};

const std::vector<Handout> kHandouts = {
    {"CS-201-Handout-1.md", 463,
     "# Fictional CS 201 \u2014 Hash Tables\n\nHash tables associate keys with values. A hash "
     "function chooses a bucket. Collisions can be handled with chaining or open addressing.\n\n"
     "The load factor is the number of entries divided by the number of buckets. Under uniform "
     "hashing, lookup has expected constant time. This fictional handout recommends rehashing "
     "at a load factor of 0.75.\n\nPractice: compare a chaining table and a linear probing "
     "table for the same key sequence."},
    {"PHIL-104-Handout-2.md", 307,
     "# Fictional PHIL 104 \u2014 Technology and Responsibility\n\nThis sample reading "
     "distinguishes intended outcomes from foreseeable consequences. A strong ethical argument "
     "states its assumptions and considers a concrete counterexample.\n\nDiscussion: who is "
     "responsible when a tool changes how people make decisions?"},
    {"LIT-109-Handout-3.md", 223,
     "# Fictional LIT 109 \u2014 Reading Journal\n\nThis sample course compares narrative voice "
     "across short stories. Keep quotations linked to the precise source passage and "
     "distinguish a narrator's claims from the author's position."},
    {"CS-201-Handout-4.md", 180,
     "# Fictional CS 201 \u2014 Prior Offering\n\nThis is a different enrollment in an earlier "
     "term. Its context must stay distinct from the current CS 201 class even though the code "
     "repeats."},
};

class DemoLibraryTest : public ::testing::Test {
  protected:
    std::unique_ptr<WorkspaceModel> start(WorkspaceModel::DemoMaterialImport import = {}) {
        auto model = std::make_unique<WorkspaceModel>(host_, library_.launch({"--demo"}));
        if (import) model->setDemoMaterialImport(std::move(import));
        model->init();
        return model;
    }

    // What seeding may leave in the temporary folder: nothing of its own.
    std::vector<std::string> handoutFolders() const {
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(library_.folder()))
            if (entry.path().filename().string().starts_with("Velto-Demo-Materials-"))
                found.push_back(entry.path().filename().string());
        return found;
    }

    TemporaryLibrary library_;
    FakeHost host_;
};

TEST_F(DemoLibraryTest, AnEmptyLibraryIsSeededWithTheFictionalClassesOnTheFirstClassPage) {
    std::unique_ptr<WorkspaceModel> model = start();
    ASSERT_TRUE(model->isReady()) << model->errorMessage().value_or("");
    const ContextState& state = model->state();

    ASSERT_EQ(state.terms.size(), 2u);
    EXPECT_EQ(state.terms[0].name.str(), "Fictional Autumn Term");
    EXPECT_FALSE(state.terms[0].archived);
    EXPECT_EQ(state.terms[1].name.str(), "Fictional Previous Term");
    EXPECT_TRUE(state.terms[1].archived);

    ASSERT_EQ(state.classes.size(), 4u);
    const ClassEnrollment& current = state.classes[0];
    const ClassEnrollment& previous = state.classes[3];
    EXPECT_EQ(current.courseCode, previous.courseCode);
    EXPECT_NE(current.id, previous.id);
    EXPECT_EQ(previous.title.str(), "Data Structures \u00B7 Previous Offering");
    EXPECT_TRUE(previous.archived);
    EXPECT_EQ(previous.termID, state.terms[1].id);

    // One handout per class, stored byte for byte and named after its file.
    ASSERT_EQ(state.materials.size(), 4u);
    for (std::size_t n = 0; n < kHandouts.size(); ++n) {
        SCOPED_TRACE(kHandouts[n].fileName);
        const SourceMaterial& material = state.materials[n];
        EXPECT_EQ(material.classID, state.classes[n].id);
        EXPECT_EQ(material.kind.str(), "document");
        EXPECT_EQ(material.title.str() + ".md", kHandouts[n].fileName);
        const MaterialRevision& revision = *findRevision(state, *material.currentRevisionID);
        const std::string bytes = model->repository()->payloadData(revision.original);
        EXPECT_EQ(bytes.size(), kHandouts[n].bytes);
        EXPECT_EQ(bytes, kHandouts[n].text);
    }

    ASSERT_EQ(state.activities.size(), 1u);
    EXPECT_EQ(state.activities[0].classID, current.id);
    EXPECT_EQ(state.activities[0].kind.str(), "study_log");
    EXPECT_EQ(state.activities[0].title.str(), "Review collision strategies");
    ASSERT_EQ(state.coursework.size(), 1u);
    EXPECT_EQ(state.coursework[0].classID, current.id);
    EXPECT_EQ(state.coursework[0].due, AcademicDeadline::dateOnly(LocalDate{2026, 11, 24}));

    EXPECT_EQ(model->selection(), WorkspaceRoute::classDetail(current.id));
    EXPECT_EQ(model->notice(), kDemoNotice);
    EXPECT_TRUE(handoutFolders().empty());

    // The previous offering stays out of the lists until archived classes are shown.
    EXPECT_EQ(model->visibleClasses().size(), 3u);
    model->setShowArchived(true);
    EXPECT_EQ(model->visibleClasses().size(), 4u);
}

TEST_F(DemoLibraryTest, ASecondStartSeedsNothingAndRestoresThePage) {
    std::unique_ptr<WorkspaceModel> first = start();
    ASSERT_TRUE(first->isReady());
    const Uuid philosophy = first->state().classes[1].id;
    first->setSelection(WorkspaceRoute::classDetail(philosophy));
    const ContextState seeded = first->state();
    first.reset();

    std::unique_ptr<WorkspaceModel> second = start();
    ASSERT_TRUE(second->isReady());
    EXPECT_EQ(second->state().classes, seeded.classes);
    EXPECT_EQ(second->state().materials.size(), 4u);
    EXPECT_EQ(second->selection(), WorkspaceRoute::classDetail(philosophy));
    EXPECT_EQ(second->notice(), std::nullopt);
}

TEST_F(DemoLibraryTest, TheHandoutFolderIsPrivateAndGoneAlsoWhenAnImportFails) {
    int imports = 0;
    std::vector<unsigned> folderModes;
    std::unique_ptr<WorkspaceModel> model =
        start([&](const std::filesystem::path& file, const Uuid& classID) {
            struct stat status {};
            ::stat(file.parent_path().c_str(), &status);
            folderModes.push_back(status.st_mode & 07777);
            if (++imports == 3) throw Error("The handout could not be read.");
            MaterialService(library_.repository())
                .importMaterial(file, classID, std::nullopt, "document");
        });

    EXPECT_FALSE(model->isReady());
    EXPECT_EQ(model->errorMessage(),
              "The library could not be opened. Your files have been preserved. The handout "
              "could not be read.");
    EXPECT_EQ(folderModes, (std::vector<unsigned>{0700, 0700, 0700}));
    EXPECT_TRUE(handoutFolders().empty());

    // What was committed before the failure stays: the classes and the first two handouts.
    library_.repository().refresh();
    EXPECT_EQ(library_.repository().state().classes.size(), 4u);
    EXPECT_EQ(library_.repository().state().materials.size(), 2u);
    EXPECT_TRUE(library_.repository().state().activities.empty());
}

TEST_F(DemoLibraryTest, AFailureNotOfOursReadsAsTheGeneralSentence) {
    // A real filesystem failure, not one the services describe for the student: its text speaks
    // of the program's insides and stays out of the alert.
    std::unique_ptr<WorkspaceModel> model =
        start([](const std::filesystem::path& file, const Uuid&) {
            std::filesystem::rename(file.parent_path() / "not-there.md", file);
        });

    EXPECT_FALSE(model->isReady());
    EXPECT_EQ(model->errorMessage(),
              "The library could not be opened. Your files have been preserved. " +
                  std::string(kUnexpectedFailureSentence));
    EXPECT_TRUE(handoutFolders().empty());
}

}  // namespace demo_library_test
}  // namespace velto
