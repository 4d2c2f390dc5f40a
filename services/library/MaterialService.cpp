#include "services/library/MaterialService.h"

#include <sys/stat.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <exception>
#include <limits>
#include <system_error>
#include <utility>

#include "core/model/Lookups.h"
#include "platform/Files.h"
#include "platform/Instant.h"
#include "platform/Sha256.h"
#include "platform/TemporaryFolder.h"
#include "platform/Text.h"
#include "services/ContextServiceError.h"
#include "services/extraction/TextExtraction.h"
#include "services/university/ProviderHosts.h"
#include "services/university/UniversityServiceError.h"

namespace velto {
namespace {

constexpr std::array<std::string_view, 5> kExtractableExtensions = {"txt", "md", "markdown", "pdf",
                                                                    "rtf"};
constexpr std::string_view kStateReady = "ready";
constexpr std::string_view kStateFailed = "failed";
constexpr std::string_view kStateUnsupported = "unsupported";
constexpr std::string_view kAttachmentDetailsSuffix = "_attachment_details_only";
constexpr std::string_view kAttachmentDetailsHeading = "Attachment details (no extracted body)\n";
constexpr std::string_view kImportedFileOrigin = "Imported file: ";
constexpr std::string_view kPreviewFolderPrefix = "Velto-ReadOnly-Preview-";
constexpr std::string_view kFallbackFilename = "Material";
constexpr std::size_t kMaximumFilenameBytes = 180;
constexpr std::size_t kMaximumKeptExtensionBytes = 24;

constexpr std::string_view kUniversityImportSentence =
    "Choose the item in University Services to import it with provider attribution.";
constexpr std::string_view kUniversityReviseSentence =
    "Import the item again in University Services to save an updated version.";
constexpr std::string_view kRevisionLimitSentence = "Material revision limit reached.";

// Thrown out of an update's change to abandon it without writing: the revision to add is the
// current one already, so the library stays exactly as stored.
struct NothingToWrite {};

bool isExtractable(std::string_view extension) {
    return std::find(kExtractableExtensions.begin(), kExtractableExtensions.end(), extension) !=
           kExtractableExtensions.end();
}

// The extension of a file name, lower-cased, without its dot ("" when there is none).
// Letter case is folded for ASCII only: every extension that chooses a reader or a media type
// is ASCII, and any other extension is "unsupported" in every case.
std::string lowercasedExtension(const std::filesystem::path& file) {
    std::string extension = asciiLowercase(file.extension().string());
    if (!extension.empty()) extension.erase(0, 1);
    return extension;
}

// The last path component of a file the student picked ("a/b/" names "b").
std::filesystem::path lastComponent(const std::filesystem::path& file) {
    std::filesystem::path normal = file.lexically_normal();
    if (!normal.has_filename() && normal.has_parent_path()) normal = normal.parent_path();
    return normal.filename();
}

// The refusals of kinds that the file operations do not handle.
void requireFileMaterialKind(std::string_view kind, std::string_view universitySentence) {
    if (kind == MaterialService::webLinkKind) throw ContextServiceError::wrongMaterialKind();
    if (MaterialService::isUniversityKind(kind))
        throw UniversityServiceError::message(std::string(universitySentence));
}

// The sequence of a new revision of the material: one more than the largest it has (1 for
// none). Fails with `exhausted` when the largest is already the largest possible.
template <class Exhausted>
std::uint64_t nextSequence(const ContextState& state, const Uuid& materialID,
                           Exhausted&& exhausted) {
    std::optional<std::uint64_t> largest;
    for (const MaterialRevision& revision : state.materialRevisions)
        if (revision.materialID == materialID)
            largest = std::max(largest.value_or(0), revision.sequence);
    if (!largest) return 1;
    if (*largest == std::numeric_limits<std::uint64_t>::max()) exhausted();
    return *largest + 1;
}

// True when `revision` already records exactly what a new one would.
bool recordsSameContent(const MaterialRevision& revision,
                        const MaterialService::PreparedRevision& prepared) {
    return revision.original == prepared.original &&
           revision.extractorVersion.str() == MaterialService::extractorVersion &&
           revision.text == prepared.text && revision.extractionState == prepared.extractionState;
}

MaterialRevision newRevision(const Uuid& materialID, std::uint64_t sequence,
                             MaterialService::PreparedRevision prepared,
                             const std::filesystem::path& from) {
    return MaterialRevision{
        .id = Uuid::random(),
        .materialID = materialID,
        .sequence = sequence,
        .original = std::move(prepared.original),
        .text = std::move(prepared.text),
        .extractorVersion = Text(MaterialService::extractorVersion),
        .createdAt = Instant::now(),
        .extractionState = std::move(prepared.extractionState),
        .originalFilename = Text(lastComponent(from).string()),
        .importedSource = std::nullopt,
        .courseworkContext = std::nullopt,
    };
}

bool isForbiddenInFilename(char32_t c) {
    int8_t type = u_charType(UChar32(c));
    return c == '/' || c == '\\' || c == ':' || type == U_CONTROL_CHAR || type == U_FORMAT_CHAR;
}

// Trims white space, line breaks and full stops from both ends, in any mix.
std::u32string trimBlanksAndFullStops(std::u32string_view text) {
    auto trimmed = [](char32_t c) {
        return c == '.' || u_hasBinaryProperty(UChar32(c), UCHAR_WHITE_SPACE);
    };
    std::size_t start = 0, end = text.size();
    while (start < end && trimmed(text[start])) ++start;
    while (end > start && trimmed(text[end - 1])) --end;
    return std::u32string(text.substr(start, end - start));
}

// The current size of the file, when it can be had without following a link.
std::optional<std::uint64_t> currentSize(const std::filesystem::path& file) {
    struct stat status {};
    if (::lstat(file.c_str(), &status) != 0 || status.st_size < 0) return std::nullopt;
    return std::uint64_t(status.st_size);
}

// Quarantine marks tell the Mac's gatekeeper that a file came from elsewhere; Linux desktops
// have no such mark, so a preview copy gets none.
void markQuarantined(const Folder&, const std::string&) {}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Shared steps

bool MaterialService::isUniversityKind(std::string_view kind) {
    return findUniversityProviderHosts(kind) != nullptr;
}

std::string MaterialService::mediaType(std::string_view extension) {
    if (extension == "pdf") return "application/pdf";
    if (extension == "rtf") return "application/rtf";
    if (extension == "md" || extension == "markdown") return "text/markdown";
    if (extension == "txt") return "text/plain";
    return "application/octet-stream";
}

std::string MaterialService::digest(std::string_view bytes) {
    return Sha256::hexDigest(bytes);
}

std::string MaterialService::boundedRead(const std::filesystem::path& url) {
    if (url.empty() || lastComponent(url).empty()) throw ContextServiceError::invalidFile();
    try {
        return readRegularFile(url, ReadOptions{.maximumBytes = maximumOriginalBytes}).bytes;
    } catch (const UnsafeFileError& error) {
        switch (error.reason()) {
            case UnsafeFileError::Reason::symbolicLink:
            case UnsafeFileError::Reason::wrongKind:
                throw ContextServiceError::invalidFile();
            case UnsafeFileError::Reason::tooLarge:
                throw ContextServiceError::fileTooLarge();
            case UnsafeFileError::Reason::cannotOpen:
            case UnsafeFileError::Reason::notPrivate:
                throw;
        }
        throw;
    } catch (const FileChangedError&) {
        // The file changed while it was read. Past the limit that is the limit's refusal; a
        // change within it is refused as it is, rather than importing bytes that were never
        // the file's content at any one moment.
        std::optional<std::uint64_t> size = currentSize(url);
        if (size && *size > maximumOriginalBytes) throw ContextServiceError::fileTooLarge();
        throw;
    }
}

std::string MaterialService::importFilename(std::string_view name) {
    std::u32string characters = toCodePoints(name);
    for (char32_t& c : characters)
        if (isForbiddenInFilename(c)) c = U'-';
    std::string cleaned = fromCodePoints(trimBlanksAndFullStops(characters));
    if (cleaned.empty()) return std::string(kFallbackFilename);
    if (cleaned.size() <= kMaximumFilenameBytes) return cleaned;

    // Too long: keep a short extension whole and cut the stem at a character boundary, so the
    // file still opens in the right application and no character is split.
    std::string stem = cleaned;
    std::string suffix;
    if (std::size_t dot = cleaned.rfind('.'); dot != std::string::npos) {
        std::string extension = cleaned.substr(dot + 1);
        stem = cleaned.substr(0, dot);
        if (!extension.empty() && extension.size() <= kMaximumKeptExtensionBytes)
            suffix = "." + extension;
    }
    std::string kept = prefixByGraphemes(stem, kMaximumFilenameBytes - suffix.size());
    if (kept.empty()) kept = kFallbackFilename;
    return kept + suffix;
}

PayloadReference MaterialService::storeExtraction(const ExtractionDocument& document) {
    return repository_.storePayload(encodeExtractionDocument(document),
                                    std::string(kExtractionMediaType));
}

MaterialService::PreparedRevision MaterialService::prepare(
    std::string_view bytes, std::string_view extension,
    const std::optional<ImportedMaterialSource>& importedSource) {
    PayloadReference original = repository_.storePayload(bytes, mediaType(extension));

    std::string_view state = kStateUnsupported;
    if (isExtractable(extension)) {
        try {
            ExtractionDocument document = extract(bytes, extension);
            document.importedSource = importedSource;
            PayloadReference text = storeExtraction(document);
            return PreparedRevision{original, std::move(text), Text(kStateReady)};
        } catch (const std::exception&) {
            // The original is stored whatever its content; only its text is missing, which
            // the revision's state records.
            state = kStateFailed;
        }
    }
    if (!importedSource) return PreparedRevision{original, std::nullopt, Text(state)};

    // A university item always gets a document, so that it can be found and cited by what
    // the service said about it even when its body has no text.
    std::string details(kAttachmentDetailsHeading);
    details += importedSource->title.str();
    details += '\n';
    details += importedSource->origin().str();
    ExtractionDocument document = textDocument(std::move(details));
    document.importedSource = importedSource;
    PayloadReference text = storeExtraction(document);
    return PreparedRevision{original, std::move(text),
                            Text(std::string(state) + std::string(kAttachmentDetailsSuffix))};
}

// ---------------------------------------------------------------------------------------------
// Local files

SourceMaterial MaterialService::importMaterial(const std::filesystem::path& from,
                                               const Uuid& classID,
                                               const std::optional<Text>& title,
                                               std::string_view kind) {
    requireFileMaterialKind(kind, kUniversityImportSentence);
    if (!hasClass(repository_.state(), classID)) throw ContextServiceError::missingClass();

    std::string bytes = boundedRead(from);
    PreparedRevision prepared = prepare(bytes, lowercasedExtension(from), std::nullopt);

    const std::filesystem::path filename = lastComponent(from);
    std::string chosenTitle = title ? trimWhitespace(*title) : std::string();
    if (chosenTitle.empty()) chosenTitle = filename.stem().string();

    MaterialRevision revision = newRevision(Uuid::random(), 1, std::move(prepared), from);
    return storeNewMaterial(classID, Text(std::move(chosenTitle)), kind,
                            Text(std::string(kImportedFileOrigin) + filename.string()), revision);
}

SourceMaterial MaterialService::storeNewMaterial(const Uuid& classID, Text title,
                                                 std::string_view kind, Text origin,
                                                 const MaterialRevision& revision) {
    SourceMaterial material{
        .id = revision.materialID,
        .classID = classID,
        .title = std::move(title),
        .kind = Text(kind),
        .origin = std::move(origin),
        .createdAt = revision.createdAt,
        .currentRevisionID = revision.id,
    };
    repository_.update([&](ContextState& state) {
        if (!hasClass(state, classID)) throw ContextServiceError::missingClass();
        state.materials.push_back(material);
        state.materialRevisions.push_back(revision);
    });
    return material;
}

MaterialRevision MaterialService::reviseMaterial(const Uuid& materialID,
                                                 const std::filesystem::path& from) {
    const SourceMaterial* known = findMaterial(repository_.state(), materialID);
    if (!known) throw ContextServiceError::missingSource();
    requireFileMaterialKind(known->kind, kUniversityReviseSentence);

    std::string bytes = boundedRead(from);
    PreparedRevision prepared = prepare(bytes, lowercasedExtension(from), std::nullopt);

    // Everything that decides the write is looked at again on the library as stored, under
    // the update's lock: another process may have added a revision since this one last read
    // the library, and the sequence and the comparison must count it.
    std::optional<MaterialRevision> result;
    try {
        repository_.update([&](ContextState& state) {
            SourceMaterial* material = findMaterial(state, materialID);
            if (!material) throw ContextServiceError::missingSource();
            requireFileMaterialKind(material->kind, kUniversityReviseSentence);
            if (material->currentRevisionID) {
                const MaterialRevision* current = findRevision(state, *material->currentRevisionID);
                if (current && recordsSameContent(*current, prepared)) {
                    result = *current;
                    throw NothingToWrite{};
                }
            }
            std::uint64_t sequence = nextSequence(state, materialID, [] {
                throw UniversityServiceError::message(std::string(kRevisionLimitSentence));
            });
            MaterialRevision revision = newRevision(materialID, sequence, prepared, from);
            material->currentRevisionID = revision.id;
            state.materialRevisions.push_back(revision);
            result = std::move(revision);
        });
    } catch (const NothingToWrite&) {
    }
    return *result;
}

void MaterialService::relinkOriginal(const Uuid& revisionID, const std::filesystem::path& from) {
    const MaterialRevision* known = findRevision(repository_.state(), revisionID);
    if (!known) throw ContextServiceError::missingRevision();
    const PayloadReference original = known->original;

    std::string bytes = boundedRead(from);
    if (bytes.size() != original.byteCount || digest(bytes) != original.sha256.str())
        throw ContextServiceError::invalidCitation();
    // The store rewrites the payload file when the one there is missing or fails to verify.
    PayloadReference stored = repository_.storePayload(bytes, original.mediaType.str());
    if (stored != original) throw ContextServiceError::invalidCitation();
}

std::filesystem::path MaterialService::originalForOpening(const MaterialRevision& revision) const {
    std::string bytes = repository_.payloadData(revision.original);

    std::string name = revision.originalFilename.str();
    if (name.empty()) {
        if (const SourceMaterial* material = findMaterial(repository_.state(), revision.materialID))
            name = material->title.str();
    }
    const std::string safeName = importFilename(name);

    Folder folder = createPrivateFolder(
        userTemporaryFolder(), std::string(kPreviewFolderPrefix) + Uuid::random().string());
    try {
        createFileExclusively(folder, safeName, bytes, 0600);
        markQuarantined(folder, safeName);
        if (::fchmodat(folder.fd(), safeName.c_str(), 0400, 0) != 0)
            throwFileSystemError("set the mode of", folder.pathOf(safeName), errno);
    } catch (...) {
        std::error_code ignored;
        std::filesystem::remove_all(folder.path(), ignored);
        throw;
    }
    return folder.pathOf(safeName);
}

ExtractionDocument MaterialService::extractedDocument(const MaterialRevision& revision) const {
    return readExtractionDocument(revision, [this](const PayloadReference& reference) {
        return repository_.payloadData(reference);
    });
}

}  // namespace velto
