#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/Error.h"
#include "platform/Text.h"
#include "platform/Url.h"
#include "platform/WebAddress.h"
#include "services/university/UniversityHTTP.h"
#include "services/university/UniversityResults.h"

namespace velto {

// The Google service of a search, a document or a grant.
enum class GoogleUniversityKind { drive, gmail, calendar };

// "drive", "gmail", "calendar".
std::string_view rawValue(GoogleUniversityKind kind);
// Exactly one of the three raw values (case-sensitive); none for any other text.
std::optional<GoogleUniversityKind> googleUniversityKind(std::string_view raw);
// drive, gmail, calendar.
const std::vector<GoogleUniversityKind>& allGoogleUniversityKinds();

// A class's folder in the student's Drive: its Drive file identifier and its name as Drive
// returns it.
struct GoogleClassFolder {
    Text id;
    Text name;

    bool operator==(const GoogleClassFolder&) const = default;
};

// The HTML of a mail part could not be made into a document at all (the parser repairs
// malformed markup, so this means it ran out of memory or was handed more than it takes).
class GoogleHTMLError : public Error {
  public:
    GoogleHTMLError() : Error("The message HTML could not be read.") {}
};

// The client through which the student browses Google Drive, Gmail and Google Calendar, and
// the one writer of Drive class folders. It is a plain value built per request from a grant's
// access token and a transport; copies may run requests at the same time.
//
// Every request follows one recipe (services/google/GoogleRequests.cpp): an https address on
// a Google API host built from components, each identifier from Google checked by checkID()
// before it enters a path, a link or a stored identity, a 60-second wait, the access token
// only for the request's own host, and a byte limit per call. Replies are decoded strictly
// into the records of services/google/GoogleReplies.h.
//
// Failures: UniversityServiceError (a sentence of this client, or the transport's own),
// JsonDecodeError for a reply of the wrong shape, GoogleHTMLError, CancellationError.
// Calls block the calling thread; stop them through the stop token.
class GoogleUniversityClient {
  public:
    // The reply records (decode-only; services/google/GoogleReplies.h).
    struct DriveFile;
    struct DriveList;
    struct GeneratedIDs;
    struct Header;
    struct MailBody;  // MailPart::Body
    struct MailPart;
    struct Message;
    struct MailList;
    struct Profile;
    struct CalendarDate;
    struct CalendarEvent;
    struct CalendarList;

    using QueryItems = std::vector<std::pair<std::string, std::string>>;
    // A part's position in a message's MIME tree: 0 for the payload, then child indices.
    using PartPath = std::vector<std::int64_t>;

    // What the text walk of one message may still spend. Passed by reference through the
    // whole walk, so every limit counts across the whole tree.
    struct BodyBudget {
        std::int64_t remainingTextBytes = 16'777'216;  // 16 MiB of decoded text
        std::int64_t remainingParts = 512;             // parts visited, of any kind
        std::int64_t remainingStoredParts = 16;        // separately stored text parts fetched

        bool operator==(const BodyBudget&) const = default;
    };

    // Google's public API hosts: Drive and Calendar share one.
    static constexpr std::string_view driveHost = "www.googleapis.com";
    static constexpr std::string_view mailHost = "gmail.googleapis.com";
    static constexpr std::string_view calendarHost = driveHost;
    // Drive downloads may be redirected to Google's content servers; these admit them (the
    // pattern never receives the token, see UniversityHTTP).
    static constexpr std::string_view driveDownloadHost = "drive.usercontent.google.com";
    static constexpr std::string_view userContentDomainPattern = "*.googleusercontent.com";
    // The byte limit of every download that becomes a document (32 MiB).
    static constexpr std::int64_t documentLimit = 33'554'432;
    static constexpr std::string_view mailRoot = "/gmail/v1/users/me";

    static constexpr std::int64_t kListingLimit = 4'000'000;
    static constexpr std::int64_t kMessageHeadersLimit = 128'000;
    static constexpr std::int64_t kFolderReplyLimit = 65'536;
    static constexpr std::int64_t kGeneratedIDsLimit = 16'384;
    static constexpr std::size_t kSearchBytes = 2'048;
    static constexpr std::size_t kCursorBytes = 4'096;
    static constexpr std::size_t kIdentifierBytes = 1'024;
    static constexpr std::size_t kMailboxBytes = 320;
    static constexpr std::size_t kMailPageSize = 12;
    static constexpr int kMaximumPartDepth = 31;
    static constexpr std::size_t kMaximumAttachments = 64;
    static constexpr std::size_t kFilenameBytes = 200;
    static constexpr std::size_t kMaximumFolderPageTokens = 1'000;

    GoogleUniversityClient(std::string_view token, UniversityHTTP http);

    const std::string& token() const { return token_; }
    const UniversityHTTP& http() const { return http_; }

    // ---- Searches and listings (GoogleRequests.cpp, DriveFiles.cpp,
    //      GmailMessages.cpp, CalendarEvents.cpp) ----

    // One page of results for the search text in one service; `cursor` is the previous
    // page's `next`.
    UniversityPage items(GoogleUniversityKind kind, std::string_view query,
                         const std::optional<std::string>& cursor, std::stop_token stop = {}) const;
    UniversityPage driveItems(std::string_view term, const QueryItems& paging,
                              std::stop_token stop = {}) const;
    // Message headers are fetched up to 12 at a time; the items keep the list's order.
    UniversityPage mailItems(std::string_view term, const QueryItems& paging,
                             std::stop_token stop = {}) const;
    UniversityPage calendarItems(std::string_view term, const QueryItems& paging,
                                 std::stop_token stop = {}) const;

