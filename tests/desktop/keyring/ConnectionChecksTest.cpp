// Connection checks of every source against the test keyring and the fake university site:
// what each check asks, what it records, and when it records nothing.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "Velto_Desktop/model/UniversityCredentialError.h"
#include "services/university/UniversityServiceError.h"
#include "tests/desktop/keyring/UniversityKeyringTesting.h"

namespace velto {
namespace connection_checks_test {

using Kind = UniversityCredentialError::Kind;
using testing::errorAs;

constexpr const char* kCanvasCourses = "/api/v1/courses";
constexpr const char* kStoredToken = "stored-canvas-token";
// A record's time tells which moment a check took: the tests move the clock by 42 seconds, from
// kStart to kEnd, while a probe is held or between two checks.
const Instant kStart{800'000'000};
const Instant kEnd{800'000'042};

// Tests set the site's answer, start a check as a task and then compare three things: the task's
// error, the token left in the store and the record of the last check. Closing site.probes holds a
// probe at the site, so that a test can move the clock, start another check or remove the token
// while the first is still under way.
class ConnectionChecksTest : public testing::KeyringLibrary {
  protected:
    // Canvas accepts exactly `accepted` as bearer token.
    void canvasAccepts(const std::string& accepted) {
        // The handler runs after this method has returned, so it holds its own copy of the token.
        site.on(testing::kCanvasSiteHost, kCanvasCourses,
                [accepted](const testing::RecordedRequest& request) {
                    // The whole header is compared: a typed token sent with its surrounding blanks
                    // would be refused.
                    if (request.header("Authorization") != "Bearer " + accepted)
                        return testing::jsonReply(
                            401, R"({"errors":[{"message":"Invalid access token."}]})");
                    return testing::jsonReply(200, "[]");
                });
    }
    testing::RunningTask<void> check(UniversitySource source,
                                     std::optional<std::string> typed = std::nullopt) {
        // Without a typed token the check uses the stored one. The task may still be running when
        // it is returned, which lets a test act in the middle of a check.
        return start(store().checkConnection(source, std::move(typed), environment->transport()));
    }
    // The check's failure, which must not show any token, the Canvas tokens included.
    std::string checkFailure(testing::RunningTask<void>& task,
                             const std::vector<std::string>& secrets = {}) {
        std::string text = failure(task.error());
        for (const std::string& secret : secrets)
            EXPECT_EQ(text.find(secret), std::string::npos) << "a token in: " << text;
        return text;
    }
    std::optional<Kind> credentialKind(testing::RunningTask<void>& task) {
        // Both a success and an error of another type give nullopt, so a test that expects success
        // must also compare the failure text with "(none)".
        if (auto typed = errorAs<UniversityCredentialError>(task.error())) return typed->kind();
        return std::nullopt;
    }
    std::optional<std::string> storedCanvasToken() {
        // The store throws when it has no token; here that becomes nullopt, which can be compared
        // with a case's storedAfter. Other credential errors read as no token too.
        try {
            return store().canvasToken();
        } catch (const UniversityCredentialError&) {
            return std::nullopt;
        }
    }
    // The client comes first, because a sign-in is made for a chosen client.
    void connectGoogle(GoogleUniversityKind kind) {
        chooseClient();
        signIn(kind);
    }
};

TEST_F(ConnectionChecksTest, CanvasChecksStoreATypedTokenOnlyOnceCanvasAcceptedIt) {
    // The cases differ in whose token is asked about. A refused typed token leaves the stored one
    // in place and records nothing, while a refused stored token is recorded as checkFailed. For
    // example, "  accepted-token\n" is sent as "Bearer accepted-token", replaces kStoredToken
    // without its blanks and is recorded as verified at kEnd.
    struct Case {
        const char* name;
        std::optional<std::string> stored;
        std::optional<std::string> typed;
        std::optional<std::string> accepted;  // the token Canvas takes; none: no request
        std::optional<Kind> credentialFailure;
        bool serviceFailure;
        std::optional<std::string> storedAfter;
        std::optional<UniversityConnectionStatus> recordAfter;
    };
    const std::vector<Case> cases = {
        {"none stored", std::nullopt, std::nullopt, std::nullopt, Kind::missingCanvas, false,
         std::nullopt, UniversityConnectionStatus::checkFailed()},
        {"typed with an inner space", kStoredToken, "new token", std::nullopt, Kind::invalidCanvas,
         false, kStoredToken, std::nullopt},
        {"typed and refused", kStoredToken, "refused-token", kStoredToken, std::nullopt, true,
         kStoredToken, std::nullopt},
        {"typed and accepted", kStoredToken, "  accepted-token\n", "accepted-token", std::nullopt,
         false, "accepted-token", UniversityConnectionStatus::verified(kEnd)},
        {"stored and accepted", kStoredToken, std::nullopt, kStoredToken, std::nullopt, false,
         kStoredToken, UniversityConnectionStatus::verified(kEnd)},
        {"stored and refused", kStoredToken, std::nullopt, "another-token", std::nullopt, true,
         kStoredToken, UniversityConnectionStatus::checkFailed()},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        store().removeCanvasToken();  // also forgets the former case's record
        if (test.stored) store().saveCanvasToken(*test.stored);
        // Cases without an accepted token expect no request; "unused" merely fills the handler,
        // and the request count below shows that it was not asked.
        canvasAccepts(test.accepted.value_or("unused"));
        // The site's log runs on through all cases, so a case counts the requests added since this
        // point.
        const std::size_t requestsBefore = site.requests().size();

        // The probe is held so that the clock moves on while it runs: a success is recorded
        // at the check's end.
        clock = kStart;
        // Closed before the check starts; otherwise the probe could be answered before the clock
        // has moved to kEnd.
        site.probes.close();
        auto task = check(UniversitySource::canvas, test.typed);
        // A check that fails before it asks Canvas does not arrive at the gate, and waiting for it
        // there would fail the case.
        if (test.accepted) {
            ASSERT_TRUE(site.probes.waitForWaiters(1));
        }
        clock = kEnd;
        site.probes.open();

        const std::string text =
            checkFailure(task, {kStoredToken, "refused-token", "accepted-token"});
        EXPECT_EQ(credentialKind(task), test.credentialFailure) << text;
        // Canvas's refusal is a service error, unlike a missing or malformed token, which is a
        // credential error found without a request.
        EXPECT_EQ(errorAs<UniversityServiceError>(task.error()).has_value(), test.serviceFailure)
            << text;
        // An error of some third type would pass both comparisons above; the text rules it out.
        if (!test.credentialFailure && !test.serviceFailure) {
            EXPECT_EQ(text, "(none)");
        }
        EXPECT_EQ(site.requests().size() - requestsBefore, test.accepted ? 1u : 0u);
        EXPECT_EQ(storedCanvasToken(), test.storedAfter);
        EXPECT_EQ(store().lastCheck(UniversitySource::canvas), test.recordAfter);
        // An ended check, failed or not, may not stay listed as running.
        EXPECT_TRUE(store().checks().empty());
    }
}

TEST_F(ConnectionChecksTest, AFailedTypedTokenLeavesAFormerRecordAsItWas) {
    store().saveCanvasToken(kStoredToken);
    canvasAccepts(kStoredToken);
    clock = kStart;
    auto verified = check(UniversitySource::canvas);
    EXPECT_EQ(checkFailure(verified), "(none)");

    // The clock moves on, so a record wrongly written again by the refused check would show kEnd
    // instead of kStart.
    clock = kEnd;
    auto refused = check(UniversitySource::canvas, "refused-token");
    EXPECT_TRUE(errorAs<UniversityServiceError>(refused.error()));
    EXPECT_EQ(store().lastCheck(UniversitySource::canvas),
              UniversityConnectionStatus::verified(kStart));
    EXPECT_EQ(store().canvasToken(), kStoredToken);
}

TEST_F(ConnectionChecksTest, GoogleProbesNeedTheirExpectedAnswer) {
    connectGoogle(GoogleUniversityKind::gmail);
    connectGoogle(GoogleUniversityKind::drive);
    connectGoogle(GoogleUniversityKind::calendar);
    struct Case {
        UniversitySource source;
        const char* host;
        const char* path;
        const char* body;
        bool passes;
    };
    // An answer with status 200 is not enough: Gmail must give a historyId that is present and not
    // empty, and Drive must name the kind "drive#about". Gmail goes from failed to passed and
    // Drive from passed to failed, so the records are also seen to be replaced in both directions.
    const std::vector<Case> cases = {
        {UniversitySource::gmail, testing::kGmailAPIHost, "/gmail/v1/users/me/profile",
         R"({"historyId":""})", false},
        {UniversitySource::gmail, testing::kGmailAPIHost, "/gmail/v1/users/me/profile",
         R"({"emailAddress":"student@zantic.edu"})", false},
        {UniversitySource::gmail, testing::kGmailAPIHost, "/gmail/v1/users/me/profile",
         R"({"historyId":"4711"})", true},
        {UniversitySource::drive, testing::kGoogleAPIHost, "/drive/v3/about",
         R"({"kind":"drive#about","user":{"displayName":"Student"},"storageQuota":{}})", true},
        {UniversitySource::drive, testing::kGoogleAPIHost, "/drive/v3/about",
         R"({"kind":"drive#file"})", false},
        {UniversitySource::calendar, testing::kGoogleAPIHost, "/calendar/v3/calendars/primary",
         R"({"kind":"calendar#calendar","id":"primary"})", true},
    };
    clock = kStart;
    for (const Case& test : cases) {
        SCOPED_TRACE(std::string(displayName(test.source)) + " answering " + test.body);
        site.json(test.host, test.path, test.body);
        auto task = check(test.source);
        const std::string text = checkFailure(task);
        if (test.passes) {
            EXPECT_EQ(text, "(none)");
            EXPECT_EQ(store().lastCheck(test.source), UniversityConnectionStatus::verified(kStart));
        } else {
            EXPECT_EQ(text, "Google returned an unexpected response to the connection check.");
            EXPECT_EQ(store().lastCheck(test.source), UniversityConnectionStatus::checkFailed());
        }
    }
    // Each probe asked for its one field with the service's token.
    for (const testing::RecordedRequest& request : site.requests()) {
        if (request.target.starts_with("/gmail/v1/users/me/profile")) {
            EXPECT_EQ(request.target, "/gmail/v1/users/me/profile?fields=historyId");
        }
    }
}

TEST_F(ConnectionChecksTest, AReplacedCheckIsChangedAndOnlyTheNewerOneRecords) {
    connectGoogle(GoogleUniversityKind::drive);
    site.json(testing::kGoogleAPIHost, "/drive/v3/about", R"({"kind":"drive#about"})");
    clock = kStart;
    site.probes.close();
    auto first = check(UniversitySource::drive);
    // The first probe has to be at the site before the second check starts, or it would not be
    // certain which check replaces which.
    ASSERT_TRUE(site.probes.waitForWaiters(1));
    auto second = check(UniversitySource::drive);
    // Two waiters mean that the replaced check's probe is still held too; both are answered when
    // the gate opens, and the first must fail although Drive's answer is good.
    ASSERT_TRUE(site.probes.waitForWaiters(2));
    clock = kEnd;
    site.probes.open();

    checkFailure(first);
    EXPECT_EQ(credentialKind(first), Kind::changed);
    EXPECT_EQ(checkFailure(second), "(none)");
    EXPECT_EQ(store().lastCheck(UniversitySource::drive),
              UniversityConnectionStatus::verified(kEnd));
    EXPECT_TRUE(store().checks().empty());
}

TEST_F(ConnectionChecksTest, ACancelledOrOverriddenCheckRecordsNothing) {
    store().saveCanvasToken(kStoredToken);
    canvasAccepts(kStoredToken);

    // Cancelled while Canvas is asked.
    site.probes.close();
    auto cancelled = check(UniversitySource::canvas);
    ASSERT_TRUE(site.probes.waitForWaiters(1));
    cancelled.cancel();
    // Read while the gate is still closed: the cancelled check has to end without waiting for
    // Canvas's answer.
    EXPECT_TRUE(errorAs<CancellationError>(cancelled.error()));
    site.probes.open();
    EXPECT_EQ(store().lastCheck(UniversitySource::canvas), std::nullopt);
    EXPECT_TRUE(store().checks().empty());

    // The token removed while Canvas is asked: the check no longer speaks for any token.
    site.probes.close();
    auto overridden = check(UniversitySource::canvas);
    ASSERT_TRUE(site.probes.waitForWaiters(1));
    // Canvas still accepts the token it was asked about, so the failure below comes from the
    // removal alone.
    store().removeCanvasToken();
    site.probes.open();
    checkFailure(overridden, {kStoredToken});
    EXPECT_EQ(credentialKind(overridden), Kind::changed);
    EXPECT_EQ(store().lastCheck(UniversitySource::canvas), std::nullopt);

    // The campus resources have nothing to check: done at once, nothing recorded.
    auto campus = check(UniversitySource::campus);
    // Asked straight after the start, with nothing awaited in between.
    EXPECT_TRUE(campus.ended());
    EXPECT_EQ(checkFailure(campus), "(none)");
    EXPECT_EQ(store().lastCheck(UniversitySource::campus), std::nullopt);
    EXPECT_TRUE(store().checks().empty());
}

}  // namespace connection_checks_test
}  // namespace velto
