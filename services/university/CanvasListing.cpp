// Listing: Canvas API collections as pages of UniversityItems. Every call is one request of
// at most 50 records; the records are mapped in reply order, and a record the student
// cannot open (or that belongs elsewhere) is left out.

#include <functional>
#include <utility>

#include "platform/Text.h"
#include "services/university/CanvasRecords.h"
#include "services/university/FileSizeText.h"
#include "services/university/UniversityServiceError.h"
#include "services/university/ZanticCanvasClient.h"

namespace velto {

namespace {

using Client = ZanticCanvasClient;

constexpr std::string_view kMiddleDot = " \u00B7 ";

UniversityItem listedItem(std::int64_t id, Text title, Text detail,
                          std::map<Text, Text> metadata = {}) {
    return UniversityItem{Text(std::to_string(id)), std::move(title), std::move(detail),
                          std::move(metadata)};
}

// A course whose quiz tool, pages, modules or calendar are switched off answers 404; that
// is an empty list, not a failure.
UniversityPage emptyWhenNotFound(const std::function<UniversityPage()>& listing) {
    // The request has to run inside this try block, which is why callers pass the listing as a
    // callable rather than a finished page.
    try {
        return listing();
    } catch (const UniversityServiceError& error) {
        // A 404 on a later page is also caught and gives a page with no items and no next cursor,
        // which ends the listing. Any other status or error kind goes on to the caller unchanged.
        if (error.kind() == UniversityServiceError::Kind::http && error.statusCode() == 404)
            return UniversityPage{};
        throw;
    }
}

// A course without a name is dropped because it would be a blank row; a missing course code merely
// leaves the detail empty.
std::optional<UniversityItem> courseRow(const Client::Course& course) {
    if (!course.name || course.name->empty()) return std::nullopt;
    return listedItem(course.id, *course.name, course.course_code.value_or(Text()));
}

std::optional<UniversityItem> assignmentRow(const Client::Assignment& assignment) {
    Text detail = assignment.due_at ? Text("Due " + *assignment.due_at) : Text("Assignment");
    return listedItem(assignment.id, assignment.name, std::move(detail));
}

std::optional<UniversityItem> quizRow(const Client::Quiz& quiz) {
    // Written as comparisons with false and true, so that a flag without a value does not drop the
    // quiz.
    if (quiz.published == false || quiz.locked_for_user == true) return std::nullopt;
    Text detail = quiz.due_at ? Text("Due " + *quiz.due_at) : Text("Quiz");
    return listedItem(quiz.id, quiz.title, std::move(detail));
}

std::optional<UniversityItem> fileRow(const Client::FileRecord& file) {
    if (file.locked_for_user == true || file.hidden_for_user == true) return std::nullopt;
    Text detail = file.size ? Text(fileSizeText(*file.size)) : Text("File");
    return listedItem(file.id, file.display_name.value_or(file.filename), std::move(detail));
}

// The row's ID is the numeric page ID, while the slug travels in the metadata under "pageSlug". A
// page whose slug does not pass validPageSlug is left out.
std::optional<UniversityItem> pageRow(const Client::WikiPage& page) {
    std::optional<std::string> url;
    if (page.url) url = page.url->str();
    auto slug = Client::validPageSlug(url);
    if (!slug) return std::nullopt;
    return listedItem(page.page_id, page.title, "Course page", {{"pageSlug", *slug}});
}

// Unlike a locked quiz or file, a locked module stays in the list, marked by its detail and by
// "locked" in the metadata. Other modules show their item count, such as "3 module items", when
// Canvas gives one.
std::optional<UniversityItem> moduleRow(const Client::Module& module) {
    if (module.state && module.state->str() == "locked")
        return listedItem(module.id, module.name, "Locked in Canvas", {{"locked", "true"}});
    Text detail = module.items_count ? Text(std::to_string(*module.items_count) + " module items")
                                     : Text("Module");
    return listedItem(module.id, module.name, std::move(detail));
}

std::optional<UniversityItem> discussionRow(const Client::DiscussionTopic& topic) {
    if (topic.locked_for_user == true) return std::nullopt;
    // The posting date wins over the due date when a topic has both.
    Text detail = topic.posted_at ? Text("Posted " + *topic.posted_at)
                  : topic.due_at  ? Text("Due " + *topic.due_at)
                                  : Text("Discussion");
    return listedItem(topic.id, topic.title, std::move(detail));
}

std::optional<UniversityItem> announcementRow(const Client::DiscussionTopic& topic) {
    if (topic.locked_for_user == true) return std::nullopt;
    Text detail = topic.posted_at ? Text("Posted " + *topic.posted_at) : Text("Announcement");
    return listedItem(topic.id, topic.title, std::move(detail));
}

// The calendar collection belongs to the user and not to a course, so each event is checked
// against the course's context, such as "course_42". Either context code may match.
std::optional<UniversityItem> calendarRow(const Client::CalendarEvent& event,
                                          const std::string& courseContext) {
    bool ownedByCourse = event.contextCode == Text(courseContext) ||
                         event.effectiveContextCode == Text(courseContext);
    if (!ownedByCourse) return std::nullopt;
    std::string detail;
    if (event.startAt) detail = "Starts " + *event.startAt;
    // The separator is added only after a start time: both times give "Starts A · Ends B", an end
    // alone gives "Ends B", and neither gives "Calendar event".
    if (event.endAt)
        detail += (detail.empty() ? "" : std::string(kMiddleDot)) + "Ends " + *event.endAt;
    if (detail.empty()) detail = "Calendar event";
    return listedItem(event.id, event.title, std::move(detail));
}

}  // namespace

// Fetches one page and runs each record through `item`, which returns nothing for a record to
// leave out. A page can therefore hold fewer items than Canvas sent, even none, and still have a
// next cursor; only a missing `next` marks the end of the listing.
template <class Record, class Mapping>
UniversityPage ZanticCanvasClient::list(std::string_view collectionPath,
                                        const std::optional<std::string>& cursor, QueryItems query,
                                        Mapping&& item, const std::stop_token& stop) const {
    // The collection address without a query is the yardstick for cursors: pageURL and nextLink
    // both require the same path, so a cursor from another course or collection throws before any
    // request is sent.
    Url listing = apiURL(collectionPath);
    std::optional<Url> request;
    if (cursor) {
        // The cursor carries Canvas's own query (page, page size, filters).
        request = pageURL(*cursor, listing);
    } else {
        // Applies to the first page only; with a cursor, the caller's `query` is not used.
        query.emplace_back("per_page", std::string(kPageSize));
        request = apiURL(collectionPath, query);
    }
    UniversityHTTPResult reply = api(*request, stop);
    auto records = decodeJson<std::vector<Record>>(reply.body);
    // A next link that fails the checks throws here, so the caller gets an error and not a page
    // that looks like the last one.
    auto next = nextLink(reply.response.value("Link"), listing);

    UniversityPage page;
    for (const Record& record : records)
        if (auto mapped = item(record)) page.items.push_back(std::move(*mapped));
    if (next) page.next = Text(std::move(*next));
    return page;
}

UniversityPage ZanticCanvasClient::courses(const std::optional<std::string>& cursor,
                                           std::stop_token stop) const {
    return list<Course>("courses", cursor,
                        {{"enrollment_type", "student"}, {"enrollment_state", "active"}}, courseRow,
                        stop);
}

UniversityPage ZanticCanvasClient::items(std::string_view courseID, CanvasItemKind kind,
                                         const std::optional<std::string>& cursor,
                                         std::stop_token stop) const {
    // Validates the course for every kind, the syllabus and calendar events included,
    // before anything is sent.
    std::string path = collection(courseID, kind);
    // Only quizzes, pages, modules and calendar events turn a 404 into an empty page. For the
    // other kinds it reaches the caller as an error.
    switch (kind) {
        case CanvasItemKind::assignments:
            return list<Assignment>(path, cursor, {}, assignmentRow, stop);
        case CanvasItemKind::quizzes:
            return emptyWhenNotFound([&] { return list<Quiz>(path, cursor, {}, quizRow, stop); });
        case CanvasItemKind::files:
            return list<FileRecord>(path, cursor, {}, fileRow, stop);
        case CanvasItemKind::pages:
            return emptyWhenNotFound(
                [&] { return list<WikiPage>(path, cursor, {}, pageRow, stop); });
        case CanvasItemKind::syllabus: {
            // The syllabus is a field of the course record and not a collection, so the cursor is
            // ignored and the page holds at most one row, whose ID is the course ID. A missing or
            // blank body gives an empty page.
            Course course = syllabus(courseID, stop);
            if (!course.syllabus_body || isBlank(*course.syllabus_body)) return UniversityPage{};
            Text title = course.name ? Text(*course.name + " syllabus") : Text("Course syllabus");
            return UniversityPage{{UniversityItem{Text(courseID), title, "Course syllabus", {}}},
                                  std::nullopt};
        }
        case CanvasItemKind::modules:
            return emptyWhenNotFound(
                [&] { return list<Module>(path, cursor, {}, moduleRow, stop); });
        case CanvasItemKind::discussionTopics:
            return list<DiscussionTopic>(path, cursor, {}, discussionRow, stop);
        case CanvasItemKind::announcements:
            return list<DiscussionTopic>(collection(courseID, CanvasItemKind::discussionTopics),
                                         cursor, {{"only_announcements", "true"}}, announcementRow,
                                         stop);
        case CanvasItemKind::calendarEvents: {
            std::string context = "course_" + std::string(courseID);
            // Both lambdas hold references to locals of this function, which is fine because the
            // listing runs to its end before the return.
            return emptyWhenNotFound([&] {
                return list<CalendarEvent>(
                    "calendar_events", cursor, {{"context_codes[]", context}},
                    [&](const CalendarEvent& event) { return calendarRow(event, context); }, stop);
            });
        }
    }
    return UniversityPage{};  // unreachable: every kind is listed above
}

UniversityPage ZanticCanvasClient::moduleItems(std::string_view courseID, std::string_view moduleID,
                                               const std::optional<std::string>& cursor,
                                               std::stop_token stop) const {
    std::string course = numericID(courseID);
    std::string module = numericID(moduleID);
    // The content details are requested because row() reads the lock flag from them.
    return list<ModuleItem>(
        "courses/" + course + "/modules/" + module + "/items", cursor,
        {{"include[]", "content_details"}},
        [&](const ModuleItem& entry) -> std::optional<UniversityItem> {
            // Only entries of the module asked for.
            if (std::to_string(entry.module_id) != module) return std::nullopt;
            return entry.row();
        },
        stop);
}

ZanticCanvasClient::Course ZanticCanvasClient::syllabus(std::string_view courseID,
                                                        std::stop_token stop) const {
    std::string course = numericID(courseID);
    Course record =
        this->record<Course>(apiURL("courses/" + course, {{"include[]", "syllabus_body"}}), stop);
    // The IDs are compared as decimal text, so record 42 matches only "42". Without this check,
    // another course's syllabus could appear under the selected course.
    if (std::to_string(record.id) != course)
        throw UniversityServiceError::message(
            "Canvas returned a different item. Refresh the course list and select it again.");
    return record;
}

// The order of the tests decides the row. An item with a target or an external link gets
// "canvasKind" and "sourceID" even if it is also unpublished or locked; the remaining cases carry
// only "moduleID" and explain themselves through the detail.
UniversityItem ZanticCanvasClient::ModuleItem::row() const {
    std::map<Text, Text> metadata = {{"moduleID", std::to_string(module_id)}};
    Text detail;
    if (auto opened = target()) {
        metadata["canvasKind"] = std::string(rawValue(opened->kind));
        metadata["sourceID"] = opened->key;
        detail = type;
    } else if (auto link = externalURL()) {
        // This value is not among the raw values of CanvasItemKind, so canvasItemKindFromRawValue
        // finds no kind for it and code reading the metadata must test for it separately.
        metadata["canvasKind"] = "external_url";
        metadata["sourceID"] = link->absoluteString;
        detail = "External link";
    } else if (published == false ||
               (content_details && content_details->locked_for_user == true)) {
        detail = "Locked in Canvas";
    } else if (type.str() == "SubHeader") {
        detail = "Module heading";
    } else {
        detail = type + " \u00B7 View in Canvas";
    }
    return UniversityItem{Text(std::to_string(id)), title, std::move(detail), std::move(metadata)};
}

}  // namespace velto
