/*
 * Checks how the token exchange builds its request and judges the reply, against a loopback TLS
 * server that stands in for Google's token host. Each test first installs a scripted reply with
 * serveAlways, then calls refresh or firstExchange through options(), which routes to the server
 * installed last. Successful calls are checked through the returned grant and the recorded
 * request, failing ones through the error kind that failure() extracts.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "platform/Error.h"
#include "services/google/GoogleDesktopOAuth.h"
#include "services/google/GoogleDesktopOAuthError.h"
#include "tests/services/google/GoogleTestRouting.h"

namespace velto {
namespace google_token_exchange_test {

using namespace std::chrono_literals;
using testing::decodePairs;
using testing::jsonReply;
using testing::LoopbackTlsServer;
using testing::RecordedRequest;
using testing::ScriptedReply;
using Kind = GoogleDesktopOAuthError::Kind;

const std::string kDrive = "https://www.googleapis.com/auth/drive.readonly";
const std::string kGmail = "https://www.googleapis.com/auth/gmail.readonly";
// The space, slash and plus in the secret are there to show in the posted body how reserved
// characters are encoded.
const GoogleDesktopClient kClient{Text("42-abc.apps.googleusercontent.com"),
                                  Text("GOCSPX-se cret/+")};

// Builds a valid reply with neither a refresh token nor scopes. Extra members go in before the
// closing brace and must bring their own leading comma, as in ,"refresh_token":"1//first".
std::string tokenReply(const std::string& extraMembers = "") {
    return "{\"access_token\":\"ya29.new-token\",\"expires_in\":3599,\"token_type\":\"Bearer\"" +
           extraMembers + "}";
}

class GoogleTokenExchangeTest : public ::testing::Test {
  protected:
    // Replaces the server, so the list of recorded requests starts empty after each call. The
    // reply is captured by value because the handler outlives this function.
    void serveAlways(ScriptedReply reply) {
        server_ = std::make_unique<LoopbackTlsServer>(
            testing::googleTokenCredential(), [reply](const RecordedRequest&) { return reply; });
    }

    // Dereferences server_, so a server must be installed first. Options taken earlier keep the
    // route to the server of that time.
    GoogleOAuthOptions options() const { return testing::routedToTokenServer(*server_); }

    GoogleDesktopGrant refresh(const GoogleDesktopClient& client = kClient,
                               std::optional<std::set<Text>> previous = std::set<Text>{
                                   Text(kDrive)}) {
        return GoogleDesktopOAuth::refresh(client, kDrive, "1//old refresh", previous, options());
    }

    // The code exchange of a first sign-in: nothing kept from before.
    GoogleDesktopGrant firstExchange(const std::string& scope = kDrive) {
        // The handler ignores the request, so these values only fill the form; what the tests vary
        // is the scope and the reply.
        GoogleDesktopOAuth::Fields fields{{"grant_type", "authorization_code"},
                                          {"code", "4/code"},
                                          {"redirect_uri", "http://127.0.0.1:5000"},
                                          {"code_verifier", "v"}};
        return GoogleDesktopOAuth::exchange(kClient, scope, fields, std::nullopt, std::nullopt,
                                            options());
    }

    // Runs the call and turns its error into a kind that can be compared. Other exception types
    // pass through and fail the test. When nothing is thrown, the failure is recorded and the kind
    // returned is one that no test here expects.
    static Kind failure(const std::function<void()>& run) {
        try {
            run();
        } catch (const GoogleDesktopOAuthError& error) {
            return error.kind();
        }
        ADD_FAILURE() << "no GoogleDesktopOAuthError";
        return Kind::configuration;
    }

    std::unique_ptr<LoopbackTlsServer> server_;
};

TEST_F(GoogleTokenExchangeTest, RefreshPostsTheSortedEncodedFormAndKeepsTokenAndScopes) {
    serveAlways(jsonReply(200, tokenReply()));
    // The clock is read on both sides of the call, so the expiry must lie between the two readings
    // plus the 3,599 seconds of the reply, with no tolerance to guess.
    const double before = Instant::now().secondsSinceReferenceDate;
    GoogleDesktopGrant grant = refresh();
    const double after = Instant::now().secondsSinceReferenceDate;

    EXPECT_EQ(grant.accessToken, Text("ya29.new-token"));
    // The reply names no refresh token, so the one that was sent must still be in the grant.
    EXPECT_EQ(grant.refreshToken, Text("1//old refresh"));
    EXPECT_EQ(grant.scopes, (std::set<Text>{Text(kDrive)}));
    EXPECT_GE(grant.expiresAt.secondsSinceReferenceDate, before + 3599);
    EXPECT_LE(grant.expiresAt.secondsSinceReferenceDate, after + 3599);

    auto requests = server_->requests();
    ASSERT_EQ(requests.size(), 1u);
    // The connection goes to loopback, yet the request must still name Google's host.
    EXPECT_EQ(requests[0].serverName, "oauth2.googleapis.com");
    EXPECT_EQ(requests[0].host(), "oauth2.googleapis.com");
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/token");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_FALSE(requests[0].header("Authorization"));
    // An exact comparison fixes the alphabetical order of the fields and the encoding: a space
    // becomes %20 rather than '+', and "1//old refresh" becomes "1%2F%2Fold%20refresh".
    EXPECT_EQ(requests[0].body,
              "client_id=42-abc.apps.googleusercontent.com&client_secret=GOCSPX-se%20cret%2F%2B"
              "&grant_type=refresh_token&refresh_token=1%2F%2Fold%20refresh");
}

TEST_F(GoogleTokenExchangeTest, ReplyTokenAndScopesReplaceTheOldOnesWithinWhatWasAskedOrHeld) {
    serveAlways(
        jsonReply(200, tokenReply(",\"refresh_token\":\"1//rotated\",\"scope\":\"" + kDrive + " " +
                                  kGmail + " https://www.googleapis.com/auth/calendar\"")));
    // Drive is requested and Gmail was held before, so both may stay although neither list has the
    // two together.
    GoogleDesktopGrant grant = refresh(kClient, std::set<Text>{Text(kGmail)});
    EXPECT_EQ(grant.refreshToken, Text("1//rotated"));
    // The calendar scope was neither requested nor held, so the grant does not carry it.
    EXPECT_EQ(grant.scopes, (std::set<Text>{Text(kDrive), Text(kGmail)}));
}

TEST_F(GoogleTokenExchangeTest, ClientWithoutSecretSendsNoSecretField) {
    serveAlways(jsonReply(200, tokenReply()));
    refresh(GoogleDesktopClient{kClient.client_id, std::nullopt});
    auto fields = decodePairs(server_->requests().at(0).body);
    // Without a secret the field must be absent altogether, not sent empty.
    EXPECT_EQ(fields.counts.count("client_secret"), 0u);
    EXPECT_EQ(server_->requests().at(0).body,
              "client_id=42-abc.apps.googleusercontent.com&grant_type=refresh_token"
              "&refresh_token=1%2F%2Fold%20refresh");
}

TEST_F(GoogleTokenExchangeTest, InvalidGrantMeansExpiredWhateverTheStatus) {
    // The error member decides, not the status: even a 200 with invalid_grant counts as expired.
    for (int status : {400, 200, 401}) {
        serveAlways(
            jsonReply(status, "{\"error\":\"invalid_grant\",\"error_description\":\"Bad\"}"));
        EXPECT_EQ(failure([&] { refresh(); }), Kind::expired) << status;
    }
    // Another error code at the same status 400 must not be taken for an expired grant.
    serveAlways(jsonReply(400, "{\"error\":\"invalid_client\"}"));
    EXPECT_EQ(failure([&] { refresh(); }), Kind::response);
}

TEST_F(GoogleTokenExchangeTest, FirstSignInWithoutRefreshTokenFails) {
    serveAlways(jsonReply(200, tokenReply()));
    // A refresh can fall back on the token it sent, but a first exchange has none, so the same
    // reply that suits a refresh fails here.
    EXPECT_EQ(failure([&] { firstExchange(); }), Kind::response);

    serveAlways(jsonReply(200, tokenReply(",\"refresh_token\":\"1//first\"")));
    GoogleDesktopGrant grant = firstExchange();
    EXPECT_EQ(grant.refreshToken, Text("1//first"));
    // One scope was requested and the reply names none, so the requested one is taken as granted.
    EXPECT_EQ(grant.scopes, (std::set<Text>{Text(kDrive)}));
    // Without "scope" in the reply, a two-scope request cannot tell what was granted.
    EXPECT_EQ(failure([&] { firstExchange(kDrive + " " + kGmail); }), Kind::response);
}

TEST_F(GoogleTokenExchangeTest, ExpiresInMustLieWithinOneDay) {
    // The values lie just outside the range at both ends, plus a negative one; 86,400 seconds,
    // exactly one day, is accepted below.
    for (const char* expiresIn : {"0", "86401", "-5"}) {
        serveAlways(jsonReply(200,
                              "{\"access_token\":\"a\",\"token_type\":\"bearer\","
                              "\"expires_in\":" +
                                  std::string(expiresIn) + "}"));
        EXPECT_EQ(failure([&] { refresh(); }), Kind::response) << expiresIn;
    }
    serveAlways(jsonReply(200,
                          "{\"access_token\":\"a\",\"token_type\":\"bearer\","
                          "\"expires_in\":86400}"));
    auto grant = refresh();
    // The clock is read again after the call, so the difference falls slightly short of 86,400; 60
    // seconds leave room for a slow run.
    EXPECT_NEAR(
        grant.expiresAt.secondsSinceReferenceDate - Instant::now().secondsSinceReferenceDate,
        86'400, 60);
}

TEST_F(GoogleTokenExchangeTest, ReplyOfMoreThan65536BytesIsRefused) {
    auto replyOfSize = [](std::size_t size) {
        std::string body = tokenReply(",\"padding\":\"\"");
        // The body ends in ""} here, so inserting two characters before the end puts the padding
        // between the quotes and the JSON stays valid. The size must not be smaller than the
        // unpadded body, or the unsigned subtraction wraps.
        body.insert(body.size() - 2, size - body.size(), 'p');
        return body;
    };
    // Checks the helper itself, since the limit is tested to the byte: 65,536 passes and 65,537
    // fails.
    ASSERT_EQ(replyOfSize(65'536).size(), 65'536u);
    serveAlways(jsonReply(200, replyOfSize(65'536)));
    EXPECT_EQ(refresh().accessToken, Text("ya29.new-token"));

    serveAlways(jsonReply(200, replyOfSize(65'537)));
    EXPECT_EQ(failure([&] { refresh(); }), Kind::response);
    // Also when the reply announces no length and simply runs on.
    serveAlways(ScriptedReply::chunked(200, {}, {replyOfSize(65'537)}));
    EXPECT_EQ(failure([&] { refresh(); }), Kind::response);
}

TEST_F(GoogleTokenExchangeTest, RedirectIsNotFollowedButJudgedAsTheReply) {
    serveAlways(ScriptedReply::redirect(302, "https://oauth2.googleapis.com/elsewhere"));
    EXPECT_EQ(failure([&] { refresh(); }), Kind::response);
    // The test route sends other hosts to this server too, so a followed redirect would show up as
    // a second request.
    EXPECT_EQ(server_->requests().size(), 1u);
    // A redirect reply whose body says invalid_grant is still judged on its body.
    serveAlways(ScriptedReply::respond(307, {{"Location", "https://oauth2.googleapis.com/x"}},
                                       "{\"error\":\"invalid_grant\"}"));
    EXPECT_EQ(failure([&] { refresh(); }), Kind::expired);
}

TEST_F(GoogleTokenExchangeTest, NoReplyIsATransportFailure) {
    serveAlways(ScriptedReply::raw(""));  // the connection ends without an answer
    EXPECT_EQ(failure([&] { refresh(); }), Kind::transport);
    // An untrusted certificate is no reply from Google either.
    server_ = std::make_unique<LoopbackTlsServer>(
        testing::TestCertificateAuthority("Stranger").issue({"oauth2.googleapis.com"}),
        [](const RecordedRequest&) { return jsonReply(200, tokenReply()); });
    // The certificate names the right host but comes from an authority other than the one
    // options() trusts. The scripted reply is a valid grant, so accepting the certificate would
    // make the refresh succeed.
    EXPECT_EQ(failure([&] { refresh(); }), Kind::transport);
}

TEST_F(GoogleTokenExchangeTest, StopDuringTheRequestIsACancellation) {
    // Announces 100 bytes but sends one and then stalls, which leaves the client in the middle of
    // the body.
    serveAlways(ScriptedReply{{{"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{", {}}}, false}
                    .thenStall());
    std::stop_source stop;
    GoogleOAuthOptions stoppable = options();
    stoppable.stop = stop.get_token();
    // The refresh runs on another thread because it blocks on the stalled body while this one
    // requests the stop.
    auto result = std::async(std::launch::async, [&] {
        return GoogleDesktopOAuth::refresh(kClient, kDrive, "r", std::nullopt, stoppable);
    });
    // Waiting for the stall makes sure the stop arrives during the request and not before it.
    ASSERT_TRUE(server_->waitForStall(5s));
    stop.request_stop();
    ASSERT_EQ(result.wait_for(5s), std::future_status::ready);
    // get() rethrows here what the refresh threw on its own thread.
    EXPECT_THROW(result.get(), CancellationError);
}

}  // namespace google_token_exchange_test
}  // namespace velto
