/*
 * Setup runs in one direction: the authority signs a credential, the server loads it, binds a free
 * port and starts an accepting thread, which gives each connection a thread of its own. That
 * thread does the handshake, parses one request, records it, asks the handler for a scripted reply
 * and writes it piece by piece before closing or stalling. One mutex guards the recorded requests,
 * the open descriptors and the counters, and a condition variable tells waiting tests that a
 * counter moved. Stopping relies on a pipe that wakes blocked threads, so the destructor can join
 * them all.
 */
#pragma once

// A real HTTPS server on 127.0.0.1 for network-client tests, on OpenSSL. A test certificate
// authority and server certificates for real host names are made in memory when a test
// starts; the server replays hand-written replies and records every request it received.
// Clients reach it only by routing the real host name to its port (libcurl's connect-to) and
// trusting the test authority, so addresses, Host headers and TLS name checks stay real.
//
// Header-only on purpose: only the test programs that include it need libssl.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <signal.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace velto::testing {

namespace tls_detail {

struct KeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertificateDeleter {
    void operator()(X509* certificate) const { X509_free(certificate); }
};
struct ContextDeleter {
    void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
};
struct SslDeleter {
    void operator()(SSL* ssl) const { SSL_free(ssl); }
};
struct BioDeleter {
    void operator()(BIO* bio) const { BIO_free(bio); }
};

using Key = std::shared_ptr<EVP_PKEY>;
using Certificate = std::shared_ptr<X509>;

// Turns a failed setup step into an exception, so that a test stops there and doesn't run on with
// a half-made certificate or socket.
inline void require(bool condition, const char* what) {
    if (!condition) throw std::runtime_error(std::string("test TLS setup failed: ") + what);
}

inline Key newKey() {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    require(key != nullptr, "key generation");
    return Key(key, KeyDeleter{});
}

// `value` is in OpenSSL's configuration syntax, such as "critical,CA:TRUE". The context names
// issuer and subject because "hash" is computed from the subject's public key and "keyid" is
// copied from the issuer, so the certificate's key must be set before this is called.
inline void addExtension(X509* certificate, X509* issuer, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    require(extension != nullptr, "certificate extension");
    // X509_add_ext appends a copy (-1 means at the end), so the extension made here still has to
    // be freed.
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
}

// An unsigned certificate for `key`, named `commonName`, issued under `issuer` (or by itself
// when `issuer` is null).
inline Certificate newCertificate(EVP_PKEY* key, const std::string& commonName, X509* issuer) {
    Certificate certificate(X509_new(), CertificateDeleter{});
    require(certificate != nullptr, "certificate");
    X509* raw = certificate.get();
    // The field counts from zero: 2 means X.509 version 3, the version that may carry extensions.
    X509_set_version(raw, 2);
    std::uint64_t serial = 0;
    RAND_bytes(reinterpret_cast<unsigned char*>(&serial), sizeof serial);
    // The shift clears the top bit, so the serial stays below 2^63 and fits eight bytes as a
    // positive DER integer: all ones becomes 0x7FFFFFFFFFFFFFFF.
    ASN1_INTEGER_set_uint64(X509_get_serialNumber(raw), serial >> 1);
    // Valid from an hour ago until a day from now, both in seconds relative to the current time;
    // the hour back leaves room for small clock differences.
    X509_gmtime_adj(X509_getm_notBefore(raw), -3600);
    X509_gmtime_adj(X509_getm_notAfter(raw), 86400);
    X509_set_pubkey(raw, key);
    // This points into the certificate, which keeps ownership: the entry added below changes the
    // subject in place, and the name must not be freed.
    X509_NAME* name = X509_get_subject_name(raw);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1,
                               0);
    X509_set_issuer_name(raw, issuer ? X509_get_subject_name(issuer) : name);
    return certificate;
}

// The signature covers the names, the key and the extensions, so this has to be the last step; a
// change made afterwards would not match it.
inline void sign(X509* certificate, EVP_PKEY* key) {
    require(X509_sign(certificate, key, EVP_sha256()) > 0, "signing");
}

inline std::string toPEM(X509* certificate) {
    std::unique_ptr<BIO, BioDeleter> bio(BIO_new(BIO_s_mem()));
    PEM_write_bio_X509(bio.get(), certificate);
    char* data = nullptr;
    // `data` points into the BIO's own buffer, so the text is copied into the string before the
    // BIO is freed on return.
    long length = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, std::size_t(length));
}

}  // namespace tls_detail

