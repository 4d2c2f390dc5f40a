/*
 * Saves web links as materials, revises them and reads their addresses back. A link has no file:
 * its title and address go into one extracted document, which serves as both original and text of
 * the revision. webURL later recovers the address from that document and refuses anything that
 * does not have this shape. Editors pass the revision they opened, so a save based on an outdated
 * one is rejected. Malformed records are added straight through the repository, past the service's
 * own checks.
 */
#include <limits>
#include <string>

#include "services/extraction/TextExtraction.h"
#include "services/extraction/WebLinks.h"
#include "tests/services/library/MaterialServiceTesting.h"

namespace velto::testing {
namespace material_web_links_test {

using Kind = ContextServiceError::Kind;

class WebLinkServiceTest : public MaterialServiceTest {
  protected:
    ExtractionDocument documentOf(const MaterialRevision& revision) {
        return service.extractedDocument(revision);
    }
};

TEST_F(WebLinkServiceTest, AddStoresTheLinkAsOneDocumentThatIsOriginalAndText) {
    // Title and address both carry outer spaces, which are trimmed before they are stored; the
    // checks below expect the bare values.
    SourceMaterial link =
        service.addWebLink(classID, "  Course page ", " https://example.edu/cs101?t=1 ");
    EXPECT_EQ(link.title, Text("Course page"));
    EXPECT_EQ(link.kind, Text("web_link"));
    EXPECT_EQ(link.origin, Text("Saved web link"));
    EXPECT_EQ(storedMaterial(link.id), link);

    const MaterialRevision& revision = storedRevision(*link.currentRevisionID);
    EXPECT_EQ(revision.sequence, 1u);
    // Both fields hold the same payload reference, and webURL relies on this equality.
    EXPECT_EQ(revision.text, revision.original);
    EXPECT_EQ(revision.original.mediaType, Text("application/vnd.velto.extracted+json"));
    EXPECT_EQ(revision.extractionState, Text("ready"));
    EXPECT_EQ(revision.originalFilename, Text("Web Link.json"));
    EXPECT_EQ(revision.extractorVersion, Text("velto-extract-1"));
    EXPECT_EQ(revision.createdAt, link.createdAt);

    ExtractionDocument document = documentOf(revision);
    EXPECT_EQ(document.plainText,
              Text("Saved web link\nCourse page\nhttps://example.edu/cs101?t=1"));
    // The passages have to match what textPassages derives from the plain text, so a link is
    // divided like any other text document.
    EXPECT_EQ(document.passages, textPassages(document.plainText));
    // Slashes stay unescaped in the stored bytes.
    EXPECT_NE(repository.payloadData(revision.original).find("https://example.edu/cs101"),
              std::string::npos);
    EXPECT_EQ(service.webURL(revision), WebAddress{"https://example.edu/cs101?t=1"});
}

TEST_F(WebLinkServiceTest, AddRefusesBeforeWritingAnyRecord) {
    const std::uint64_t libraryRevision = repository.state().revision;
    // The title is checked first.
    expectServiceError([&] { service.addWebLink(classID, "two\nlines", "not an address"); },
                       Kind::invalidWebTitle);
    // This address is refused although it is otherwise well formed: it contains a user part before
    // the host.
    expectServiceError([&] { service.addWebLink(classID, "Page", "https://a@example.edu/"); },
                       Kind::invalidWebURL);
    expectServiceError(
        [&] { service.addWebLink(fixtures::uuid(99), "Page", "https://example.edu/"); },
        Kind::missingClass);
    // The unchanged number covers all three refusals above.
    EXPECT_EQ(repository.state().revision, libraryRevision);
    EXPECT_TRUE(repository.state().materials.empty());
}

TEST_F(WebLinkServiceTest, ReviseAddsARevisionOnlyWhenTitleOrAddressChanges) {
    SourceMaterial link = service.addWebLink(classID, "Course page", "https://example.edu/v1");
    // Kept by value, because the later calls change the repository and this record is still needed
    // to ask for the old address.
    const MaterialRevision first = storedRevision(*link.currentRevisionID);
    const std::uint64_t libraryRevision = repository.state().revision;

    // The outer spaces are trimmed before comparing, so this counts as no change and the current
    // revision is returned.
    MaterialRevision same =
        service.reviseWebLink(link.id, " Course page ", "https://example.edu/v1", first.id);
    EXPECT_EQ(same, first);
    EXPECT_EQ(repository.state().revision, libraryRevision + 1);  // the update still commits
    EXPECT_EQ(repository.state().materialRevisions.size(), 1u);

    // The first revision is still a valid expectation, since the previous call added none. Unlike
    // revising a file, revising a link also changes the material's title.
    MaterialRevision second =
        service.reviseWebLink(link.id, "Course home", "https://example.edu/v2", first.id);
    EXPECT_EQ(second.sequence, 2u);
    const SourceMaterial& stored = storedMaterial(link.id);
    EXPECT_EQ(stored.title, Text("Course home"));
    EXPECT_EQ(stored.currentRevisionID, second.id);
    EXPECT_EQ(stored.origin, link.origin);
    EXPECT_EQ(stored.createdAt, link.createdAt);
    // The old revision still gives the address it was saved with.
    EXPECT_EQ(service.webURL(first), WebAddress{"https://example.edu/v1"});
    EXPECT_EQ(service.webURL(second), WebAddress{"https://example.edu/v2"});

    // Without an expected revision nothing is compared.
    EXPECT_EQ(service.reviseWebLink(link.id, "Course home", "https://example.edu/v3", std::nullopt)
                  .sequence,
              3u);
}

TEST_F(WebLinkServiceTest, StaleExpectedRevisionIsRefusedAlsoAcrossProcesses) {
    SourceMaterial link = service.addWebLink(classID, "Course page", "https://example.edu/v1");
    // Copied out as a plain ID: it stands for what the editor saw when it was opened and must not
    // follow later changes.
    const Uuid opened = *link.currentRevisionID;

    // Another process saves a change after this editor was opened on `opened`.
    ContextRepository otherRepository(root);
    MaterialService other(otherRepository);
    // This save succeeds, as the opened revision is still current at that moment. It becomes
    // revision 2 in the stored library, while the first repository's copy does not show it yet.
    other.reviseWebLink(link.id, "Course page", "https://example.edu/theirs", opened);

    // The original link and the other writer's change; a third revision would mean that the
    // outdated save went through.
    const std::uint64_t storedRevisions = 2;
    expectServiceError(
        [&] { service.reviseWebLink(link.id, "Course page", "https://example.edu/ours", opened); },
        Kind::changedWebLink);
    // The checks must see the stored library, including the other writer's revision, and not an
    // earlier copy.
    repository.refresh();
    EXPECT_EQ(repository.state().materialRevisions.size(), storedRevisions);
    EXPECT_EQ(service.webURL(storedRevision(*storedMaterial(link.id).currentRevisionID)),
              WebAddress{"https://example.edu/theirs"});
}

TEST_F(WebLinkServiceTest, ReviseRefusesOtherMaterialsAndBadInput) {
    SourceMaterial file =
        service.importMaterial(pickedFile("notes.txt", "notes"), classID, std::nullopt, "document");
    // Another kind, even with the right expected revision.
    expectServiceError(
        [&] {
            // The expected revision is the right one and the title and address are acceptable, so
            // only the kind of material is left to refuse.
            service.reviseWebLink(file.id, "Page", "https://example.edu/", file.currentRevisionID);
        },
        Kind::wrongMaterialKind);
    // The empty braces pass no expected revision, so the stale check cannot be what refuses this
    // call.
    expectServiceError(
        [&] { service.reviseWebLink(fixtures::uuid(77), "Page", "https://example.edu/", {}); },
        Kind::missingSource);

    SourceMaterial link = service.addWebLink(classID, "Page", "https://example.edu/");
    expectServiceError([&] { service.reviseWebLink(link.id, "", "https://example.edu/2", {}); },
                       Kind::invalidWebTitle);
    // Port 0 is refused even though the rest of the address is fine.
    expectServiceError(
        [&] { service.reviseWebLink(link.id, "Page", "https://example.edu:0/", {}); },
        Kind::invalidWebURL);

    StoredMaterial exhausted = storeMaterial(repository, classID, 8);
    exhausted.records.material.kind = "web_link";
    // There is no number after the maximum. For a link this is reported as changedWebLink, whereas
    // reviseMaterial answers the same situation with a university message.
    exhausted.records.revision.sequence = std::numeric_limits<std::uint64_t>::max();
    addMaterial(repository, exhausted);
    expectServiceError(
        [&] {
            service.reviseWebLink(exhausted.records.material.id, "Page", "https://example.edu/",
                                  {});
        },
        Kind::changedWebLink);
}

TEST_F(WebLinkServiceTest, WebURLReadsOnlyStoredWebLinkRevisions) {
    SourceMaterial file =
        service.importMaterial(pickedFile("notes.txt", "notes"), classID, std::nullopt, "document");
    // A revision of another kind of material is no error: the answer is simply that there is no
    // address.
    EXPECT_EQ(service.webURL(storedRevision(*file.currentRevisionID)), std::nullopt);

    SourceMaterial link = service.addWebLink(classID, "Page", "https://example.edu/");
    MaterialRevision edited = storedRevision(*link.currentRevisionID);
    // The ID still matches, but one second of difference makes this record unequal to the stored
    // one. A revision passed in by a caller must agree with the library in full, not just by ID.
    edited.createdAt.secondsSinceReferenceDate += 1;
    expectServiceError([&] { service.webURL(edited); }, Kind::invalidWebURL);

    // A web-link material whose revision's text is not its original.
    StoredMaterial mismatched = storeMaterial(repository, classID, 9);
    mismatched.records.material.kind = "web_link";
    addMaterial(repository, mismatched);
    expectServiceError([&] { service.webURL(mismatched.records.revision); }, Kind::invalidWebURL);

    // One whose payload is far larger than any web link could be.
    const std::string large(100'001, ' ');
    // Original and text will share this reference, so the mismatch of the previous case cannot be
    // the cause of the refusal.
    PayloadReference largeReference = repository.storePayload(large, "text/plain");
    StoredMaterial oversized = storeMaterial(repository, classID, 10);
    oversized.records.material.kind = "web_link";
    oversized.records.revision.original = largeReference;
    oversized.records.revision.text = largeReference;
    addMaterial(repository, oversized);
    expectServiceError([&] { service.webURL(oversized.records.revision); }, Kind::invalidWebURL);

    // One whose document is an ordinary text, not the three-line form.
    PayloadReference plain = service.storeExtraction(textDocument("just some text"));
    StoredMaterial notALink = storeMaterial(repository, classID, 11);
    notALink.records.material.kind = "web_link";
    notALink.records.revision.original = plain;
    notALink.records.revision.text = plain;
    addMaterial(repository, notALink);
    expectServiceError([&] { service.webURL(notALink.records.revision); }, Kind::invalidWebURL);
}

}  // namespace material_web_links_test
}  // namespace velto::testing
