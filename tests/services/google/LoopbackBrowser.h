#pragma once

// The browser's side of the loopback redirect, played over a real TCP socket on 127.0.0.1:
// raw request bytes go out exactly as written, and the raw answer comes back.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

namespace velto::testing {

class LoopbackBrowserConnection {
  public:
    // Connects to 127.0.0.1:<port>; check connected() (a closed port refuses at once).
    explicit LoopbackBrowserConnection(std::uint16_t port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0) throw std::runtime_error("test socket");
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
            connectError_ = errno;
    }
    ~LoopbackBrowserConnection() { close(); }
    LoopbackBrowserConnection(const LoopbackBrowserConnection&) = delete;
    LoopbackBrowserConnection& operator=(const LoopbackBrowserConnection&) = delete;

    bool connected() const { return connectError_ == 0; }
    int connectError() const { return connectError_; }

    // Sends every byte (or as many as the peer takes before it goes away).
    void send(std::string_view bytes) {
        while (!bytes.empty()) {
            ssize_t count = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (count <= 0) return;
            bytes.remove_prefix(std::size_t(count));
        }
    }

    // Everything the peer writes until it closes the connection; none when it has not closed
    // within `timeout`.
    std::optional<std::string> readUntilClosed(
        std::chrono::milliseconds timeout = std::chrono::milliseconds(5'000)) {
        std::string received;
        auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return std::nullopt;
            pollfd watched{fd_, POLLIN, 0};
            if (::poll(&watched, 1, int(left.count())) <= 0) continue;
            char buffer[4096];
            ssize_t count = ::recv(fd_, buffer, sizeof buffer, 0);
            if (count > 0) {
                received.append(buffer, std::size_t(count));
                continue;
            }
            // End of stream, or a reset when the listener closed with our bytes unread.
            if (count == 0 || errno == ECONNRESET) return received;
            if (errno != EINTR) return received;
        }
    }

    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

  private:
    int fd_ = -1;
    int connectError_ = 0;
};

// Sends one raw request on a new connection and returns the whole answer (empty when the
// listener closed without answering).
inline std::string exchangeRaw(std::uint16_t port, std::string_view request) {
    LoopbackBrowserConnection connection(port);
    if (!connection.connected()) throw std::runtime_error("test connection refused");
    connection.send(request);
    auto answer = connection.readUntilClosed();
    if (!answer) throw std::runtime_error("the listener kept the connection open");
    return *answer;
}

// True when nothing listens on 127.0.0.1:<port> any more.
inline bool refusesConnections(std::uint16_t port) {
    LoopbackBrowserConnection connection(port);
    return !connection.connected() && connection.connectError() == ECONNREFUSED;
}

// A redirect request as a browser sends it.
inline std::string redirectRequest(std::uint16_t port, const std::string& query,
                                   const std::string& version = "HTTP/1.1") {
    return "GET /?" + query + " " + version + "\r\nHost: 127.0.0.1:" + std::to_string(port) +
           "\r\nUser-Agent: TestBrowser/1.0\r\nAccept: text/html\r\n\r\n";
}

}  // namespace velto::testing