// The key and certificate a test server presents.
struct ServerCredential {
    tls_detail::Key key;
    tls_detail::Certificate certificate;
};

// A certificate authority made in memory for one test run.
class TestCertificateAuthority {
  public:
    explicit TestCertificateAuthority(const std::string& name = "Velto Test Authority")
        : key_(tls_detail::newKey()) {
        certificate_ = tls_detail::newCertificate(key_.get(), name, nullptr);
        X509* raw = certificate_.get();
        // The authority is its own issuer, so the same certificate is passed as both subject and
        // issuer.
        tls_detail::addExtension(raw, raw, NID_basic_constraints, "critical,CA:TRUE");
        tls_detail::addExtension(raw, raw, NID_key_usage, "critical,keyCertSign,cRLSign");
        // issue() needs this identifier: its "keyid:always" copies it from the authority, and
        // making that extension fails when the issuer has none.
        tls_detail::addExtension(raw, raw, NID_subject_key_identifier, "hash");
        tls_detail::sign(raw, key_.get());
    }

    std::string certificatePEM() const { return tls_detail::toPEM(certificate_.get()); }

    // A server certificate valid for exactly these DNS names.
    ServerCredential issue(const std::vector<std::string>& dnsNames) const {
        ServerCredential credential{tls_detail::newKey(), nullptr};
        // The first DNS name also becomes the common name, so `dnsNames` must hold at least one.
        credential.certificate =
            tls_detail::newCertificate(credential.key.get(), dnsNames.front(), certificate_.get());
        std::string names;
        // Builds one list for the alternative-name extension: names a.test and b.test give
        // "DNS:a.test,DNS:b.test".
        for (const std::string& name : dnsNames) names += (names.empty() ? "DNS:" : ",DNS:") + name;
        X509* raw = credential.certificate.get();
        tls_detail::addExtension(raw, certificate_.get(), NID_basic_constraints, "CA:FALSE");
        tls_detail::addExtension(raw, certificate_.get(), NID_key_usage,
                                 "critical,digitalSignature");
        tls_detail::addExtension(raw, certificate_.get(), NID_ext_key_usage, "serverAuth");
        tls_detail::addExtension(raw, certificate_.get(), NID_subject_alt_name, names.c_str());
        tls_detail::addExtension(raw, certificate_.get(), NID_authority_key_identifier,
                                 "keyid:always");
        // Signed with the authority's key, not the server's own, which is what lets a client that
        // trusts certificatePEM() accept it.
        tls_detail::sign(raw, key_.get());
        return credential;
    }

  private:
    tls_detail::Key key_;
    tls_detail::Certificate certificate_;
};

// One request as the server received it.
struct RecordedRequest {
    std::string serverName;  // the TLS server name the client asked for
    std::string method;
    std::string target;  // path and query, as sent
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    // Compares names without regard to case, as HTTP does, and returns the first match. A header
    // sent with no value gives an empty string, while one that was not sent gives nullopt.
    std::optional<std::string> header(const std::string& name) const {
        for (const auto& [field, value] : headers)
            if (strcasecmp(field.c_str(), name.c_str()) == 0) return value;
        return std::nullopt;
    }
    std::string host() const { return header("Host").value_or(""); }
};

// What the server writes back: pieces of raw bytes, each after its delay, then either the
// end of the connection or a stall that lasts until the client goes away.
struct ScriptedReply {
    struct Piece {
        std::string bytes;
        std::chrono::milliseconds delayBefore{0};
    };
    std::vector<Piece> pieces;
    bool stallAfterPieces = false;

    using Headers = std::vector<std::pair<std::string, std::string>>;

    // A complete reply. With `announceLength` the body's length is announced; without it the
    // body simply runs until the connection ends.
    static ScriptedReply respond(int status, Headers headers = {}, std::string body = "",
                                 bool announceLength = true) {
        // Headers go out exactly as given and in their order. A body of "hi" adds "Content-Length:
        // 2"; each reply also says that the connection closes, since serve() handles one request
        // per connection.
        std::string head = statusLine(status);
        for (const auto& [name, value] : headers) head += name + ": " + value + "\r\n";
        if (announceLength) head += "Content-Length: " + std::to_string(body.size()) + "\r\n";
        head += "Connection: close\r\n\r\n";
        return ScriptedReply{{{head + body, {}}}, false};
    }

