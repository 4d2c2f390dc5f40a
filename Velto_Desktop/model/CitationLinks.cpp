// Citation links that other applications open with the app: checked against the open library,
// then shown on their class page in the exact-source reader.

#include <cmath>
#include <exception>
#include <filesystem>

#include "Velto_Desktop/model/DesktopUIError.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "core/ContextRepository.h"
#include "core/model/Lookups.h"
#include "platform/Error.h"
#include "platform/Files.h"
#include "platform/Json.h"
#include "services/ContextServiceError.h"
#include "services/bundles/ContextBundleManifest.h"
#include "services/retrieval/CitationLink.h"
#include "services/retrieval/RetrievalService.h"

namespace velto {

namespace {

constexpr const char* kOpenCitationAction = "Open Citation";
// Enough text to prove the passage is intact; the reader reads it again for display.
constexpr std::int64_t kResolutionCheckBytes = 65'536;

// Every way a link can fail to decode is the same fault for the person who clicked it: the
// decoder's JSON reader has its own error for a token that is not a citation's JSON, which
// would otherwise reach the alert as a parser message.
SourceCitation decodeCitationLink(const std::string& url) {
    try {
        return CitationLink::decode(url);
    } catch (const ContextServiceError&) {
        throw;
    } catch (const std::exception&) {
        throw ContextServiceError::invalidCitation();
    }
}

// The citation event receipt: sorted keys, one member a line, "/" escaped.
std::string encodeCitationEventReceipt(const SourceCitation& citation, const std::string& delivery,
                                       Instant receivedAt) {
    JsonWriter writer(JsonWriter::Options{.escapeSlashes = true});
    writer.beginObject();
    writer.field("classID", citation.classID);
    writer.field("delivery", Text(delivery));
    writer.field("locator", citation.locator);
    writer.field("payloadSHA256", citation.payloadSHA256);
    writer.key("receivedAt");
    writer.string(
        formatInternetDateTime(Instant{std::floor(receivedAt.secondsSinceReferenceDate)}));
    writer.key("resolved");
    writer.boolean(true);
    writer.field("revisionID", citation.revisionID);
    writer.key("schemaVersion");
    writer.integer(1);
    writer.field("sourceID", citation.sourceID);
    writer.endObject();
    return prettyPrintCompactJson(writer.take());
}

}  // namespace

void WorkspaceModel::openCitationURL(const std::string& url, const std::string& delivery,
                                     std::function<void()> onPresented) {
    inWorkspace(kOpenCitationAction, [this, url, delivery, onPresented = std::move(onPresented)] {
        std::optional<SourceCitation> citation = resolveAndPresentCitationURL(url);
        if (!citation) return;
        recordCitationEvent(*citation, delivery);
        if (onPresented) onPresented();
    });
}

std::optional<SourceCitation> WorkspaceModel::resolveAndPresentCitationURL(const std::string& url) {
    std::optional<SourceCitation> citation;
    try {
        if (!repository_)
            throw DesktopUIError::message("Open a local library before resolving a citation.");
        repository_->refresh();
        publishState(repository_->snapshot());

        citation = decodeCitationLink(url);
        // Archived classes count: a link from last term's notes still opens.
        if (!findClass(state(), citation->classID)) {
            throw DesktopUIError::message(
                "This citation belongs to another library or a class that is unavailable.");
        }
        // Only proves that the revision, its payload and the locator are intact.
        RetrievalService(*repository_).resolve(*citation, std::nullopt, kResolutionCheckBytes);
    } catch (const std::exception& error) {
        setErrorMessage(userSentence(error));
        return std::nullopt;
    }

    setSelection(WorkspaceRoute::classDetail(citation->classID));
    setPresentedCitation(citation);
    return citation;
}

void WorkspaceModel::recordCitationEvent(const SourceCitation& citation,
                                         const std::string& delivery) {
    if (!allowsSyntheticDiagnostics()) return;
    std::optional<std::string> receiptArgument = options_.value(kEventReceiptOption);
    if (!receiptArgument) return;

    const std::filesystem::path receipt = launch_.currentDirectory / *receiptArgument;
    const Instant now = launch_.clock ? launch_.clock() : Instant::now();
    try {
        const std::string bytes = encodeCitationEventReceipt(citation, delivery, now);
        createDirectories(receipt.parent_path());
        writeFileAtomically(Folder::openFollowingLinks(receipt.parent_path()),
                            receipt.filename().string(), bytes, std::nullopt);
    } catch (const std::exception& error) {
        setErrorMessage(std::string("Could not write the synthetic citation event receipt: ") +
                        userSentence(error));
    }
}

}  // namespace velto
