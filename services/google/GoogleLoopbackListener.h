#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "platform/WebAddress.h"

namespace velto {

// The time limits of one consent wait. Only tests shorten them.
struct GoogleLoopbackTimings {
    // The whole wait, counted from the call of waitForCode (which the sign-in makes right
    // after the browser was asked to open the consent page).
    std::chrono::milliseconds consentWait{180'000};
    // The pause between accept attempts while no connection is waiting.
    std::chrono::milliseconds acceptPause{80};
    // The pause between reads while a connection has sent nothing new.
    std::chrono::milliseconds readPause{30};
    // How long one connection may take to send its request head (never past the consent
    // deadline).
    std::chrono::milliseconds connectionTime{2'000};

    bool operator==(const GoogleLoopbackTimings&) const = default;
};

// The one-shot HTTP/1.x listener that receives the consent page's redirect to
// "http://127.0.0.1:<port>/?state=...&code=...". It listens on the IPv4 loopback address
// only, on a port the system chooses, serves no files and keeps nothing after the sign-in.
//
// Both the listening socket and every accepted connection are non-blocking and polled with
// cancellable pauses on the monotonic clock, so a stop request is noticed before every accept,
// every read and during every pause. Connections are served one after another, each answered
// with a short plain-text page (or nothing, when it never sends a complete request head) and
// closed. Only a request that carries this sign-in's state can end the wait; any other gets
// the 400 page and the wait goes on.
//
// The sockets are close-on-exec, so the browser that the sign-in starts never inherits them,
// and answers are sent without raising SIGPIPE when the peer has gone.
class GoogleLoopbackListener {
  public:
    using Clock = std::chrono::steady_clock;

    static constexpr int kBacklog = 8;
    static constexpr std::size_t kBytesPerRead = 2'048;
    // Reading stops once this many bytes have arrived without the end of the request head.
    static constexpr std::size_t kMaximumHeadBytes = 16'384;

    static constexpr std::string_view kCodeMessage =
        "Google returned to Velto Desktop. You can close this tab.";
    static constexpr std::string_view kDeniedMessage =
        "Google sign-in was cancelled. You can close this tab.";
    static constexpr std::string_view kMismatchMessage =
        "This request does not match the current Velto sign-in.";

    // Opens the listener: an IPv4 stream socket bound to 127.0.0.1 port 0, listening with a
    // backlog of 8, non-blocking. Throws GoogleDesktopOAuthError::listener.
    explicit GoogleLoopbackListener(GoogleLoopbackTimings timings = {});
    ~GoogleLoopbackListener();
    GoogleLoopbackListener(const GoogleLoopbackListener&) = delete;
    GoogleLoopbackListener& operator=(const GoogleLoopbackListener&) = delete;

    std::uint16_t port() const { return port_; }
    // "http://127.0.0.1:" and the port: no path, no trailing slash.
    WebAddress redirect() const;
    bool isOpen() const { return socket_ >= 0; }
    // Closes the listening socket; connections still queued are refused. Idempotent.
    void close();

    // Accepts connections until one delivers the authorization code for `state` and returns
    // it. Throws GoogleDesktopOAuthError timedOut (the consent wait passed), listener (accept
    // failed), denied (the redirect for this state reported an error), or CancellationError.
    // Whatever the outcome, the listener is closed when this returns.
    std::string waitForCode(std::string_view state, std::stop_token stop = {});

    // Serves one accepted connection: reads its request head until `deadline` or the
    // connection's own time is up, answers it and returns the code when it carried one.
    // Throws denied (after answering with the cancelled page) or CancellationError. The
    // caller closes the connection.
    std::optional<std::string> receiveCallback(int connection, std::string_view state,
                                               Clock::time_point deadline,
                                               std::stop_token stop) const;

    // Judges a complete request head (the bytes before its blank line): returns the code of a
    // request for "/" that carries exactly this state and one non-empty code, throws denied
    // when such a request carries "error", and returns nothing for any other request.
    static std::optional<std::string> callback(std::string_view header, std::uint16_t port,
                                               std::string_view state);

    // Writes one complete plain-text answer in one send; whether it arrived is not examined.
    static void respond(int connection, std::string_view status, std::string_view message);

  private:
    GoogleLoopbackTimings timings_;
    int socket_ = -1;
    std::uint16_t port_ = 0;
};

}  // namespace velto
