#include "services/google/GoogleLoopbackListener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/Cancellation.h"
#include "platform/Error.h"
#include "platform/Text.h"
#include "platform/Url.h"
#include "services/google/GoogleDesktopOAuthError.h"

namespace velto {

namespace {

using Clock = GoogleLoopbackListener::Clock;

GoogleDesktopOAuthError oauthError(GoogleDesktopOAuthError::Kind kind) {
    return GoogleDesktopOAuthError(kind);
}

// Sleeps for `pause` on the monotonic clock unless a stop is requested first; a stop
// (before or during the pause) throws CancellationError.
void pauseUnlessStopped(std::chrono::milliseconds pause, const std::stop_token& stop) {
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    wake.wait_for(lock, stop, pause, [] { return false; });
    if (stop.stop_requested()) throw CancellationError();
}

// Closes a descriptor when it goes out of scope.
class OwnedDescriptor {
  public:
    explicit OwnedDescriptor(int fd) : fd_(fd) {}
    ~OwnedDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    OwnedDescriptor(const OwnedDescriptor&) = delete;
    OwnedDescriptor& operator=(const OwnedDescriptor&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

// Errors after which accepting is tried again, after the usual pause: no connection waiting,
// an interrupted call, and the network errors that accept() on Linux reports for a connection
// that died while it waited in the queue (they belong to that connection, not to the
// listener). Retried without the pause, one that persists would spin a core until the
// deadline.
bool isRetriedAcceptError(int error) {
    switch (error) {
        case EAGAIN:
#if EWOULDBLOCK != EAGAIN
        case EWOULDBLOCK:
#endif
        case EINTR:
        case ECONNABORTED:
        case EPROTO:
        case ENETDOWN:
        case ENOPROTOOPT:
        case EHOSTDOWN:
        case ENONET:
        case EHOSTUNREACH:
        case EOPNOTSUPP:
        case ENETUNREACH:
            return true;
        default:
            return false;
    }
}

// ---- reading a request head ----

std::vector<std::string_view> splitAt(std::string_view text, std::string_view separator) {
    std::vector<std::string_view> pieces;
    for (;;) {
        std::size_t end = text.find(separator);
        if (end == std::string_view::npos) break;
        pieces.push_back(text.substr(0, end));
        text.remove_prefix(end + separator.size());
    }
    pieces.push_back(text);
    return pieces;
}

std::vector<std::string_view> splitAtSpacesDroppingEmpty(std::string_view text) {
    std::vector<std::string_view> pieces;
    for (std::string_view piece : splitAt(text, " "))
        if (!piece.empty()) pieces.push_back(piece);
    return pieces;
}

std::string_view trimSpacesAndTabs(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// ASCII case is enough: no other character lower-cases to one of the letters of "host:".
bool startsWithHostField(std::string_view line) {
    return startsWithIgnoringASCIICase(line, "host:");
}

std::vector<std::string_view> hostValues(const std::vector<std::string_view>& lines) {
    std::vector<std::string_view> values;
    for (std::size_t i = 1; i < lines.size(); ++i)
        if (startsWithHostField(lines[i])) values.push_back(trimSpacesAndTabs(lines[i].substr(5)));
    return values;
}

// ---- reading a request target ----

// The characters a URL reference may hold as they are (RFC 3986 unreserved, reserved and
// "%"); a target with any other byte (controls, non-ASCII, quotes, braces...) is malformed.
bool isURLCharacter(unsigned char c) {
    static constexpr std::string_view kSymbols = "-._~:/?#[]@!$&'()*+,;=%";
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           kSymbols.find(char(c)) != std::string_view::npos;
}

struct QueryItem {
    std::string name;
    std::optional<std::string> value;  // none when the item has no "="
};

// The query items of an origin-form target whose path is exactly "/" ("+" is not a space
// here); none when the target is malformed, names a scheme, a host or a fragment, or asks for
// another path.
std::optional<std::vector<QueryItem>> rootQueryItems(std::string_view target) {
    if (!std::all_of(target.begin(), target.end(),
                     [](char c) { return isURLCharacter(static_cast<unsigned char>(c)); }))
        return std::nullopt;
    if (target.find('#') != std::string_view::npos) return std::nullopt;
    std::size_t queryStart = target.find('?');
    if (target.substr(0, queryStart) != "/") return std::nullopt;
    std::vector<QueryItem> items;
    if (queryStart == std::string_view::npos) return items;
    for (std::string_view piece : splitAt(target.substr(queryStart + 1), "&")) {
        std::size_t equals = piece.find('=');
        auto name = percentDecodedBytes(piece.substr(0, equals));
        if (!name) return std::nullopt;
        QueryItem item{std::move(*name), std::nullopt};
        if (equals != std::string_view::npos) {
            item.value = percentDecodedBytes(piece.substr(equals + 1));
            if (!item.value) return std::nullopt;
        }
        items.push_back(std::move(item));
    }
    return items;
}

std::vector<const QueryItem*> itemsNamed(const std::vector<QueryItem>& items,
                                         std::string_view name) {
    std::vector<const QueryItem*> named;
    for (const QueryItem& item : items)
        if (item.name == name) named.push_back(&item);
    return named;
}

}  // namespace

GoogleLoopbackListener::GoogleLoopbackListener(GoogleLoopbackTimings timings) : timings_(timings) {
    const GoogleDesktopOAuthError failed = oauthError(GoogleDesktopOAuthError::Kind::listener);
    socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket_ < 0) throw failed;

    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;  // the system chooses a free port
    socklen_t length = sizeof address;
    int flags = -1;
    bool opened =
        ::bind(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
        ::listen(socket_, kBacklog) == 0 && (flags = ::fcntl(socket_, F_GETFL)) >= 0 &&
        ::fcntl(socket_, F_SETFL, flags | O_NONBLOCK) == 0 &&
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) == 0 &&
        address.sin_family == AF_INET;
    if (!opened) {
        close();
        throw failed;
    }
    port_ = ntohs(address.sin_port);
}

GoogleLoopbackListener::~GoogleLoopbackListener() {
    close();
}

void GoogleLoopbackListener::close() {
    if (socket_ >= 0) ::close(socket_);
    socket_ = -1;
}

WebAddress GoogleLoopbackListener::redirect() const {
    return WebAddress{"http://127.0.0.1:" + std::to_string(port_)};
}

std::string GoogleLoopbackListener::waitForCode(std::string_view state, std::stop_token stop) {
    if (!stop.stop_possible()) stop = currentStopToken();
    const Clock::time_point deadline = Clock::now() + timings_.consentWait;
    struct CloseOnExit {
        GoogleLoopbackListener& listener;
        ~CloseOnExit() { listener.close(); }
    } closeOnExit{*this};

    if (!isOpen()) throw oauthError(GoogleDesktopOAuthError::Kind::listener);
    for (;;) {
        if (Clock::now() >= deadline) throw oauthError(GoogleDesktopOAuthError::Kind::timedOut);
        if (stop.stop_requested()) throw CancellationError();

        int accepted = ::accept4(socket_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (accepted >= 0) {
            OwnedDescriptor connection(accepted);
            if (auto code = receiveCallback(connection.get(), state, deadline, stop)) return *code;
            continue;
        }
        if (!isRetriedAcceptError(errno)) throw oauthError(GoogleDesktopOAuthError::Kind::listener);
        pauseUnlessStopped(timings_.acceptPause, stop);
    }
}

std::optional<std::string> GoogleLoopbackListener::receiveCallback(int connection,
                                                                   std::string_view state,
                                                                   Clock::time_point deadline,
                                                                   std::stop_token stop) const {
    // The connection was accepted non-blocking and close-on-exec, and every send passes
    // MSG_NOSIGNAL, so no option needs setting here.
    const Clock::time_point connectionDeadline =
        std::min(Clock::now() + timings_.connectionTime, deadline);
    std::string received;
    char buffer[kBytesPerRead] = {};
    while (Clock::now() < connectionDeadline) {
        if (received.size() >= kMaximumHeadBytes) return std::nullopt;
        if (stop.stop_requested()) throw CancellationError();

        ssize_t count = ::recv(connection, buffer, sizeof buffer, 0);
        if (count == 0) return std::nullopt;  // the peer closed before a complete head
        if (count < 0) {
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return std::nullopt;
            pauseUnlessStopped(timings_.readPause, stop);
            continue;
        }
        received.append(buffer, std::size_t(count));
        std::size_t headEnd = received.find("\r\n\r\n");
        if (headEnd == std::string::npos) continue;

        std::optional<std::string> code;
        try {
            code = callback(std::string_view(received).substr(0, headEnd), port_, state);
        } catch (const GoogleDesktopOAuthError& error) {
            if (error.kind() == GoogleDesktopOAuthError::Kind::denied)
                respond(connection, "200 OK", kDeniedMessage);
            throw;
        }
        if (code)
            respond(connection, "200 OK", kCodeMessage);
        else
            respond(connection, "400 Bad Request", kMismatchMessage);
        return code;
    }
    return std::nullopt;  // no complete head in time: no answer
}

std::optional<std::string> GoogleLoopbackListener::callback(std::string_view header,
                                                            std::uint16_t port,
                                                            std::string_view state) {
    // The head is compared byte by byte: every value that can match is ASCII, so bytes that
    // are not valid UTF-8 can only fail a comparison, as their replacement characters would.
    const std::vector<std::string_view> lines = splitAt(header, "\r\n");
    const std::vector<std::string_view> requestLine = splitAtSpacesDroppingEmpty(lines.front());
    if (requestLine.size() != 3 || requestLine[0] != "GET" ||
        !requestLine[2].starts_with("HTTP/1."))
        return std::nullopt;

    const std::vector<std::string_view> hosts = hostValues(lines);
    if (hosts.size() != 1 || hosts.front() != "127.0.0.1:" + std::to_string(port))
        return std::nullopt;

    const auto items = rootQueryItems(requestLine[1]);
    if (!items) return std::nullopt;
    const auto states = itemsNamed(*items, "state");
    if (states.size() != 1 || states.front()->value != state) return std::nullopt;
    if (!itemsNamed(*items, "error").empty())
        throw oauthError(GoogleDesktopOAuthError::Kind::denied);
    const auto codes = itemsNamed(*items, "code");
    if (codes.size() != 1 || !codes.front()->value || codes.front()->value->empty())
        return std::nullopt;
    return *codes.front()->value;
}

void GoogleLoopbackListener::respond(int connection, std::string_view status,
                                     std::string_view message) {
    std::string answer = "HTTP/1.1 ";
    answer += status;
    answer += "\r\nContent-Type: text/plain; charset=utf-8\r\n";
    answer += "Cache-Control: no-store\r\nReferrer-Policy: no-referrer\r\nConnection: close\r\n";
    answer += "Content-Length: " + std::to_string(message.size()) + "\r\n\r\n";
    answer += message;
    (void)!::send(connection, answer.data(), answer.size(), MSG_NOSIGNAL);
}

}  // namespace velto
