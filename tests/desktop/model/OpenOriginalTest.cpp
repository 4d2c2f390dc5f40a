// Opening a stored original in another application: the read-only copy handed over, the file
// manager when no application opens it or when it could run as a program, and a damaged
// payload.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Velto_Desktop/model/ProgramFileTypes.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "services/library/MaterialService.h"
#include "tests/support/DesktopTesting.h"
#include "tests/support/ModelFixtures.h"
#include "tests/support/RepositoryTesting.h"
#include "tests/support/ScopedEnvironment.h"

namespace velto {
namespace open_original_test {

using testing::FakeHost;
using testing::TemporaryLibrary;

const Uuid kClassID = fixtures::uuid(1);
const std::string kChooseApplication =
    "Choose an application in the file manager to open this material.";

const std::string kDesktopEntry = "[Desktop Entry]\nType=Application\nName=Syllabus\nExec=sh\n";
const std::string kShellScript = "#!/bin/sh\necho hello\n";
const std::string kPdf = "%PDF-1.7\n1 0 obj\n<< /Type /Catalog >>\nendobj\n%%EOF\n";

std::string bytesOf(const std::filesystem::path& path) {
    return testing::readFile(path);
}

// A model on a library with one class, whose preview copies go to this test's own temporary
// folder.
class OpenOriginalTest : public ::testing::Test {
  protected:
    void SetUp() override {
        library_.update(
            [](ContextState& state) { state.classes.push_back(fixtures::enrollment(kClassID)); });
        model_ = library_.startModel(host_);
        ASSERT_TRUE(model_->isReady());
    }

    // The revision of a material imported from a file of this name and content.
    MaterialRevision imported(const std::string& name, const std::string& bytes) {
        std::filesystem::path source = library_.folder() / "files" / name;
        std::filesystem::create_directories(source.parent_path());
        testing::writeFile(source, bytes);
        SourceMaterial material = MaterialService(library_.repository())
                                      .importMaterial(source, kClassID, std::nullopt, "document");
        testing::refreshAndWait(*model_);
        for (const MaterialRevision& revision : model_->state().materialRevisions)
            if (revision.id == material.currentRevisionID) return revision;
        throw std::logic_error("the import recorded no revision");
    }

    // The one file the host was asked to open or to show.
    std::filesystem::path handedOver(const std::string& operation) const {
        std::vector<FakeHost::Call> calls = host_.callsTo(operation);
        return calls.size() == 1 ? std::filesystem::path(calls[0].arguments.at(0))
                                 : std::filesystem::path();
    }

