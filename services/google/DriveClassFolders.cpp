// The class folder operations: read a known folder, find one by name under a parent, reserve
// an identifier, and create the folder under that identifier. Creating with a reserved
// identifier makes a retry safe: when an earlier attempt created the folder but its reply was
// lost, Drive answers 409 and the existing folder is accepted if it is the same folder.

#include <algorithm>
#include <set>

#include "platform/JsonWriter.h"
#include "platform/Text.h"
#include "services/google/GoogleReplies.h"
#include "services/google/GoogleRequests.h"
#include "services/university/UniversityServiceError.h"

namespace velto {

using namespace google_detail;

namespace {

using Client = GoogleUniversityClient;

// The checks below depend on these fields: without parents, hasParent refuses every folder, and
// without driveId, findClassFolder would search a shared drive as if it were the user's own.
constexpr std::string_view kFolderFields = "id,name,mimeType,trashed,parents,driveId";
constexpr std::string_view kRoot = "root";
constexpr std::int64_t kFolderPageLimit = 4'000'000;

constexpr std::string_view kNotActive = "Google Drive did not return an active folder.";
constexpr std::string_view kMismatch =
    "The Google Drive folder does not match this class and parent. Check the folder in Drive.";
constexpr std::string_view kUnfinished =
    "Google Drive could not finish listing the folders. Try again.";

// A reply without a parents list counts as "not under this parent", so an unknown location is
// refused, not assumed to be right.
bool hasParent(const Client::DriveFile& file, const Text& parent) {
    if (!file.parents) return false;
    return std::any_of(file.parents->begin(), file.parents->end(),
                       [&](const Text& candidate) { return candidate.str() == parent.str(); });
}

// Created or found under the reserved identifier: exactly this name, under this parent.
GoogleClassFolder matchingFolder(const Client::DriveFile& file, std::string_view named,
                                 std::string_view reservedID, const Text& parent) {
    // Stricter than the search in findClassFolder, which ignores case and accents: when "Biology"
    // was to be created, an existing "biology" under the reserved identifier is a mismatch.
    if (file.id.str() != reservedID || file.name != Text(named) || !hasParent(file, parent))
        failWith(kMismatch);
    return GoogleClassFolder{file.id, file.name};
}

// The parent has to be the resolved identifier, not the "root" alias, because matchingFolder
// compares this same value with the parents in Drive's reply.
std::string creationBody(std::string_view named, std::string_view reservedID, const Text& parent) {
    JsonWriter writer;
    writer.beginObject();
    writer.field("id", std::string(reservedID));
    writer.field("mimeType", std::string(kFolderType));
    writer.field("name", std::string(named));
    writer.key("parents");
    writer.beginArray();
    writer.string(parent);
    writer.endArray();
    writer.endObject();
    return writer.take();
}

}  // namespace

// Each folder taken from a reply passes through here before its name or identifier is handed on,
// so a plain file, a shortcut or a trashed folder ends the operation.
void Client::validateFolder(const DriveFile& file) {
    checkID(file.id);
    if (file.mimeType.str() != kFolderType || file.trashed != false || file.name.empty())
        failWith(kNotActive);
}

// The identifier is checked first because it becomes part of the request path. Callers get a
// folder that is already validated and need not call validateFolder again.
Client::DriveFile Client::folderMetadata(std::string_view id, const std::stop_token& stop) const {
    checkID(id);
    auto file =
        fetch<DriveFile>(driveHost, "/drive/v3/files/" + std::string(id),
                         {{"fields", std::string(kFolderFields)}, {"supportsAllDrives", "true"}},
                         kFolderReplyLimit, stop);
    validateFolder(file);
    // "root" is Drive's alias: the reply names the root folder by its own identifier.
    if (id != kRoot && file.id.str() != id)
        failWith("Google Drive returned a different folder. Try again.");
    return file;
}

// Asked for "root", this returns the root folder's own identifier, since the result is filled from
// the reply and not from the argument.
GoogleClassFolder Client::getClassFolder(std::string_view id, std::stop_token stop) const {
    DriveFile folder = folderMetadata(id, stop);
    return GoogleClassFolder{folder.id, folder.name};
}

// Reads the listing to its last page even after a match, because a second folder with a matching
// name may come later. An empty result therefore means that the complete listing held no match.
std::optional<GoogleClassFolder> Client::findClassFolder(std::string_view named,
                                                         std::string_view under,
                                                         std::stop_token stop) const {
    // Resolving the parent first turns "root" into the real identifier, which the query and the
    // hasParent check below both need. It also tells whether the parent lies in a shared drive.
    const DriveFile parent = folderMetadata(under, stop);
    const Text& parentID = parent.id;
    // Every folder of the parent is listed and compared here: Drive's own name matching
    // follows other rules than ours.
    QueryItems base = {
        {"q", "'" + parentID.str() + "' in parents and trashed = false and mimeType = '" +
                  std::string(kFolderType) + "'"},
        {"spaces", "drive"},
        {"includeItemsFromAllDrives", "true"},
        {"supportsAllDrives", "true"},
        {"pageSize", "100"},
        {"fields", "nextPageToken,incompleteSearch,files(" + std::string(kFolderFields) + ")"},
    };
    // A parent in a shared drive carries a driveId, and Drive wants that identifier along with the
    // "drive" corpus. Other parents are searched in the user's own corpus.
    if (parent.driveId) {
        checkID(*parent.driveId);
        base.emplace_back("corpora", "drive");
        base.emplace_back("driveId", parent.driveId->str());
    } else {
        base.emplace_back("corpora", "user");
    }

    std::optional<GoogleClassFolder> match;
    std::set<std::string> followedTokens;
    std::optional<std::string> token;
    for (;;) {
        // Each round starts from a fresh copy of the base query, so it carries one page token at
        // most and not those of earlier rounds.
        QueryItems query = base;
        if (token) query.emplace_back("pageToken", *token);
        auto page = fetch<DriveList>(driveHost, "/drive/v3/files", query, kFolderPageLimit, stop);
        // A partial listing must not pass for a complete one: the folder could be in the part left
        // out, and "not found" would then be wrong.
        if (page.incompleteSearch == true || !page.files)
            failWith("Google Drive returned an incomplete folder list. Try again.");
        for (const DriveFile& folder : *page.files) {
            checkID(folder.id);
            // Applied before the name comparison, so one trashed or foreign entry stops the search
            // even if its name does not match. Such an entry shows that Drive did not answer the
            // query as asked.
            validateFolder(folder);
            if (!hasParent(folder, parentID))
                failWith("Google Drive returned a folder outside the requested parent. Try again.");
            if (!equalIgnoringCaseAndDiacritics(folder.name, named)) continue;
            // The same folder listed twice is harmless and accepted. Two identifiers whose names
            // both match, such as "Biology" and "biology", are an error, because choosing one
            // could file material in the wrong place.
            if (match && match->id.str() != folder.id.str())
                failWith("Several Google Drive folders match \u201C" + std::string(named) +
                         "\u201D. Give them distinct names in Drive, then retry.");
            match = GoogleClassFolder{folder.id, folder.name};
        }
        if (!page.nextPageToken) return match;
        const std::string& next = *page.nextPageToken;
        // Keeps the loop finite. With tokens A, B, A the third is refused as already followed, and
        // the count limit stops a listing that keeps sending new tokens: at most
        // kMaximumFolderPageTokens are followed, plus the first page, which needs none.
        if (next.empty() || next.size() > kCursorBytes || followedTokens.contains(next) ||
            followedTokens.size() >= kMaximumFolderPageTokens)
            failWith(kUnfinished);
        followedTokens.insert(next);
        // Copied because next refers into page, which is gone when the next round begins.
        token = next;
    }
}

std::string Client::generateDriveFolderID(std::stop_token stop) const {
    auto generated = fetch<GeneratedIDs>(driveHost, "/drive/v3/files/generateIds",
                                         {{"count", "1"}, {"space", "drive"}, {"type", "files"}},
                                         kGeneratedIDsLimit, stop);
    constexpr std::string_view kUnreserved = "Google Drive could not reserve a folder identifier.";
    // The size is tested first, since front() on an empty list is undefined. "root" is refused
    // because it is an alias and could not name a new folder; createClassFolder refuses it too.
    if (generated.ids.size() != 1 || generated.ids.front().str() == kRoot) failWith(kUnreserved);
    checkID(generated.ids.front());
    return generated.ids.front();
}

// The caller should keep the reserved identifier and pass the same one when it retries. With a new
// identifier, Drive would see an unrelated request and create a second folder.
GoogleClassFolder Client::createClassFolder(std::string_view named, std::string_view under,
                                            std::string_view reservedID,
                                            std::stop_token stop) const {
    checkID(reservedID);
    // Nothing is created before the name, the identifier and the parent have passed.
    if (named.empty() || isBlank(named) || containsControlCharacter(named) || reservedID == kRoot ||
        reservedID == under)
        failWith("The Google Drive folder name or reserved identifier is invalid.");
    // Uses the identifier from the reply, so "root" as the parent can later be matched against the
    // created folder's parents.
    const Text parentID = folderMetadata(under, stop).id;

    UniversityHTTPRequest request;
    request.method = "POST";
    request.url =
        requestURL(driveHost, "/drive/v3/files",
                   {{"supportsAllDrives", "true"}, {"fields", std::string(kFolderFields)}})
            .webAddress();
    request.setValue("Content-Type", "application/json");
    request.body = creationBody(named, reservedID, parentID);
    request.timeout = std::chrono::milliseconds(60'000);
    const std::set<std::string> hosts = {std::string(driveHost)};

    DriveFile created;
    try {
        created = decodeJson<DriveFile>(
            http_.send(std::move(request), token_, hosts, kFolderReplyLimit, stop).body);
    } catch (const UniversityServiceError& error) {
        // 409: the identifier is in use already, most likely by our own earlier attempt.
        if (error.kind() != UniversityServiceError::Kind::http || error.statusCode() != 409) throw;
        // folderMetadata has already refused a trashed folder or a non-folder, so just the name,
        // identifier and parent remain to be compared. A conflict with some other folder ends in
        // the mismatch error and is not reported as success.
        created = folderMetadata(reservedID, stop);
        return matchingFolder(created, named, reservedID, parentID);
    }
    // This reply was decoded directly and did not come through folderMetadata, so it needs its own
    // validation before the match.
    validateFolder(created);
    return matchingFolder(created, named, reservedID, parentID);
}

}  // namespace velto
