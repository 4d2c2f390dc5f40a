// Gmail search: one list request, then the headers of every listed message, fetched at the
// same time (at most 12), and the mailbox and message reads the other Gmail parts share.

#include <exception>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/Cancellation.h"
#include "platform/Error.h"
#include "platform/Text.h"
#include "services/google/GoogleReplies.h"
#include "services/google/GoogleRequests.h"
#include "services/university/UniversityServiceError.h"

namespace velto {

using namespace google_detail;

namespace {

using Client = GoogleUniversityClient;

// One search's header fetches: the items by list position and the first failure in
// completion order. A failure stops the others through the shared stop source; whoever runs
// the group waits for every fetch before it reports anything.
class HeaderFetches {
  public:
    HeaderFetches(std::size_t count, const std::stop_token& caller)
        : items_(count), forwardCancel_(caller, [this] { stop_.request_stop(); }) {}

    std::stop_token token() const { return stop_.get_token(); }

    void deliver(std::size_t position, UniversityItem item) {
        std::lock_guard lock(mutex_);
        items_[position] = std::move(item);
    }

    void fail(std::exception_ptr error) {
        {
            std::lock_guard lock(mutex_);
            if (!firstFailure_) firstFailure_ = std::move(error);
        }
        stop_.request_stop();
    }

    void cancelAll() { stop_.request_stop(); }

    // Called once every fetch has ended: the items in list order, or the first failure.
    std::vector<UniversityItem> result() {
        if (firstFailure_) std::rethrow_exception(firstFailure_);
        std::vector<UniversityItem> items;
        for (auto& item : items_) items.push_back(std::move(*item));
        return items;
    }

  private:
    std::mutex mutex_;
    std::stop_source stop_;
    std::vector<std::optional<UniversityItem>> items_;
    std::exception_ptr firstFailure_;
    std::stop_callback<std::function<void()>> forwardCancel_;
};

UniversityItem messageItem(const Client::Message& message, const std::string& id,
                           const std::string& mailbox) {
    const Client::MailPart& part = message.payload;
    std::vector<std::string> detail;
    if (auto from = part.header("From")) detail.push_back(*from);
    if (auto date = part.header("Date")) detail.push_back(*date);
    return UniversityItem{
        .id = Text(id),
        .title = part.header("Subject").value_or(Text("(No subject)")),
        .detail = Text(joined(detail, kSeparator)),
        .metadata = {{"mailbox", Text(mailbox)}, {"importID", Text(mailbox + "/" + id)}},
    };
}

}  // namespace

std::string Client::account(std::stop_token stop) const {
    auto profile = fetch<Profile>(mailHost, std::string(mailRoot) + "/profile",
                                  {{"fields", "emailAddress"}}, kListingLimit, stop);
    std::string address = lowercased(profile.emailAddress);
    if (address.find('@') == std::string::npos || address.size() > kMailboxBytes ||
        containsWhitespaceOrControl(address))
        throw UniversityServiceError::message("Gmail returned an invalid account address.");
    return address;
}

Client::Message Client::message(std::string_view id, bool metadataOnly,
                                std::stop_token stop) const {
    // Every caller's identifier has been checked already; checking here too keeps any
    // identifier that was not out of the request path.
    checkID(id);
    QueryItems query;
    if (metadataOnly)
        query = {{"format", "metadata"},
                 {"metadataHeaders", "From"},
                 {"metadataHeaders", "Date"},
                 {"metadataHeaders", "Subject"},
                 {"fields", "id,threadId,payload/headers"}};
    else
        query = {{"format", "full"}, {"fields", "id,threadId,payload"}};
    auto reply = fetch<Message>(mailHost, std::string(mailRoot) + "/messages/" + std::string(id),
                                query, metadataOnly ? kMessageHeadersLimit : documentLimit, stop);
    if (reply.id.str() != id)
        throw UniversityServiceError::message("Gmail returned a different message.");
    checkID(reply.threadId);
    return reply;
}

UniversityPage Client::mailItems(std::string_view term, const QueryItems& paging,
                                 std::stop_token stop) const {
    QueryItems query = {{"q", std::string(term)},
                        {"maxResults", std::to_string(kMailPageSize)},
                        {"fields", "nextPageToken,messages/id"}};
    query.insert(query.end(), paging.begin(), paging.end());
    auto list =
        fetch<MailList>(mailHost, std::string(mailRoot) + "/messages", query, kListingLimit, stop);
    UniversityPage page;
    page.next = list.nextPageToken;
    if (!list.messages || list.messages->empty()) return page;
    // Each listed message costs one more request, so a page may list no more than asked.
    if (list.messages->size() > kMailPageSize)
        throw UniversityServiceError::message("Gmail returned too many messages in one page.");

    const std::string mailbox = account(stop);
    if (!stop.stop_possible()) stop = currentStopToken();
    HeaderFetches fetches(list.messages->size(), stop);
    std::exception_ptr startFailure;
    {
        std::vector<std::jthread> running;
        for (std::size_t position = 0; position < list.messages->size(); ++position) {
            const std::string id = (*list.messages)[position].id;
            try {
                checkID(id);
            } catch (...) {
                startFailure = std::current_exception();
                fetches.cancelAll();
                break;
            }
            running.emplace_back([this, &fetches, &mailbox, position, id] {
                try {
                    Message headers = message(id, true, fetches.token());
                    fetches.deliver(position, messageItem(headers, id, mailbox));
                } catch (...) {
                    fetches.fail(std::current_exception());
                }
            });
        }
    }  // every fetch has ended here: the threads are joined
    if (startFailure) std::rethrow_exception(startFailure);
    page.items = fetches.result();
    return page;
}

}  // namespace velto
