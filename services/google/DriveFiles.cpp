// Drive search and Drive documents: files are downloaded as stored, and the four Google
// editor types are exported as PDF.

#include <array>

#include "platform/Text.h"
#include "services/google/GoogleReplies.h"
#include "services/google/GoogleRequests.h"
#include "services/university/ProviderHosts.h"
#include "services/university/UniversityServiceError.h"

namespace velto {

using namespace google_detail;

namespace {

using Client = GoogleUniversityClient;

// Left out of search results. A shortcut opened by its identifier has no entry in the export
// table, so driveDocument refuses it through the prefix test.
constexpr std::string_view kShortcutType = "application/vnd.google-apps.shortcut";
// The four exportable types begin with this prefix too, so it may be tested only after the table
// lookup has failed.
constexpr std::string_view kWorkspacePrefix = "application/vnd.google-apps.";

// The editor types that export as PDF, with the path segment of their editor link (not the
// type's own last word: spreadsheets open under "spreadsheets", drawings under "drawings").
struct WorkspaceExport {
    std::string_view mimeType;
    // Used in the source link: a spreadsheet's becomes "/spreadsheets/d/", the file identifier,
    // then "/edit".
    std::string_view editorSegment;
};
constexpr std::array<WorkspaceExport, 4> kWorkspaceExports = {{
    {"application/vnd.google-apps.document", "document"},
    {"application/vnd.google-apps.presentation", "presentation"},
    {"application/vnd.google-apps.spreadsheet", "spreadsheets"},
    {"application/vnd.google-apps.drawing", "drawings"},
}};

// The match is exact. The pointer leads into the constant table, so it stays valid, and null means
// that the type has no PDF export here.
const WorkspaceExport* workspaceExport(std::string_view mimeType) {
    for (const WorkspaceExport& entry : kWorkspaceExports)
        if (entry.mimeType == mimeType) return &entry;
    return nullptr;
}

// Drive's query language quotes text in apostrophes; a backslash escapes. Backslashes are
// doubled first, so an escape added for an apostrophe is never doubled again.
std::string escapedDriveTerm(std::string_view term) {
    // Each input character is handled once and the output is not read again: O'Neil\x becomes
    // O\'Neil\\x.
    std::string out;
    for (char c : term) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\'')
            out += "\\'";
        else
            out += c;
    }
    return out;
}

WebAddress webLink(std::string_view host, const std::string& path) {
    auto address = Url::build("https", host, path);
    if (!address) throw UniversityServiceError::message(std::string(kCannotConstruct));
    return address->webAddress();
}

// get receives a pointer to this set, which stays valid because the set is static and built once.
// Downloads need more hosts than the metadata requests; one entry is a domain pattern, not a
// single host.
const std::set<std::string>& downloadHosts() {
    static const std::set<std::string> hosts = {std::string(Client::driveHost),
                                                std::string(Client::driveDownloadHost),
                                                std::string(Client::userContentDomainPattern)};
    return hosts;
}

}  // namespace