    // The connected mailbox address, in lower case.
    std::string account(std::stop_token stop = {}) const;
    // One message: headers only (From, Date, Subject) or the whole MIME tree.
    Message message(std::string_view id, bool metadataOnly, std::stop_token stop = {}) const;

    // Throws "Google returned an invalid item identifier." unless the identifier is 1 to 1,024
    // bytes of ASCII letters, digits, "-" and "_".
    static void checkID(std::string_view id);
    // The text of an event's start or end as Google wrote it: dateTime, else date; none when
    // neither is present and non-empty.
    static std::optional<std::string> calendarDate(const std::optional<CalendarDate>& date);

    // ---- Gmail attachments and web links (GmailAttachments.cpp) ----

    // The attachment items of a listed message of the connected mailbox.
    std::vector<UniversityItem> gmailAttachments(const UniversityItem& item,
                                                 std::stop_token stop = {}) const;
    // The attachment items of a part and its sub-parts, in document order.
    static std::vector<UniversityItem> attachmentItems(const MailPart& part,
                                                       std::string_view messageID,
                                                       std::string_view threadID,
                                                       std::string_view mailbox,
                                                       const PartPath& path, std::int64_t depth);
    // The Gmail web link of a thread.
    static WebAddress mailThreadURL(std::string_view email, std::string_view threadID);
    // The Calendar web link of an event, or the Calendar web app when the link is unusable.
    static WebAddress calendarURL(const std::optional<std::string>& htmlLink);

    // ---- Documents for import (GoogleDocuments.cpp) ----

    // Fetches the listed item again, checked, as a document for import.
    UniversityDocument document(GoogleUniversityKind kind, const UniversityItem& item,
                                std::stop_token stop = {}) const;

    // ---- Gmail text (GmailText.cpp, VisibleHTML.cpp) ----

    // The readable text of a part and its sub-parts, trimmed; none when there is none.
    std::optional<std::string> readableText(const MailPart& part, std::string_view messageID,
                                            std::int64_t depth, BodyBudget& budget,
                                            std::stop_token stop = {}) const;
    // The bytes of Gmail's base64url text, checked against the declared size when given.
    static std::string decodeBase64(std::string_view text,
                                    const std::optional<std::int64_t>& expectedSize);
    // The ICU converter name of the charset a Content-Type value names; "UTF-8" when it
    // names none that ICU knows under its IANA or MIME names.
    static std::string charset(const std::optional<std::string>& contentType);
    // The bytes in that charset as UTF-8; none when they are not valid in it.
    static std::optional<std::string> decodeCharset(std::string_view bytes,
                                                    std::string_view charsetName);
    // The visible text of an HTML document.
    static std::string visibleHTML(std::string_view html);
    // A name safe as a file name (at most 200 bytes, whole characters), or the fallback.
    static std::string filename(std::string_view name, std::string_view fallback);
    // "0.1.2" as [0, 1, 2]; none for anything else than 1 to 32 indices of 0 to 512.
    static std::optional<PartPath> parsePartPath(std::string_view text);
    // The part a path names, or null.
    static const MailPart* findPart(const MailPart& payload, const PartPath& path);

    // ---- Drive class folders (DriveClassFolders.cpp) ----

    GoogleClassFolder getClassFolder(std::string_view id, std::stop_token stop = {}) const;
    // The one active folder directly inside `under` whose name matches ignoring case and
    // diacritics; none when there is none; a failure when several different folders match.
    std::optional<GoogleClassFolder> findClassFolder(std::string_view named, std::string_view under,
                                                     std::stop_token stop = {}) const;
    // One Drive file identifier reserved for a folder yet to be created.
    std::string generateDriveFolderID(std::stop_token stop = {}) const;
    // Creates the folder with the reserved identifier, or accepts the folder that already has
    // it when name and parent are the same (so a retry after a lost reply is safe).
    GoogleClassFolder createClassFolder(std::string_view named, std::string_view under,
                                        std::string_view reservedID,
                                        std::stop_token stop = {}) const;

  private:
    // ---- The request recipe (GoogleRequests.cpp) ----

    // https on `host` with the path and query items in order; throws "Could not construct
    // the Google request." when they form no address.
    static Url requestURL(std::string_view host, std::string_view path, const QueryItems& query);
    // One GET with the token, to the request's own host unless `allowedHosts` is given.
    UniversityHTTPResult get(const Url& address, std::int64_t limit, const std::stop_token& stop,
                             const std::set<std::string>* allowedHosts = nullptr) const;
    template <class Record>
    Record fetch(std::string_view host, std::string_view path, const QueryItems& query,
                 std::int64_t limit, const std::stop_token& stop) const;

    UniversityDocument driveDocument(std::string_view id, const std::stop_token& stop) const;
    UniversityDocument mailDocument(const UniversityItem& item, const std::stop_token& stop) const;
    UniversityDocument mailAttachmentDocument(const UniversityItem& item,
                                              const std::stop_token& stop) const;
    UniversityDocument calendarDocument(const UniversityItem& item,
                                        const std::stop_token& stop) const;

    // Gmail's attachment read: the body of a separately stored part of a message.
    MailBody storedBody(std::string_view messageID, std::string_view attachmentID,
                        const std::stop_token& stop) const;

    DriveFile folderMetadata(std::string_view id, const std::stop_token& stop) const;
    static void validateFolder(const DriveFile& file);

    std::string token_;
    UniversityHTTP http_;
};

}  // namespace velto
