/*
 * Follows one imported material through revising, relinking a lost original and opening a preview
 * copy. The fixtures build on each other: the base makes the library, MaterialRevisionTest imports
 * version 1, and PreviewCopyTest redirects the temporary folder. Many tests save the library's
 * revision number first, because an unchanged number afterwards shows that no update was
 * committed. A second repository on the same folder plays another process, which makes stale
 * copies visible.
 */
#include <stdlib.h>

#include <filesystem>
#include <set>
#include <string>

#include "core/ContextRepositoryError.h"
#include "tests/services/library/MaterialServiceTesting.h"

namespace velto::testing {
namespace material_revision_test {

using Kind = ContextServiceError::Kind;

class MaterialRevisionTest : public MaterialServiceTest {
  protected:
    SourceMaterial material;

    // The base SetUp has to run first, since it adds the class that the import needs.
    void SetUp() override {
        MaterialServiceTest::SetUp();
        material = service.importMaterial(pickedFile("Notes.txt", "version 1"), classID,
                                          std::nullopt, "document");
    }

    // Sequences are returned in stored order and are not sorted, so comparing them with {1, 2, 3}
    // also checks that new revisions are appended.
    std::vector<std::uint64_t> sequences() const {
        std::vector<std::uint64_t> out;
        for (const MaterialRevision& revision : repository.state().materialRevisions)
            if (revision.materialID == material.id) out.push_back(revision.sequence);
        return out;
    }
};

TEST_F(MaterialRevisionTest, ReAddingIdenticalBytesWritesNothing) {
    // Taken as a copy, not a reference, so that it stays valid and unchanged whatever the next
    // call does to the repository's state.
    const MaterialRevision current = storedRevision(*material.currentRevisionID);
    const std::uint64_t libraryRevision = repository.state().revision;

    // Only the bytes count. The file has another name, yet the existing revision comes back whole,
    // including its old file name.
    MaterialRevision returned =
        service.reviseMaterial(material.id, pickedFile("Copy of notes.txt", "version 1"));
    EXPECT_EQ(returned, current);
    EXPECT_EQ(repository.state().revision, libraryRevision);
    EXPECT_EQ(sequences(), std::vector<std::uint64_t>{1});
}

TEST_F(MaterialRevisionTest, DifferentBytesAddTheNextSequenceAndMoveTheCurrentRevision) {
    service.reviseMaterial(material.id, pickedFile("v2.txt", "version 2"));
    service.reviseMaterial(material.id, pickedFile("v3.txt", "version 3"));
    // The content is no usable PDF, so extraction fails, but the revision is still added and
    // becomes current.
    MaterialRevision fourth = service.reviseMaterial(material.id, pickedFile("v4.pdf", "%PDF-x"));

    EXPECT_EQ(sequences(), (std::vector<std::uint64_t>{1, 2, 3, 4}));
    EXPECT_EQ(fourth.sequence, 4u);
    EXPECT_EQ(fourth.originalFilename, Text("v4.pdf"));
    EXPECT_EQ(fourth.extractionState, Text("failed"));
    const SourceMaterial& stored = storedMaterial(material.id);
    EXPECT_EQ(stored.currentRevisionID, fourth.id);
    // Only the current revision moves; the material keeps its face.
    EXPECT_EQ(stored.title, material.title);
    EXPECT_EQ(stored.origin, material.origin);
    EXPECT_EQ(stored.kind, material.kind);
}

TEST_F(MaterialRevisionTest, SequenceCountsRevisionsAnotherWriterAddedMeanwhile) {
    // `other` stands for another process: it revises after this service last read the
    // library, so this service's own copy still shows revision 1 as current.
    ContextRepository otherRepository(root);
    MaterialService other(otherRepository);
    MaterialRevision theirs = other.reviseMaterial(material.id, pickedFile("b.txt", "theirs"));
    ASSERT_EQ(theirs.sequence, 2u);

    MaterialRevision ours = service.reviseMaterial(material.id, pickedFile("a.txt", "ours"));
    // Counting from the service's own copy would give 2 and collide with the other writer's
    // revision; 3 shows that the stored library was counted.
    EXPECT_EQ(ours.sequence, 3u);
    EXPECT_EQ(sequences(), (std::vector<std::uint64_t>{1, 2, 3}));
    EXPECT_EQ(storedMaterial(material.id).currentRevisionID, ours.id);

    // And the no-change answer is decided on the stored library too: their bytes are current
    // for `other` only until it sees ours.
    MaterialRevision again = other.reviseMaterial(material.id, pickedFile("c.txt", "ours"));
    EXPECT_EQ(again, ours);
    otherRepository.refresh();
    EXPECT_EQ(otherRepository.state().materialRevisions.size(), 3u);
}

TEST_F(MaterialRevisionTest, RefusesOtherKindsAndMissingMaterials) {
    const auto file = pickedFile("v2.txt", "version 2");
    expectServiceError([&] { service.reviseMaterial(fixtures::uuid(77), file); },
                       Kind::missingSource);

    SourceMaterial link = service.addWebLink(classID, "Course page", "https://example.edu/cs101");
    expectServiceError([&] { service.reviseMaterial(link.id, file); }, Kind::wrongMaterialKind);

    // The record is added through the repository with its kind changed, because this test needs a
    // gmail material without the university import.
    StoredMaterial mail = storeMaterial(repository, classID, 5);
    mail.records.material.kind = "gmail";
    addMaterial(repository, mail);
    expectUniversityMessage(
        [&] { service.reviseMaterial(mail.records.material.id, file); },
        "Import the item again in University Services to save an updated version.");
}

TEST_F(MaterialRevisionTest, ExhaustedSequenceIsRefusedWithoutWriting) {
    StoredMaterial last = storeMaterial(repository, classID, 6);
    // The sequence is an unsigned 64-bit number, so adding 1 to its maximum would wrap to 0 and
    // break the rising order. The call must refuse before that happens.
    last.records.revision.sequence = std::numeric_limits<std::uint64_t>::max();
    addMaterial(repository, last);
    const std::uint64_t libraryRevision = repository.state().revision;

    expectUniversityMessage(
        [&] { service.reviseMaterial(last.records.material.id, pickedFile("n.txt", "next")); },
        "Material revision limit reached.");
    EXPECT_EQ(repository.state().revision, libraryRevision);
}

TEST_F(MaterialRevisionTest, RelinkRestoresALostOriginalFromTheSameBytesOnly) {
    const MaterialRevision revision = storedRevision(*material.currentRevisionID);
    // Only the payload file is deleted. The revision record and its reference stay, and the
    // reference is what a picked file is measured against.
    std::filesystem::remove(blobPath(root, revision.original));
    const std::uint64_t libraryRevision = repository.state().revision;

    // Same size, other bytes; and other size.
    expectServiceError(
        [&] { service.relinkOriginal(revision.id, pickedFile("wrong.txt", "version 9")); },
        Kind::invalidCitation);
    expectServiceError(
        [&] { service.relinkOriginal(revision.id, pickedFile("longer.txt", "version 10")); },
        Kind::invalidCitation);
    EXPECT_FALSE(std::filesystem::exists(blobPath(root, revision.original)));
    expectServiceError(
        [&] { service.relinkOriginal(fixtures::uuid(55), pickedFile("x.txt", "version 1")); },
        Kind::missingRevision);

    service.relinkOriginal(revision.id, pickedFile("found again.txt", "version 1"));
    EXPECT_EQ(repository.payloadData(revision.original), "version 1");
    // Relinking puts back the payload file and nothing else: the library's number and the revision
    // record stay as they were, and the picked file's new name is not taken over.
    EXPECT_EQ(repository.state().revision, libraryRevision);
    EXPECT_EQ(storedRevision(revision.id), revision);
}

TEST_F(MaterialRevisionTest, RelinkRewritesADamagedOriginal) {
    const MaterialRevision revision = storedRevision(*material.currentRevisionID);
    corruptInPlace(blobPath(root, revision.original));
    // Makes sure that the damage is detected when reading; otherwise the success below would prove
    // nothing.
    ASSERT_THROW(repository.payloadData(revision.original), ContextRepositoryError);

    service.relinkOriginal(revision.id, pickedFile("again.txt", "version 1"));
    EXPECT_EQ(repository.payloadData(revision.original), "version 1");
}

// Points TMPDIR at a folder inside the test's own directory, so preview copies can be found and
// counted and disappear with it.
class PreviewCopyTest : public MaterialRevisionTest {
  protected:
    std::filesystem::path temporary = folder / "tmp";
    // Empty means that the variable was not set, which TearDown must restore differently from a
    // variable set to an empty string.
    std::optional<std::string> savedTMPDIR;

