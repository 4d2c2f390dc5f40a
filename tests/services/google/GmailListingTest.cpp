/*
 * Drives the Gmail listing and the account lookup against a scripted GoogleSite. A listing asks
 * for a page of message identifiers, then the mailbox profile, then the headers of each message.
 * The header fetches overlap, so handlers may run at the same time and arrive in varying order,
 * yet the page must keep the list's order. State shared between such handlers therefore needs a
 * lock, as in ReverseOrderGate.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "tests/services/google/GoogleAPITesting.h"

namespace velto {
namespace gmail_listing_test {

using testing::googleFailure;
using testing::googleJSON;
using testing::GoogleSite;
using testing::kGmailHost;
using testing::kInvalidGoogleID;
using testing::kMailbox;
using testing::pathOf;
using testing::QueryItems;
using testing::queryItems;
using testing::RecordedRequest;
using testing::ScriptedReply;

const std::string kMessages = "/gmail/v1/users/me/messages";

// Numbers the messages from m1 to m`count` and always offers the token "next-1", whatever the
// count.
std::string listOf(int count) {
    std::string json = R"({"nextPageToken": "next-1", "messages": [)";
    for (int i = 1; i <= count; ++i)
        json += std::string(i > 1 ? "," : "") + R"({"id": "m)" + std::to_string(i) + R"("})";
    return json + "]}";
}

// `headers` is pasted in as ready-made JSON objects separated by commas; an empty string gives an
// empty array.
std::string headersOf(const std::string& id, const std::string& headers) {
    return R"({"id": ")" + id + R"(", "threadId": "t-)" + id + R"(", "payload": {"headers": [)" +
           headers + "]}}";
}

std::string subjectOf(int i) {
    return headersOf("m" + std::to_string(i),
                     R"({"name": "Subject", "value": "Subject )" + std::to_string(i) + R"("})");
}

// Holds every header reply back until all `count` header requests have arrived, then lets
// them go in reverse list order. Sequential fetches could never all arrive, so the page only
// comes back if the fetches overlapped; and the last listed message is answered first.
class ReverseOrderGate {
  public:
    explicit ReverseOrderGate(int count) : count_(count) {}

    ScriptedReply answer(int position) {
        std::unique_lock lock(mutex_);
        ++arrived_;
        // Waiters on this one variable wait for different conditions, so waking just one could
        // pick a handler whose turn has not come.
        changed_.notify_all();
        // The wait releases the mutex, which lets the other handlers in to be counted. If some
        // never arrive, the timeout records that and moves on, so sequential fetches fail the test
        // instead of hanging it.
        if (!changed_.wait_for(lock, std::chrono::seconds(30), [&] { return arrived_ == count_; }))
            allArrived_ = false;
        // Position count_ goes first, then count_ - 1, and so on.
        changed_.wait_for(lock, std::chrono::seconds(30), [&] { return next_ == position; });
        // Passes the turn on: once position 12 is through, next_ is 11 and that handler may
        // answer.
        --next_;
        changed_.notify_all();
        return googleJSON(subjectOf(position));
    }

    bool allArrivedTogether() {
        std::lock_guard lock(mutex_);
        return allArrived_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int count_;
    int arrived_ = 0;
    // Members are initialised in order of declaration, so count_ must stay above this line.
    int next_ = count_;
    bool allArrived_ = true;
};

std::vector<std::string> titles(const UniversityPage& page) {
    std::vector<std::string> out;
    for (const UniversityItem& item : page.items) out.push_back(item.title);
    return out;
}

TEST(GmailListingTest, TwelveMessagesFetchedTogetherKeepTheListOrder) {
    GoogleSite site;
    site.mailbox("Student@Zantic.EDU");
    site.json(kGmailHost, kMessages, listOf(12));
    // The handlers hold this gate by reference, so it must live until items() returns. Its count
    // must equal the number of messages listed, or the waits run into their timeouts.
    ReverseOrderGate gate(12);
    for (int i = 1; i <= 12; ++i)
        site.on(kGmailHost, kMessages + "/m" + std::to_string(i),
                [&gate, i](const RecordedRequest&) { return gate.answer(i); });
    UniversityPage page = site.client().items(GoogleUniversityKind::gmail, "from:prof a+b", {});

    EXPECT_TRUE(gate.allArrivedTogether());
    std::vector<std::string> expected;
    for (int i = 1; i <= 12; ++i) expected.push_back("Subject " + std::to_string(i));
    // m12 was answered first, so this order can come from the list alone and not from the order of
    // arrival.
    EXPECT_EQ(titles(page), expected);
    EXPECT_EQ(page.next, Text("next-1"));
    EXPECT_EQ(
        page.items[0].metadata,
        (std::map<Text, Text>{{"mailbox", kMailbox}, {"importID", std::string(kMailbox) + "/m1"}}));

    auto requests = site.requests();
    // One list, one profile and twelve header requests make 14.
    ASSERT_EQ(requests.size(), 14u);
    EXPECT_EQ(queryItems(requests[0].target),
              (QueryItems{{"q", "from:prof a+b"},
                          {"maxResults", "12"},
                          {"fields", "nextPageToken,messages/id"}}));
    // queryItems gives decoded values, so the raw target is searched to see that the plus was
    // escaped and cannot be read as a space.
    EXPECT_NE(requests[0].target.find("a%2Bb"), std::string::npos);
    EXPECT_EQ(pathOf(requests[1].target), "/gmail/v1/users/me/profile");
    // Which message requests[2] asks for depends on timing, so just its query is compared, which
    // does not name the message.
    EXPECT_EQ(queryItems(requests[2].target),
              (QueryItems{{"format", "metadata"},
                          {"metadataHeaders", "From"},
                          {"metadataHeaders", "Date"},
                          {"metadataHeaders", "Subject"},
                          {"fields", "id,threadId,payload/headers"}}));
    for (const RecordedRequest& request : requests)
        EXPECT_EQ(request.header("Authorization"), "Bearer google-token-123");
}

TEST(GmailListingTest, ThirteenMessagesAreRefusedBeforeAnyHeaderIsFetched) {
    GoogleSite site;
    site.mailbox();
    site.json(kGmailHost, kMessages, listOf(13));
    EXPECT_EQ(googleFailure([&] { site.client().items(GoogleUniversityKind::gmail, "x", {}); }),
              "Gmail returned too many messages in one page.");
    // One message over the requested maximum of 12 refuses the whole page, and the list stays the
    // sole request: not even the profile is read.
    EXPECT_EQ(site.requests().size(), 1u);
}

TEST(GmailListingTest, AFailedThirdFetchFailsThePageAndStopsTheOthers) {
    GoogleSite site;
    site.mailbox();
    site.json(kGmailHost, kMessages, listOf(5));
    // The other fetches never finish on their own: only cancelling them ends the listing.
    for (int i : {1, 2, 4, 5})
        site.on(kGmailHost, kMessages + "/m" + std::to_string(i),
                [i](const RecordedRequest&) { return googleJSON(subjectOf(i)).thenStall(); });
    // The error reported must be that of m3 and not the cancellation of the others. If they were
    // not cancelled, the call would wait on their stalled replies.
    site.json(kGmailHost, kMessages + "/m3", "{}", 500);
    EXPECT_EQ(googleFailure([&] { site.client().items(GoogleUniversityKind::gmail, "x", {}); }),
              "The service returned HTTP 500. Try again or open the item on its website.");
}

TEST(GmailListingTest, EmptyListAsksForNothingElse) {
    GoogleSite site;
    // A missing `messages` field counts as an empty list. The token is still passed on, so an
    // empty page need not be the last, and no profile is needed without items.
    site.json(kGmailHost, kMessages, R"({"nextPageToken": "n", "resultSizeEstimate": 0})");
    UniversityPage page = site.client().items(GoogleUniversityKind::gmail, "x", {});
    EXPECT_TRUE(page.items.empty());
    EXPECT_EQ(page.next, Text("n"));
    EXPECT_EQ(site.requests().size(), 1u);
}

TEST(GmailListingTest, TitlesAndDetailsFromTheFirstHeaderOfEachName) {
    struct Case {
        std::string headers;
        std::string title;
        std::string detail;
    };
    // Header names ignore case, and the first of a name wins, so "Hi" beats "Later". The detail is
    // the sender and then the date, with the dot between them just when both exist: a date alone
    // stands without it.
    const Case cases[] = {
        {"", "(No subject)", ""},
        {R"({"name": "Date", "value": "Mon, 3 Mar 2025"})", "(No subject)", "Mon, 3 Mar 2025"},
        {R"({"name": "SUBJECT", "value": "Hi"}, {"name": "subject", "value": "Later"},
            {"name": "from", "value": "Prof <p@z.edu>"}, {"name": "Date", "value": "D"})",
         "Hi", "Prof <p@z.edu> \u00B7 D"},
    };
    for (const Case& c : cases) {
        GoogleSite site;
        site.mailbox();
        site.json(kGmailHost, kMessages, listOf(1));
        site.json(kGmailHost, kMessages + "/m1", headersOf("m1", c.headers));
        UniversityPage page = site.client().items(GoogleUniversityKind::gmail, "x", {});
        ASSERT_EQ(page.items.size(), 1u);
        EXPECT_EQ(page.items[0].title, Text(c.title));
        EXPECT_EQ(page.items[0].detail, Text(c.detail));
    }
}

TEST(GmailListingTest, ReplyChecks) {
    struct Case {
        std::string list;
        std::string message;
        std::string failure;
    };
    // One bad identifier refuses the list even though m1 beside it is fine. The reply must be for
    // the message asked for, so m2 is refused for m1, and the thread identifier is checked as
    // well.
    const Case cases[] = {
        {R"({"messages": [{"id": "m1"}, {"id": "bad.id"}]})", headersOf("m1", ""),
         kInvalidGoogleID},
        {listOf(1), headersOf("m2", ""), "Gmail returned a different message."},
        {listOf(1), R"({"id": "m1", "threadId": "t/1", "payload": {}})", kInvalidGoogleID},
    };
    for (const Case& c : cases) {
        GoogleSite site;
        site.mailbox();
        site.json(kGmailHost, kMessages, c.list);
        site.json(kGmailHost, kMessages + "/m1", c.message);
        EXPECT_EQ(googleFailure([&] { site.client().items(GoogleUniversityKind::gmail, "x", {}); }),
                  c.failure)
            << c.list;
    }
}

TEST(GmailListingTest, AccountAddressIsLowerCasedAndChecked) {
    struct Case {
        std::string address;
        std::string expected;  // empty: refused
    };
    // "@z.edu" takes 6 bytes, so the local part gets 314 and the address is exactly 320 long. That
    // length is accepted, and one more "a" makes 321, which is refused.
    const std::string local(320 - std::string("@z.edu").size(), 'a');
    const Case cases[] = {
        {"Student@Zantic.EDU", "student@zantic.edu"},
        {local + "@z.edu", local + "@z.edu"},
        {local + "a@z.edu", ""},
        {"no-at-sign", ""},
        {"a b@z.edu", ""},
        {"a\\t@z.edu", ""},
    };
    for (const Case& c : cases) {
        GoogleSite site;
        site.mailbox(c.address);
        GoogleUniversityClient client = site.client();
        if (c.expected.empty())
            EXPECT_EQ(googleFailure([&] { client.account(); }),
                      "Gmail returned an invalid account address.")
                << c.address;
        else
            EXPECT_EQ(client.account(), c.expected);
    }
}

}  // namespace gmail_listing_test
}  // namespace velto
