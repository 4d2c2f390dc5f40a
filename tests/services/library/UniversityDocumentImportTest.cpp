/*
 * Imports university documents into a class and checks what the library then holds. Each test
 * builds an item with document(), sends it through import() and reads the repository back, so the
 * returned material, its revisions and the library's own revision number can be compared. That
 * number serves as a write counter: it stays put when an import repeats a known item or is
 * refused. Tables of cases run against one library, so what earlier rows stored is still there for
 * later ones, and some tables depend on that.
 */
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "services/library/UniversityDocumentImport.h"
#include "services/university/ProviderHosts.h"
#include "tests/services/library/MaterialServiceTesting.h"

namespace velto::testing {
namespace university_document_import_test {

using Kind = ContextServiceError::Kind;

// Meets the address rules for zantic-canvas as it stands: https, the provider's own host, no query
// and no fragment.
const std::string kCanvasPage = "https://canvas.zantic.edu/courses/7/pages/week-1";
const std::string kNoPermanentAddress = std::string(kNoPermanentSourceAddressSentence);

// The defaults give a small text item, so a test names only the fact it varies. The item's own
// remoteID stays empty: the identity under test comes from the identifier handed to import().
UniversityDocument document(std::string url, std::string bytes = "Week 1 reading list",
                            std::string filename = "week-1.txt") {
    return UniversityDocument{
        .filename = Text(std::move(filename)),
        .data = std::move(bytes),
        .sourceURL = WebAddress{std::move(url)},
        .remoteID = std::nullopt,
        .courseworkContext = std::nullopt,
    };
}

class UniversityDocumentImportTest : public MaterialServiceTest {
  protected:
    // The defaults belong together with kCanvasPage; an address on another provider's host needs
    // its provider key passed too. Calls with the same provider and remoteID land on the same
    // material, so a test that wants separate materials must vary the remoteID.
    SourceMaterial import(const UniversityDocument& item,
                          std::string_view provider = "zantic-canvas",
                          std::string_view remoteID = "page-1", std::string_view title = "Week 1") {
        return importUniversityDocument(service, item, classID, provider, remoteID, title);
    }

