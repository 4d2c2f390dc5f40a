// Google sign-in, the upkeep of stored grants and disconnecting, against the test keyring and
// a fake Google (the site's token endpoint, Drive's account question and a consenting
// browser).

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "Velto_Desktop/model/UniversityCredentialError.h"
#include "services/google/GoogleDesktopOAuthError.h"
#include "tests/desktop/keyring/UniversityKeyringTesting.h"

namespace velto {
namespace google_grant_upkeep_test {

using Kind = UniversityCredentialError::Kind;
using testing::errorAs;
using testing::kDriveFile;
using testing::kDriveReadOnly;

// Follows Google grants through their life in the credential store: sign-in, refresh near expiry,
// folder permission for Drive, disconnecting and cancelling. The fixture chooses a client first,
// then tests either sign in through the fake site or write a grant straight into the keyring with
// a known expiry. Gates on consent and on refreshes hold a task halfway while the test changes the
// client, starts a rival task or disconnects. When the gate opens, the outcome shows whether the
// late answer was stored or dropped. Tests that need a due grant move the shared clock instead of
// waiting.
constexpr const char* kClientID = "42-first.apps.googleusercontent.com";
// A fixed moment for the clock, so that expiries can be set to the exact second.
const Instant kNow{800'000'000};

class GoogleGrantUpkeepTest : public testing::KeyringLibrary {
  protected:
    // Every test starts with this client configured, and its ID has to equal kClientID for grants
    // stored directly to count as the current client's.
    GoogleGrantUpkeepTest() { chooseClient(); }

