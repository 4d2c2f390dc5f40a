/*
 * Table-driven tests of how a token reply becomes a grant, with a separate test of form encoding.
 * A ReplyCase goes through judge, which calls GoogleDesktopOAuth::grant at a fixed moment;
 * failureOf turns a thrown GoogleDesktopOAuthError into its kind, so refusals can be compared as
 * plain values. Bodies are JSON text put together by reply, often from kValid plus the one member
 * a case is about. The tests share only constants, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "services/google/GoogleDesktopOAuth.h"
#include "services/google/GoogleDesktopOAuthError.h"

namespace velto {
namespace google_token_reply_test {

using Kind = GoogleDesktopOAuthError::Kind;
using Scopes = std::set<Text>;

// The moment at which replies are judged. Because it is fixed, the expiry can be predicted
// exactly: expires_in 60 must give 700'000'060.
const Instant kNow{700'000'000};

// One judgement of a token reply, with what the caller held before.
struct ReplyCase {
    std::string name;
    std::string body;
    // The defaults stand for a caller that asked for one scope, held nothing before and got status
    // 200. The tables fill members by position, so a case that needs previousScopes must also
    // write out status, scope and previousRefresh, and reordering members would change the cases.
    std::int64_t status = 200;
    std::string scope = "drive";
    // With no token held, a reply without refresh_token is refused; with "old" held, the same
    // reply is accepted and the grant carries "old".
    std::optional<std::string> previousRefresh = std::nullopt;
    // When the reply names no scopes these become the grant's scopes, provided they include the
    // requested one: for a request of "drive", {drive, gmail} is kept but {gmail} alone is
    // refused.
    std::optional<Scopes> previousScopes = std::nullopt;
};

// Nothing is escaped here, so members must already be valid JSON text, unless a case wants them
// broken.
std::string reply(const std::string& members) {
    return "{" + members + "}";
}

// Has no braces of its own, so a case can append members with a leading comma before reply closes
// the object. It names no scope, which leaves that choice to the case.
const std::string kValid =
    "\"access_token\":\"at\",\"refresh_token\":\"rt\",\"expires_in\":60,\"token_type\":\"bearer\"";

GoogleDesktopGrant judge(const ReplyCase& c) {
    return GoogleDesktopOAuth::grant(c.body, c.status, c.scope, c.previousRefresh, c.previousScopes,
                                     kNow);
}

// An empty result means the reply was accepted. It never equals a Kind, so a wrongly accepted
// reply fails its row. Exceptions of other types pass through and fail the test.
std::optional<Kind> failureOf(const ReplyCase& c) {
    try {
        judge(c);
    } catch (const GoogleDesktopOAuthError& error) {
        return error.kind();
    }
    return std::nullopt;
}

TEST(GoogleTokenReplyTest, RefusedReplies) {
    // One character more than the longest access token that AcceptedReplies lets through.
    const std::string access16385(16'385, 'a');
    const std::string refresh16385(16'385, 'r');
    // Kind::expired takes the exact word invalid_grant, which wins over both status 400 and a full
    // set of valid tokens; the other rows give Kind::response. The empty refresh token row holds
    // "kept" to show that an empty string is refused, not treated as absent and replaced by the
    // held token.
    const std::vector<std::pair<ReplyCase, Kind>> cases = {
        {{"not json", "nope"}, Kind::response},
        {{"array", "[]"}, Kind::response},
        {{"expires_in as text", reply("\"access_token\":\"at\",\"refresh_token\":\"rt\","
                                      "\"expires_in\":\"60\",\"token_type\":\"bearer\"")},
         Kind::response},
        {{"expires_in fraction", reply("\"access_token\":\"at\",\"refresh_token\":\"rt\","
                                       "\"expires_in\":60.5,\"token_type\":\"bearer\"")},
         Kind::response},
        {{"error as number", reply(kValid + ",\"error\":3")}, Kind::response},
        {{"invalid_grant at 400", reply("\"error\":\"invalid_grant\""), 400}, Kind::expired},
        {{"invalid_grant beside tokens", reply(kValid + ",\"error\":\"invalid_grant\"")},
         Kind::expired},
        {{"other error", reply("\"error\":\"invalid_request\""), 400}, Kind::response},
        {{"Invalid_grant is another error", reply("\"error\":\"Invalid_grant\""), 400},
         Kind::response},
        {{"status 201", reply(kValid), 201}, Kind::response},
        {{"no access token", reply("\"refresh_token\":\"rt\",\"expires_in\":60,"
                                   "\"token_type\":\"bearer\"")},
         Kind::response},
        {{"empty access token", reply("\"access_token\":\"\",\"refresh_token\":\"rt\","
                                      "\"expires_in\":60,\"token_type\":\"bearer\"")},
         Kind::response},
        {{"access token with space", reply("\"access_token\":\"a t\",\"refresh_token\":\"rt\","
                                           "\"expires_in\":60,\"token_type\":\"bearer\"")},
         Kind::response},
        {{"access token non-ASCII", reply("\"access_token\":\"\\u00e9\",\"refresh_token\":\"rt\","
                                          "\"expires_in\":60,\"token_type\":\"bearer\"")},
         Kind::response},
        {{"access token too long",
          reply("\"access_token\":\"" + access16385 +
                "\",\"refresh_token\":\"rt\",\"expires_in\":60,\"token_type\":\"bearer\"")},
         Kind::response},
        {{"refresh token too long",
          reply("\"access_token\":\"at\",\"refresh_token\":\"" + refresh16385 +
                "\",\"expires_in\":60,\"token_type\":\"bearer\"")},
         Kind::response},
        {{"empty refresh token",
          reply("\"access_token\":\"at\",\"refresh_token\":\"\","
                "\"expires_in\":60,\"token_type\":\"bearer\""),
          200, "drive", std::string("kept")},
         Kind::response},
        {{"no refresh token at all", reply("\"access_token\":\"at\",\"expires_in\":60,"
                                           "\"token_type\":\"bearer\"")},
         Kind::response},
        {{"no expires_in", reply("\"access_token\":\"at\",\"refresh_token\":\"rt\","
                                 "\"token_type\":\"bearer\"")},
         Kind::response},
        {{"no token_type", reply("\"access_token\":\"at\",\"refresh_token\":\"rt\","
                                 "\"expires_in\":60")},
         Kind::response},
        {{"mac token_type", reply("\"access_token\":\"at\",\"refresh_token\":\"rt\","
                                  "\"expires_in\":60,\"token_type\":\"mac\"")},
         Kind::response},
        {{"empty scope string", reply(kValid), 200, ""}, Kind::response},
        {{"blank scope string", reply(kValid), 200, "   "}, Kind::response},
        {{"two scopes, none named", reply(kValid), 200, "drive gmail"}, Kind::response},
        {{"requested scope left out", reply(kValid + ",\"scope\":\"gmail\""), 200, "drive gmail"},
         Kind::response},
        {{"previous scopes lack the requested one", reply(kValid), 200, "drive", std::nullopt,
          Scopes{Text("gmail")}},
         Kind::response},
        {{"scopes compared with case", reply(kValid + ",\"scope\":\"Drive\"")}, Kind::response},
    };
    // EXPECT lets the remaining rows run after a failure, and the name tells which row it was.
    for (const auto& [c, kind] : cases) EXPECT_EQ(failureOf(c), kind) << c.name;
}

TEST(GoogleTokenReplyTest, AcceptedReplies) {
    const std::string access16384(16'384, 'a');
    struct Accepted {
        ReplyCase c;
        Scopes scopes;
        std::string refresh;
    };
    // In the row with limited scopes, "drive" was asked for and "gmail" held, so "calendar" is
    // dropped from the grant. The "r t" row shows that a refresh token may contain a space, which
    // an access token may not.
    const std::vector<Accepted> cases = {
        {{"one scope, none named", reply(kValid)}, {Text("drive")}, "rt"},
        {{"Bearer with a capital", reply("\"access_token\":\"at\",\"refresh_token\":\"rt\","
                                         "\"expires_in\":60,\"token_type\":\"Bearer\"")},
         {Text("drive")},
         "rt"},
        {{"nulls count as absent",
          reply(kValid + ",\"scope\":null,\"error\":null,\"id_token\":{\"x\":[1]}")},
         {Text("drive")},
         "rt"},
        {{"longest access token", reply("\"access_token\":\"" + access16384 +
                                        "\",\"refresh_token\":\"r t\",\"expires_in\":86400,"
                                        "\"token_type\":\"bearer\"")},
         {Text("drive")},
         "r t"},
        {{"refresh keeps the previous token and scopes",
          reply("\"access_token\":\"at\",\"expires_in\":60,\"token_type\":\"bearer\""), 200,
          "drive", std::string("old"), Scopes{Text("drive"), Text("gmail")}},
         {Text("drive"), Text("gmail")},
         "old"},
        {{"named scopes limited to asked or held",
          reply(kValid + ",\"scope\":\"  drive  calendar gmail \""), 200, "drive", std::nullopt,
          Scopes{Text("gmail")}},
         {Text("drive"), Text("gmail")},
         "rt"},
        {{"extra spaces in the scope string", reply(kValid + ",\"scope\":\"gmail drive\""), 200,
          " drive  gmail "},
         {Text("drive"), Text("gmail")},
         "rt"},
    };
    for (const auto& a : cases) {
        // A refusal throws out of judge and ends the test at that row.
        GoogleDesktopGrant grant = judge(a.c);
        EXPECT_EQ(grant.scopes, a.scopes) << a.c.name;
        EXPECT_EQ(grant.refreshToken, Text(a.refresh)) << a.c.name;
    }
    GoogleDesktopGrant grant = judge({"", reply(kValid)});
    EXPECT_EQ(grant.accessToken, Text("at"));
    EXPECT_EQ(grant.expiresAt, Instant{kNow.secondsSinceReferenceDate + 60});
}

TEST(GoogleTokenReplyTest, ErrorSentencesNeverCarryTheTokens) {
    // Only expires_in 0 makes this reply unacceptable. Both tokens contain "secret", so one search
    // of the message covers them both.
    ReplyCase c{"", reply("\"access_token\":\"secret-access\",\"refresh_token\":\"secret-refresh\","
                          "\"expires_in\":0,\"token_type\":\"bearer\"")};
    try {
        judge(c);
        // Without this, an accepted reply would pass the test with nothing checked.
        FAIL();
    } catch (const GoogleDesktopOAuthError& error) {
        EXPECT_EQ(std::string(error.what()).find("secret"), std::string::npos);
    }
}

TEST(GoogleOAuthFormTest, NamesSortedAndValuesEncodedWithPercentTwenty) {
    GoogleDesktopOAuth::Fields fields{{"redirect_uri", "http://127.0.0.1:5123"},
                                      {"code", "4/0A b+c~d.e_f-g"},
                                      {"client_id", "x"},
                                      {"note", "caf\u00e9&="}};
    EXPECT_EQ(GoogleDesktopOAuth::form(fields),
              "client_id=x&code=4%2F0A%20b%2Bc~d.e_f-g&note=caf%C3%A9%26%3D"
              "&redirect_uri=http%3A%2F%2F127.0.0.1%3A5123");
    EXPECT_EQ(GoogleDesktopOAuth::form({}), "");
}

}  // namespace google_token_reply_test
}  // namespace velto