    // Keeps the order in which the state holds the revisions, which the tests rely on when they
    // take index 0 for the first import and index 1 for the next. The revisions are copies, so
    // they can still be compared after a later import has changed the state.
    std::vector<MaterialRevision> revisionsOf(const Uuid& materialID) const {
        std::vector<MaterialRevision> out;
        for (const MaterialRevision& revision : repository.state().materialRevisions)
            if (revision.materialID == materialID) out.push_back(revision);
        return out;
    }
};

TEST_F(UniversityDocumentImportTest, FirstImportRecordsProviderAttributionAndDerivedIdentity) {
    SourceMaterial material = import(document(kCanvasPage));

    // The ID follows from the class, the provider key and the remote identifier. That is what lets
    // a later import of the same item find this material again.
    EXPECT_EQ(material.id, importID(classID, "zantic-canvas", "page-1"));
    EXPECT_EQ(material, storedMaterial(material.id));
    EXPECT_EQ(material.kind, Text("zantic-canvas"));
    EXPECT_EQ(material.title, Text("Week 1"));
    // The origin shows the provider's display name, a middle dot and the address, while the kind
    // above holds the provider's key.
    EXPECT_EQ(material.origin.str(), "Zantic Canvas \u00B7 " + kCanvasPage);
    EXPECT_TRUE(isUniversityMaterial(material));

    const std::vector<MaterialRevision> revisions = revisionsOf(material.id);
    // Stops the test on a wrong count, because the next line indexes the vector.
    ASSERT_EQ(revisions.size(), 1u);
    const MaterialRevision& revision = revisions[0];
    EXPECT_EQ(material.currentRevisionID, revision.id);
    EXPECT_EQ(revision.sequence, 1u);
    EXPECT_EQ(revision.originalFilename, Text("week-1.txt"));
    EXPECT_EQ(revision.extractionState, Text("ready"));
    EXPECT_EQ(revision.extractorVersion, Text("velto-extract-1"));
    EXPECT_EQ(revision.importedSource,
              (ImportedMaterialSource{"Zantic Canvas", "Week 1", WebAddress{kCanvasPage}}));
    // Both records of a first import carry the same instant.
    EXPECT_EQ(revision.createdAt, material.createdAt);
    // The source record is kept twice, in the revision and in the stored extraction document; this
    // reads the second back and compares them.
    EXPECT_EQ(service.extractedDocument(revision).importedSource, revision.importedSource);
}

TEST_F(UniversityDocumentImportTest, SameItemAgainWritesNothingAndKeepsTheLibraryRevision) {
    SourceMaterial first = import(document(kCanvasPage));
    // A copy of the whole state, so the comparison below is against the library as it was before
    // the second import.
    const ContextState before = repository.state();

    SourceMaterial second = import(document(kCanvasPage));
    EXPECT_EQ(second, first);
    EXPECT_EQ(repository.state().revision, before.revision);
    // Comparing the full state also catches a change made without raising the revision number.
    EXPECT_EQ(repository.state(), before);

    // Another library object (another process) sees nothing to write either.
    ContextRepository other(root);
    MaterialService otherService(other);
    EXPECT_EQ(importUniversityDocument(otherService, document(kCanvasPage), classID,
                                       "zantic-canvas", "page-1", "Week 1"),
              first);
    // Brings in whatever the other repository may have written under the same root, so that the
    // check is not made against a state loaded earlier.
    repository.refresh();
    EXPECT_EQ(repository.state().revision, before.revision);
}

TEST_F(UniversityDocumentImportTest, ChangedTitleAddsTheNextRevisionOverTheSameOriginal) {
    SourceMaterial first = import(document(kCanvasPage));
    // Taken after the first import, so the difference checked below belongs to the renaming alone.
    const std::uint64_t libraryRevision = repository.state().revision;

    SourceMaterial renamed =
        import(document(kCanvasPage), "zantic-canvas", "page-1", "Week 1 (updated)");
    EXPECT_EQ(renamed.id, first.id);
    EXPECT_EQ(renamed.createdAt, first.createdAt);
    EXPECT_EQ(renamed.title, Text("Week 1 (updated)"));
    // The new title and the new revision arrive in one update; two separate writes would have
    // raised the number by 2.
    EXPECT_EQ(repository.state().revision, libraryRevision + 1);

    const std::vector<MaterialRevision> revisions = revisionsOf(first.id);
    ASSERT_EQ(revisions.size(), 2u);
    EXPECT_EQ(revisions[1].sequence, 2u);
    EXPECT_EQ(renamed.currentRevisionID, revisions[1].id);
    // The bytes did not change, so both revisions refer to the same stored original.
    EXPECT_EQ(revisions[1].original, revisions[0].original);
    // The extraction document carries the title in its source record, so it differs.
    EXPECT_NE(revisions[1].text, revisions[0].text);
    // Earlier revisions stay exactly as they were.
    EXPECT_EQ(storedRevision(revisions[0].id), revisions[0]);
}

// The rows build on each other: each keeps the changes of the row before and adds one, so every
// import differs from the current revision in a single fact. Reordering the rows or dropping one
// would make a row change several facts at once. The first import has sequence 1 and the four rows
// bring 2, 3, 4 and 5.
TEST_F(UniversityDocumentImportTest, EveryRecordedFactThatChangesAddsARevision) {
    struct Case {
        std::string name;
        UniversityDocument item;
    };
    UniversityDocument dated = document(kCanvasPage);
    dated.courseworkContext = ImportedCourseworkContext{"Week 1", "assignment", Instant{1000}};
    const std::vector<Case> cases = {
        {"bytes", document(kCanvasPage, "Week 1 reading list, revised")},
        {"file name", document(kCanvasPage, "Week 1 reading list, revised", "week-one.txt")},
        {"address", document(kCanvasPage + "-v2", "Week 1 reading list, revised", "week-one.txt")},
        {"coursework facts",
         [&] {
             // Address, bytes and file name repeat the previous row's, which leaves the coursework
             // context as the only difference.
             UniversityDocument item = dated;
             item.sourceURL = WebAddress{kCanvasPage + "-v2"};
             item.data = "Week 1 reading list, revised";
             item.filename = "week-one.txt";
             return item;
         }()},
    };
    SourceMaterial material = import(document(kCanvasPage));
    std::uint64_t sequence = 1;
    for (const Case& c : cases) {
        SourceMaterial after = import(c.item);
        ++sequence;
        // The loop variable counts the expected revisions as well as the expected sequence, since
        // sequences start at 1 and have no gaps here.
        ASSERT_EQ(revisionsOf(material.id).size(), sequence) << c.name;
        EXPECT_EQ(storedRevision(*after.currentRevisionID).sequence, sequence) << c.name;
        // And the same again is a no-op.
        const std::uint64_t libraryRevision = repository.state().revision;
        EXPECT_EQ(import(c.item), after) << c.name;
        EXPECT_EQ(repository.state().revision, libraryRevision) << c.name;
    }
    // The counts above show that a revision was added; this shows that the last one really holds
    // the coursework facts.
    EXPECT_EQ(storedRevision(*storedMaterial(material.id).currentRevisionID).courseworkContext,
              dated.courseworkContext);
}

TEST_F(UniversityDocumentImportTest, IdentityIsStableAndSeparatesClassesAndProviders) {
    // Fixed here so that a change of the derivation, which would orphan every stored
    // university material, cannot pass unnoticed.
    EXPECT_EQ(importID(classID, "zantic-canvas", "assignment-42").string(),
              "4E4E5427-3212-825E-8024-5A2EF2F33A44");
    const Uuid id = importID(classID, "gmail", "18c2f");
    // Version 8 is the UUID version left to application-defined content. The next check covers the
    // variant: the top two bits of byte 8 must be binary 10. In the fixed value above that byte is
    // 0x80, and 0x80 & 0xC0 gives 0x80.
    EXPECT_EQ(id.version(), 8);
    EXPECT_EQ(id.bytes()[8] & 0xC0, 0x80);
    EXPECT_EQ(importID(classID, "gmail", "18c2f"), id);
    EXPECT_NE(importID(fixtures::uuid(2), "gmail", "18c2f"), id);
    EXPECT_NE(importID(classID, "google-drive", "18c2f"), id);
    // The separators keep shifted parts apart.
    EXPECT_NE(importID(classID, "gmail", std::string_view("a\0b", 3)),
              importID(classID, "gmail", "a"));

    // The second class has to exist first, since an import into an unknown class is refused.
    const Uuid otherClass = fixtures::uuid(2);
    addClass(repository, otherClass);
    SourceMaterial here = import(document(kCanvasPage));
    SourceMaterial there = importUniversityDocument(service, document(kCanvasPage), otherClass,
                                                    "zantic-canvas", "page-1", "Week 1");
    EXPECT_NE(here.id, there.id);
    EXPECT_EQ(there.classID, otherClass);
}

// A row ends in one of three ways. An address that is malformed or carries user information is an
// invalidWebURL; a well-formed one that is not a lasting address of the named provider gets the
// permanent-address sentence; the rest are imported.
TEST_F(UniversityDocumentImportTest, SourceAddressRules) {
    struct Case {
        std::string provider;
        std::string url;
        std::optional<Kind> serviceError;  // none with `refused`: accepted
        bool refused = false;              // the permanent-address sentence
    };
    // Hosts match whole and without regard to case, and port 443 may be spelled out, but a
    // subdomain or a longer name is refused. Queries and fragments are judged per provider: Canvas
    // takes neither, while Gmail accepts #all/ with an identifier and refuses #inbox/. Provider
    // keys and query names are matched with their case, so "Gmail" and "AuthUser" are refused.
    const std::vector<Case> cases = {
        {"zantic-canvas", kCanvasPage, {}, false},
        {"zantic-canvas", "https://canvas.zantic.edu:443/courses/7", {}, false},
        {"zantic-canvas", "https://CANVAS.Zantic.EDU/courses/7", {}, false},
        {"zantic-canvas", "http://canvas.zantic.edu/courses/7", {}, true},
        {"zantic-canvas", "https://canvas.zantic.edu:8443/courses/7", {}, true},
        {"zantic-canvas", "https://student@canvas.zantic.edu/courses/7", Kind::invalidWebURL},
        {"zantic-canvas", "https://student:pw@canvas.zantic.edu/courses/7", Kind::invalidWebURL},
        {"zantic-canvas", "canvas.zantic.edu/courses/7", Kind::invalidWebURL},
        {"zantic-canvas", "https://canvas.zantic.edu/courses/%zz", Kind::invalidWebURL},
        {"zantic-canvas", "https://canvas.zantic.edu/courses/{7}", Kind::invalidWebURL},
        {"zantic-canvas", "https://drive.google.com/file/d/1", {}, true},
        {"zantic-canvas", "https://x.canvas.zantic.edu/courses/7", {}, true},
        {"zantic-canvas", "https://canvas.zantic.edu.evil.example/courses/7", {}, true},
        {"zantic-canvas", "https://canvas.zantic.edu/courses/7?module_item_id=3", {}, true},
        {"zantic-canvas", "https://canvas.zantic.edu/courses/7#section", {}, true},
        {"google-drive", "https://docs.google.com/document/d/1/edit", {}, false},
        {"google-drive", "https://drive.google.com/file/d/1/view?usp=sharing", {}, true},
        {"gmail", "https://mail.google.com/mail/u/0/#all/18c2f", {}, false},
        {"gmail", "https://mail.google.com/mail/?authuser=0#all/18c2f", {}, false},
        {"gmail", "https://mail.google.com/mail/u/0/#inbox/18c2f", {}, true},
        {"gmail", "https://mail.google.com/mail/u/0/#", {}, true},
        {"gmail", "https://mail.google.com/mail/?AuthUser=0#all/18c2f", {}, true},
        {"Gmail", "https://mail.google.com/mail/u/0/#all/18c2f", {}, true},
        {"gradescope", "https://www.gradescope.com/courses/1", {}, false},
        {"gradescope", "https://gradescope.com/courses/1", {}, false},
        {"zantic-registrar",
         "https://quorvane.reg.zantic.edu/perl/WebSoc?YearTerm=2025-03&Dept=COMPSCI&CourseNum=161",
         {},
         false},
        {"zantic-registrar",
         "https://quorvane.reg.zantic.edu/perl/WebSoc?YearTerm=2025-03&Dept=COMPSCI&Submit=1",
         {},
         true},
        {"google-calendar", "https://calendar.google.com/calendar/event?eid=abc", {}, false},
        {"google-calendar", "https://calendar.google.com/calendar/event?eid=abc&ctz=UTC", {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.provider + " " + c.url);
        // Read anew for each row, because accepted rows raise the number.
        const std::uint64_t libraryRevision = repository.state().revision;
        // The address is part of the remote identifier, so every accepted row creates a material
        // of its own instead of adding a revision to an earlier row's.
        auto run = [&] { return import(document(c.url), c.provider, "item-" + c.url); };
        if (c.serviceError) {
            expectServiceError(run, *c.serviceError);
        } else if (c.refused) {
            expectUniversityMessage(run, kNoPermanentAddress);
        } else {
            SourceMaterial material = run();
            // Accepted rows all name a key from the provider table, so the lookup result is
            // dereferenced directly.
            const std::string displayName(findUniversityProviderHosts(c.provider)->displayName);
            // The origin keeps the address as it was given: the row with CANVAS.Zantic.EDU keeps
            // its capitals and the row with :443 keeps its port.
            EXPECT_EQ(material.origin.str(), displayName + " \u00B7 " + c.url);
            continue;
        }
        // Only refused rows get here, and a refusal must leave the library unwritten.
        EXPECT_EQ(repository.state().revision, libraryRevision);
    }
}

TEST_F(UniversityDocumentImportTest, RemoteIdentifierAndTitleRules) {
    struct Case {
        std::string name;
        std::string remoteID;
        std::string title;
        std::optional<std::string> refusal;
        // Read only for accepted rows, so refused ones leave it out.
        std::string expectedTitle = "";
    };
    // Exactly at the limit. The row that appends one more "r" has 8,193 bytes, the first length to
    // be refused.
    const std::string longest(kMaximumRemoteIDBytes, 'r');
    // Titles are tidied and identifiers are not. The outer spaces of "  Week 1\\r\\n\\tReading  "
    // go and the run between the words becomes one space, while " page-1 " keeps its spaces. A
    // blank title falls back to the file name. The title with a NUL is built with its length of 7,
    // since a plain literal would end after "Week".
    const std::vector<Case> cases = {
        {"8,192-byte identifier", longest, "Week 1", std::nullopt, "Week 1"},
        {"empty identifier", "", "Week 1", std::string(kInvalidItemIdentifierSentence)},
        {"8,193-byte identifier", longest + "r", "Week 1",
         std::string(kInvalidItemIdentifierSentence)},
        {"line feed in identifier", "page\n1", "Week 1",
         std::string(kInvalidItemIdentifierSentence)},
        {"format character in identifier", "page\u200E1", "Week 1",
         std::string(kInvalidItemIdentifierSentence)},
        {"identifier is not trimmed", " page-1 ", "Week 1", std::nullopt, "Week 1"},
        {"blank title", "t1", " \t \t", std::nullopt, "week-1.txt"},
        {"line break in title", "t2", "  Week 1\r\n\tReading  ", std::nullopt, "Week 1 Reading"},
        {"NUL in title", "t3", std::string("Week\0 1", 7),
         std::string(kInvalidMaterialTitleSentence)},
        {"2,048-byte title", "t4", std::string(2048, 't'), std::nullopt, std::string(2048, 't')},
        {"2,049-byte title", "t5", std::string(2049, 't'),
         std::string(kInvalidMaterialTitleSentence)},
        {"title not UTF-8", "t6", "Week \xFF", std::string(kInvalidMaterialTitleSentence)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto run = [&] {
            return import(document(kCanvasPage), "zantic-canvas", c.remoteID, c.title);
        };
        if (c.refusal) {
            expectUniversityMessage(run, *c.refusal);
            continue;
        }
        SourceMaterial material = run();
        EXPECT_EQ(material.title.str(), c.expectedTitle);
        // Derived from the identifier exactly as passed, so for " page-1 " the surrounding spaces
        // count towards the identity.
        EXPECT_EQ(material.id, importID(classID, "zantic-canvas", c.remoteID));
    }
}

TEST_F(UniversityDocumentImportTest, SizeLimitComesBeforeEveryOtherCheck) {
    // The largest original accepted; the refused import below adds a single byte to it.
    const std::string limit(MaterialService::maximumOriginalBytes, 'x');
    SourceMaterial largest = import(document(kCanvasPage, limit, "export.bin"));
    const MaterialRevision& revision = storedRevision(*largest.currentRevisionID);
    EXPECT_EQ(revision.original.byteCount, MaterialService::maximumOriginalBytes);
    // A file whose text cannot be extracted is still imported, and the extraction state records
    // that.
    EXPECT_EQ(revision.extractionState, Text("unsupported_attachment_details_only"));

    const std::size_t payloads = storedPayloadCount();
    // Apart from the class, every argument is unacceptable here: the address, the provider, the
    // empty identifier and the NUL title. Getting fileTooLarge shows that the size is decided
    // ahead of them.
    expectServiceError(
        [&] {
            import(document("http://elsewhere", limit + "x"), "unknown", "",
                   std::string_view("\0", 1));
        },
        Kind::fileTooLarge);
    // The refusal comes before the oversized original is stored as a payload.
    EXPECT_EQ(storedPayloadCount(), payloads);
}

TEST_F(UniversityDocumentImportTest, RefusalsDecidedOnTheStoredLibrary) {
    expectServiceError(
        [&] {
            // Everything except the class is acceptable, so the refusal can only come from looking
            // the class up.
            importUniversityDocument(service, document(kCanvasPage), fixtures::uuid(99),
                                     "zantic-canvas", "page-1", "Week 1");
        },
        Kind::missingClass);

    // A material that holds the identity but not this item's kind. Its payloads are stored
    // first, as every import stores them: the library refuses records of payloads it lacks.
    const Uuid taken = importID(classID, "gmail", "18c2f");
    auto records = fixtures::material(classID, taken, fixtures::uuid(500));
    const auto payloads = service.prepare("Syllabus", "txt", std::nullopt);
    records.revision.original = payloads.original;
    records.revision.text = payloads.text;
    repository.update([&](ContextState& state) {
        state.materials.push_back(records.material);
        state.materialRevisions.push_back(records.revision);
    });
    const std::uint64_t libraryRevision = repository.state().revision;
    // The same provider and address form are accepted in the address table, so this refusal is due
    // to the material planted under the derived ID. The import neither takes that material over
    // nor adds a revision to it.
    expectServiceError(
        [&] { import(document("https://mail.google.com/mail/u/0/#all/18c2f"), "gmail", "18c2f"); },
        Kind::missingRevision);
    EXPECT_EQ(repository.state().revision, libraryRevision);
}

// Plants a revision with the highest sequence a 64-bit counter can hold, after which the next
// number would wrap to 0. The material still names its first revision as current, so the refusal
// also shows that the next number is not simply the current revision's plus one, which would be 2.
TEST_F(UniversityDocumentImportTest, ExhaustedSequenceIsRefused) {
    SourceMaterial material = import(document(kCanvasPage));
    repository.update([&](ContextState& state) {
        MaterialRevision last = state.materialRevisions.back();
        last.id = fixtures::uuid(600);
        last.sequence = std::numeric_limits<std::uint64_t>::max();
        state.materialRevisions.push_back(last);
    });
    // The bytes must differ, because an unchanged item asks for no new revision.
    expectUniversityMessage([&] { import(document(kCanvasPage, "changed")); },
                            "Material revision limit reached.");
    // The first import and the planted revision; the refused import added none.
    EXPECT_EQ(revisionsOf(material.id).size(), 2u);
}

TEST_F(UniversityDocumentImportTest, UniversityMaterialsAreToldByTheirExactKey) {
    // Only the kind is filled in, so the answer has to come from the kind alone.
    SourceMaterial material;
    for (const auto& provider : universityProviderHosts()) {
        material.kind = Text(provider.key);
        EXPECT_TRUE(isUniversityMaterial(material)) << provider.key;
        // The display name is for people and does not count as a key: "zantic-canvas" marks a
        // university material, "Zantic Canvas" does not.
        material.kind = Text(provider.displayName);
        EXPECT_FALSE(isUniversityMaterial(material)) << provider.displayName;
    }
    material.kind = "web_link";
    EXPECT_FALSE(isUniversityMaterial(material));
}

}  // namespace university_document_import_test
}  // namespace velto::testing