    // Gives the kind of a credential error. Any other error fails the test and returns nullopt,
    // which equals no Kind, so the caller's comparison fails as well.
    std::optional<Kind> credentialFailure(const std::exception_ptr& error) {
        failure(error);
        if (auto typed = errorAs<UniversityCredentialError>(error)) return typed->kind();
        ADD_FAILURE() << "not a credential error: " << testing::describe(error);
        return std::nullopt;
    }
    bool expired(const std::exception_ptr& error) {
        failure(error);
        auto typed = errorAs<GoogleDesktopOAuthError>(error);
        return typed && typed->kind() == GoogleDesktopOAuthError::Kind::expired;
    }
    // Counts exact matches among all requests made so far in the test, including those of earlier
    // sign-ins.
    int requestsTo(const std::string& hostAndPath) {
        auto paths = site.requestPaths();
        return int(std::count(paths.begin(), paths.end(), hostAndPath));
    }
    // A stored Gmail grant of the current client that expires `seconds` after kNow.
    GoogleDesktopGrant storeGmailGrantExpiringIn(double seconds) {
        // The clock is set along with the grant, so "seconds" is the exact time left: with 61 the
        // expiry is 800,000,061 against a clock of 800,000,000. Writing the grant directly also
        // keeps the site's request list empty, which the refresh test relies on.
        clock = kNow;
        GoogleDesktopGrant grant{Text("ya29.stored"), Text("1//stored"),
                                 Instant{kNow.secondsSinceReferenceDate + seconds},
                                 std::set<Text>{Text(testing::kGmailReadOnly)}};
        storeGrant(GoogleUniversityKind::gmail, kClientID, grant);
        return grant;
    }
    // A failed check of the service leaves a record for the sign-in to clear.
    void recordFailedCheck(UniversitySource source) {
        // Needs a service whose check is bound to fail, through a missing grant or an API error
        // set up beforehand. A failed ASSERT here leaves this helper but not the calling test,
        // which carries on.
        auto check = start(store().checkConnection(source, std::nullopt, environment->transport()));
        ASSERT_TRUE(check.error());
        ASSERT_EQ(store().lastCheck(source), UniversityConnectionStatus::checkFailed());
    }
};

TEST_F(GoogleGrantUpkeepTest, SigningInStoresTheGrantForTheCurrentClientAndClearsTheCheck) {
    for (GoogleUniversityKind kind : allGoogleUniversityKinds()) {
        SCOPED_TRACE(rawValue(kind));
        // Runs before the sign-in, while the missing grant makes the check fail. Without this
        // record, finding no last check afterwards would prove nothing.
        recordFailedCheck(universitySource(kind));
        signIn(kind);
        std::optional<StoredGrant> stored = storedGrant(kind);
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->clientID, Text(kClientID));
        const std::string scope = UniversityCredentials::readOnlyScope(kind);
        EXPECT_EQ(stored->grant.scopes, std::set<Text>{Text(scope)});
        EXPECT_EQ(site.consentScopes().back(), scope);
        EXPECT_TRUE(store().isGoogleConnected(kind));
        EXPECT_EQ(store().lastCheck(universitySource(kind)), std::nullopt);
        EXPECT_FALSE(
            store().pending().contains(std::string(UniversityCredentials::accountName(kind))));
    }
    // Drive is among the services just connected, but with its read-only scope, which does not
    // allow creating folders.
    EXPECT_FALSE(store().canCreateDriveFolders());
}

TEST_F(GoogleGrantUpkeepTest, AGrantIsRefreshedOnlyWithinSixtySecondsOfItsExpiry) {
    // One second outside the limit: the stored grant comes back as it is and the site sees no
    // request. With exactly 60 seconds left, below, the refresh does happen, so the limit is
    // inclusive.
    GoogleDesktopGrant lasting = storeGmailGrantExpiringIn(61);
    auto untouched = start(store().googleGrant(GoogleUniversityKind::gmail));
    EXPECT_EQ(untouched.get(), lasting);
    EXPECT_TRUE(site.requests().empty());

    secrets->remove(store().service(), "Gmail");
    storeGmailGrantExpiringIn(60);
    auto refreshed = start(store().googleGrant(GoogleUniversityKind::gmail));
    GoogleDesktopGrant fresh = refreshed.get();
    EXPECT_EQ(fresh.accessToken, Text("ya29.refreshed-1"));
    // A refresh replaces the access token while the refresh token and scopes carry over, and the
    // result is written back to the keyring.
    EXPECT_EQ(fresh.refreshToken, Text("1//stored"));
    EXPECT_EQ(fresh.scopes, std::set<Text>{Text(testing::kGmailReadOnly)});
    EXPECT_EQ(storedGrant(GoogleUniversityKind::gmail)->grant, fresh);
    EXPECT_EQ(requestsTo("oauth2.googleapis.com/token"), 1);
    const std::string form = site.requests().at(0).body;
    EXPECT_NE(form.find("grant_type=refresh_token"), std::string::npos);
    // The slashes of "1//stored" appear as %2F because the body is form-encoded.
    EXPECT_NE(form.find("refresh_token=1%2F%2Fstored"), std::string::npos);
}

TEST_F(GoogleGrantUpkeepTest, ASecondSignInOfTheSameServiceSupersedesTheFirst) {
    site.consent.close();
    auto first = start(store().signInGoogle(GoogleUniversityKind::gmail, false));
    ASSERT_TRUE(site.consent.waitForWaiters(1));
    auto second = start(store().signInGoogle(GoogleUniversityKind::gmail, false));
    // Two waiters mean that both sign-ins are in the browser at once, so the first is overtaken
    // while still unfinished.
    ASSERT_TRUE(site.consent.waitForWaiters(2));
    site.consent.open();

    // The newer sign-in takes over the service's place among the pending ones, so the older one
    // ends as changed even though its consent is granted too.
    EXPECT_EQ(credentialFailure(first.error()), Kind::changed);
    EXPECT_EQ(failure(second.error()), "(none)");
    EXPECT_EQ(storedGrant(GoogleUniversityKind::gmail)->grant.accessToken, Text("ya29.access-2"));
    EXPECT_TRUE(store().pending().empty());
}

TEST_F(GoogleGrantUpkeepTest, ANewClientDuringASignInEndsItWithoutStoring) {
    site.consent.close();
    auto signIn = start(store().signInGoogle(GoogleUniversityKind::calendar, false));
    ASSERT_TRUE(site.consent.waitForWaiters(1));
    // Changing the client while consent is outstanding invalidates the sign-in, so the consent
    // given next must not create a Calendar entry.
    chooseClient(testing::kOtherClientJSON);
    site.consent.open();
    EXPECT_EQ(credentialFailure(signIn.error()), Kind::changed);
    EXPECT_FALSE(store().contains("Google Calendar"));
}

TEST_F(GoogleGrantUpkeepTest, FolderCreationForAConnectedDriveNeedsTheSameAccount) {
    signIn(GoogleUniversityKind::drive);
    const std::optional<StoredGrant> before = storedGrant(GoogleUniversityKind::drive);

    // The browser now answers for another account. Adding folder creation to a connected Drive
    // must not silently swap accounts, so the attempt fails and the earlier grant stays exactly as
    // it was.
    site.account = "permission-2";
    auto enable = start(store().signInGoogle(GoogleUniversityKind::drive, true));
    EXPECT_EQ(credentialFailure(enable.error()), Kind::differentDriveAccount);
    EXPECT_EQ(storedGrant(GoogleUniversityKind::drive), before);
    EXPECT_FALSE(store().canCreateDriveFolders());
    EXPECT_EQ(requestsTo("www.googleapis.com/drive/v3/about"), 2);
    // The wider scope was requested although the sign-in failed: the account is compared after
    // consent, not before.
    EXPECT_EQ(site.consentScopes().back(), kDriveReadOnly + " " + kDriveFile);

    // With the original account back, the same request succeeds and the grant gains folder
    // creation.
    site.account = "permission-1";
    signIn(GoogleUniversityKind::drive, true);
    EXPECT_TRUE(store().canCreateDriveFolders());
}

TEST_F(GoogleGrantUpkeepTest, FolderCreationForADisconnectedDriveAsksNoAccountQuestion) {
    signIn(GoogleUniversityKind::drive, true);
    // With no earlier Drive grant there is no account to compare with, so Drive is not asked whose
    // account it is.
    EXPECT_EQ(requestsTo("www.googleapis.com/drive/v3/about"), 0);
    EXPECT_EQ(storedGrant(GoogleUniversityKind::drive)->grant.scopes,
              (std::set<Text>{Text(kDriveReadOnly), Text(kDriveFile)}));
    EXPECT_TRUE(store().canCreateDriveFolders());
    auto token = start(store().driveFolderToken());
    // The token is the one issued at sign-in, since a fresh grant needs no refresh.
    EXPECT_EQ(token.get(), "ya29.access-1");

    // Signing in again without folder creation gives the permission up.
    signIn(GoogleUniversityKind::drive, false);
    EXPECT_FALSE(store().canCreateDriveFolders());
}

TEST_F(GoogleGrantUpkeepTest, ARefreshRefusedAsExpiredDeletesTheGrant) {
    signIn(GoogleUniversityKind::gmail);
    // Gmail is connected here, so the check cannot fail for lack of a grant; a server error from
    // the profile request makes it fail instead.
    site.json(testing::kGmailAPIHost, "/gmail/v1/users/me/profile", "{}", 500);
    recordFailedCheck(UniversitySource::gmail);
    // An hour past the present makes the grant from the sign-in due, which forces the refresh that
    // is refused below.
    clock = Instant{Instant::now().secondsSinceReferenceDate + 3600};
    site.refreshRefusal = {{400, R"({"error":"invalid_grant"})"}};

    auto grant = start(store().googleGrant(GoogleUniversityKind::gmail));
    EXPECT_TRUE(expired(grant.error()));
    // An invalid_grant answer means the refresh token is no longer usable, so the entry is deleted
    // and the service's check record goes with it.
    EXPECT_FALSE(store().contains("Gmail"));
    EXPECT_FALSE(store().isGoogleConnected(GoogleUniversityKind::gmail));
    EXPECT_EQ(store().lastCheck(UniversitySource::gmail), std::nullopt);
}

TEST_F(GoogleGrantUpkeepTest, AnExpiredRefreshDeletesNothingOnceTheClientChanged) {
    // Ten seconds left is inside the sixty-second limit, so asking for the grant starts a refresh,
    // which the closed gate then holds.
    storeGmailGrantExpiringIn(10);
    site.refreshRefusal = {{400, R"({"error":"invalid_grant"})"}};
    site.refreshes.close();
    auto grant = start(store().googleGrant(GoogleUniversityKind::gmail));
    ASSERT_TRUE(site.refreshes.waitForWaiters(1));
    chooseClient(testing::kOtherClientJSON);
    site.refreshes.open();
    // The caller still learns that the grant expired, but the entry stays: it belongs to the
    // former client, and a late refusal must not delete anything once another client is current.
    EXPECT_TRUE(expired(grant.error()));
    EXPECT_TRUE(store().contains("Gmail"));
}

TEST_F(GoogleGrantUpkeepTest, OfTwoOverlappingRefreshesOneStoresAndTheOtherIsChanged) {
    storeGmailGrantExpiringIn(0);
    site.refreshes.close();
    auto first = start(store().googleGrant(GoogleUniversityKind::gmail));
    auto second = start(store().googleGrant(GoogleUniversityKind::gmail));
    // Both refreshes must be under way before either may finish; otherwise the second could simply
    // pick up the first one's new grant and no conflict would arise.
    ASSERT_TRUE(site.refreshes.waitForWaiters(2));
    site.refreshes.open();
    ASSERT_TRUE(first.wait());
    ASSERT_TRUE(second.wait());

    int stored = 0;
    int changed = 0;
    // Which refresh wins is left open, so the loop counts outcomes instead of naming a task. The
    // winner must return exactly the grant now stored, and the loser must report changed rather
    // than overwrite it.
    for (auto* task : {&first, &second}) {
        if (!task->error()) {
            ++stored;
            EXPECT_EQ(storedGrant(GoogleUniversityKind::gmail)->grant, task->get());
        } else if (credentialFailure(task->error()) == Kind::changed) {
            ++changed;
        }
    }
    EXPECT_EQ(stored, 1);
    EXPECT_EQ(changed, 1);
}

TEST_F(GoogleGrantUpkeepTest, TheFolderTokenNeedsThePerFileScopeAfterADueRefresh) {
    signIn(GoogleUniversityKind::drive);
    clock = Instant{Instant::now().secondsSinceReferenceDate + 3600};
    auto token = start(store().driveFolderToken());
    // The grant is read-only, so folder creation is refused, but only after the refresh. The
    // refreshed token is stored all the same, as the last check shows, so the work is not lost
    // with the error.
    EXPECT_EQ(credentialFailure(token.error()), Kind::folderPermission);
    EXPECT_EQ(requestsTo("oauth2.googleapis.com/token"), 2);  // the sign-in and the refresh
    EXPECT_EQ(storedGrant(GoogleUniversityKind::drive)->grant.accessToken,
              Text("ya29.refreshed-1"));
}

TEST_F(GoogleGrantUpkeepTest, DisconnectingRemovesTheGrantTicketAndCheck) {
    signIn(GoogleUniversityKind::calendar);
    signIn(GoogleUniversityKind::gmail);
    // Closed only now, because the two sign-ins above need consent to go through. The third then
    // waits while a Gmail grant is already stored, so disconnecting has both a grant and a pending
    // sign-in to remove.
    site.consent.close();
    auto pending = start(store().signInGoogle(GoogleUniversityKind::gmail, false));
    ASSERT_TRUE(site.consent.waitForWaiters(1));
    store().disconnectGoogle(GoogleUniversityKind::gmail);
    EXPECT_FALSE(store().isGoogleConnected(GoogleUniversityKind::gmail));
    EXPECT_TRUE(store().pending().empty());
    // Consent that arrives after disconnecting must not bring the service back, so the sign-in
    // ends as changed and no entry appears.
    site.consent.open();
    EXPECT_EQ(credentialFailure(pending.error()), Kind::changed);
    EXPECT_FALSE(store().contains("Gmail"));

    store().disconnectGoogle(GoogleUniversityKind::gmail);  // nothing left: still fine
    // Disconnecting Gmail leaves the Calendar grant alone.
    EXPECT_TRUE(store().isGoogleConnected(GoogleUniversityKind::calendar));
    auto missing = start(store().googleGrant(GoogleUniversityKind::gmail));
    EXPECT_EQ(credentialFailure(missing.error()), Kind::missingGoogle);
}

TEST_F(GoogleGrantUpkeepTest, ASignInCancelledBeforeTheBrowserAnswersStoresNothing) {
    site.consent.close();
    auto signIn = start(store().signInGoogle(GoogleUniversityKind::drive, false));
    ASSERT_TRUE(site.consent.waitForWaiters(1));
    signIn.cancel();
    // Cancelling ends the task with its own error type, not a credential error, and clears the
    // pending entry while the browser is still waiting.
    EXPECT_TRUE(errorAs<CancellationError>(signIn.error()));
    EXPECT_TRUE(store().pending().empty());
    site.consent.open();
    // Gives the late browser answer 200 milliseconds of event handling in which to arrive; without
    // it the last check could pass before anything had a chance to be stored.
    testing::processEventsFor(std::chrono::milliseconds(200));
    EXPECT_FALSE(store().contains("Google Drive"));
}

}  // namespace google_grant_upkeep_test
}  // namespace velto
