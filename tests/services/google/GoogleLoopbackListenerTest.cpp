/*
 * Drives GoogleLoopbackListener over real sockets on 127.0.0.1. In most tests a WaitingListener
 * runs waitForCode on a second thread while the test thread plays the browser, sends raw request
 * bytes and compares the raw answer. The wait's outcome, a code or an exception, then comes back
 * through a future, so a test checks finishedWithin before it reads the result or looks at the
 * listener again. The accept-error test waits on its own thread instead, to measure processor
 * time, and the last test passes request heads straight to callback without a connection.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <future>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "platform/Error.h"
#include "services/google/GoogleDesktopOAuthError.h"
#include "services/google/GoogleLoopbackListener.h"
#include "tests/services/google/LoopbackBrowser.h"

namespace velto {
namespace google_loopback_listener_test {

using namespace std::chrono_literals;
using testing::exchangeRaw;
using testing::LoopbackBrowserConnection;
using testing::redirectRequest;
using testing::refusesConnections;
using Kind = GoogleDesktopOAuthError::Kind;

// Holds just letters, digits, "-" and "_", which need no percent-encoding, so the tests can paste
// it into a query as it is.
const std::string kState = "Zq3x-0_abcdefghijklmnopqrstuvwxyzABCDEFGHIJ";

// Answers are compared byte for byte, headers included. Content-Length is the size of the body, 57
// characters here, so a change of wording must change the number too.
const std::string kCodeAnswer =
    "HTTP/1.1 200 OK\r\n"
    "Content-Type: text/plain; charset=utf-8\r\n"
    "Cache-Control: no-store\r\n"
    "Referrer-Policy: no-referrer\r\n"
    "Connection: close\r\n"
    "Content-Length: 57\r\n"
    "\r\n"
    "Google returned to Velto Desktop. You can close this tab.";
const std::string kDeniedAnswer =
    "HTTP/1.1 200 OK\r\n"
    "Content-Type: text/plain; charset=utf-8\r\n"
    "Cache-Control: no-store\r\n"
    "Referrer-Policy: no-referrer\r\n"
    "Connection: close\r\n"
    "Content-Length: 53\r\n"
    "\r\n"
    "Google sign-in was cancelled. You can close this tab.";
const std::string kMismatchAnswer =
    "HTTP/1.1 400 Bad Request\r\n"
    "Content-Type: text/plain; charset=utf-8\r\n"
    "Cache-Control: no-store\r\n"
    "Referrer-Policy: no-referrer\r\n"
    "Connection: close\r\n"
    "Content-Length: 54\r\n"
    "\r\n"
    "This request does not match the current Velto sign-in.";

std::string goodQuery() {
    // The code is sent as 4%2F0Ab-code_1 and must come back as "4/0Ab-code_1". The scope item is
    // an extra one that must not spoil the match.
    return "state=" + kState +
           "&code=4%2F0Ab-code_1&scope=https%3A%2F%2Fwww.googleapis.com%2Fauth%2Fdrive.readonly";
}

// A listener whose wait runs on its own thread, as the sign-in's background task would run it.
class WaitingListener {
  public:
    explicit WaitingListener(GoogleLoopbackTimings timings = {.consentWait = 20s})
        : listener_(timings), port_(listener_.port()) {
        // Started in the constructor body, once stop_ and the other members exist, because the new
        // thread uses them at once. The async policy makes it a real thread rather than a call
        // deferred until get().
        result_ = std::async(std::launch::async,
                             [this] { return listener_.waitForCode(kState, stop_.get_token()); });
    }
    ~WaitingListener() {
        // Stopping first keeps a test that ends early from sitting out the 20 s consent wait.
        // After code() or failure() the future is no longer valid, and waiting on it then would be
        // undefined.
        stop_.request_stop();
        if (result_.valid()) result_.wait();
    }

    std::uint16_t port() const { return port_; }
    GoogleLoopbackListener& listener() { return listener_; }
    std::stop_source& stopSource() { return stop_; }

    bool finishedWithin(std::chrono::milliseconds timeout) {
        return result_.wait_for(timeout) == std::future_status::ready;
    }
    // Hands over the result or rethrows the wait's exception. get() empties the future, so a test
    // may call either code() or failure(), and just once.
    std::string code() { return result_.get(); }

    // The kind of GoogleDesktopOAuthError the wait ended with.
    Kind failure() {
        try {
            result_.get();
        } catch (const GoogleDesktopOAuthError& error) {
            return error.kind();
        }
        // Reached when no exception came. The returned kind is a filler that differs from the
        // kinds the tests expect, so their comparison fails as well. Exceptions of another type
        // pass through to the test.
        ADD_FAILURE() << "the wait returned a code";
        return Kind::configuration;
    }

  private:
    // Declared ahead of port_, which is initialised from it. The port is copied before the thread
    // starts, so tests need not call the listener while it waits.
    GoogleLoopbackListener listener_;
    std::uint16_t port_;
    std::stop_source stop_;
    std::future<std::string> result_;
};

TEST(GoogleLoopbackListenerTest, OpensOnLoopbackWithAChosenPort) {
    GoogleLoopbackListener listener;
    EXPECT_TRUE(listener.isOpen());
    EXPECT_NE(listener.port(), 0);
    EXPECT_EQ(listener.redirect().absoluteString,
              "http://127.0.0.1:" + std::to_string(listener.port()));
    listener.close();
    EXPECT_FALSE(listener.isOpen());
    // The port number can still be read after close(), which is what lets this check connect to
    // it.
    EXPECT_TRUE(refusesConnections(listener.port()));
}

TEST(GoogleLoopbackListenerTest, MatchingRedirectEndsTheWaitAndClosesThePort) {
    WaitingListener waiting;
    EXPECT_EQ(exchangeRaw(waiting.port(), redirectRequest(waiting.port(), goodQuery())),
              kCodeAnswer);
    // The answer can reach the browser before the wait has returned, so the future must be ready
    // before the listener's state is read from this thread.
    ASSERT_TRUE(waiting.finishedWithin(5s));
    EXPECT_EQ(waiting.code(), "4/0Ab-code_1");
    EXPECT_FALSE(waiting.listener().isOpen());
    EXPECT_TRUE(refusesConnections(waiting.port()));
}

TEST(GoogleLoopbackListenerTest, AcceptsHTTP10AndAnyCaseOfTheHostField) {
    WaitingListener waiting;
    // Mixes a lower and upper case field name with blanks and tabs on both sides of the value;
    // neither may affect the match.
    std::string request = "GET /?" + goodQuery() +
                          " HTTP/1.0\r\nhOsT: \t 127.0.0.1:" + std::to_string(waiting.port()) +
                          " \t\r\n\r\n";
    EXPECT_EQ(exchangeRaw(waiting.port(), request), kCodeAnswer);
    ASSERT_TRUE(waiting.finishedWithin(5s));
    EXPECT_EQ(waiting.code(), "4/0Ab-code_1");
}

TEST(GoogleLoopbackListenerTest, RequestsThatDoNotMatchGetTheBadRequestPageAndTheWaitGoesOn) {
    WaitingListener waiting;
    const std::uint16_t port = waiting.port();
    const std::string host = "127.0.0.1:" + std::to_string(port);
    const std::string code = "&code=abc";
    // Each entry departs from a good redirect, mostly in one place, so that a failure points at
    // one rule. The entries with an error but a wrong or absent state must get the mismatch page
    // too: a refusal counts only when its state matches.
    const std::vector<std::string> requests = {
        // Host
        "GET /?state=" + kState + code + " HTTP/1.1\r\nHost: localhost:" + std::to_string(port) +
            "\r\n\r\n",
        "GET /?state=" + kState + code + " HTTP/1.1\r\nHost: " + host + "\r\nHost: " + host +
            "\r\n\r\n",
        "GET /?state=" + kState + code + " HTTP/1.1\r\nAccept: */*\r\n\r\n",
        "GET /?state=" + kState + code +
            " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port + 1) + "\r\n\r\n",
        // Request line
        redirectRequest(port, "state=" + kState + code, "HTTP/2"),
        "POST /?state=" + kState + code + " HTTP/1.1\r\nHost: " + host + "\r\n\r\n",
        "get /?state=" + kState + code + " HTTP/1.1\r\nHost: " + host + "\r\n\r\n",
        "GET /?state=" + kState + code + "\r\nHost: " + host + "\r\n\r\n",
        // Path and target
        "GET /favicon.ico HTTP/1.1\r\nHost: " + host + "\r\n\r\n",
        "GET /callback?state=" + kState + code + " HTTP/1.1\r\nHost: " + host + "\r\n\r\n",
        "GET http://" + host + "/?state=" + kState + code + " HTTP/1.1\r\nHost: " + host +
            "\r\n\r\n",
        "GET //" + host + "/?state=" + kState + code + " HTTP/1.1\r\nHost: " + host + "\r\n\r\n",
        "GET /?state=" + kState + code + "#frag HTTP/1.1\r\nHost: " + host + "\r\n\r\n",
        // State
        redirectRequest(port, "state=wrong" + code),
        redirectRequest(port, "state=" + kState + "&state=" + kState + code),
        redirectRequest(port, "code=abc"),
        redirectRequest(port, "state=wrong&error=access_denied"),
        redirectRequest(port, "error=access_denied"),
        // Code
        redirectRequest(port, "state=" + kState + "&code="),
        redirectRequest(port, "state=" + kState + "&code"),
        redirectRequest(port, "state=" + kState + "&code=a&code=b"),
        redirectRequest(port, "state=" + kState),
    };
    for (const std::string& request : requests)
        EXPECT_EQ(exchangeRaw(port, request), kMismatchAnswer) << request;
    EXPECT_FALSE(waiting.finishedWithin(0ms));

    // The same listener still accepts a good redirect, which shows that the bad ones neither
    // closed it nor used up the wait.
    EXPECT_EQ(exchangeRaw(port, redirectRequest(port, goodQuery())), kCodeAnswer);
    ASSERT_TRUE(waiting.finishedWithin(5s));
    EXPECT_EQ(waiting.code(), "4/0Ab-code_1");
}

