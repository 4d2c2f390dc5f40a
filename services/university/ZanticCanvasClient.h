#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/model/Materials.h"
#include "platform/Instant.h"
#include "platform/Url.h"
#include "platform/WebAddress.h"
#include "services/university/CanvasItemKind.h"
#include "services/university/UniversityHTTP.h"
#include "services/university/UniversityResults.h"

namespace velto {

// The read-only client of the university's Canvas site (REST API version 1, GET only) with
// the student's personal access token. It lists the student's courses and their items and
// fetches one chosen item again, checked, as a document for import.
//
// A client is a plain value built per request: the token and the transport, nothing else.
// Every API request goes to the Canvas host alone (so the token never leaves it), replies
// are capped at 4,000,000 bytes, and every page cursor, identifier and slug that enters an
// address is validated first. Failures are UniversityServiceError sentences, JSON decoding
// errors (JsonDecodeError) for replies of the wrong shape, and CancellationError.
// Requests block the calling thread; stop them through the stop token.
class ZanticCanvasClient {
  public:
    // The API records (decode-only; services/university/CanvasRecords.h).
    struct Course;
    struct Assignment;
    struct Quiz;
    struct WikiPage;
    struct Module;
    struct ModuleItem;
    struct DiscussionTopic;
    struct CalendarEvent;
    struct FileRecord;

    using QueryItems = std::vector<std::pair<std::string, std::string>>;

    static constexpr std::int64_t kReplyLimit = 4'000'000;
    static constexpr std::int64_t kFileLimit = 33'554'432;  // 32 MiB
    static constexpr std::size_t kCursorLimit = 16'384;
    static constexpr std::string_view kPageSize = "50";

    // Stores the token with white space and line breaks removed from both ends; an empty
    // token fails at the first request, not here.
    ZanticCanvasClient(std::string_view token, UniversityHTTP http);

    const std::string& token() const { return token_; }
    const UniversityHTTP& http() const { return http_; }

    // "https://" and the Canvas host: every API address is this with a path appended.
    static const WebAddress& origin();
    // The one host API requests (and their token) may reach.
    static std::set<std::string> apiHosts();
    // Where a Canvas file may be downloaded from (the Canvas host and its storage patterns).
    static const std::set<std::string>& fileHosts();

    // ---- Listing (services/university/CanvasListing.cpp) ----

    // The student's active courses.
    UniversityPage courses(const std::optional<std::string>& cursor,
                           std::stop_token stop = {}) const;
    // One page of the course's items of one kind. Quizzes, pages, modules and calendar
    // events of a course that answers 404 give an empty page.
    UniversityPage items(std::string_view courseID, CanvasItemKind kind,
                         const std::optional<std::string>& cursor, std::stop_token stop = {}) const;
    // One page of the items of one module of the course.
    UniversityPage moduleItems(std::string_view courseID, std::string_view moduleID,
                               const std::optional<std::string>& cursor,
                               std::stop_token stop = {}) const;
    // The course with its syllabus text; refuses a reply for another course.
    Course syllabus(std::string_view courseID, std::stop_token stop = {}) const;

    // ---- Documents (services/university/CanvasDocuments.cpp) ----

    // Fetches the listed item again, checks that Canvas returned exactly that item of that
    // course and that the student may see it, and returns it as one document.
    UniversityDocument document(std::string_view courseID, CanvasItemKind kind,
                                const UniversityItem& item, std::stop_token stop = {}) const;
    // The instant of a Canvas due date (internet date-time, with or without fractional
    // seconds); none for none; anything else throws the invalid-deadline sentence.
    static std::optional<Instant> deadline(const std::optional<std::string>& text);

    // ---- Text documents (services/university/CanvasHtmlText.cpp) ----

    // A plain-text document: title, optional subtitle, source address, an empty line, then
    // the visible text of the HTML. Named after the title with ".txt".
    static UniversityDocument textDocument(
        std::string_view title, const std::optional<std::string>& subtitle,
        const std::optional<std::string>& html, const WebAddress& source, std::string_view remoteID,
        const std::optional<ImportedCourseworkContext>& courseworkContext);
    // The text a reader of the HTML sees: paragraphs and list items on lines of their own,
    // table cells separated by tabs, image alt texts, and each link's cleaned address after
    // its text. Throws HtmlParseError when the parser gives up.
    static std::string visibleText(std::string_view html, const WebAddress& source);
    // The absolute address to show for a link in Canvas HTML, or none when it must not be
    // shown (another scheme, user info, or a secret query item off the Canvas host).
    static std::optional<WebAddress> publicLink(std::string_view link, const WebAddress& source);
    // The document of a module's external link: its title and address, never its content.
    static UniversityDocument externalDocument(std::string_view title, const WebAddress& source,
                                               std::string_view remoteID);

    // ---- Frame rules (services/university/ZanticCanvasClient.cpp, CanvasPaging.cpp) ----

    // The cursor as an address, when it is a page of the listing at `base`: https on the
    // Canvas host, same path, no user, password, fragment or access_token, at most 16,384
    // bytes. Throws the pagination sentence otherwise.
    static Url pageURL(std::string_view cursor, const Url& base);
    // The next-page cursor of a reply's Link header (none on the last page); a next link
    // that pageURL refuses throws.
    static std::optional<std::string> nextLink(const std::optional<std::string>& header,
                                               const Url& base);
    // The text unchanged when it is a canonical positive decimal that fits a signed 64-bit
    // integer; throws the invalid-identifier sentence otherwise.
    static std::string numericID(std::string_view text);
    // The slug unchanged when it can name a page in a single path segment; never throws.
    static std::optional<std::string> validPageSlug(const std::optional<std::string>& slug);
    // "courses/<course id>/<raw value>"; throws the invalid-identifier sentence.
    static std::string collection(std::string_view courseID, CanvasItemKind kind);
    // A name safe as a single file name (separators and control characters become "-");
    // the fallback when nothing usable is left.
    static std::string filename(std::string_view name, std::string_view fallback);

  private:
    // The API address of a path below "api/v1/".
    static Url apiURL(std::string_view path, const QueryItems& query = {});
    // The one request routine of every API call.
    UniversityHTTPResult api(const Url& address, const std::stop_token& stop) const;
    // GETs one record through api() and decodes the whole body as it.
    template <class Record>
    Record record(const Url& address, const std::stop_token& stop) const;
    template <class Record, class Mapping>
    UniversityPage list(std::string_view collectionPath, const std::optional<std::string>& cursor,
                        QueryItems query, Mapping&& item, const std::stop_token& stop) const;

    struct PageRequest;
    UniversityDocument directDocument(std::string_view courseID, CanvasItemKind kind,
                                      const std::string& key, const PageRequest& page,
                                      const std::stop_token& stop) const;
    UniversityDocument fileDocument(std::string_view courseID, const std::string& key,
                                    const std::stop_token& stop) const;
    UniversityDocument calendarDocument(std::string_view courseID, const std::string& key,
                                        const std::stop_token& stop) const;
    UniversityDocument moduleDocument(std::string_view courseID, const UniversityItem& item,
                                      const std::stop_token& stop) const;

    std::string token_;
    UniversityHTTP http_;
};

}  // namespace velto