    // A reply whose body comes in chunked transfer coding, one chunk per piece.
    static ScriptedReply chunked(int status, Headers headers,
                                 const std::vector<std::string>& chunks) {
        std::string head = statusLine(status);
        for (const auto& [name, value] : headers) head += name + ": " + value + "\r\n";
        head += "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
        ScriptedReply reply{{{head, {}}}, false};
        for (const std::string& chunk : chunks) {
            char size[32];
            // Chunk sizes are written in hexadecimal, so 26 bytes are announced as "1a". A chunk
            // must not be empty, because size 0 is the mark that ends the body.
            std::snprintf(size, sizeof size, "%zx\r\n", chunk.size());
            reply.pieces.push_back(
                {std::string(size) + chunk + "\r\n", std::chrono::milliseconds(5)});
        }
        reply.pieces.push_back({"0\r\n\r\n", {}});
        return reply;
    }

    static ScriptedReply redirect(int status, const std::string& location) {
        return respond(status, {{"Location", location}}, "moved");
    }

    // Sends the bytes with nothing added, for replies that the other helpers can't form, such as a
    // broken status line or a body shorter than its announced length.
    static ScriptedReply raw(std::string bytes) {
        return ScriptedReply{{{std::move(bytes), {}}}, false};
    }

    // Callable only on a temporary or a moved reply, as in `respond(200).thenStall()`; the reply
    // is moved on, not copied.
    ScriptedReply thenStall() && {
        stallAfterPieces = true;
        return std::move(*this);
    }

  private:
    static std::string statusLine(int status) {
        return "HTTP/1.1 " + std::to_string(status) + " Scripted\r\n";
    }
};

// Uses one accepting thread and one thread per connection. The handler is called on the connection
// threads, perhaps on several at once, so whatever it shares needs its own locking, and an
// exception that leaves it would end the program.
class LoopbackTlsServer {
  public:
    using Handler = std::function<ScriptedReply(const RecordedRequest&)>;

    LoopbackTlsServer(const ServerCredential& credential, Handler handler)
        : handler_(std::move(handler)) {
        // A client that refuses the certificate leaves while the server still writes its
        // handshake; that write must fail with EPIPE, not end the test program.
        ::signal(SIGPIPE, SIG_IGN);
        context_.reset(SSL_CTX_new(TLS_server_method()));
        tls_detail::require(context_ != nullptr, "server context");
        SSL_CTX_set_min_proto_version(context_.get(), TLS1_2_VERSION);
        // The context takes its own references to the certificate and key, so the credential need
        // not outlive this constructor.
        tls_detail::require(
            SSL_CTX_use_certificate(context_.get(), credential.certificate.get()) == 1 &&
                SSL_CTX_use_PrivateKey(context_.get(), credential.key.get()) == 1,
            "server credential");

        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        tls_detail::require(listener_ >= 0, "socket");
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // 127.0.0.1 only
        // Port 0 lets the kernel choose a free port, so servers in parallel tests don't collide;
        // getsockname below reads back which one it chose.
        address.sin_port = 0;
        tls_detail::require(
            ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                ::listen(listener_, 16) == 0,
            "bind");
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        tls_detail::require(::pipe2(wakePipe_, O_CLOEXEC) == 0, "pipe");
        // Started last, because the loop uses the listener, the pipe and the context as soon as it
        // runs.
        acceptor_ = std::thread([this] { acceptLoop(); });
    }

    // The order matters: stop accepting, unblock the open connections, then join them, and close
    // the listener and pipe only when no thread can still poll them. A reply still in its delay or
    // handler is waited for.
    ~LoopbackTlsServer() {
        stopping_ = true;
        (void)!::write(wakePipe_[1], "x", 1);
        // Once the acceptor has ended, `connections_` can't grow any more, so it can be walked
        // below without the lock.
        acceptor_.join();
        {
            std::lock_guard lock(mutex_);
            // Shutting a socket down makes a blocked TLS read or write return. The descriptors in
            // the set are still open, since finishConnection() removes and closes each one under
            // this same lock.
            for (int fd : openConnections_) ::shutdown(fd, SHUT_RDWR);
        }
        // Joined without the mutex, which each connection thread needs in finishConnection();
        // holding it here would deadlock.
        for (std::thread& connection : connections_) connection.join();
        ::close(listener_);
        ::close(wakePipe_[0]);
        ::close(wakePipe_[1]);
    }

    LoopbackTlsServer(const LoopbackTlsServer&) = delete;
    LoopbackTlsServer& operator=(const LoopbackTlsServer&) = delete;

    std::uint16_t port() const { return port_; }

    // The connect-to entry that routes `host` on port 443 to this server.
    std::string routeFor(const std::string& host) const {
        return host + ":443:127.0.0.1:" + std::to_string(port_);
    }

