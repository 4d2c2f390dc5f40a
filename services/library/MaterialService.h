#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/ContextRepository.h"
#include "core/model/Materials.h"
#include "platform/Text.h"
#include "platform/Uuid.h"
#include "platform/WebAddress.h"
#include "services/extraction/ExtractionDocument.h"

namespace velto {

// Turns local files and web links into class materials and keeps their history immutable:
// every version is a new MaterialRevision pointing at exact stored bytes, and the material
// only moves its currentRevisionID forward.
//
// A short-lived object over one open repository; it keeps nothing between calls. Payloads are
// stored before the one update that records them (a failed update may leave an unreferenced
// payload, never a record without its payload), and every fact that decides a write is checked
// again inside that update, on the library as stored at that moment, so other processes
// writing the same library cannot make it lose or duplicate a revision. Checks made on
// repository().state() before the update only refuse early.
class MaterialService {
  public:
    // The kind of saved web links, which the file operations refuse.
    static constexpr std::string_view webLinkKind = "web_link";
    static constexpr std::string_view extractorVersion = kExtractorVersion;
    // Largest original file, inclusive (32 MiB).
    static constexpr std::uint64_t maximumOriginalBytes = 33'554'432;
    static constexpr std::size_t maximumExtractedBytes = kMaximumExtractedBytes;

    explicit MaterialService(ContextRepository& repository) : repository_(repository) {}

    ContextRepository& repository() const { return repository_; }

    // -- Local files

    // A new material of the class from the file at `from`, with its first revision. The title
    // falls back to the file name without its extension. Refuses the web-link kind
    // (wrongMaterialKind) and university kinds (UniversityServiceError) before anything else,
    // then a missing class (missingClass), before anything is stored. Extraction failures
    // never fail the import: the original is stored and the revision's state is "failed".
    SourceMaterial importMaterial(const std::filesystem::path& from, const Uuid& classID,
                                  const std::optional<Text>& title, std::string_view kind);

    // A new revision of a file material from the file at `from`, with the next sequence of
    // that material as stored when the revision is written. When the material's current
    // revision already holds exactly these bytes and this extraction, it is returned and
    // nothing is written. Refuses missing materials (missingSource), web links
    // (wrongMaterialKind) and university materials (UniversityServiceError).
    MaterialRevision reviseMaterial(const Uuid& materialID, const std::filesystem::path& from);

    // Stores the original of a revision again from a copy of the very same bytes, after its
    // payload file was lost or damaged. A file of other bytes fails with invalidCitation; no
    // library record changes.
    void relinkOriginal(const Uuid& revisionID, const std::filesystem::path& from);

    // A read-only (0400) copy of a revision's verified original in a new private (0700)
    // folder "Velto-ReadOnly-Preview-<UUID>" of the user's temporary folder, for handing to
    // another application without exposing the payload store. Nothing removes it later.
    std::filesystem::path originalForOpening(const MaterialRevision& revision) const;

    // The checked extraction document of any revision the caller holds, current or not.
    ExtractionDocument extractedDocument(const MaterialRevision& revision) const;

    // -- Web links (the address is never fetched)

    // A new web-link material of the class with one revision. Refuses a bad title
    // (invalidWebTitle, checked first), a bad address (invalidWebURL) and a class that is not
    // in the library when the material is written (missingClass).
    SourceMaterial addWebLink(const Uuid& classID, std::string_view title,
                              std::string_view urlString);

    // The web link's current revision after the call: a new one when the title or address
    // changed, else the unchanged current one (the update still commits). With
    // `expectedRevision`, a link whose current revision is another one by the time of writing
    // fails with changedWebLink.
    MaterialRevision reviseWebLink(const Uuid& materialID, std::string_view title,
                                   std::string_view urlString,
                                   const std::optional<Uuid>& expectedRevision);

    // The saved address of a web-link revision, read from the library as last loaded; none
    // when the revision's material is not a web link. A revision that is not stored as given,
    // whose text is not its original or whose payload is implausibly large, fails with
    // invalidWebURL.
    std::optional<WebAddress> webURL(const MaterialRevision& revision) const;

    // -- Steps shared by the material operations (file imports, web links, university items)

    // What a revision records of its payloads.
    struct PreparedRevision {
        PayloadReference original;
        std::optional<PayloadReference> text;
        Text extractionState;
    };

    // Stores the original, then (for the five extractable extensions) its extraction document.
    // A failed extraction leaves the state "failed" and no text, a non-extractable extension
    // "unsupported"; a university item then gets an attachment-details document instead and
    // the state's "_attachment_details_only" form. Only storing errors are thrown.
    PreparedRevision prepare(std::string_view bytes, std::string_view extension,
                             const std::optional<ImportedMaterialSource>& importedSource);

    // Stores a document as an extraction payload; a document that could not be read back is
    // refused (see encodeExtractionDocument).
    PayloadReference storeExtraction(const ExtractionDocument& document);

    // The bytes of a file the student picked: a regular file (else invalidFile) of at most
    // 32 MiB, also while it is read (else fileTooLarge). The file itself is opened without
    // following a symbolic link, which is refused like any other non-regular item.
    static std::string boundedRead(const std::filesystem::path& url);

    // The media type of an original with this lower-cased extension.
    static std::string mediaType(std::string_view extension);

    // A file name safe to create in one folder: no separators or control characters, no
    // leading or trailing dots or blanks, at most 180 UTF-8 bytes with a short extension kept;
    // "Material" when nothing is left.
    static std::string importFilename(std::string_view name);

    // SHA-256 as 64 lower-case hexadecimal digits.
    static std::string digest(std::string_view bytes);

    // True for the six university provider keys, whose materials only the university
    // import may change.
    static bool isUniversityKind(std::string_view kind);

  private:
    struct PreparedWebLink {
        Text title;
        PayloadReference document;
    };
    PreparedWebLink prepareWebLink(std::string_view title, std::string_view urlString);

    // Stores a new material of the class with its first revision and returns it. The class
    // may have gone since the caller checked; that fails with missingClass rather than with
    // validation refusing an orphaned material in its own words.
    SourceMaterial storeNewMaterial(const Uuid& classID, Text title, std::string_view kind,
                                    Text origin, const MaterialRevision& revision);

    ContextRepository& repository_;
};

}  // namespace velto
