// The credential store's items on the real keyring: their layout, the Canvas token, and what
// a locked keyring, a missing keyring service and unreadable items come to.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Velto_Desktop/model/UniversityCredentialError.h"
#include "tests/desktop/keyring/KeyringUnlock.h"
#include "tests/desktop/keyring/UniversityKeyringTesting.h"
#include "tests/support/ErrorTesting.h"
#include "tests/support/ScopedEnvironment.h"

namespace velto {
namespace keyring_items_test {

using Kind = UniversityCredentialError::Kind;
using testing::errorKindOf;
using Clock = std::chrono::steady_clock;

// Puts the test keyring into a known state, calls the credential store, and checks the value
// returned, the kind of error thrown or the text that secret-tool lists. The state is made through
// the store's own methods or, for items the store would not write itself, directly through
// `secrets`. Much of it turns on one distinction: an item that counts as absent gives
// missingCanvas or "not connected", while a keyring or item that cannot be read gives keychain.
// The store, the client file and `secrets` come from the KeyringLibrary fixture.
constexpr const char* kCanvas = "canvas.zantic.edu";

// The search resumes one character after each hit, so overlapping matches count too: "aa" is found
// twice in "aaa".
int occurrences(const std::string& text, const std::string& piece) {
    int count = 0;
    for (auto at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
        ++count;
    return count;
}

class KeyringItemsTest : public testing::KeyringLibrary {
  protected:
    // The result is compared with a plain Kind, so an operation that yields no kind fails the
    // comparison instead of passing unnoticed.
    std::optional<Kind> failureOf(const std::function<void()>& operation) {
        return errorKindOf<UniversityCredentialError>(operation);
    }
    // Records a failed check of `source`, one that fails before any request.
    void recordFailedCheck(UniversitySource source) {
        // A failed ASSERT in here leaves this helper only; the calling test carries on.
        auto check = start(store().checkConnection(source, std::nullopt, environment->transport()));
        ASSERT_TRUE(check.error());
        ASSERT_EQ(store().lastCheck(source), UniversityConnectionStatus::checkFailed());
    }
};

TEST_F(KeyringItemsTest, OneLabelledItemPerAccountSavedReplacedAndRemoved) {
    // The blanks and the newline around the first token must be gone when it is read back.
    store().saveCanvasToken("  tok-first\n");
    EXPECT_EQ(store().canvasToken(), "tok-first");
    store().saveCanvasToken("tok-second");
    EXPECT_EQ(store().canvasToken(), "tok-second");
    chooseClient();

    const std::string listing = testing::keyringListing(store().service());
    // Two labels stand for the Canvas item and the Google client item. Had the second save added
    // an item instead of replacing the first, there would be three.
    EXPECT_EQ(occurrences(listing, "label = "), 2) << listing;
    EXPECT_EQ(occurrences(listing, "attribute.service = " + store().service()), 2) << listing;
    EXPECT_NE(listing.find("label = Velto Desktop \u00B7 canvas.zantic.edu\n"), std::string::npos);
    EXPECT_NE(listing.find("attribute.account = canvas.zantic.edu\n"), std::string::npos);
    EXPECT_NE(listing.find("label = Velto Desktop \u00B7 Google desktop OAuth client\n"),
              std::string::npos);
    EXPECT_NE(listing.find("attribute.account = Google desktop OAuth client\n"), std::string::npos);
    EXPECT_NE(listing.find("secret = tok-second\n"), std::string::npos);
    // The replaced secret must not linger in any item of the service.
    EXPECT_EQ(listing.find("tok-first"), std::string::npos);
    EXPECT_NE(listing.find("schema = org.velto.Desktop.GenericPassword"), std::string::npos);

    store().removeCanvasToken();
    EXPECT_EQ(failureOf([&] { store().canvasToken(); }), Kind::missingCanvas);
    EXPECT_FALSE(store().contains(kCanvas));
    // The one item left is the Google client's, so removing the token touched no other account.
    EXPECT_EQ(occurrences(testing::keyringListing(store().service()), "label = "), 1);
}

TEST_F(KeyringItemsTest, CanvasTokensAreTrimmedAndMustBePrintableASCII) {
    struct Case {
        std::string typed;
        std::optional<std::string> stored;  // none: refused
    };
    // The length limit is tested on both sides: 16,384 bytes are stored, 16,385 are refused. The
    // literal starting with \x7F is split because a hex escape takes in every hex digit that
    // follows, and a, b and c are hex digits.
    const std::vector<Case> cases = {
        {" \t tok-1 \r\n", "tok-1"},
        {"\u00A0tok-2\u2028", "tok-2"},  // Unicode white space and line separators too
        {"tok en", std::nullopt},
        {"tok\ten", std::nullopt},
        {"tok\u00E9n", std::nullopt},
        {"", std::nullopt},
        {" \n ", std::nullopt},
        {std::string(16'385, 'x'), std::nullopt},
        {std::string(16'384, '~'), std::string(16'384, '~')},
        {"\x7F"
         "abc",
         std::nullopt},
    };
    // Carries over from case to case, as the stored token does. After "tok-2" is saved, the six
    // refused inputs that follow must each still read back "tok-2".
    std::optional<std::string> expected;
    for (const Case& test : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "typed " << test.typed.size() << " bytes: " << test.typed.substr(0, 12));
        if (test.stored) {
            store().saveCanvasToken(test.typed);
            expected = test.stored;
        } else {
            EXPECT_EQ(failureOf([&] { store().saveCanvasToken(test.typed); }), Kind::invalidCanvas);
        }
        // A refused token leaves the stored one as it was.
        if (expected) {
            EXPECT_EQ(store().canvasToken(), *expected);
        }
    }
}

TEST_F(KeyringItemsTest, AnEmptyOrNonUTF8StoredTokenReadsAsMissing) {
    // Written through `secrets` because saveCanvasToken() refuses an empty token, as the test
    // above shows.
    ASSERT_EQ(secrets->add(store().service(), kCanvas, "hand-made", ""), SecretStatus::success);
    EXPECT_EQ(failureOf([&] { store().canvasToken(); }), Kind::missingCanvas);
    // The bytes FF and FE never occur in UTF-8, so this value cannot be decoded as text.
    ASSERT_EQ(secrets->update(store().service(), kCanvas, "tok\xFF\xFE"), SecretStatus::success);
    EXPECT_EQ(failureOf([&] { store().canvasToken(); }), Kind::missingCanvas);
    // The item still exists although its token reads as missing: contains() answers for presence,
    // not for usable content.
    EXPECT_TRUE(store().contains(kCanvas));
}

TEST_F(KeyringItemsTest, RemovingAnAbsentTokenSucceedsAndForgetsCanvassCheck) {
    // No token is saved in this test, so the removal finds nothing to delete and must still clear
    // the remembered check.
    recordFailedCheck(UniversitySource::canvas);
    store().removeCanvasToken();
    EXPECT_EQ(store().lastCheck(UniversitySource::canvas), std::nullopt);
}

TEST_F(KeyringItemsTest, ALockedKeyringFailsEveryOperationAndKeepsItsItems) {
    store().saveCanvasToken("tok-locked");
    chooseClient();
    recordFailedCheck(UniversitySource::canvas);
    // Comes after the saves, which a locked keyring would refuse. Being a local, it unlocks the
    // keyring at the end of the test body, before the fixture is torn down.
    testing::LockedLoginKeyring locked;

    EXPECT_EQ(failureOf([&] { store().contains(kCanvas); }), Kind::keychain);
    EXPECT_EQ(failureOf([&] { store().canvasToken(); }), Kind::keychain);
    EXPECT_EQ(failureOf([&] { store().removeCanvasToken(); }), Kind::keychain);
    EXPECT_EQ(failureOf([&] { store().saveCanvasToken("tok-new"); }), Kind::keychain);
    // Drive was never connected, yet the answer is an error and not false: a locked keyring cannot
    // tell whether a grant exists.
    EXPECT_EQ(failureOf([&] { store().isGoogleConnected(GoogleUniversityKind::drive); }),
              Kind::keychain);
    // Nothing in memory moved either.
    EXPECT_EQ(store().lastCheck(UniversitySource::canvas),
              UniversityConnectionStatus::checkFailed());

    // Taken while the lock still holds; the search lists locked items as well.
    const std::string listing = testing::keyringListing(store().service());
    EXPECT_NE(listing.find("label = Velto Desktop \u00B7 canvas.zantic.edu"), std::string::npos)
        << listing;
    EXPECT_EQ(occurrences(listing, "label = "), 2);
}

// Run in a child process of this program whose session bus address names nothing, so that no
// connection this process made before can answer in its place.
TEST_F(KeyringItemsTest, WithoutASecretServiceEveryOperationFailsQuickly) {
    // The body runs in two roles. Without the variable it starts this program again for this one
    // test; with it, the child skips this branch, which also keeps it from starting a child of its
    // own.
    if (!std::getenv("VELTO_KEYRING_CHILD")) {
        const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
        testing::CommandResult child = testing::runCommand(
            "VELTO_KEYRING_CHILD=1 DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/velto-bus " +
            testing::shellQuoted(self) +
            " --gtest_filter=KeyringItemsTest.WithoutASecretServiceEveryOperationFailsQuickly");
        EXPECT_EQ(child.status, 0) << child.output;
        // The exit status alone could also be 0 if the filter matched no test, so the output must
        // report one passed. The filter has to follow any renaming of this test.
        EXPECT_NE(child.output.find("[  PASSED  ] 1 test"), std::string::npos) << child.output;
        return;
    }
    const std::vector<std::pair<std::string, std::function<void()>>> operations = {
        {"contains", [&] { store().contains(kCanvas); }},
        {"read", [&] { store().canvasToken(); }},
        {"save", [&] { store().saveCanvasToken("tok"); }},
        {"remove", [&] { store().removeCanvasToken(); }},
        {"configure", [&] { chooseClient(); }},
        {"connected", [&] { store().isGoogleConnected(GoogleUniversityKind::gmail); }},
    };
    for (const auto& [name, operation] : operations) {
        auto started = Clock::now();
        EXPECT_EQ(failureOf(operation), Kind::keychain) << name;
        // The time limit catches an operation that reaches the right error only after waiting for
        // the bus.
        EXPECT_LT(Clock::now() - started, std::chrono::seconds(1)) << name;
    }
}

TEST_F(KeyringItemsTest, GrantItemsOfAnotherClientAreAbsentAndUnreadableOnesAreKeychain) {
    chooseClient();
    const std::string service = store().service();
    GoogleDesktopGrant grant{Text("ya29.x"), Text("1//x"), Instant{900'000'000}, std::nullopt};
    // The chosen client's id begins with "42-first", so this grant belongs to a different client.
    storeGrant(GoogleUniversityKind::drive, "77-second.apps.googleusercontent.com", grant);
    EXPECT_FALSE(store().isGoogleConnected(GoogleUniversityKind::drive));
    // Treating the grant as absent leaves its item in the keyring.
    EXPECT_TRUE(store().contains("Google Drive"));

    // Three ways to be unreadable: no JSON at all, 2,097,152 bytes of one letter, and brackets
    // that balance, so that their depth is what stands out.
    const std::vector<std::pair<std::string, std::string>> unreadable = {
        {"other text", "not a stored grant"},
        {"2 MiB", std::string(2 * 1'048'576, 'a')},
        {"100,000 levels deep", std::string(100'000, '[') + std::string(100'000, ']')},
    };
    for (const auto& [name, data] : unreadable) {
        // The first round has no Gmail item to remove, so any status but failure will do. Clearing
        // the account lets the add below start afresh.
        ASSERT_EQ(secrets->remove(service, "Gmail") != SecretStatus::failure, true);
        ASSERT_EQ(secrets->add(service, "Gmail", "hand-made", data), SecretStatus::success) << name;
        EXPECT_EQ(failureOf([&] { store().isGoogleConnected(GoogleUniversityKind::gmail); }),
                  Kind::keychain)
            << name;
    }
    // A client item that does not decode is a keyring failure as well.
    ASSERT_EQ(secrets->update(service, "Google desktop OAuth client", std::string(100'000, '{')),
              SecretStatus::success);
    // Asking about Drive folders needs the client item, so the damage to it surfaces here.
    EXPECT_EQ(failureOf([&] { store().canCreateDriveFolders(); }), Kind::keychain);
}

}  // namespace keyring_items_test
}  // namespace velto