    // Returns a copy taken under the lock. A request is recorded before its handler runs, so it
    // can show up here while its reply is still being written.
    std::vector<RecordedRequest> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }

    // Waits until a reply has reached its stall (true) or the time is up (false).
    bool waitForStall(std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        // `stalls_` only grows, so after a first stall each later call returns true at once.
        return changed_.wait_for(lock, timeout, [this] { return stalls_ > 0; });
    }

    // Waits until every stalled connection has been closed by its client.
    bool waitForStalledConnectionsClosed(std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        // With no stall so far both counts are 0 and this is true immediately, so call
        // waitForStall() first. Connections that end because the server stops are not counted as
        // closed by the client.
        return changed_.wait_for(lock, timeout, [this] { return stallsEndedByPeer_ == stalls_; });
    }

    // Connections whose TLS handshake did not complete (the client refused the server).
    int failedHandshakes() const {
        std::lock_guard lock(mutex_);
        return failedHandshakes_;
    }

  private:
    void acceptLoop() {
        while (!stopping_) {
            pollfd watched[2] = {{listener_, POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
            // A poll interrupted by a signal is just tried again, after another look at
            // `stopping_`.
            if (::poll(watched, 2, -1) < 0) continue;
            // Looked at before the listener, so a connection that arrives during the stop is not
            // taken on.
            if (watched[1].revents) return;
            int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            // The descriptor is registered before its thread starts, so finishConnection() always
            // finds it in the set. Threads that have finished stay in `connections_` until the
            // destructor joins them.
            std::lock_guard lock(mutex_);
            openConnections_.insert(fd);
            connections_.emplace_back([this, fd] { serve(fd); });
        }
    }

    void serve(int fd) {
        std::unique_ptr<SSL, tls_detail::SslDeleter> ssl(SSL_new(context_.get()));
        // SSL_set_fd leaves the descriptor with the caller: freeing the SSL object doesn't close
        // it, so finishConnection() is the one place that does.
        SSL_set_fd(ssl.get(), fd);
        if (SSL_accept(ssl.get()) != 1) {
            ERR_clear_error();
            finishConnection(fd, [this] { ++failedHandshakes_; });
            return;
        }
        RecordedRequest request;
        // Null when the client sent no server name; `serverName` then stays empty.
        if (const char* name = SSL_get_servername(ssl.get(), TLSEXT_NAMETYPE_host_name))
            request.serverName = name;
        // A client that leaves before its request is complete gets no reply and is not recorded.
        if (!readRequest(ssl.get(), request)) {
            finishConnection(fd, [] {});
            return;
        }
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(request);
        }
        // Called without the lock, so a handler may call requests() or the other locking methods
        // without deadlock.
        ScriptedReply reply = handler_(request);
        bool written = true;
        for (const auto& piece : reply.pieces) {
            if (piece.delayBefore.count() > 0) std::this_thread::sleep_for(piece.delayBefore);
            // When the client has gone, the remaining pieces are dropped and the reply doesn't
            // count as a stall, even if it asked for one.
            if (!writeAll(ssl.get(), piece.bytes)) {
                written = false;
                break;
            }
        }
        if (written && reply.stallAfterPieces) {
            {
                std::lock_guard lock(mutex_);
                ++stalls_;
            }
            // The count is raised before the wait begins, so a test can learn of the stall while
            // the connection is still open.
            changed_.notify_all();
            bool closedByPeer = waitForPeerToLeave(fd, ssl.get());
            finishConnection(fd, [this, closedByPeer] {
                if (closedByPeer) ++stallsEndedByPeer_;
            });
            return;
        }
        // Sends TLS's closing notice, by which a client can tell the end of a body without an
        // announced length from a cut connection.
        SSL_shutdown(ssl.get());
        finishConnection(fd, [] {});
    }

    // Runs `update` under the lock together with removing and closing the descriptor. Closing
    // inside the lock matters: the kernel may reuse the number at once, and the destructor must
    // not shut down a socket that has since taken it.
    template <typename Update>
    void finishConnection(int fd, Update update) {
        {
            std::lock_guard lock(mutex_);
            update();
            openConnections_.erase(fd);
            ::close(fd);
        }
        changed_.notify_all();
    }

    // True when the client closed the connection, false when the server is stopping.
    bool waitForPeerToLeave(int fd, SSL* ssl) {
        for (;;) {
            pollfd watched[2] = {{fd, POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
            if (::poll(watched, 2, -1) < 0) continue;
            // Nobody reads the byte in the wake pipe, so it stays readable and one write wakes the
            // acceptor and all stalled connections.
            if (watched[1].revents) return false;
            char scratch[256];
            // Anything the client still sends is discarded; only an end or an error on the
            // connection counts as leaving.
            int count = SSL_read(ssl, scratch, sizeof scratch);
            if (count <= 0) {
                ERR_clear_error();
                return true;
            }
        }
    }

    static bool writeAll(SSL* ssl, const std::string& bytes) {
        std::size_t offset = 0;
        // Goes on from where the last write stopped until everything is sent; an empty string
        // succeeds without a write.
        while (offset < bytes.size()) {
            int count = SSL_write(ssl, bytes.data() + offset, int(bytes.size() - offset));
            if (count <= 0) {
                ERR_clear_error();
                return false;
            }
            offset += std::size_t(count);
        }
        return true;
    }

    // Reads one HTTP/1.1 request into `request`. It returns false if the connection ends before
    // the blank line after the headers or before the announced body is complete.
    static bool readRequest(SSL* ssl, RecordedRequest& request) {
        std::string received;
        std::size_t headEnd;
        while ((headEnd = received.find("\r\n\r\n")) == std::string::npos) {
            char buffer[4096];
            int count = SSL_read(ssl, buffer, sizeof buffer);
            if (count <= 0) {
                ERR_clear_error();
                return false;
            }
            received.append(buffer, std::size_t(count));
        }
        std::string head = received.substr(0, headEnd);
        // A read may go past the headers, so what follows the four bytes of the blank line is
        // already the start of the body.
        std::string body = received.substr(headEnd + 4);
        std::size_t lineEnd = head.find("\r\n");
        std::string requestLine = head.substr(0, lineEnd);
        std::size_t firstBlank = requestLine.find(' ');
        std::size_t secondBlank = requestLine.find(' ', firstBlank + 1);
        request.method = requestLine.substr(0, firstBlank);
        // For "GET /a?b=1 HTTP/1.1" the blanks are at 3 and 10, so the target is the 10 - 3 - 1 =
        // 6 characters from position 4: "/a?b=1".
        request.target = requestLine.substr(firstBlank + 1, secondBlank - firstBlank - 1);
        // Without a line break the head is just the request line, and starting at its end skips
        // the header loop.
        std::size_t position = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
        while (position < head.size()) {
            std::size_t next = head.find("\r\n", position);
            // The last header has no line break of its own, as the head was cut before the blank
            // line, so it runs to the end.
            if (next == std::string::npos) next = head.size();
            std::string line = head.substr(position, next - position);
            std::size_t colon = line.find(':');
            if (colon != std::string::npos) {
                // Drops the blanks after the colon: in "Host: a.test" the colon is at 4 and the
                // value starts at 6. If only blanks follow, the value is empty.
                std::size_t valueStart = line.find_first_not_of(' ', colon + 1);
                request.headers.emplace_back(line.substr(0, colon), valueStart == std::string::npos
                                                                        ? ""
                                                                        : line.substr(valueStart));
            }
            position = next + 2;
        }
        // Only an announced length brings in a body; without Content-Length the recorded body is
        // empty.
        std::size_t wanted = 0;
        if (auto length = request.header("Content-Length")) wanted = std::stoul(*length);
        while (body.size() < wanted) {
            char buffer[4096];
            int count = SSL_read(ssl, buffer, sizeof buffer);
            if (count <= 0) {
                ERR_clear_error();
                return false;
            }
            body.append(buffer, std::size_t(count));
        }
        // Cuts off bytes past the announced length, which are not treated as a second request.
        request.body = body.substr(0, wanted);
        return true;
    }

    Handler handler_;
    std::unique_ptr<SSL_CTX, tls_detail::ContextDeleter> context_;
    int listener_ = -1;
    // [0] is the end that is polled, [1] the end the destructor writes to.
    int wakePipe_[2] = {-1, -1};
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread acceptor_;

    // Guards the members below it. Those above are set before the acceptor starts and not changed
    // while it runs, except the atomic `stopping_`, so threads read them without the lock.
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::thread> connections_;
    std::set<int> openConnections_;
    std::vector<RecordedRequest> requests_;
    // These counters never go down, and `stallsEndedByPeer_` can't exceed `stalls_`, as each stall
    // is counted before the wait for its client begins.
    int stalls_ = 0;
    int stallsEndedByPeer_ = 0;
    int failedHandshakes_ = 0;
};

}  // namespace velto::testing