    void SetUp() override {
        MaterialRevisionTest::SetUp();
        std::filesystem::create_directory(temporary);
        // The value is copied before setenv runs, because the pointer from getenv may become
        // invalid once the variable is changed.
        if (const char* value = std::getenv("TMPDIR")) savedTMPDIR = value;
        ::setenv("TMPDIR", temporary.c_str(), 1);
    }
    // The environment belongs to the whole process, so later tests in the same run would otherwise
    // inherit a path into a deleted folder.
    void TearDown() override {
        if (savedTMPDIR)
            ::setenv("TMPDIR", savedTMPDIR->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }

    std::size_t previewFolderCount() const {
        std::size_t count = 0;
        for (const auto& entry : std::filesystem::directory_iterator(temporary)) {
            (void)entry;
            ++count;
        }
        return count;
    }
};

TEST_F(PreviewCopyTest, CopyIsReadOnlyInAPrivateFolderOfItsOwn) {
    const MaterialRevision revision = storedRevision(*material.currentRevisionID);
    std::filesystem::path copy = service.originalForOpening(revision);
    std::filesystem::path copyFolder = copy.parent_path();

    EXPECT_EQ(copyFolder.parent_path(), temporary);
    const std::string folderName = copyFolder.filename().string();
    ASSERT_EQ(folderName.size(), std::string("Velto-ReadOnly-Preview-").size() + 36);
    EXPECT_EQ(folderName.rfind("Velto-ReadOnly-Preview-", 0), 0u);
    // The prefix is 23 characters long, which leaves the 36 characters of the UUID. Parsing and
    // printing it again must give the same text, so a different letter case would show.
    auto uuid = Uuid::parse(folderName.substr(23));
    ASSERT_TRUE(uuid.has_value());
    EXPECT_EQ(uuid->string(), folderName.substr(23));  // upper case
    EXPECT_EQ(copy.filename(), "Notes.txt");
    // The owner may read the copy but not write it, and nobody else can enter the folder around
    // it.
    EXPECT_EQ(modeOf(copy), 0400u);
    EXPECT_EQ(modeOf(copyFolder), 0700u);
    EXPECT_EQ(readFile(copy), "version 1");

    // Every call makes a new copy; an earlier one is never reused or overwritten.
    EXPECT_NE(service.originalForOpening(revision).parent_path(), copyFolder);
}

TEST_F(PreviewCopyTest, NameFallsBackToTheMaterialTitleThenToMaterial) {
    // A local copy is edited here; the stored revision keeps its file name.
    MaterialRevision unnamed = storedRevision(*material.currentRevisionID);
    unnamed.originalFilename = "";
    EXPECT_EQ(service.originalForOpening(unnamed).filename(), "Notes");

    unnamed.materialID = fixtures::uuid(404);  // a material the library does not hold
    EXPECT_EQ(service.originalForOpening(unnamed).filename(), "Material");

    // The slashes become hyphens, giving "..-..-etc-passwd", and the leading dots are then
    // trimmed. What remains is one path component, so the copy cannot leave its preview folder.
    unnamed.originalFilename = "../../etc/passwd";
    std::filesystem::path copy = service.originalForOpening(unnamed);
    EXPECT_EQ(copy.filename(), "-..-etc-passwd");
    EXPECT_EQ(copy.parent_path().parent_path(), temporary);
}

TEST_F(PreviewCopyTest, DamagedOriginalCreatesNothing) {
    const MaterialRevision revision = storedRevision(*material.currentRevisionID);
    corruptInPlace(blobPath(root, revision.original));
    EXPECT_THROW(service.originalForOpening(revision), ContextRepositoryError);
    // The failure must not leave an empty preview folder behind.
    EXPECT_EQ(previewFolderCount(), 0u);
}

}  // namespace material_revision_test
}  // namespace velto::testing