TEST(GoogleLoopbackListenerTest, ErrorWithTheMatchingStateIsDenied) {
    WaitingListener waiting;
    // The query carries an error and a code together, and the error must win.
    EXPECT_EQ(exchangeRaw(waiting.port(),
                          redirectRequest(waiting.port(),
                                          "error=access_denied&state=" + kState + "&code=abc")),
              kDeniedAnswer);
    ASSERT_TRUE(waiting.finishedWithin(5s));
    EXPECT_EQ(waiting.failure(), Kind::denied);
    EXPECT_TRUE(refusesConnections(waiting.port()));
}

TEST(GoogleLoopbackListenerTest, ConnectionsWithoutACompleteHeadAreDroppedUnanswered) {
    // The short connection time lets the stalled head below run out quickly, while the consent
    // wait stays long enough for the later connections.
    WaitingListener waiting({.consentWait = 20s, .connectionTime = 400ms});
    const std::uint16_t port = waiting.port();

    // A peer that connects and leaves at once.
    { LoopbackBrowserConnection leaving(port); }

    // 16,384 bytes without the end of a head.
    std::string endless = "GET /?state=" + kState + " HTTP/1.1\r\nX-Filler: ";
    // Pads the text to exactly 16,384 bytes, counting what is already there, and never sends the
    // blank line that would end the head.
    endless.append(16'384 - endless.size(), 'a');
    EXPECT_EQ(exchangeRaw(port, endless), "");

    // A head that stalls past the connection's time.
    {
        LoopbackBrowserConnection slow(port);
        ASSERT_TRUE(slow.connected());
        slow.send("GET /?state=" + kState);
        auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(slow.readUntilClosed(), "");
        // The lower bound shows that the peer was given its time and not dropped at once. It sits
        // 100 ms under the 400 ms limit because this clock starts after the connection does.
        EXPECT_GE(std::chrono::steady_clock::now() - started, 300ms);
    }
    EXPECT_FALSE(waiting.finishedWithin(0ms));

    // A head that arrives in small pieces, long but still under the limit, is assembled.
    LoopbackBrowserConnection pieces(port);
    ASSERT_TRUE(pieces.connected());
    std::string request = redirectRequest(port, goodQuery());
    // Inserting before the last two characters puts the filler ahead of the blank line that ends
    // the head. It adds 15,012 bytes, which leaves room for the rest of the request under 16,384.
    request.insert(request.size() - 2, "X-Filler: " + std::string(15'000, 'b') + "\r\n");
    // At 1,000 bytes a piece this takes at least 16 sends, so the pauses alone add up to about 80
    // ms, well inside the 400 ms connection time.
    for (std::size_t offset = 0; offset < request.size(); offset += 1'000) {
        pieces.send(std::string_view(request).substr(offset, 1'000));
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_EQ(pieces.readUntilClosed(), kCodeAnswer);
    ASSERT_TRUE(waiting.finishedWithin(5s));
    EXPECT_EQ(waiting.code(), "4/0Ab-code_1");
}

// Every open socket of this process whose own address is 127.0.0.1:<port>: the listener and
// any connection it accepted.
std::vector<int> socketsOnPort(std::uint16_t port) {
    std::vector<int> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        int fd = std::stoi(entry.path().filename().string());
        sockaddr_in address{};
        socklen_t length = sizeof address;
        // Descriptors that are not sockets, such as the one the directory iterator itself holds,
        // fail getsockname and are skipped. The browser's end lives in this process too, but it
        // has the port as its peer's and not as its own, so it is not counted.
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0 &&
            address.sin_family == AF_INET && ntohs(address.sin_port) == port)
            found.push_back(fd);
    }
    return found;
}

TEST(GoogleLoopbackListenerTest, SocketsAreNonBlockingAndCloseOnExec) {
    WaitingListener waiting({.consentWait = 20s, .connectionTime = 2s});
    // Hold one connection open so the accepted socket exists while we look.
    LoopbackBrowserConnection held(waiting.port());
    held.send("GET /");
    // Gives the other thread time to accept. The unfinished head then keeps that socket open,
    // since 300 ms is well short of the 2 s connection time.
    std::this_thread::sleep_for(300ms);
    std::vector<int> sockets = socketsOnPort(waiting.port());
    ASSERT_EQ(sockets.size(), 2u);  // the listener and the accepted connection
    // Both sockets are checked because on Linux an accepted socket does not inherit these flags
    // from the listening one; they have to be set for it separately.
    for (int fd : sockets) {
        EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC) << fd;
        EXPECT_TRUE(::fcntl(fd, F_GETFL) & O_NONBLOCK) << fd;
    }
}

// An accept error that is retried is retried after the pause like "nothing waiting", never
// at once: one that persists would otherwise spin a core until the deadline. Here accept()
// fails with EOPNOTSUPP every time (the listening socket is swapped for a datagram socket),
// so a wait of 600 ms makes about 8 attempts and its thread uses next to no processor time.
TEST(GoogleLoopbackListenerTest, ARetriedAcceptErrorWaitsThePauseBeforeTheNextAttempt) {
    GoogleLoopbackListener listener({.consentWait = 600ms, .acceptPause = 80ms});
    const std::vector<int> sockets = socketsOnPort(listener.port());
    ASSERT_EQ(sockets.size(), 1u);
    const int datagram = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(datagram, 0);
    // dup3 puts the datagram socket under the listener's own descriptor number, so the listener
    // goes on using that number without noticing. The first descriptor can then be closed, as the
    // duplicate keeps the socket open.
    ASSERT_EQ(::dup3(datagram, sockets.front(), O_CLOEXEC), sockets.front());
    ::close(datagram);
    ASSERT_EQ(::accept4(sockets.front(), nullptr, nullptr, SOCK_NONBLOCK), -1);
    ASSERT_EQ(errno, EOPNOTSUPP);

    // Counts processor time of the calling thread, in which sleep does not show. That is why this
    // test calls waitForCode directly and not through WaitingListener.
    const auto threadTime = [] {
        timespec now{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
    };
    const auto before = threadTime();
    try {
        listener.waitForCode(kState);
        ADD_FAILURE() << "the wait returned a code";
    } catch (const GoogleDesktopOAuthError& error) {
        EXPECT_EQ(error.kind(), Kind::timedOut) << "a retried error does not end the wait";
    }
    const auto used = std::chrono::duration_cast<std::chrono::milliseconds>(threadTime() - before);
    EXPECT_LT(used, 100ms) << "the wait spun instead of pausing between attempts";
}

TEST(GoogleLoopbackListenerTest, NoRequestTimesOutAndClosesTheListener) {
    WaitingListener waiting({.consentWait = 300ms});
    ASSERT_TRUE(waiting.finishedWithin(5s));
    EXPECT_EQ(waiting.failure(), Kind::timedOut);
    EXPECT_FALSE(waiting.listener().isOpen());
    EXPECT_TRUE(refusesConnections(waiting.port()));
}

TEST(GoogleLoopbackListenerTest, StopRequestEndsTheWaitAndClosesTheListener) {
    WaitingListener waiting;
    // A connection that is being read when the stop arrives.
    LoopbackBrowserConnection reading(waiting.port());
    reading.send("GET /");
    std::this_thread::sleep_for(100ms);
    waiting.stopSource().request_stop();
    // Two seconds is far below the 20 s consent wait, so finishing in time shows that the stop
    // ended the wait, even with a half-read request open.
    ASSERT_TRUE(waiting.finishedWithin(2s));
    EXPECT_THROW(waiting.code(), CancellationError);
    EXPECT_TRUE(refusesConnections(waiting.port()));
}

TEST(GoogleLoopbackListenerTest, CallbackReadsPercentEncodedItemsExactly) {
    // Any number will do, since no socket is opened, but it must agree with the port in the Host
    // field built below.
    const std::uint16_t port = 5005;
    auto head = [&](const std::string& target) {
        return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:5005";
    };
    const std::string state = "a+b c";
    // The query is split into items before they are decoded: %26 and %3D become "&" and "=" inside
    // the code and do not start a new item or value.
    EXPECT_EQ(
        GoogleLoopbackListener::callback(head("/?state=a%2Bb%20c&code=x%26y%3D"), port, state),
        "x&y=");
    // "+" is not a space, and the state is compared exactly.
    EXPECT_EQ(GoogleLoopbackListener::callback(head("/?state=a%2Bb+c&code=x"), port, state),
              std::nullopt);
    EXPECT_EQ(GoogleLoopbackListener::callback(head("/?state=A%2Bb%20c&code=x"), port, state),
              std::nullopt);
    // Malformed escapes and characters a URL cannot hold.
    EXPECT_EQ(GoogleLoopbackListener::callback(head("/?state=a%2Bb%20c&code=%zz"), port, state),
              std::nullopt);
    EXPECT_EQ(GoogleLoopbackListener::callback(head("/?state=a%2Bb%20c&code=x%2"), port, state),
              std::nullopt);
    EXPECT_EQ(GoogleLoopbackListener::callback(head("/?state=a%2Bb%20c&code=<x>"), port, state),
              std::nullopt);
    // An empty "error" still reports a refusal; so does a bare one.
    EXPECT_THROW(GoogleLoopbackListener::callback(head("/?state=a%2Bb%20c&error="), port, state),
                 GoogleDesktopOAuthError);
    EXPECT_THROW(GoogleLoopbackListener::callback(head("/?error&state=a%2Bb%20c"), port, state),
                 GoogleDesktopOAuthError);
    // Extra blanks in the request line are dropped; an empty head matches nothing.
    EXPECT_EQ(GoogleLoopbackListener::callback(
                  "GET  /?state=a%2Bb%20c&code=x   HTTP/1.1\r\nHost: 127.0.0.1:5005", port, state),
              "x");
    EXPECT_EQ(GoogleLoopbackListener::callback("", port, state), std::nullopt);
}

}  // namespace google_loopback_listener_test
}  // namespace velto
