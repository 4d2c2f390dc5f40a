// Calendar search on the primary calendar, Calendar event documents and event web links.

#include "platform/Text.h"
#include "services/google/GoogleReplies.h"
#include "services/google/GoogleRequests.h"
#include "services/university/CanvasLinks.h"
#include "services/university/ProviderHosts.h"
#include "services/university/UniversityRequestRules.h"
#include "services/university/UniversityServiceError.h"

namespace velto {

using namespace google_detail;

namespace {

using Client = GoogleUniversityClient;

// The search and the single event read both send this selection, so they see the same fields. A
// field the code starts to read has to be added here, or replies arrive without it.
constexpr std::string_view kEventFields =
    "id,summary,description,location,htmlLink,status,updated,start,end";

// An event without a status counts as active.
bool isCancelled(const Client::CalendarEvent& event) {
    return event.status && lowercased(*event.status) == "cancelled";
}

// The plain-text form of an event: fixed lines for what the event has, then its
// description after one empty line.
std::string eventText(const Client::CalendarEvent& event, std::string_view title) {
    std::vector<std::string> lines = {"Google Calendar event", "Title: " + std::string(title)};
    // A start that is present but yields no date reads "Unscheduled", while an absent start gets
    // no line at all. The end below follows the same rule.
    if (event.start)
        lines.push_back("Starts: " + Client::calendarDate(event.start).value_or("Unscheduled"));
    if (event.end)
        lines.push_back("Ends: " + Client::calendarDate(event.end).value_or("Unscheduled"));
    if (event.location) lines.push_back("Location: " + event.location->str());
    if (event.updated) lines.push_back("Updated: " + event.updated->str());
    // This newline and the one that joined puts between lines together make the empty line before
    // the description.
    if (event.description) lines.push_back("\n" + event.description->str());
    return joined(lines, "\n");
}

}  // namespace

UniversityPage Client::calendarItems(std::string_view term, const QueryItems& paging,
                                     std::stop_token stop) const {
    // Google Calendar accepts ordering by start time only together with singleEvents, which lists
    // a repeating event as its separate occurrences.
    QueryItems query = {
        {"q", std::string(term)},
        {"singleEvents", "true"},
        {"showDeleted", "false"},
        {"orderBy", "startTime"},
        {"maxResults", "50"},
        {"fields", "nextPageToken,items(" + std::string(kEventFields) + ")"},
    };
    query.insert(query.end(), paging.begin(), paging.end());
    auto list = fetch<CalendarList>(calendarHost, "/calendar/v3/calendars/primary/events", query,
                                    kListingLimit, stop);
    UniversityPage page;
    for (const CalendarEvent& event : list.items.value_or(std::vector<CalendarEvent>{})) {
        // Checked before the filters below, so a bad identifier ends the search even when its
        // event would have been skipped.
        checkID(event.id);
        if (isCancelled(event)) continue;
        std::string title = event.summary ? trimWhitespace(*event.summary) : std::string();
        if (title.empty()) continue;  // nothing to show it by
        // calendarDocument refuses an item whose metadata lacks calendarID "primary", so this
        // entry and that check have to change together.
        UniversityItem item{
            .id = event.id,
            .title = Text(title),
            .detail = Text(calendarDate(event.start).value_or("Unscheduled")),
            .metadata = {{"calendarID", Text("primary")}, {"eventID", event.id}},
        };
        if (event.htmlLink) item.metadata[Text("htmlLink")] = *event.htmlLink;
        page.items.push_back(std::move(item));
    }
    // Passed on even when the filters above left the page empty: a page without items is not the
    // end of the results while a token is present.
    page.next = list.nextPageToken;
    return page;
}

UniversityDocument Client::calendarDocument(const UniversityItem& item,
                                            const std::stop_token& stop) const {
    checkID(item.id);
    auto calendar = item.metadata.find(Text("calendarID"));
    // The request path below is fixed to the primary calendar, so an identifier from another
    // calendar would be looked up in the wrong place.
    if (calendar == item.metadata.end() || calendar->second.str() != "primary")
        throw UniversityServiceError::message(
            "Search your connected calendar again to identify this event.");
    auto event =
        fetch<CalendarEvent>(calendarHost, "/calendar/v3/calendars/primary/events/" + item.id.str(),
                             {{"fields", std::string(kEventFields)}}, kListingLimit, stop);
    // The event has just been read again, so one cancelled since the search is caught here.
    if (event.id.str() != item.id.str() || isCancelled(event))
        throw UniversityServiceError::message(
            "This calendar event was cancelled or changed. Refresh the list and select it again.");
    // The fresh summary wins over the listed title, which stands in only when the reply has no
    // summary.
    const std::string title = event.summary ? event.summary->str() : item.title.str();
    return UniversityDocument{
        .filename = Text(filename(title, "Calendar event") + ".txt"),
        .data = eventText(event, title),
        .sourceURL = calendarURL(event.htmlLink ? std::optional<std::string>(*event.htmlLink)
                                                : std::nullopt),
        .remoteID = Text("primary/" + event.id.str()),
        .courseworkContext = std::nullopt,
    };
}

// An absent, unreadable or unexpected link gives the general calendar page instead of an error, so
// a bad link does not cost the user the document.
WebAddress Client::calendarURL(const std::optional<std::string>& htmlLink) {
    static const WebAddress fallback =
        Url::build("https", ProviderHosts::kGoogleCalendar, "/calendar/u/0/r")->webAddress();
    if (!htmlLink) return fallback;
    auto parsed = Url::parse(*htmlLink);
    if (!parsed) return fallback;
    auto port = parsed->port();
    // An explicit port 443 passes because it is the https default. Port 8443, a user name, a
    // password or a fragment leads to the fallback.
    if (parsed->scheme() != "https" || lowercasedHost(*parsed) != ProviderHosts::kGoogleCalendar ||
        parsed->user() || parsed->password() || (port && *port != 443) || parsed->fragment())
        return fallback;

    // Rebuilt from scratch: only the event's path and its "eid" item are kept, so nothing
    // else of the link (other query items, a port) reaches the stored address.
    std::string rebuilt = "https://" + std::string(ProviderHosts::kGoogleCalendar) + parsed->path();
    auto items = canvasQueryItems(*parsed);
    if (!items) return fallback;  // a malformed escape: not a link to rebuild from
    for (const CanvasQueryItem& queryItem : *items) {
        if (queryItem.name != "eid") continue;
        if (!queryItem.value.empty())
            rebuilt += "?eid=" + percentEncodeQueryComponent(queryItem.value);
        // The first "eid" decides, even an empty one: "?eid=&eid=abc" gives an address without a
        // query.
        break;
    }
    auto address = Url::parse(rebuilt);
    return address ? address->webAddress() : fallback;
}

}  // namespace velto
