// Choosing the Google client file, and which store a library folder gets.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "Velto_Desktop/model/UniversityCredentialError.h"
#include "services/google/GoogleDesktopOAuthError.h"
#include "tests/desktop/keyring/UniversityKeyringTesting.h"
#include "tests/support/ErrorTesting.h"

namespace velto {
namespace google_client_choice_test {

using Kind = UniversityCredentialError::Kind;
using testing::errorAs;
using testing::errorKindOf;
using testing::kClientJSON;
using testing::kOtherClientJSON;

// Covers how choosing a Google client file affects sign-ins, check records and stored grants, and
// how a library path maps to a credential store. The tests drive the store through the fixture's
// fake site, whose consent gate can hold a sign-in in the browser while the client is changed
// under it. Opening the gate afterwards shows whether that sign-in may still finish. The file
// tests feed unusable paths and sizes around the limit, and the last test compares store addresses
// for several spellings of one folder.
class GoogleClientChoiceTest : public testing::KeyringLibrary {
  protected:
    // Starts a Gmail sign-in that waits in the browser.
    testing::RunningTask<void> signInWaitingForConsent() {
        // The gate must be closed before the sign-in starts, otherwise consent could be given
        // before the caller changes anything. Waiting for one waiter then proves that the sign-in
        // has really reached the browser, so the caller has to open the gate again to let it end.
        site.consent.close();
        auto task = start(store().signInGoogle(GoogleUniversityKind::gmail, false));
        EXPECT_TRUE(site.consent.waitForWaiters(1));
        EXPECT_TRUE(store().pending().contains("Gmail"));
        return task;
    }
};

TEST_F(GoogleClientChoiceTest, TheSameClientAgainWritesNothingAndKeepsASignInAlive) {
    chooseClient();
    auto signIn = signInWaitingForConsent();
    // Counted after the sign-in is already waiting, so that a later difference can come from
    // nothing but the second choice of the client.
    const int writes = secrets->writes;
    chooseClient(kClientJSON);
    EXPECT_EQ(secrets->writes, writes);
    EXPECT_TRUE(store().pending().contains("Gmail"));

    site.consent.open();
    EXPECT_EQ(failure(signIn.error()), "(none)");
    EXPECT_TRUE(store().isGoogleConnected(GoogleUniversityKind::gmail));
}

TEST_F(GoogleClientChoiceTest, ADifferentClientEndsSignInsForgetsChecksAndHidesFormerGrants) {
    chooseClient();
    signIn(GoogleUniversityKind::drive);
    // A failed Gmail check (no grant) leaves a record to be forgotten.
    auto check = start(
        store().checkConnection(UniversitySource::gmail, std::nullopt, environment->transport()));
    // Without a Gmail grant the check ends as missingGoogle, yet it is still recorded as a failed
    // check.
    EXPECT_EQ(errorAs<UniversityCredentialError>(check.error())->kind(), Kind::missingGoogle);
    ASSERT_EQ(store().lastCheck(UniversitySource::gmail),
              UniversityConnectionStatus::checkFailed());
    // From here on the local task hides the fixture's signIn method, so the Drive sign-in had to
    // be made above. It also had to come before the consent gate closes.
    auto signIn = signInWaitingForConsent();

    chooseClient(kOtherClientJSON);
    EXPECT_TRUE(store().pending().empty());
    EXPECT_EQ(store().lastCheck(UniversitySource::gmail), std::nullopt);
    // The Drive entry stays in the keyring but no longer counts as connected, because a grant is
    // stored with the ID of the client that obtained it.
    EXPECT_FALSE(store().isGoogleConnected(GoogleUniversityKind::drive));
    EXPECT_TRUE(store().contains("Google Drive"));

    site.consent.open();
    // Consent that arrives after the switch is too late: the waiting sign-in ends as changed and
    // leaves no Gmail entry behind.
    EXPECT_EQ(errorAs<UniversityCredentialError>(signIn.error())->kind(), Kind::changed);
    failure(signIn.error());
    EXPECT_FALSE(store().contains("Gmail"));

    // The former client's grant counts again once that client is chosen again.
    chooseClient(kClientJSON);
    EXPECT_TRUE(store().isGoogleConnected(GoogleUniversityKind::drive));
}

TEST_F(GoogleClientChoiceTest, OnlyAReadableRegularFileIsRead) {
    std::filesystem::path fifo = folder.path() / "client.json.fifo";
    // Opening a FIFO for reading normally blocks until a writer appears, and none ever does here.
    // The one-second limit below therefore checks that the path is refused without waiting.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::filesystem::path& chosen :
         {folder.path(), folder.path() / "missing.json", fifo, std::filesystem::path()}) {
        auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(errorKindOf<UniversityCredentialError>([&] { store().configureGoogle(chosen); }),
                  Kind::configurationFile)
            << chosen;
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
    }

    // One byte more than the parser takes reaches the parser, which refuses it.
    std::string padded = kClientJSON;
    // The spaces go in just before the last character, and their number is 131,073 less the
    // original length, so the total is exactly 131,073 bytes.
    padded.insert(padded.size() - 1, std::string(131'073 - padded.size(), ' '));
    std::filesystem::path large = folder.path() / "large.json";
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before its size is read.
    std::ofstream(large) << padded;
    ASSERT_EQ(std::filesystem::file_size(large), 131'073u);
    // The error type tells the two refusals apart: an unreadable path gives a credential error,
    // content the parser rejects gives an OAuth error.
    EXPECT_EQ(errorKindOf<GoogleDesktopOAuthError>([&] { store().configureGoogle(large); }),
              GoogleDesktopOAuthError::Kind::configuration);
    EXPECT_FALSE(store().contains(UniversityCredentials::kClientAccount));

    padded.erase(padded.size() - 2, 1);  // 131,072 bytes: read and accepted
    std::ofstream(large, std::ios::trunc) << padded;
    store().configureGoogle(large);
    EXPECT_TRUE(store().contains(UniversityCredentials::kClientAccount));
}

TEST_F(GoogleClientChoiceTest, AFolderHasOneStoreWhateverThePathAndAMovedFolderANewOne) {
    // This directory has to exist so that the path through ".." below can be resolved by the file
    // system.
    std::filesystem::create_directories(folder.path() / "Elsewhere");
    std::filesystem::create_directory_symlink(library(), folder.path() / "Link");
    store().saveCanvasToken("tok-library");

    UniversityCredentials& linked =
        UniversityCredentials::forLibrary(folder.path() / "Link", environment);
    UniversityCredentials& dotted = UniversityCredentials::forLibrary(
        folder.path() / "Elsewhere" / ".." / "Library", environment);
    // Addresses are compared, not contents: the link and the dotted path must yield the very same
    // object, not a second store over the same entries.
    EXPECT_EQ(&linked, &store());
    EXPECT_EQ(&dotted, &store());
    EXPECT_EQ(linked.canvasToken(), "tok-library");

    std::filesystem::path moved = folder.path() / "Moved Library";
    // A rename keeps the directory and changes its path, so the differing store below shows that
    // the resolved path decides. The new store has its own keyring service name, which is why the
    // token saved earlier is not found through it.
    std::filesystem::rename(library(), moved);
    UniversityCredentials& fresh = UniversityCredentials::forLibrary(moved, environment);
    EXPECT_NE(&fresh, &store());
    EXPECT_NE(fresh.service(), store().service());
    EXPECT_EQ(errorKindOf<UniversityCredentialError>([&] { fresh.canvasToken(); }),
              Kind::missingCanvas);
}

}  // namespace google_client_choice_test
}  // namespace velto
