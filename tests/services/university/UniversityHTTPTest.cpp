/*
 * Runs the HTTP transport of the university clients against a scripted TLS server on the local
 * machine and checks what it returns, what it refuses and what it puts on the wire. A test first
 * places a server in the fixture, then sends requests through a transport routed to that server,
 * and finally compares the body or the error sentence, often together with the requests the server
 * recorded. The order matters because both the transport and the request log are taken from the
 * current server. The cases cover plain replies, redirects and the access token, the byte limit,
 * certificates, time-outs, cancellation and parallel use.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/Cancellation.h"
#include "platform/Error.h"
#include "services/university/UniversityHTTP.h"
#include "tests/services/university/UniversityTestRouting.h"

namespace velto {
namespace university_h_t_t_p_test {

using namespace std::chrono_literals;
using testing::kCanvasHost;
using testing::kMirrorHost;
using testing::kStorageHost;
using testing::kUnlistedHost;
using testing::LoopbackTlsServer;
using testing::RecordedRequest;
using testing::ScriptedReply;

// Stops at the opening parenthesis on purpose: a test appends the expected code and the closing
// one, so adding "28)" gives a sentence that ends in "(28)". A test that does not care about the
// code compares just this prefix.
const std::string kNetworkFailure =
    "Could not reach the service. Check the network and try again. (";
const std::string kTooLarge = "This item exceeds the import size limit.";

// Appends the text directly after the host with no separator, so a path must bring its own slash.
// That also lets a test add a port: ":8443/x" lands right behind the host name.
std::string canvas(const std::string& path) {
    return std::string("https://") + kCanvasHost + path;
}

// Holds one server at a time. gtest builds a new fixture object for each test, so no server or
// recorded request carries over from one test to the next.
class UniversityHTTPTest : public ::testing::Test {
  protected:
    // Replaces any earlier server, so a test can call this in a loop. The request log then starts
    // empty again, which is why such loops can expect a count of one in each round.
    void serve(LoopbackTlsServer::Handler handler) {
        server_ = std::make_unique<LoopbackTlsServer>(testing::testServerCredential(),
                                                      std::move(handler));
    }

    // Serves one fixed reply to every request.
    void serveAlways(ScriptedReply reply) {
        serve([reply](const RecordedRequest&) { return reply; });
    }

    // Dereferences the current server, so a server must be in place before this is called. A
    // transport made earlier keeps its route to the server that was current then, so make a new
    // one after replacing the server. The route set here overwrites any test route in the given
    // configuration.
    UniversityHTTP transport(UniversityHTTPConfiguration configuration = {}) {
        return testing::loopbackTransport(*server_, std::move(configuration));
    }

    std::vector<RecordedRequest> requests() const { return server_->requests(); }

    // The sentence of the UniversityServiceError that `run` throws ("(returned)" when none).
    static std::string failure(const std::function<void()>& run) {
        // Catches just the service's own error type. Another exception leaves this helper and
        // fails the test, while a call that returns normally yields a text that matches no
        // expected sentence and so shows up as a readable mismatch.
        try {
            run();
        } catch (const UniversityServiceError& error) {
            return error.what();
        }
        return "(returned)";
    }

    std::unique_ptr<LoopbackTlsServer> server_;
};

// ---------------------------------------------------------------------------------------------
// A plain request

TEST_F(UniversityHTTPTest, ReturnsBodyAndHeadOfASuccessfulReply) {
    serveAlways(ScriptedReply::respond(200,
                                       {{"Content-Type", "application/json; charset=utf-8"},
                                        {"Link", "<https://canvas.zantic.edu/x>; rel=\"next\""}},
                                       "{\"ok\":true}"));
    auto result = transport().get(WebAddress{canvas("/api/v1/courses?per_page=50")}, std::nullopt,
                                  {kCanvasHost}, 1000);
    EXPECT_EQ(result.body, "{\"ok\":true}");
    EXPECT_EQ(result.response.statusCode, 200);
    EXPECT_EQ(result.response.url.absoluteString, canvas("/api/v1/courses?per_page=50"));
    // The charset parameter of the header is cut off, leaving the bare type.
    EXPECT_EQ(result.response.mimeType(), "application/json");
    // The server sent "Link" and the lookup asks for "link", so header names must match without
    // regard to case.
    EXPECT_EQ(result.response.value("link"), "<https://canvas.zantic.edu/x>; rel=\"next\"");
    // The body has 11 bytes: two braces, four for the quoted key, one colon and four for the
    // value.
    EXPECT_EQ(result.response.expectedContentLength, 11);

    // The server saw the real host name in TLS and in the request, and nothing we did not
    // mean to send.
    auto seen = requests();
    // Asserts rather than expects, because the lines below index the first element and must not
    // run on an empty list.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].serverName, kCanvasHost);
    EXPECT_EQ(seen[0].host(), kCanvasHost);
    EXPECT_EQ(seen[0].method, "GET");
    EXPECT_EQ(seen[0].target, "/api/v1/courses?per_page=50");
    EXPECT_FALSE(seen[0].header("Authorization"));
    EXPECT_FALSE(seen[0].header("Cookie"));
    EXPECT_FALSE(seen[0].header("Expect"));
}

TEST_F(UniversityHTTPTest, NoContentReplyGivesEmptyBytesAndTheResponse) {
    // The reply has neither a body nor a length header, and the transport must treat that as
    // complete rather than wait for bytes.
    serveAlways(ScriptedReply::raw("HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n"));
    auto result = transport().get(WebAddress{canvas("/nothing")}, std::nullopt, {kCanvasHost}, 10);
    EXPECT_EQ(result.body, "");
    EXPECT_EQ(result.response.statusCode, 204);
}

TEST_F(UniversityHTTPTest, StatusOutsideSuccessIsAnHTTPErrorWithItsSentence) {
    struct StatusCase {
        int status;
        std::string sentence;
    };
    const std::vector<StatusCase> cases = {
        {401, "Your sign-in has expired or the access token is invalid. Reconnect this service."},
        {403,
         "The service denied access. Check the connected account, API access, and "
         "permissions for this item."},
        {404, "This item could not be found. Refresh the list and try again."},
        {429, "The service is receiving too many requests. Please try again later."},
        {500, "The service returned HTTP 500. Try again or open the item on its website."},
        // A 3xx without a Location is not a redirect.
        {302, "The service returned HTTP 302. Try again or open the item on its website."},
    };
    serve([](const RecordedRequest& request) {
        // The path itself chooses the status: "/404" loses its slash and becomes 404. One server
        // can thus answer all the cases.
        int status = std::stoi(request.target.substr(1));
        // A large error body: it is never read, so the small limit below does not matter.
        return ScriptedReply::respond(status, {}, std::string(5000, 'e'));
    });
    UniversityHTTP http = transport();
    for (const StatusCase& c : cases) {
        try {
            http.get(WebAddress{canvas("/" + std::to_string(c.status))}, std::nullopt,
                     {kCanvasHost}, 10);
            // Records the failure without leaving the test, so the remaining statuses are still
            // checked.
            ADD_FAILURE() << c.status << " was accepted";
        } catch (const UniversityServiceError& error) {
            EXPECT_EQ(error.kind(), UniversityServiceError::Kind::http);
            EXPECT_EQ(error.statusCode(), c.status);
            EXPECT_EQ(error.what(), c.sentence);
        }
    }
}

TEST_F(UniversityHTTPTest, SendsThePreparedMethodBodyAndHeaders) {
    serveAlways(ScriptedReply::respond(200, {{"Content-Type", "application/json"}}, "{}"));
    UniversityHTTPRequest request;
    request.method = "POST";
    request.url = WebAddress{canvas("/drive/v3/files")};
    request.headers = {{"Content-Type", "application/json"}};
    request.body = "{\"name\":\"Velto\"}";
    // The token travels as a separate argument and not among the prepared headers. The transport
    // itself turns it into the Authorization header with the "Bearer " prefix, next to the headers
    // the caller set.
    transport().send(request, "ya29.token", {kCanvasHost}, 100);
    auto seen = requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].body, "{\"name\":\"Velto\"}");
    EXPECT_EQ(seen[0].header("Content-Type"), "application/json");
    EXPECT_EQ(seen[0].header("Authorization"), "Bearer ya29.token");
}

// ---------------------------------------------------------------------------------------------
// Redirects and the access token

// Serves a fixed plan: a request for a path listed in `redirects` is sent on to the address
// listed there; any other request gets "done".
LoopbackTlsServer::Handler redirectPlan(std::vector<std::pair<std::string, std::string>> redirects,
                                        int status = 302) {
    // Captures the plan by copy, since the server calls this handler long after the function has
    // returned.
    return [redirects, status](const RecordedRequest& request) {
        // A key is the host followed directly by the target, without a scheme, so the same path on
        // two hosts counts as two entries. The first match wins. The address sent back may be
        // relative, such as "/same-host", or absolute.
        for (const auto& [from, to] : redirects)
            if (request.host() + request.target == from) return ScriptedReply::redirect(status, to);
        return ScriptedReply::respond(200, {}, "done");
    };
}

TEST_F(UniversityHTTPTest, TokenReachesOnlyTheFirstHostAndIsDroppedForGoodAfterLeavingIt) {
    // The chain visits the first host twice, goes to the mirror and comes back. The last step is
    // the telling one: a transport that merely compared the current host with the first one would
    // attach the token again there.
    serve(redirectPlan({
        {std::string(kCanvasHost) + "/start", "/same-host"},
        {std::string(kCanvasHost) + "/same-host", std::string("https://") + kMirrorHost + "/away"},
        {std::string(kMirrorHost) + "/away", canvas("/back")},
    }));
    auto result = transport().get(WebAddress{canvas("/start")}, "secret-token",
                                  {kCanvasHost, kMirrorHost}, 100);
    EXPECT_EQ(result.body, "done");
    // The response reports the address that was finally reached, not the one that was asked for.
    EXPECT_EQ(result.response.url.absoluteString, canvas("/back"));

    auto seen = requests();
    // Three redirects make four requests. The count must hold before the loop uses the same index
    // for both lists.
    ASSERT_EQ(seen.size(), 4u);
    struct Hop {
        std::string host;
        std::string target;
        bool carriesToken;
    };
    const std::vector<Hop> expected = {
        {kCanvasHost, "/start", true},
        {kCanvasHost, "/same-host", true},  // another path on the same host keeps it
        {kMirrorHost, "/away", false},      // a listed host, but not the first one
        {kCanvasHost, "/back", false},      // back on the first host: still dropped
    };
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(seen[i].host(), expected[i].host) << i;
        // The TLS server name has to follow the redirect as well, otherwise the certificate would
        // be checked against the wrong host.
        EXPECT_EQ(seen[i].serverName, expected[i].host) << i;
        EXPECT_EQ(seen[i].target, expected[i].target) << i;
        EXPECT_EQ(seen[i].header("Authorization").has_value(), expected[i].carriesToken) << i;
        if (expected[i].carriesToken) {
            EXPECT_EQ(seen[i].header("Authorization"), "Bearer secret-token");
        }
    }
}

TEST_F(UniversityHTTPTest, RedirectToAPatternHostIsFollowedWithoutTheToken) {
    serve(redirectPlan({{std::string(kCanvasHost) + "/files/1/download",
                         std::string("https://") + kStorageHost + "/blob?sig=1"}}));
    // The storage host is covered by the wildcard entry and not by an exact one. That is enough to
    // follow the redirect, but the token stays behind with the first host.
    auto result = transport().get(WebAddress{canvas("/files/1/download")}, "secret-token",
                                  {kCanvasHost, "*.instructure.com"}, 100);
    EXPECT_EQ(result.body, "done");
    auto seen = requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].host(), kStorageHost);
    EXPECT_EQ(seen[1].target, "/blob?sig=1");
    EXPECT_FALSE(seen[1].header("Authorization"));
}

TEST_F(UniversityHTTPTest, TokenForAHostAdmittedOnlyByAPatternIsNeverSent) {
    serveAlways(ScriptedReply::respond(200, {}, "done"));
    // The wildcard does admit this host, so the refusal comes from combining it with a token: a
    // token needs its host listed by exact name. The empty request log below shows that the check
    // runs before anything is sent.
    EXPECT_EQ(failure([&] {
                  transport().get(WebAddress{std::string("https://") + kStorageHost + "/f"},
                                  "secret-token", {"*.instructure.com"}, 100);
              }),
              "The service credential or destination is invalid.");
    EXPECT_TRUE(requests().empty());
}

TEST_F(UniversityHTTPTest, RefusedRedirectsReportTheirOwnSentenceNotTheRedirectReply) {
    // Each entry breaks a single rule: plain HTTP, a host missing from the list, a port of its
    // own, user information in the address, and an address with no host. All but the second and
    // the last keep the permitted host name, so checking the host alone would not catch them.
    serve(redirectPlan({
        {std::string(kCanvasHost) + "/to-http", std::string("http://") + kCanvasHost + "/x"},
        {std::string(kCanvasHost) + "/to-unlisted", std::string("https://") + kUnlistedHost + "/x"},
        {std::string(kCanvasHost) + "/to-port", canvas(":8443/x")},
        {std::string(kCanvasHost) + "/to-credentials",
         std::string("https://user@") + kCanvasHost + "/x"},
        {std::string(kCanvasHost) + "/to-nowhere", "https:///nohost"},
    }));
    UniversityHTTP http = transport();
    for (const char* path :
         {"/to-http", "/to-unlisted", "/to-port", "/to-credentials", "/to-nowhere"}) {
        EXPECT_EQ(
            failure([&] { http.get(WebAddress{canvas(path)}, std::nullopt, {kCanvasHost}, 100); }),
            "The service redirected to an unsupported address.")
            << path;
    }
    // Only the first requests reached the server; no refused destination was contacted.
    for (const RecordedRequest& request : requests()) EXPECT_EQ(request.host(), kCanvasHost);
    // One request for each of the five paths, so a refused redirect is not retried either.
    EXPECT_EQ(requests().size(), 5u);
}

TEST_F(UniversityHTTPTest, RedirectedPostFailsWithItsSentence) {
    // The two statuses differ in HTTP: after 302 clients commonly switch a POST to GET, while 307
    // demands the same method and body. The transport must follow neither, since a repeated POST
    // could create the folder twice.
    for (int status : {302, 307}) {
        serve(
            redirectPlan({{std::string(kCanvasHost) + "/folders", canvas("/elsewhere")}}, status));
        UniversityHTTPRequest request;
        request.method = "POST";
        request.url = WebAddress{canvas("/folders")};
        request.body = "{}";
        EXPECT_EQ(failure([&] { transport().send(request, std::nullopt, {kCanvasHost}, 100); }),
                  "The service redirected a folder creation request. Try again.")
            << status;
        EXPECT_EQ(requests().size(), 1u) << "the POST was repeated";
    }
}

TEST_F(UniversityHTTPTest, RedirectsAreCappedAtSixteen) {
    // /hop/N sends on to /hop/N+1 until N reaches the end given in the first path.
    serve([](const RecordedRequest& request) {
        // Splits a target such as "/hop17/3". The last slash is at index 6, so the text after it
        // gives hop 3, and the two characters from index 4 give the end, 17. The redirect then
        // points to "/hop17/4".
        auto slash = request.target.rfind('/');
        int hop = std::stoi(request.target.substr(slash + 1));
        int last = std::stoi(request.target.substr(4, slash - 4));
        if (hop < last)
            return ScriptedReply::redirect(
                301, "/hop" + std::to_string(last) + "/" + std::to_string(hop + 1));
        return ScriptedReply::respond(200, {}, "arrived");
    });
    // Going from hop 0 to hop 16 takes 16 redirects and 17 requests, which is the longest chain
    // that still arrives. Both chains run on one transport, so the second also shows that the
    // count starts afresh with each call.
    UniversityHTTP http = transport();
    // 16 redirects are followed.
    EXPECT_EQ(http.get(WebAddress{canvas("/hop16/0")}, std::nullopt, {kCanvasHost}, 100).body,
              "arrived");
    // The 17th is a network failure.
    EXPECT_EQ(failure([&] {
                  http.get(WebAddress{canvas("/hop17/0")}, std::nullopt, {kCanvasHost}, 100);
              }),
              kNetworkFailure + "47)");
}

TEST_F(UniversityHTTPTest, RedirectsCarryNoCookies) {
    // The cookie is set on the redirect reply itself, the earliest point at which a client could
    // pick it up.
    serve([](const RecordedRequest& request) {
        if (request.target == "/login")
            return ScriptedReply::respond(302,
                                          {{"Location", "/home"}, {"Set-Cookie", "session=1"}});
        return ScriptedReply::respond(200, {}, "home");
    });
    UniversityHTTP http = transport();
    http.get(WebAddress{canvas("/login")}, std::nullopt, {kCanvasHost}, 100);
    // The second round uses the same transport, so a cookie kept between calls would show up here
    // even if the redirect within the first call had not carried it.
    http.get(WebAddress{canvas("/login")}, std::nullopt, {kCanvasHost}, 100);
    for (const RecordedRequest& request : requests()) EXPECT_FALSE(request.header("Cookie"));
}

// ---------------------------------------------------------------------------------------------
// The byte limit

TEST_F(UniversityHTTPTest, LimitHoldsForAnnouncedStreamedAndChunkedBodies) {
    // The limit is inclusive: 64 bytes pass and 65 fail, whichever way the length becomes known.
    constexpr std::int64_t kLimit = 64;
    struct LimitCase {
        const char* name;
        ScriptedReply reply;
        bool accepted;
    };
    const std::string exact(kLimit, 'x');
    const std::string over(kLimit + 1, 'x');
    // The streamed replies pass false to leave the length unannounced, so the transport has to
    // count what arrives. The chunked ones are split into 40 and 24 bytes or 40 and 25. No single
    // chunk is over 64, so only a running total can detect the excess.
    const std::vector<LimitCase> cases = {
        {"announced, exactly the limit", ScriptedReply::respond(200, {}, exact), true},
        {"announced, one byte more", ScriptedReply::respond(200, {}, over), false},
        {"streamed to the end, exactly the limit", ScriptedReply::respond(200, {}, exact, false),
         true},
        {"streamed to the end, one byte more", ScriptedReply::respond(200, {}, over, false), false},
        {"chunked, exactly the limit",
         ScriptedReply::chunked(200, {}, {exact.substr(0, 40), exact.substr(40)}), true},
        {"chunked, one byte more",
         ScriptedReply::chunked(200, {}, {over.substr(0, 40), over.substr(40)}), false},
    };
    for (const LimitCase& c : cases) {
        // A new server for each case, and a new transport below that is routed to it.
        serveAlways(c.reply);
        try {
            auto result =
                transport().get(WebAddress{canvas("/file")}, std::nullopt, {kCanvasHost}, kLimit);
            EXPECT_TRUE(c.accepted) << c.name;
            // Reached when the call returns. The refused bodies are one byte longer than this
            // text, so a truncated body would be caught by the line above and not by this one.
            EXPECT_EQ(result.body, exact) << c.name;
        } catch (const UniversityServiceError& error) {
            EXPECT_FALSE(c.accepted) << c.name;
            EXPECT_EQ(error.what(), kTooLarge) << c.name;
        }
    }
}

TEST_F(UniversityHTTPTest, AnnouncedLengthOverTheLimitFailsBeforeAnyBodyArrives) {
    // The head announces too much and then nothing comes: the refusal must not wait for it.
    serveAlways(ScriptedReply::raw("HTTP/1.1 200 OK\r\nContent-Length: 65\r\n\r\n").thenStall());
    UniversityHTTPConfiguration configuration;
    // Much longer than the 5 seconds allowed below. If the transport waited for the body, it would
    // miss that bound, so a time-out cannot pass for an early refusal.
    configuration.requestTimeout = 10s;
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(failure([&] {
                  transport(configuration)
                      .get(WebAddress{canvas("/big")}, std::nullopt, {kCanvasHost}, 64);
              }),
              kTooLarge);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    // The server must also see its client hang up, which shows that the refused transfer is not
    // left open.
    EXPECT_TRUE(server_->waitForStalledConnectionsClosed(5s));
}

TEST_F(UniversityHTTPTest, BodyShorterThanAnnouncedIsANetworkFailure) {
    // Ten bytes arrive out of the 100 announced, and then the connection closes. The limit of 1000
    // is far away, so the missing bytes are the reason for the failure, and the part that did
    // arrive is not returned as a result.
    serveAlways(ScriptedReply::raw(
        "HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\nonly ten.."));
    EXPECT_EQ(failure([&] {
                  transport().get(WebAddress{canvas("/short")}, std::nullopt, {kCanvasHost}, 1000);
              }),
              kNetworkFailure + "18)");
}

TEST_F(UniversityHTTPTest, ReplyWithoutAnyHeadIsANetworkFailure) {
    serveAlways(ScriptedReply::raw(""));
    std::string sentence = failure(
        [&] { transport().get(WebAddress{canvas("/empty")}, std::nullopt, {kCanvasHost}, 1000); });
    // Only the start of the sentence is checked, so the code in the parentheses may vary.
    EXPECT_TRUE(sentence.starts_with(kNetworkFailure)) << sentence;
}

// ---------------------------------------------------------------------------------------------
// Certificates

TEST_F(UniversityHTTPTest, UntrustedCertificateIsRefused) {
    serveAlways(ScriptedReply::respond(200, {}, "should not be read"));
    // Builds its own transport because the fixture's helper would replace the route with one that
    // trusts the test authority. Everything but the trusted certificates stays the same, so a
    // refusal can be put down to them.
    auto refusalWhenTrusting = [&](const std::string& trusted) {
        UniversityHTTPConfiguration configuration;
        configuration.testRoute = testing::routeTo(*server_, trusted);
        return failure([&] {
            UniversityHTTP(configuration)
                .get(WebAddress{canvas("/")}, "secret-token", {kCanvasHost}, 100);
        });
    };
    // Another authority did not sign the server: the certificate does not verify.
    testing::TestCertificateAuthority stranger("Some Other Authority");
    EXPECT_EQ(refusalWhenTrusting(stranger.certificatePEM()), kNetworkFailure + "60)");
    // Only the system's authorities (empty): none of them signed the test server either. A
    // machine without a CA bundle refuses before it gets that far (77); either way nothing
    // is sent.
    const std::string systemOnly = refusalWhenTrusting(std::string());
    EXPECT_TRUE(systemOnly == kNetworkFailure + "60)" || systemOnly == kNetworkFailure + "77)")
        << systemOnly;
    // The calls carry a token, so an empty log also means that the token was not given away before
    // the check failed.
    EXPECT_TRUE(requests().empty()) << "a request was sent over an untrusted connection";
}

TEST_F(UniversityHTTPTest, CertificateForAnotherHostIsRefused) {
    // Issued by the authority that the transport does trust, so the signature is good and the host
    // name is the one thing that does not match.
    auto otherHost = testing::testAuthority().issue({"other.zantic.edu"});
    // Set directly, since the fixture's helper uses the shared certificate, which does cover the
    // requested host.
    server_ = std::make_unique<LoopbackTlsServer>(
        otherHost, [](const RecordedRequest&) { return ScriptedReply::respond(200, {}, "x"); });
    EXPECT_EQ(failure([&] {
                  transport().get(WebAddress{canvas("/")}, "secret-token", {kCanvasHost}, 100);
              }),
              kNetworkFailure + "60)");
    EXPECT_TRUE(requests().empty());
}

// ---------------------------------------------------------------------------------------------
// Time-outs and cancellation

TEST_F(UniversityHTTPTest, StalledReplyTimesOut) {
    struct StallCase {
        const char* name;
        ScriptedReply reply;
    };
    // The second reply delivers its head and 3 of 10 bytes before it goes quiet, so the request
    // time-out has to apply in the middle of a body as well as before the head.
    const std::vector<StallCase> cases = {
        {"no head at all", ScriptedReply::raw("").thenStall()},
        {"head, then silence",
         ScriptedReply::raw("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc").thenStall()},
    };
    UniversityHTTPConfiguration configuration;
    configuration.requestTimeout = 300ms;
    for (const StallCase& c : cases) {
        serveAlways(c.reply);
        EXPECT_EQ(failure([&] {
                      transport(configuration)
                          .get(WebAddress{canvas("/slow")}, std::nullopt, {kCanvasHost}, 100);
                  }),
                  kNetworkFailure + "28)")
            << c.name;
    }
}

TEST_F(UniversityHTTPTest, TricklingReplyStopsAtTheResourceTimeOut) {
    ScriptedReply trickle = ScriptedReply::raw("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n");
    // Forty single bytes at 50 ms intervals take about 2 seconds. The gaps stay well below the
    // request time-out of 1 second set below, so that one does not fire, and the limit of 400 ms
    // on the whole transfer has to end it.
    for (int i = 0; i < 40; ++i) trickle.pieces.push_back({"x", 50ms});
    serveAlways(trickle);
    UniversityHTTPConfiguration configuration;
    configuration.requestTimeout = 1s;
    configuration.resourceTimeout = 400ms;
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(failure([&] {
                  transport(configuration)
                      .get(WebAddress{canvas("/trickle")}, std::nullopt, {kCanvasHost}, 10000);
              }),
              kNetworkFailure + "28)");
    // Shorter than the 2 seconds the trickle would last, so the transfer must have been cut off
    // while bytes were still coming.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1500ms);
}

TEST_F(UniversityHTTPTest, CancellingMidBodyThrowsCancellationAndEndsTheTransfer) {
    serveAlways(ScriptedReply::raw("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\nfirst piece")
                    .thenStall());
    UniversityHTTP http = transport();
    std::stop_source stop;
    std::exception_ptr thrown;
    // Declared after the transport, the stop source and the exception slot that it uses by
    // reference. Locals are destroyed in reverse order, so the thread is joined before any of them
    // goes away.
    std::jthread request([&] {
        try {
            http.get(WebAddress{canvas("/long")}, std::nullopt, {kCanvasHost}, 10000,
                     stop.get_token());
        } catch (...) {
            // An exception that escaped the thread function would end the whole program, so it is
            // stored here and examined on the test's own thread.
            thrown = std::current_exception();
        }
    });
    // Waits until the server has sent its first piece and gone silent. Without this the stop could
    // come before the request had started, which is a different case.
    ASSERT_TRUE(server_->waitForStall(5s));
    auto stopped = std::chrono::steady_clock::now();
    stop.request_stop();
    // Must come before the stored exception is read, because joining is what makes the other
    // thread's write visible here.
    request.join();
    // The stop is noticed at once, not at the next time-out.
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, 2s);
    ASSERT_TRUE(thrown);
    EXPECT_THROW(std::rethrow_exception(thrown), CancellationError);
    // The connection is gone: the server sees its client leave.
    EXPECT_TRUE(server_->waitForStalledConnectionsClosed(5s));
}

TEST_F(UniversityHTTPTest, AlreadyCancelledRequestSendsNothing) {
    serveAlways(ScriptedReply::respond(200, {}, "x"));
    std::stop_source stop;
    stop.request_stop();
    // The stop was requested before the call, so the transport has to look at the token before it
    // connects. The log at the end of the test covers this attempt and the next one together.
    EXPECT_THROW(transport().get(WebAddress{canvas("/")}, std::nullopt, {kCanvasHost}, 100,
                                 stop.get_token()),
                 CancellationError);
    // The thread's cancellation scope counts when no token is given.
    {
        CancellationScope scope(stop.get_token());
        EXPECT_THROW(transport().get(WebAddress{canvas("/")}, std::nullopt, {kCanvasHost}, 100),
                     CancellationError);
    }
    EXPECT_TRUE(requests().empty());
}

TEST_F(UniversityHTTPTest, OneTransportServesRequestsAtTheSameTime) {
    serve([](const RecordedRequest& request) {
        return ScriptedReply::respond(200, {}, "reply to " + request.target);
    });
    UniversityHTTP http = transport();
    // Sized in advance so that each thread writes to an element of its own and the vector never
    // moves its storage. No lock is needed for that reason.
    std::vector<std::string> bodies(4);
    {
        // The inner block ends the life of the threads, and their destructors join them. All four
        // bodies are therefore complete before they are compared. The index is captured by value
        // because the loop goes on changing it.
        std::vector<std::jthread> threads;
        for (std::size_t i = 0; i < bodies.size(); ++i)
            threads.emplace_back([&, i] {
                bodies[i] = http.get(WebAddress{canvas("/" + std::to_string(i))}, std::nullopt,
                                     {kCanvasHost}, 100)
                                .body;
            });
    }
    for (std::size_t i = 0; i < bodies.size(); ++i)
        EXPECT_EQ(bodies[i], "reply to /" + std::to_string(i));
}

}  // namespace university_h_t_t_p_test
}  // namespace velto
