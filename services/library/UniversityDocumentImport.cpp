#include "services/library/UniversityDocumentImport.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "core/ContextRepository.h"
#include "core/model/Lookups.h"
#include "platform/Instant.h"
#include "platform/Text.h"
#include "platform/Url.h"
#include "services/ContextServiceError.h"
#include "services/extraction/WebLinks.h"
#include "services/university/ProviderHosts.h"
#include "services/university/UniversityRequestRules.h"
#include "services/university/UniversityServiceError.h"

namespace velto {
namespace {

constexpr std::string_view kIdentityNamespace = "org.velto.university-material.v1";
constexpr std::string_view kRevisionLimitSentence = "Material revision limit reached.";
constexpr int kIdentityVersion = 8;

// Thrown out of the import's update when the stored material already holds exactly what the
// import would write; carries that material. Abandoning the update is what keeps the library's
// revision unchanged (an update that commits counts a revision even when nothing changed).
struct AlreadyImported {
    SourceMaterial material;
};

[[noreturn]] void refuse(std::string_view sentence) {
    throw UniversityServiceError::message(std::string(sentence));
}

// Unicode categories Cc and Cf. Text that is not UTF-8 counts as holding one: it cannot be an
// identifier or a title the student could read.
bool hasControlCharacter(std::string_view text) {
    if (!isValidUTF8(text)) return true;
    for (char32_t c : toCodePoints(text)) {
        const std::int8_t type = u_charType(UChar32(c));
        if (type == U_CONTROL_CHAR || type == U_FORMAT_CHAR) return true;
    }
    return false;
}

bool isWhiteSpace(char32_t c) {
    return u_hasBinaryProperty(UChar32(c), UCHAR_WHITE_SPACE);
}

// The text after the last dot of the name, lower-cased; "" when there is none. Only ASCII
// letters are folded: every extension that chooses a reader or a media type is ASCII.
std::string fileExtension(std::string_view filename) {
    const std::size_t dot = filename.rfind('.');
    if (dot == std::string_view::npos) return "";
    return asciiLowercase(filename.substr(dot + 1));
}

// Every query item's name is one the provider accepts. Items are separated by "&"; a name
// runs to the first "=". An empty query has no items.
bool acceptsQuery(const UniversityProviderHosts& provider,
                  const std::optional<std::string>& query) {
    if (!query || query->empty()) return true;
    std::string_view rest = *query;
    while (true) {
        const std::size_t end = std::min(rest.find('&'), rest.size());
        const std::string_view item = rest.substr(0, end);
        const auto name = percentDecodedText(item.substr(0, std::min(item.find('='), item.size())));
        if (!name || !provider.acceptsQueryItemName(*name)) return false;
        if (end == rest.size()) return true;
        rest.remove_prefix(end + 1);
    }
}

// The fragment as written, present whenever the address has a "#" (an empty fragment is one
// too): the parser may report "https://host/#" as having none, and the rule must not let an
// empty fragment through where none is allowed.
std::optional<std::string> writtenFragment(std::string_view address) {
    const std::size_t hash = address.find('#');
    if (hash == std::string_view::npos) return std::nullopt;
    return std::string(address.substr(hash + 1));
}

bool acceptsFragment(const UniversityProviderHosts& provider,
                     const std::optional<std::string>& fragment) {
    if (!fragment) return true;
    const auto decoded = percentDecodedText(*fragment);
    return decoded && provider.acceptsFragment(*decoded);
}

void requireValidRemoteID(std::string_view remoteID) {
    if (remoteID.empty() || remoteID.size() > kMaximumRemoteIDBytes ||
        hasControlCharacter(remoteID))
        refuse(kInvalidItemIdentifierSentence);
}

// `given` is the title as the service gave it, `title` the import title made of it.
void requireValidTitle(std::string_view given, const Text& title) {
    if (!isValidUTF8(given) || title.size() > kMaximumImportTitleBytes ||
        hasControlCharacter(title))
        refuse(kInvalidMaterialTitleSentence);
}

// Everything one import would record, prepared before the transaction.
struct PreparedImport {
    Uuid materialID;
    Uuid classID;
    Text provider;
    Text title;
    Text filename;
    ImportedMaterialSource source;
    std::optional<ImportedCourseworkContext> courseworkContext;
    MaterialService::PreparedRevision payloads;
};

// True when the material and its current revision already record exactly this import.
bool recordsSameImport(const SourceMaterial& material, const MaterialRevision& current,
                       const PreparedImport& import) {
    return current.original == import.payloads.original && current.text == import.payloads.text &&
           current.courseworkContext == import.courseworkContext &&
           current.extractorVersion.str() == MaterialService::extractorVersion &&
           current.extractionState == import.payloads.extractionState &&
           current.originalFilename == import.filename && material.title == import.title &&
           material.origin == import.source.origin();
}

MaterialRevision newRevision(const PreparedImport& import, std::uint64_t sequence, Instant now) {
    return MaterialRevision{
        .id = Uuid::random(),
        .materialID = import.materialID,
        .sequence = sequence,
        .original = import.payloads.original,
        .text = import.payloads.text,
        .extractorVersion = Text(MaterialService::extractorVersion),
        .createdAt = now,
        .extractionState = import.payloads.extractionState,
        .originalFilename = import.filename,
        .importedSource = import.source,
        .courseworkContext = import.courseworkContext,
    };
}

// One more than the largest sequence among the material's revisions (1 for none).
std::uint64_t nextSequence(const ContextState& state, const Uuid& materialID) {
    std::uint64_t largest = 0;
    for (const MaterialRevision& revision : state.materialRevisions)
        if (revision.materialID == materialID) largest = std::max(largest, revision.sequence);
    if (largest == std::numeric_limits<std::uint64_t>::max()) refuse(kRevisionLimitSentence);
    return largest + 1;
}

// The change of the import's one update, on the library as stored at that moment.
void applyImport(ContextState& state, const PreparedImport& import) {
    if (!hasClass(state, import.classID)) throw ContextServiceError::missingClass();
    const Instant now = Instant::now();

    SourceMaterial* material = findMaterial(state, import.materialID);
    if (!material) {
        MaterialRevision revision = newRevision(import, 1, now);
        state.materials.push_back(SourceMaterial{
            .id = import.materialID,
            .classID = import.classID,
            .title = import.title,
            .kind = import.provider,
            .origin = import.source.origin(),
            .createdAt = now,
            .currentRevisionID = revision.id,
        });
        state.materialRevisions.push_back(std::move(revision));
        return;
    }

    // The identity is derived from class, provider and remote id, so a material of this
    // identity in another class or of another kind is not this item's: refuse rather than
    // give it a revision.
    if (material->classID != import.classID || material->kind.str() != import.provider.str())
        throw ContextServiceError::missingRevision();
    const MaterialRevision* current = findCurrentRevision(state, *material);
    if (!current) throw ContextServiceError::missingRevision();
    if (recordsSameImport(*material, *current, import)) throw AlreadyImported{*material};

    MaterialRevision revision = newRevision(import, nextSequence(state, import.materialID), now);
    material->title = import.title;
    material->origin = import.source.origin();
    material->currentRevisionID = revision.id;
    state.materialRevisions.push_back(std::move(revision));
}

}  // namespace

bool isUniversityMaterial(const SourceMaterial& material) {
    return MaterialService::isUniversityKind(material.kind.str());
}

Uuid importID(const Uuid& classID, std::string_view provider, std::string_view remoteID) {
    std::string name(kIdentityNamespace);
    name += '\0';
    name += classID.string();
    name += '\0';
    name += provider;
    name += '\0';
    name += remoteID;
    return Uuid::nameBased(name, kIdentityVersion);
}

ImportedMaterialSource importSource(std::string_view provider, const Text& title,
                                    const WebAddress& url) {
    const WebAddress accepted = validatedWebURL(url.absoluteString);

    const std::optional<Url> parsed = Url::parse(accepted.absoluteString);
    if (!parsed || asciiLowercase(parsed->scheme()) != "https")
        refuse(kNoPermanentSourceAddressSentence);
    if (const auto port = parsed->port(); port && *port != kHTTPSPort)
        refuse(kNoPermanentSourceAddressSentence);
    const std::optional<std::string> host = lowercasedHost(*parsed);
    if (!host || host->empty()) refuse(kNoPermanentSourceAddressSentence);

    const UniversityProviderHosts* rules = findUniversityProviderHosts(provider);
    if (!rules || !rules->acceptsHost(*host)) refuse(kNoPermanentSourceAddressSentence);
    if (!acceptsQuery(*rules, parsed->query())) refuse(kNoPermanentSourceAddressSentence);
    if (!acceptsFragment(*rules, writtenFragment(accepted.absoluteString)))
        refuse(kNoPermanentSourceAddressSentence);

    return ImportedMaterialSource{
        .provider = Text(rules->displayName),
        .title = title,
        .url = accepted,
    };
}

Text importTitle(std::string_view title, std::string_view safeFilename) {
    std::u32string joined;
    bool pendingBlank = false;
    for (char32_t c : toCodePoints(title)) {
        if (isWhiteSpace(c)) {
            pendingBlank = !joined.empty();
            continue;
        }
        if (pendingBlank) joined += U' ';
        pendingBlank = false;
        joined += c;
    }
    if (joined.empty()) return Text(safeFilename);
    return Text(fromCodePoints(joined));
}

SourceMaterial importUniversityDocument(MaterialService& service,
                                        const UniversityDocument& document, const Uuid& classID,
                                        std::string_view provider, std::string_view remoteID,
                                        std::string_view title) {
    if (document.data.size() > MaterialService::maximumOriginalBytes)
        throw ContextServiceError::fileTooLarge();
    requireValidRemoteID(remoteID);
    const std::string filename = MaterialService::importFilename(document.filename);
    const Text chosenTitle = importTitle(title, filename);
    requireValidTitle(title, chosenTitle);
    ImportedMaterialSource source = importSource(provider, chosenTitle, document.sourceURL);

    PreparedImport import{
        .materialID = importID(classID, provider, remoteID),
        .classID = classID,
        .provider = Text(provider),
        .title = chosenTitle,
        .filename = Text(filename),
        .source = source,
        .courseworkContext = document.courseworkContext,
        // Stored before and outside the transaction: payloads are content-addressed, so the
        // same bytes imported again store nothing new.
        .payloads = service.prepare(document.data, fileExtension(filename), source),
    };

    ContextRepository& repository = service.repository();
    try {
        repository.update([&](ContextState& state) { applyImport(state, import); });
    } catch (const AlreadyImported& unchanged) {
        const SourceMaterial* loaded = findMaterial(repository.state(), import.materialID);
        if (loaded && *loaded == unchanged.material) return *loaded;
        // Another process imported it since this one last read the library: show it here too.
        repository.refresh();
        return unchanged.material;
    }
    const SourceMaterial* stored = findMaterial(repository.state(), import.materialID);
    if (!stored) throw ContextServiceError::missingSource();
    return *stored;
}

}  // namespace velto
