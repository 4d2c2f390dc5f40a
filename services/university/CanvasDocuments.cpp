// Documents: one chosen Canvas item fetched again for import. Canvas is asked again rather
// than trusting the listed item, and every answer is checked against what was listed (the
// same item, in the same course, visible to the student) before it becomes a document.

#include <utility>

#include "platform/Iso8601.h"
#include "platform/Text.h"
#include "services/university/CanvasLinks.h"
#include "services/university/CanvasRecords.h"
#include "services/university/ProviderHosts.h"
#include "services/university/UniversityRequestRules.h"
#include "services/university/UniversityServiceError.h"
#include "services/university/ZanticCanvasClient.h"

namespace velto {

// How a page is asked for and recognised.
struct ZanticCanvasClient::PageRequest {
    // What the request path names: the slug, or "page_id:" and the page's identifier.
    std::string pathKey;
    // The slug the returned page must carry, when the page is asked for by its slug.
    std::optional<std::string> expectedSlug;
    // The identifier the returned page must carry, when one is known.
    std::optional<std::string> expectedPageID;
};

namespace {

using Client = ZanticCanvasClient;

UniversityServiceError differentItem() {
    return UniversityServiceError::message(
        "Canvas returned a different item. Refresh the course list and select it again.");
}

UniversityServiceError lockedItem() {
    return UniversityServiceError::message("This material is currently locked in Canvas.");
}

// The Canvas web address of a path: what the student would open in a browser.
WebAddress webAddress(const std::string& path) {
    auto address = Url::build("https", ProviderHosts::kZanticCanvas, "/" + path);
    if (!address) throw differentItem();
    return address->webAddress();
}

std::optional<std::string> metadataValue(const UniversityItem& item, std::string_view key) {
    auto found = item.metadata.find(Text(key));
    if (found == item.metadata.end()) return std::nullopt;
    return found->second.str();
}

std::optional<std::string> optionalString(const std::optional<Text>& text) {
    if (!text) return std::nullopt;
    return text->str();
}

std::optional<std::string> prefixed(std::string_view prefix, const std::optional<Text>& text) {
    if (!text) return std::nullopt;
    return std::string(prefix) + text->str();
}

// The checks every fetched assignment, quiz and discussion passes: the identifier asked
// for, the course asked for (when Canvas names one), and not locked for the student.
template <class Record>
void requireSameVisibleItem(const Record& record, const std::string& key,
                            std::string_view courseID) {
    if (std::to_string(record.id) != key) throw differentItem();
    if (record.course_id && std::to_string(*record.course_id) != courseID) throw differentItem();
    if (record.locked_for_user == true) throw lockedItem();
}

// The extension of a file name, after the last "." of its last path component; a name
// that starts with its only "." has none.
std::string pathExtension(std::string_view name) {
    std::string_view last =
        name.substr(name.rfind('/') == std::string_view::npos ? 0 : name.rfind('/') + 1);
    std::size_t dot = last.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return "";
    return std::string(last.substr(dot + 1));
}

// A web page arriving for a file is accepted only when the file is a web page: otherwise
// it is a sign-in or error page that would be imported as the student's document.
bool mayBeHtml(const Client::FileRecord& file) {
    if (file.contentType && startsWithIgnoringASCIICase(file.contentType->str(), "text/html"))
        return true;
    std::string extension = asciiLowercase(pathExtension(file.filename));
    return extension == "html" || extension == "htm";
}

}  // namespace

std::optional<Instant> ZanticCanvasClient::deadline(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    if (auto instant = parseInternetDateTime(*text)) return instant;
    throw UniversityServiceError::message(
        "Canvas returned an invalid deadline. Open the assignment in Canvas before saving "
        "coursework.");
}

UniversityDocument ZanticCanvasClient::document(std::string_view courseID, CanvasItemKind kind,
                                                const UniversityItem& item,
                                                std::stop_token stop) const {
    if (kind == CanvasItemKind::modules) return moduleDocument(courseID, item, stop);
    std::string key = numericID(item.id);
    PageRequest page;
    if (kind == CanvasItemKind::pages) {
        auto slug = validPageSlug(metadataValue(item, "pageSlug"));
        if (!slug) throw differentItem();
        page = PageRequest{*slug, *slug, key};
    }
    return directDocument(courseID, kind, key, page, stop);
}

UniversityDocument ZanticCanvasClient::directDocument(std::string_view courseID,
                                                      CanvasItemKind kind, const std::string& key,
                                                      const PageRequest& page,
                                                      const std::stop_token& stop) const {
    std::string course(courseID);
    switch (kind) {
        case CanvasItemKind::assignments: {
            auto assignment =
                record<Assignment>(apiURL(collection(courseID, kind) + "/" + key), stop);
            requireSameVisibleItem(assignment, key, courseID);
            std::string id = std::to_string(assignment.id);
            ImportedCourseworkContext facts{assignment.name, "assignment",
                                            deadline(optionalString(assignment.due_at))};
            return textDocument(assignment.name, prefixed("Due: ", assignment.due_at),
                                optionalString(assignment.description),
                                webAddress("courses/" + course + "/assignments/" + id),
                                course + "/assignments/" + id, facts);
        }
        case CanvasItemKind::quizzes: {
            auto quiz = record<Quiz>(apiURL(collection(courseID, kind) + "/" + key), stop);
            requireSameVisibleItem(quiz, key, courseID);
            if (quiz.published == false) throw lockedItem();
            std::string id = std::to_string(quiz.id);
            ImportedCourseworkContext facts{quiz.title, "quiz",
                                            deadline(optionalString(quiz.due_at))};
            return textDocument(quiz.title, prefixed("Due: ", quiz.due_at),
                                optionalString(quiz.description),
                                webAddress("courses/" + course + "/quizzes/" + id),
                                course + "/quizzes/" + id, facts);
        }
        case CanvasItemKind::pages: {
            auto wikiPage =
                record<WikiPage>(apiURL(collection(courseID, kind) + "/" + page.pathKey), stop);
            auto slug = validPageSlug(optionalString(wikiPage.url));
            if (!slug || (page.expectedSlug && *slug != *page.expectedSlug)) throw differentItem();
            if (page.expectedPageID && std::to_string(wikiPage.page_id) != *page.expectedPageID)
                throw differentItem();
            if (wikiPage.locked_for_user == true) throw lockedItem();
            return textDocument(wikiPage.title, std::nullopt, optionalString(wikiPage.body),
                                webAddress("courses/" + course + "/pages/" + *slug),
                                course + "/pages/" + std::to_string(wikiPage.page_id),
                                std::nullopt);
        }
        case CanvasItemKind::files:
            return fileDocument(courseID, key, stop);
        case CanvasItemKind::syllabus: {
            if (key != courseID) throw differentItem();
            Course withSyllabus = syllabus(courseID, stop);
            if (!withSyllabus.syllabus_body || isBlank(*withSyllabus.syllabus_body))
                throw UniversityServiceError::message(
                    "This course no longer has a published syllabus.");
            std::string title = withSyllabus.name.value_or(Text("Course")) + " syllabus";
            return textDocument(title, std::nullopt, optionalString(withSyllabus.syllabus_body),
                                webAddress("courses/" + course + "/assignments/syllabus"),
                                course + "/syllabus/" + course, std::nullopt);
        }
        case CanvasItemKind::discussionTopics:
        case CanvasItemKind::announcements: {
            // Announcements are discussion topics with an identity of their own.
            auto topic = record<DiscussionTopic>(
                apiURL(collection(courseID, CanvasItemKind::discussionTopics) + "/" + key), stop);
            requireSameVisibleItem(topic, key, courseID);
            std::string id = std::to_string(topic.id);
            std::string remoteKind =
                kind == CanvasItemKind::announcements ? "/announcements/" : "/discussion_topics/";
            return textDocument(topic.title, prefixed("Posted: ", topic.posted_at),
                                optionalString(topic.message),
                                webAddress("courses/" + course + "/discussion_topics/" + id),
                                course + remoteKind + id, std::nullopt);
        }
        case CanvasItemKind::calendarEvents:
            return calendarDocument(courseID, key, stop);
        case CanvasItemKind::modules:
            break;  // module entries are fetched through moduleDocument
    }
    throw differentItem();
}

UniversityDocument ZanticCanvasClient::fileDocument(std::string_view courseID,
                                                    const std::string& key,
                                                    const std::stop_token& stop) const {
    auto file =
        record<FileRecord>(apiURL(collection(courseID, CanvasItemKind::files) + "/" + key), stop);
    if (std::to_string(file.id) != key) throw differentItem();
    if (file.locked_for_user == true || file.hidden_for_user == true) throw lockedItem();

    std::optional<Url> download;
    // The scheme must be written "https" exactly, as Canvas writes its own addresses.
    if (file.url && file.url->starts_with("https:")) download = Url::parse(*file.url);
    if (!download || download->scheme() != "https")
        throw UniversityServiceError::message(
            "Canvas did not provide a download address for this file.");
    if (file.size && *file.size > kFileLimit)
        throw UniversityServiceError::message(
            "This Canvas file exceeds the 32 MiB material import limit.");

    // The token goes to the Canvas host alone, never to the storage behind it.
    std::optional<std::string> bearer;
    if (lowercasedHost(*download) == std::string(ProviderHosts::kZanticCanvas)) bearer = token_;
    UniversityHTTPResult reply =
        http_.get(download->webAddress(), bearer, fileHosts(), kFileLimit, stop);

    if (file.size && *file.size != std::int64_t(reply.body.size()))
        throw UniversityServiceError::message(
            "The download size differs from Canvas\u2019s file record. Refresh the file list and "
            "try again.");
    if (reply.response.mimeType() == std::string("text/html") && !mayBeHtml(file))
        throw UniversityServiceError::message(
            "Canvas returned a web page instead of the requested file.");

    std::string id = std::to_string(file.id);
    std::string course(courseID);
    return UniversityDocument{
        .filename = Text(filename(file.filename, "Canvas file")),
        .data = std::move(reply.body),
        .sourceURL = webAddress("courses/" + course + "/files/" + id),
        .remoteID = Text(course + "/files/" + id),
        .courseworkContext = std::nullopt,
    };
}

UniversityDocument ZanticCanvasClient::calendarDocument(std::string_view courseID,
                                                        const std::string& key,
                                                        const std::stop_token& stop) const {
    // Calendar events live in the user-level collection; the context test below ties the
    // event to the course.
    auto event = record<CalendarEvent>(apiURL("calendar_events/" + key), stop);
    if (std::to_string(event.id) != key) throw differentItem();
    Text context("course_" + std::string(courseID));
    if (event.contextCode != context && event.effectiveContextCode != context)
        throw differentItem();

    std::vector<std::string> times;
    if (event.startAt) times.push_back("Starts: " + *event.startAt);
    if (event.endAt) times.push_back("Ends: " + *event.endAt);
    std::optional<std::string> subtitle;
    if (!times.empty()) subtitle = times.size() == 2 ? times[0] + " \u00B7 " + times[1] : times[0];

    std::string html;
    auto addLine = [&](const std::optional<std::string>& line) {
        if (!line) return;
        if (!html.empty()) html += '\n';
        html += *line;
    };
    addLine(optionalString(event.description));
    addLine(prefixed("Location: ", event.locationName));
    addLine(prefixed("Address: ", event.locationAddress));

    // The event's own page, when it passes the same checks as any outside link; otherwise
    // the course calendar.
    std::optional<WebAddress> source;
    if (event.htmlURL) source = checkedExternalLink(*event.htmlURL);
    if (!source) source = webAddress("calendar");

    std::string id = std::to_string(event.id);
    return textDocument(event.title, subtitle, html, *source,
                        std::string(courseID) + "/calendar_events/" + id, std::nullopt);
}

UniversityDocument ZanticCanvasClient::moduleDocument(std::string_view courseID,
                                                      const UniversityItem& item,
                                                      const std::stop_token& stop) const {
    std::string key = numericID(item.id);
    auto moduleID = metadataValue(item, "moduleID");
    if (!moduleID) throw differentItem();
    std::string path = collection(courseID, CanvasItemKind::modules) + "/" + numericID(*moduleID) +
                       "/items/" + key;
    auto entry = record<ModuleItem>(apiURL(path, {{"include[]", "content_details"}}), stop);
    if (std::to_string(entry.id) != key || std::to_string(entry.module_id) != *moduleID)
        throw differentItem();

    auto listedKind = metadataValue(item, "canvasKind");
    auto listedSource = metadataValue(item, "sourceID");
    if (auto link = entry.externalURL()) {
        if (listedKind != "external_url" || listedSource != link->absoluteString)
            throw differentItem();
        // The link itself is never fetched.
        return externalDocument(
            entry.title, *link,
            std::string(courseID) + "/modules/" + *moduleID + "/items/" + std::to_string(entry.id));
    }

    // The entry must still open what was listed; then it is fetched like the item itself,
    // so that both ways of importing it reach the same material.
    auto target = entry.target();
    if (!target || listedKind != std::string(rawValue(target->kind)) || listedSource != target->key)
        throw differentItem();
    if (target->kind != CanvasItemKind::pages)
        return directDocument(courseID, target->kind, numericID(target->key), PageRequest{}, stop);

    PageRequest page;
    if (target->key.starts_with("page_id:")) {
        // An entry without a usable slug names its page by identifier; Canvas answers with
        // the page's own slug, so the page is recognised by its identifier instead.
        std::string pageID = numericID(std::string_view(target->key).substr(8));
        page = PageRequest{target->key, std::nullopt, pageID};
    } else {
        auto slug = validPageSlug(target->key);
        if (!slug) throw differentItem();
        page = PageRequest{*slug, *slug, std::nullopt};
    }
    return directDocument(courseID, CanvasItemKind::pages, target->key, page, stop);
}

}  // namespace velto
