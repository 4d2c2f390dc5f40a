/*
 * Feeds files from a temporary folder to importMaterial and compares the material it returns with
 * what the repository then holds: the revision record, the original bytes and the extracted text.
 * Unreadable content is still imported and shows up in extractionState, while a refused import
 * throws and must leave the library without a new material. The order of the checks is part of the
 * contract: kind first, then class, then file. The last two tests skip importMaterial and call
 * prepare and the static helpers directly.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/Sha256.h"
#include "tests/services/library/MaterialServiceTesting.h"
#include "tests/support/PdfFixture.h"

namespace velto::testing {
namespace material_import_test {

using Kind = ContextServiceError::Kind;

TEST_F(MaterialServiceTest, ImportsAFileAsAMaterialWithItsFirstRevision) {
    const std::string bytes = "# Week 1\n\nRecursion and induction.\n";
    // The title is passed with spaces and a line feed around it; the stored title must come back
    // trimmed, while the origin is built from the file name.
    SourceMaterial material = service.importMaterial(pickedFile("Week 1.md", bytes), classID,
                                                     Text("  Lecture notes \n"), "document");

    EXPECT_EQ(material.classID, classID);
    EXPECT_EQ(material.title, Text("Lecture notes"));
    EXPECT_EQ(material.kind, Text("document"));
    EXPECT_EQ(material.origin, Text("Imported file: Week 1.md"));
    // Fatal on purpose: the next line indexes the first element, which would be undefined
    // behaviour on an empty list.
    ASSERT_EQ(repository.state().materials.size(), 1u);
    EXPECT_EQ(repository.state().materials[0], material);

    // The material holds only the ID of its current revision, so the record is looked up in the
    // repository. value() throws if the ID is absent, which fails the test instead of reading an
    // empty optional.
    const MaterialRevision& revision = storedRevision(material.currentRevisionID.value());
    EXPECT_EQ(revision.materialID, material.id);
    EXPECT_EQ(revision.sequence, 1u);
    // The payload reference is rebuilt from the bytes and the media type, so a change in either
    // one breaks the comparison.
    EXPECT_EQ(revision.original, fixtures::payloadFor(bytes, "text/markdown"));
    EXPECT_EQ(revision.extractorVersion, Text("velto-extract-1"));
    EXPECT_EQ(revision.extractionState, Text("ready"));
    EXPECT_EQ(revision.originalFilename, Text("Week 1.md"));
    EXPECT_EQ(revision.createdAt, material.createdAt);
    EXPECT_FALSE(revision.importedSource.has_value());
    // Markdown is kept as written, markup included.
    EXPECT_EQ(service.extractedDocument(revision).plainText, Text(bytes));
    EXPECT_EQ(repository.payloadData(revision.original), bytes);
}

TEST_F(MaterialServiceTest, FileOfExactly32MiBImportsAndOneByteMoreStoresNothing) {
    // 32 MiB is 32 * 1024 * 1024 = 33,554,432 bytes, the count checked below. The limit is
    // inclusive: this size passes and 33,554,433 bytes are refused.
    const std::string limit(MaterialService::maximumOriginalBytes, 'x');
    SourceMaterial material =
        service.importMaterial(pickedFile("scan.bin", limit), classID, std::nullopt, "document");
    const MaterialRevision& revision = storedRevision(*material.currentRevisionID);
    EXPECT_EQ(revision.original.byteCount, 33'554'432u);
    // An extension without a reader does not stop the import; the original is stored and only the
    // state says that there is no text. With no title given, the title is the file name without
    // its extension.
    EXPECT_EQ(revision.extractionState, Text("unsupported"));
    EXPECT_EQ(material.title, Text("scan"));

    // Both values are taken after the first import, so any difference later comes from the refused
    // one. Writing scan2.bin does not disturb the count, because picked files lie outside the
    // payload folder.
    const std::size_t payloadsBefore = storedPayloadCount();
    const std::uint64_t revisionBefore = repository.state().revision;
    const auto tooLarge = pickedFile("scan2.bin", limit + "x");
    expectServiceError([&] { service.importMaterial(tooLarge, classID, std::nullopt, "document"); },
                       Kind::fileTooLarge);
    EXPECT_EQ(storedPayloadCount(), payloadsBefore);
    EXPECT_EQ(repository.state().revision, revisionBefore);
    EXPECT_EQ(repository.state().materials.size(), 1u);
}

TEST_F(MaterialServiceTest, RefusesWhatIsNotAReadableRegularFile) {
    // The link points at a regular file that could be imported by itself, so its refusal is caused
    // by the link and not by what it leads to.
    const std::filesystem::path target = pickedFile("notes.txt", "notes");
    std::filesystem::create_directory(folder / "a folder");
    std::filesystem::create_symlink(target, folder / "picked" / "link.txt");
    // Opening a pipe for reading normally blocks until a writer appears. Nobody writes to this
    // one, so an import that simply opened and read it would hang the test rather than fail it.
    ASSERT_EQ(::mkfifo((folder / "picked" / "pipe.txt").c_str(), 0600), 0);

    // The empty path and the root directory cover input that names no file at all. The path is
    // passed along as context so that a failure tells which of the five was accepted.
    for (const std::filesystem::path& path :
         {folder / "a folder", folder / "picked" / "link.txt", folder / "picked" / "pipe.txt",
          std::filesystem::path(), std::filesystem::path("/")}) {
        expectServiceError([&] { service.importMaterial(path, classID, std::nullopt, "document"); },
                           Kind::invalidFile, path.string());
    }
    // A missing file is the file system's own answer.
    EXPECT_THROW(
        service.importMaterial(folder / "picked" / "gone.txt", classID, std::nullopt, "document"),
        FileNotFoundError);
    EXPECT_TRUE(repository.state().materials.empty());
}

TEST_F(MaterialServiceTest, KindAndClassAreCheckedBeforeTheFileIsRead) {
    // This ID is never added to the library. The file, in contrast, exists and is readable, so it
    // cannot be the cause of the errors below.
    const Uuid missingClass = fixtures::uuid(99);
    const auto file = pickedFile("notes.txt", "notes");
    const std::size_t payloadsBefore = storedPayloadCount();

    // The kind decides even when the class is missing too.
    expectServiceError(
        [&] { service.importMaterial(file, missingClass, std::nullopt, "web_link"); },
        Kind::wrongMaterialKind);
    // University kinds get their own error type and sentence, and they too are refused before the
    // missing class is noticed.
    expectUniversityMessage(
        [&] { service.importMaterial(file, missingClass, std::nullopt, "gmail"); },
        "Choose the item in University Services to import it with provider attribution.");
    expectServiceError(
        [&] { service.importMaterial(file, missingClass, std::nullopt, "document"); },
        Kind::missingClass);
    // A missing file behind a missing class still reports the class.
    expectServiceError(
        [&] {
            service.importMaterial(folder / "gone.txt", missingClass, std::nullopt, "document");
        },
        Kind::missingClass);
    // A payload written before the checks would remain in the store even though no material refers
    // to it, so the files are counted and not just the records.
    EXPECT_EQ(storedPayloadCount(), payloadsBefore);
}

TEST_F(MaterialServiceTest, ClassRemovedByAnotherWriterIsReportedAsMissing) {
    // A second repository object stands for another process; this service's copy of the
    // library still shows the class when the import begins.
    const Uuid otherClass = fixtures::uuid(2);
    // The class is added through the repository that the service uses, and the second repository
    // then opens the same folder and removes it there. The first one is not refreshed, so its copy
    // is now out of date.
    addClass(repository, otherClass);
    ContextRepository other(root);
    other.update([&](ContextState& state) {
        std::erase_if(state.classes, [&](const auto& c) { return c.id == otherClass; });
    });

    // A check against the service's own copy would pass here. The refusal therefore has to come
    // from the library as stored when the import is committed.
    expectServiceError(
        [&] {
            service.importMaterial(pickedFile("a.txt", "a"), otherClass, std::nullopt, "document");
        },
        Kind::missingClass);
    // Reload before looking, since a material written by the service would not be in the copy that
    // this repository already holds.
    other.refresh();
    EXPECT_TRUE(other.state().materials.empty());
}

TEST_F(MaterialServiceTest, ExtensionChoosesMediaTypeAndReaderInAnyLetterCase) {
    // The upper-case extension is the point of this file: it must select the PDF reader just as a
    // lower-case one does.
    const std::string pdf = fixtures::PdfBuilder::pages({"Syllabus page one"});
    SourceMaterial material =
        service.importMaterial(pickedFile("Syllabus.PDF", pdf), classID, Text(" \n "), "document");
    EXPECT_EQ(material.title, Text("Syllabus"));  // a blank title falls back to the file name
    const MaterialRevision& revision = storedRevision(*material.currentRevisionID);
    EXPECT_EQ(revision.original.mediaType, Text("application/pdf"));
    EXPECT_EQ(revision.extractionState, Text("ready"));
    ExtractionDocument document = service.extractedDocument(revision);
    ASSERT_EQ(document.passages.size(), 1u);
    EXPECT_EQ(document.passages[0].locator, SourceLocator::page(1));

    struct Case {
        const char* name;
        std::string bytes;
        const char* mediaType;
        const char* state;
    };
    // The state depends on the extension and on the content. In latin1.txt the byte E9 starts a
    // multi-byte UTF-8 sequence that never continues, so a known text type still ends as failed,
    // whereas essay.docx is unsupported because of its extension.
    const Case cases[] = {
        {"essay.docx", "PK\x03\x04 word processor", "application/octet-stream", "unsupported"},
        {"README", "no extension", "application/octet-stream", "unsupported"},
        {"notes.TXT", "plain", "text/plain", "ready"},
        {"latin1.txt", "caf\xE9", "text/plain", "failed"},
        {"notes.markdown", "*x*", "text/markdown", "ready"},
        {"letter.rtf", "{\\rtf1\\ansi Hello}", "application/rtf", "ready"},
    };
    for (const Case& c : cases) {
        SourceMaterial imported =
            service.importMaterial(pickedFile(c.name, c.bytes), classID, std::nullopt, "document");
        const MaterialRevision& stored = storedRevision(*imported.currentRevisionID);
        EXPECT_EQ(stored.original.mediaType, Text(c.mediaType)) << c.name;
        EXPECT_EQ(stored.extractionState, Text(c.state)) << c.name;
        // A text payload exists exactly when the state is ready. This holds for imports without a
        // university source; with one, details take the place of the missing text.
        EXPECT_EQ(stored.text.has_value(), std::string(c.state) == "ready") << c.name;
        EXPECT_EQ(stored.extractorVersion, Text("velto-extract-1")) << c.name;
    }
}

TEST_F(MaterialServiceTest, DamagedPdfKeepsItsOriginalWithStateFailed) {
    std::string pdf = fixtures::PdfBuilder::pages({"Page one", "Page two"});
    pdf.resize(pdf.size() / 3);  // cut off mid-file: no cross-reference table, no pages
    SourceMaterial material =
        service.importMaterial(pickedFile("Reading.pdf", pdf), classID, std::nullopt, "document");

    const MaterialRevision& revision = storedRevision(*material.currentRevisionID);
    EXPECT_EQ(revision.extractionState, Text("failed"));
    EXPECT_FALSE(revision.text.has_value());
    // The reference is computed from the shortened bytes, so the damaged file is kept as it was
    // picked and its media type still follows the extension.
    EXPECT_EQ(revision.original, fixtures::payloadFor(pdf, "application/pdf"));
    EXPECT_EQ(repository.payloadData(revision.original), pdf);
    // Asking for its text gives the sentence that says the file is retained.
    try {
        service.extractedDocument(revision);
        // Reached only if the call returns normally; without it, a missing exception would let the
        // test pass unnoticed.
        ADD_FAILURE() << "a document was returned";
    } catch (const ContextServiceError& error) {
        EXPECT_EQ(error.kind(), Kind::unsupportedExtraction);
        EXPECT_EQ(std::string(error.what()),
                  "This file is retained, but its format does not support text extraction.");
    }
}

TEST_F(MaterialServiceTest, PrepareGivesUniversityItemsAnAttachmentDetailsDocument) {
    const ImportedMaterialSource source{
        .provider = "gradescope",
        .title = "Homework 3 (graded)",
        .url = WebAddress{"https://www.gradescope.com/courses/1/assignments/2"},
    };
    // The two calls fail for different reasons: docx has no reader, and the byte FF cannot occur
    // in UTF-8 text. With a source given, both states get a suffix and both results carry a text
    // payload built from the source alone.
    MaterialService::PreparedRevision unsupported = service.prepare("PK", "docx", source);
    EXPECT_EQ(unsupported.extractionState, Text("unsupported_attachment_details_only"));
    MaterialService::PreparedRevision failed = service.prepare("\xFF", "txt", source);
    EXPECT_EQ(failed.extractionState, Text("failed_attachment_details_only"));
    EXPECT_EQ(failed.text, unsupported.text);  // the same details, the same payload

    // A revision made by hand with only its text reference is enough, because the document is read
    // back through that reference.
    MaterialRevision revision;
    revision.text = failed.text;
    ExtractionDocument document = service.extractedDocument(revision);
    EXPECT_EQ(document.plainText,
              Text("Attachment details (no extracted body)\nHomework 3 (graded)\ngradescope "
                   "\xC2\xB7 https://www.gradescope.com/courses/1/assignments/2"));
    EXPECT_EQ(document.importedSource, source);

    // Readable text keeps the plain ready state, but the source still travels inside the stored
    // document, as the last check shows.
    MaterialService::PreparedRevision ready = service.prepare("Graded: A", "txt", source);
    EXPECT_EQ(ready.extractionState, Text("ready"));
    revision.text = ready.text;
    EXPECT_EQ(service.extractedDocument(revision).importedSource, source);
}

// These helpers are static, so the test needs neither a repository nor the fixture.
TEST(MaterialServiceSteps, MediaTypeAndDigest) {
    EXPECT_EQ(MaterialService::mediaType("pdf"), "application/pdf");
    EXPECT_EQ(MaterialService::mediaType("rtf"), "application/rtf");
    EXPECT_EQ(MaterialService::mediaType("md"), "text/markdown");
    EXPECT_EQ(MaterialService::mediaType("markdown"), "text/markdown");
    EXPECT_EQ(MaterialService::mediaType("txt"), "text/plain");
    EXPECT_EQ(MaterialService::mediaType("PDF"), "application/octet-stream");  // callers lower
    EXPECT_EQ(MaterialService::mediaType(""), "application/octet-stream");
    // This is the published SHA-256 test value for the input abc, written as 64 lower-case
    // hexadecimal digits.
    EXPECT_EQ(MaterialService::digest("abc"),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_TRUE(MaterialService::isUniversityKind("zantic-canvas"));
    EXPECT_TRUE(MaterialService::isUniversityKind("google-calendar"));
    EXPECT_FALSE(MaterialService::isUniversityKind("document"));
    EXPECT_FALSE(MaterialService::isUniversityKind("web_link"));
}

}  // namespace material_import_test
}  // namespace velto::testing