UniversityPage Client::driveItems(std::string_view term, const QueryItems& paging,
                                  std::stop_token stop) const {
    // The term lands inside apostrophes twice in the expression. Unescaped, an apostrophe in it
    // would end the quoted text early and break the query or change its meaning.
    std::string escaped = escapedDriveTerm(term);
    // The parentheses around the two "contains" tests matter: without them, a full text match
    // would not be bound by the trash, folder and shortcut conditions.
    std::string expression = "trashed = false and mimeType != '" + std::string(kFolderType) +
                             "' and mimeType != '" + std::string(kShortcutType) +
                             "' and (name contains '" + escaped + "' or fullText contains '" +
                             escaped + "')";
    QueryItems query = {
        {"q", expression},
        {"spaces", "drive"},
        {"corpora", "allDrives"},
        {"includeItemsFromAllDrives", "true"},
        {"supportsAllDrives", "true"},
        {"orderBy", "modifiedTime desc"},
        {"pageSize", "50"},
        {"fields", "nextPageToken,files(id,name,mimeType,modifiedTime)"},
    };
    query.insert(query.end(), paging.begin(), paging.end());
    auto list = fetch<DriveList>(driveHost, "/drive/v3/files", query, kListingLimit, stop);

    UniversityPage page;
    for (const DriveFile& file : list.files.value_or(std::vector<DriveFile>{})) {
        // One bad identifier ends the whole search, so no page is returned with an entry that
        // could not be opened later.
        checkID(file.id);
        std::string detail = file.mimeType;
        if (file.modifiedTime) detail += std::string(kSeparator) + file.modifiedTime->str();
        // The metadata stays empty because driveDocument works from the identifier alone, unlike
        // the calendar and Gmail reads, which look up metadata entries.
        page.items.push_back(UniversityItem{file.id, file.name, Text(detail), {}});
    }
    page.next = list.nextPageToken;
    return page;
}

// Reads the metadata first, since the type decides between export and plain download, and the
// permission and declared size can refuse the file before its content is requested.
UniversityDocument Client::driveDocument(std::string_view id, const std::stop_token& stop) const {
    const std::string path = "/drive/v3/files/" + std::string(id);
    auto file = fetch<DriveFile>(driveHost, path,
                                 {{"fields", "id,name,mimeType,size,capabilities(canDownload)"},
                                  {"supportsAllDrives", "true"}},
                                 kListingLimit, stop);
    // A reply without capabilities is not taken as a refusal; the download request then decides.
    bool refused = file.capabilities && file.capabilities->canDownload == false;
    if (file.id.str() != id || refused)
        throw UniversityServiceError::message(
            "Google Drive did not grant download access to this file.");

    std::string name = filename(file.name, "Drive file");
    // The link for a file stored as is. The export branch replaces it with the editor's link.
    WebAddress source =
        webLink(ProviderHosts::kGoogleDrive, "/file/d/" + std::string(id) + "/view");

    if (const WorkspaceExport* exported = workspaceExport(file.mimeType)) {
        source = webLink(ProviderHosts::kGoogleDocs, "/" + std::string(exported->editorSegment) +
                                                         "/d/" + std::string(id) + "/edit");
        // Editor files have no stored bytes to fetch, so Drive converts them on request. The
        // declared size is not consulted on this branch, and documentLimit bounds the resulting
        // PDF instead.
        Url address = requestURL(driveHost, path + "/export", {{"mimeType", "application/pdf"}});
        std::string bytes = get(address, documentLimit, stop, &downloadHosts()).body;
        // "Notes" becomes "Notes.pdf", while a name that already has the extension is left alone.
        if (!hasPdfExtension(name)) name += ".pdf";
        return UniversityDocument{Text(name), std::move(bytes), source, std::nullopt, std::nullopt};
    }
    if (file.mimeType.str().starts_with(kWorkspacePrefix))
        throw UniversityServiceError::message(
            "This Google Workspace file type has no supported Velto export.");

    // Refused on the declared size before a byte is downloaded; an absent or unreadable size
    // leaves the transport's limit as the only bound.
    long long declared = 0;
    // The order of the tests matters: declared is compared only after readDecimal has accepted the
    // text. A file of exactly documentLimit bytes still passes.
    if (file.size && readDecimal(*file.size, declared) && declared > documentLimit)
        throw UniversityServiceError::message(
            "This Drive file exceeds the 32 MiB material import limit.");
    // The path is the same as for the metadata read; alt=media is what makes Drive send the
    // content instead.
    Url address = requestURL(driveHost, path, {{"alt", "media"}, {"supportsAllDrives", "true"}});
    std::string bytes = get(address, documentLimit, stop, &downloadHosts()).body;
    return UniversityDocument{Text(name), std::move(bytes), source, std::nullopt, std::nullopt};
}

}  // namespace velto
