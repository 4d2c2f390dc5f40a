/*
 * Tests the reading of a Google OAuth client file for desktop apps, the stored JSON of the client
 * and its grant, and the sentences of the sign-in errors. File texts are put together by small
 * string helpers and passed to GoogleDesktopClient::read; refused then checks that a rejected file
 * gives the one configuration error. The stored forms go through the JSON helpers instead, have no
 * "installed" wrapper and are not held to the checks that read makes.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "services/google/GoogleDesktopClient.h"
#include "services/google/GoogleDesktopGrant.h"
#include "services/google/GoogleDesktopOAuthError.h"
#include "tests/support/JsonTesting.h"

namespace velto {
namespace google_desktop_client_test {

const std::string kSuffix = ".apps.googleusercontent.com";
// Uses kSuffix, so it must stay below it: within one file such constants are constructed in the
// order of their definitions.
const std::string kClientID = "123456-abc" + kSuffix;

// A client file of a Desktop app client: `installed` is the text of the client object.
std::string clientFile(const std::string& installed, const std::string& extra = "") {
    // Both arguments are inserted as raw JSON, so tests can pass broken objects. A non-empty extra
    // must bring its own leading comma.
    return "{\"installed\":" + installed + extra + "}";
}

// Nothing is escaped here, so "abc\\t" in a test reaches the reader as the JSON escape for a tab.
// secretMember starts with a comma, like extra above.
std::string clientObject(const std::string& id, const std::string& secretMember = "") {
    return "{\"client_id\":\"" + id + "\"" + secretMember + "}";
}

// A file of exactly `size` bytes, padded with a member that the reader ignores.
std::string clientFileOfSize(std::size_t size) {
    std::string file = clientFile(clientObject(kClientID), ",\"padding\":\"\"");
    // The text ends in a quote and a brace, so inserting two characters before the end lands
    // inside the padding string. size must not be below the unpadded length, because the
    // subtraction is unsigned.
    file.insert(file.size() - 2, size - file.size(), 'x');
    return file;
}

// Returns false when the file is read without complaint. On a refusal it also checks the kind and
// the sentence, so all bad files look alike to the user; an exception of another type escapes and
// fails the test.
bool refused(const std::string& bytes) {
    try {
        GoogleDesktopClient::read(bytes);
    } catch (const GoogleDesktopOAuthError& error) {
        EXPECT_EQ(error.kind(), GoogleDesktopOAuthError::Kind::configuration);
        EXPECT_STREQ(error.what(),
                     "Choose a Google Cloud OAuth client JSON downloaded for a Desktop app.");
        return true;
    }
    return false;
}

TEST(GoogleDesktopClientTest, FileSizeLimitIsInclusive) {
    // Checks the helper first, since a padding mistake would make the two limit checks below
    // meaningless. 131,072 bytes are 128 KiB.
    ASSERT_EQ(clientFileOfSize(131'072).size(), 131'072u);
    EXPECT_EQ(GoogleDesktopClient::read(clientFileOfSize(131'072)).client_id, kClientID);
    EXPECT_TRUE(refused(clientFileOfSize(131'073)));
}

TEST(GoogleDesktopClientTest, ClientIdentifierLimitIsInclusive) {
    // The suffix takes 27 bytes, so 484 letters bring the identifier to 511. The extra "a" below
    // makes it 512, which is refused.
    std::string longest = std::string(511 - kSuffix.size(), 'a') + kSuffix;
    ASSERT_EQ(longest.size(), 511u);
    EXPECT_EQ(GoogleDesktopClient::read(clientFile(clientObject(longest))).client_id, longest);
    EXPECT_TRUE(refused(clientFile(clientObject("a" + longest))));
}

TEST(GoogleDesktopClientTest, SecretLimitIsInclusiveAndItsCharactersAreFree) {
    // 4,096 bytes are accepted; the added "s" below makes 4,097.
    std::string longest(4'096, 's');
    auto client = GoogleDesktopClient::read(
        clientFile(clientObject(kClientID, ",\"client_secret\":\"" + longest + "\"")));
    EXPECT_EQ(client.client_secret, Text(longest));
    EXPECT_TRUE(
        refused(clientFile(clientObject(kClientID, ",\"client_secret\":\"" + longest + "s\""))));

    // Unlike the identifier, the secret may hold spaces and non-ASCII characters. They are kept
    // exactly, including the spaces at both ends, and the JSON escape comes out as the letter it
    // stands for.
    auto spaced = GoogleDesktopClient::read(
        clientFile(clientObject(kClientID, ",\"client_secret\":\" sec ret \\u00e9 \"")));
    EXPECT_EQ(spaced.client_secret, Text(" sec ret \u00e9 "));
}

TEST(GoogleDesktopClientTest, NullSecretEqualsMissingSecret) {
    auto missing = GoogleDesktopClient::read(clientFile(clientObject(kClientID)));
    auto null =
        GoogleDesktopClient::read(clientFile(clientObject(kClientID, ",\"client_secret\":null")));
    EXPECT_EQ(missing.client_secret, std::nullopt);
    EXPECT_EQ(null, missing);
    // An empty secret remains distinct from an absent one.
    EXPECT_NE(null, (GoogleDesktopClient{kClientID, Text("")}));
}

TEST(GoogleDesktopClientTest, ReadsTheInstalledClientAndIgnoresOtherMembers) {
    // Only client_id and client_secret may affect the result; the other members here, and "other"
    // beside the object, have to be skipped.
    std::string installed =
        "{\"client_id\":\"" + kClientID +
        "\",\"project_id\":\"velto-1\",\"auth_uri\":\"https://accounts.google.com/o/oauth2/"
        "auth\",\"token_uri\":\"https://oauth2.googleapis.com/token\",\"client_secret\":\"GOC-1\","
        "\"redirect_uris\":[\"http://localhost\"]}";
    auto client = GoogleDesktopClient::read(clientFile(installed, ",\"other\":{\"a\":[1,2]}"));
    EXPECT_EQ(client, (GoogleDesktopClient{kClientID, Text("GOC-1")}));
    // The bare suffix passes the identifier checks.
    EXPECT_EQ(GoogleDesktopClient::read(clientFile(clientObject(kSuffix))).client_id, kSuffix);
}

TEST(GoogleDesktopClientTest, RefusesEveryOtherShape) {
    // The entries run from broken JSON and wrong types to identifiers with spaces, control
    // characters or non-ASCII letters. The suffix is compared with regard to letter case, as the
    // .COM entry shows, and text after the closing brace is refused too.
    const std::vector<std::string> files = {
        "",
        "not json",
        "[]",
        "{}",
        "{\"installed\":null}",
        "{\"installed\":[]}",
        "{\"web\":" + clientObject(kClientID) + "}",  // a web-application client
        clientFile("{}"),
        clientFile("{\"client_id\":42}"),
        clientFile("{\"client_id\":null}"),
        clientFile(clientObject(kClientID, ",\"client_secret\":7")),
        clientFile(clientObject(" " + kClientID)),
        clientFile(clientObject(kClientID + " ")),
        clientFile(clientObject("abc def" + kSuffix)),
        clientFile(clientObject("abc\\t" + kSuffix)),
        clientFile(clientObject("abc\\u007f" + kSuffix)),
        clientFile(clientObject("caf\\u00e9" + kSuffix)),
        clientFile(clientObject("123.apps.googleusercontent.COM")),
        clientFile(clientObject("123.apps.example.com")),
        clientFile(clientObject(kClientID)) + "x",
        "{\"installed\":" + clientObject(kClientID),                // truncated
        "{\"installed\":{\"client_id\":\"\xff" + kSuffix + "\"}}",  // not UTF-8
    };
    for (const std::string& file : files) EXPECT_TRUE(refused(file)) << file;
}

TEST(GoogleDesktopClientTest, StoredFormRoundTrips) {
    // The canonical text writes a slash as \/ and leaves out a missing secret instead of writing
    // null.
    expectCanonicalRoundTrip(
        GoogleDesktopClient{kClientID, Text("GOC-x/y")},
        "{\"client_id\":\"" + kClientID + "\",\"client_secret\":\"GOC-x\\/y\"}");
    expectCanonicalRoundTrip(GoogleDesktopClient{kClientID, std::nullopt},
                             "{\"client_id\":\"" + kClientID + "\"}");
    // Decoding the stored form does not repeat the identifier checks: "a" has no suffix and is
    // still accepted. A null secret counts as missing, but client_id is required.
    EXPECT_EQ(decodeJson<GoogleDesktopClient>("{\"client_id\":\"a\",\"client_secret\":null}"),
              (GoogleDesktopClient{Text("a"), std::nullopt}));
    EXPECT_THROW(decodeJson<GoogleDesktopClient>("{\"client_secret\":\"s\"}"), JsonDecodeError);
}

TEST(GoogleDesktopGrantTest, StoredFormRoundTripsAndMissingScopesDifferFromEmpty) {
    // The set sorts its members, so scopes given as b, a are written as a, b. The half second in
    // the expiry time has to survive the round trip.
    GoogleDesktopGrant grant{Text("ya29.a"), Text("1//r"), Instant{760000000.5},
                             std::set<Text>{Text("b"), Text("a")}};
    expectCanonicalRoundTrip(grant,
                             "{\"accessToken\":\"ya29.a\",\"expiresAt\":760000000.5,"
                             "\"refreshToken\":\"1\\/\\/r\",\"scopes\":[\"a\",\"b\"]}");

    auto withoutScopes = decodeJson<GoogleDesktopGrant>(
        "{\"accessToken\":\"ya29.a\",\"expiresAt\":1,\"refreshToken\":\"r\"}");
    auto nullScopes = decodeJson<GoogleDesktopGrant>(
        "{\"accessToken\":\"ya29.a\",\"expiresAt\":1,\"refreshToken\":\"r\",\"scopes\":null}");
    // Missing and null scopes both decode to std::nullopt, while an empty set is a value of its
    // own that compares unequal.
    EXPECT_EQ(withoutScopes.scopes, std::nullopt);
    EXPECT_EQ(withoutScopes, nullScopes);
    GoogleDesktopGrant empty = withoutScopes;
    empty.scopes = std::set<Text>{};
    EXPECT_NE(withoutScopes, empty);

    // expiresAt is required and has to be a number. scopes may be absent, but a plain string in
    // place of the array is an error.
    EXPECT_THROW(decodeJson<GoogleDesktopGrant>("{\"accessToken\":\"a\",\"refreshToken\":\"r\"}"),
                 JsonDecodeError);
    EXPECT_THROW(decodeJson<GoogleDesktopGrant>(
                     "{\"accessToken\":\"a\",\"expiresAt\":\"soon\",\"refreshToken\":\"r\"}"),
                 JsonDecodeError);
    EXPECT_THROW(
        decodeJson<GoogleDesktopGrant>(
            "{\"accessToken\":\"a\",\"expiresAt\":1,\"refreshToken\":\"r\",\"scopes\":\"a\"}"),
        JsonDecodeError);
}

TEST(GoogleDesktopOAuthErrorTest, EachCaseHasItsSentence) {
    using Kind = GoogleDesktopOAuthError::Kind;
    const std::vector<std::pair<Kind, std::string>> cases = {
        {Kind::configuration,
         "Choose a Google Cloud OAuth client JSON downloaded for a Desktop app."},
        {Kind::listener, "Google sign-in could not open its local callback. Start sign-in again."},
        {Kind::browser, "The default browser could not open Google sign-in."},
        {Kind::timedOut, "Google sign-in timed out. Start sign-in again."},
        {Kind::denied, "Google sign-in was declined or cancelled."},
        {Kind::transport,
         "Velto could not reach Google to complete authorization. Check the connection and try "
         "again."},
        {Kind::expired, "Google authorization expired or was revoked. Connect this service again."},
        {Kind::response,
         "Google did not return the credentials needed for this service. Check the OAuth client "
         "and its consent settings."},
    };
    // Ties the table to the enum: once kCaseCount grows, this fails until the new kind has its
    // sentence here.
    ASSERT_EQ(cases.size(), GoogleDesktopOAuthError::kCaseCount);
    for (const auto& [kind, sentence] : cases) {
        GoogleDesktopOAuthError error(kind);
        // sentence is a std::string, so this compares the text and not two pointers.
        EXPECT_EQ(error.what(), sentence);
        EXPECT_EQ(error.kind(), kind);
        EXPECT_EQ(error, GoogleDesktopOAuthError(kind));
    }
    EXPECT_FALSE(GoogleDesktopOAuthError(Kind::denied) == GoogleDesktopOAuthError(Kind::expired));
}

}  // namespace google_desktop_client_test
}  // namespace velto