    TemporaryLibrary library_;
    testing::ScopedEnvironment temporaryFolder_{"TMPDIR", library_.folder().string()};
    FakeHost host_;
    std::unique_ptr<WorkspaceModel> model_;
};

TEST_F(OpenOriginalTest, ADocumentOpensAsAReadOnlyCopyUnderItsName) {
    MaterialRevision revision = imported("notes.pdf", kPdf);
    host_.calls.clear();
    model_->openOriginal(revision);

    const std::filesystem::path copy = handedOver("openFile");
    EXPECT_EQ(copy.filename(), "notes.pdf");
    EXPECT_EQ(copy.parent_path().parent_path(), library_.folder());
    EXPECT_EQ(copy.parent_path().filename().string().rfind("Velto-ReadOnly-Preview-", 0), 0u);
    EXPECT_EQ(bytesOf(copy), kPdf);
    EXPECT_EQ(testing::modeOf(copy), 0400u);
    EXPECT_TRUE(host_.callsTo("revealInFileManager").empty());
    EXPECT_EQ(model_->notice(), std::nullopt);
    EXPECT_EQ(model_->errorMessage(), std::nullopt);
}

// The file manager is pointed to only when it opened; when the system could open neither the
// file nor the file manager, the student hears that instead.
TEST_F(OpenOriginalTest, WhenNoApplicationOpensItTheFileManagerShowsIt) {
    MaterialRevision revision = imported("notes.pdf", kPdf);
    for (bool fileManagerOpens : {true, false}) {
        SCOPED_TRACE(fileManagerOpens ? "the file manager opens" : "nothing opens");
        host_.calls.clear();
        model_->setNotice(std::nullopt);
        model_->setErrorMessage(std::nullopt);
        host_.openFileAnswers.push_back(false);
        host_.revealAnswers.push_back(fileManagerOpens);
        model_->openOriginal(revision);

        EXPECT_EQ(host_.calls.size(), 2u);
        EXPECT_EQ(handedOver("revealInFileManager"), handedOver("openFile"));
        EXPECT_EQ(model_->notice(),
                  fileManagerOpens ? std::optional(kChooseApplication) : std::nullopt);
        EXPECT_EQ(model_->errorMessage(),
                  fileManagerOpens
                      ? std::nullopt
                      : std::optional<std::string>("The system could not open this material."));
    }
}

// Names and contents from outside: nothing that could run is handed to its default handler.
TEST_F(OpenOriginalTest, ALauncherOrAProgramIsShownInTheFileManagerAndNeverOpened) {
    struct Case {
        std::string name;
        std::string bytes;
    };
    const std::vector<Case> cases = {
        {"syllabus.desktop", kDesktopEntry},
        {"notes", bytesOf("/bin/true")},  // an ELF program without an extension
        {"run.sh", kShellScript},
        {"reading-list", kShellScript},  // a script known by its content alone
        {"notes.exe", "MZ" + std::string(126, '\0')},
        {"tool.jar", "PK\x03\x04" + std::string(26, '\0')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MaterialRevision revision = imported(c.name, c.bytes);
        host_.calls.clear();
        model_->setNotice(std::nullopt);
        model_->openOriginal(revision);

        EXPECT_TRUE(host_.callsTo("openFile").empty());
        const std::filesystem::path shown = handedOver("revealInFileManager");
        EXPECT_EQ(shown.filename(), c.name);
        EXPECT_EQ(bytesOf(shown), c.bytes);
        EXPECT_EQ(model_->notice(), kChooseApplication);
    }
}

TEST_F(OpenOriginalTest, ADamagedPayloadIsAnAlertAndNothingIsHandedOver) {
    MaterialRevision revision = imported("notes.pdf", kPdf);
    testing::corruptInPlace(testing::blobPath(library_.root(), revision.original));
    host_.calls.clear();
    model_->openOriginal(revision);

    EXPECT_EQ(model_->errorMessage(), "A source payload is missing, changed, or invalid.");
    EXPECT_TRUE(host_.calls.empty());
    EXPECT_EQ(model_->notice(), std::nullopt);
}

// The classification itself, by name and by content.
TEST(ProgramFileTypesTest, NamesAndContentsThatCouldRunAreTold) {
    TemporaryLibrary folder;
    struct Case {
        std::string name;
        std::string bytes;
        bool program;
    };
    const std::vector<Case> cases = {
        {"notes.pdf", kPdf, false},
        {"notes.txt", "Plain notes.\n", false},
        {"summary.md", "# Week 1\n", false},
        {"lecture.m4a",
         std::string("\0\0\0\x20"
                     "ftypM4A ",
                     12),
         false},
        {"syllabus.desktop", "Plain words.\n", true},  // by name alone
        {"syllabus.txt", kDesktopEntry, true},         // by content alone
        {"solver.py", "print(42)\n", true},            // a script type derived from executables
        {"app.AppImage", "", true},
        {"setup.msi", "", true},
        {"notes.pdf.sh", kPdf, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::path path = folder.folder() / c.name;
        testing::writeFile(path, c.bytes);
        EXPECT_EQ(mayRunAsProgram(path), c.program);
    }
}

}  // namespace open_original_test
}  // namespace velto
