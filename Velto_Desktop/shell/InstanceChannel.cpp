#include "Velto_Desktop/shell/InstanceChannel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>
#include <QVariant>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "Velto_Desktop/model/LaunchOptions.h"
#include "platform/FileLock.h"
#include "platform/Sha256.h"
#include "platform/TemporaryFolder.h"
#include "platform/Url.h"

namespace velto {

namespace {

// The request is "activate" on the first line and one "open <link>" line per link.
constexpr std::string_view kActivateLine = "activate";
constexpr std::string_view kOpenPrefix = "open ";
// What one request may hold: 32 links (the delegate's own queue bound), each line at most
// 20,000 bytes (a citation link's path is below 16,384), 1 MiB in all, read within 2 s.
// Anything larger, slower or different is not one of ours and ends the connection.
constexpr qsizetype kMaximumRequestLinks = 32;
constexpr qsizetype kMaximumLineBytes = 20'000;
constexpr qint64 kMaximumRequestBytes = 1 << 20;
constexpr int kReadTimeoutMilliseconds = 2'000;
// A running instance that stopped reading must not hold the new launch for long.
constexpr int kSendTimeoutSeconds = 5;
// An instance still starting up takes the request once its event loop runs, after it has opened
// its library.
constexpr int kAcknowledgeTimeoutMilliseconds = 30'000;
// The library's instance publishes its socket's path right after it starts listening. A launch
// that finds the library claimed but nothing answering at the published path asks again until
// this wait is over, then gives the instance up as unreachable (its runtime folder is gone, say).
constexpr auto kUnreachableWait = std::chrono::seconds(5);
constexpr auto kUnreachableRetryInterval = std::chrono::milliseconds(50);

std::string socketName(const std::string& name) {
    return name + ".socket";
}
std::string lockName(const std::string& name) {
    return name + ".lock";
}

bool isPrivateFolder(const Folder& folder) {
    struct stat status {};
    if (::fstat(folder.fd(), &status) != 0) return false;
    return status.st_uid == ::geteuid() && (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Checked as this process's effective user, the one that makes the socket and its lock file.
bool isWritableFolder(const Folder& folder) {
    return ::faccessat(folder.fd(), ".", W_OK | X_OK, AT_EACCESS) == 0;
}

// $XDG_RUNTIME_DIR when it is an absolute path to a folder only this user may write to, and
// this process can write to (a read-only one cannot hold the socket); else the private folder
// "velto-<uid>" in the temporary folder, refused when someone else made it.
Folder socketFolder(const LaunchEnvironment& launch) {
    std::optional<std::string> runtime = launch.variable("XDG_RUNTIME_DIR");
    if (runtime && std::filesystem::path(*runtime).is_absolute()) {
        try {
            Folder folder = Folder::openFollowingLinks(*runtime);
            if (isPrivateFolder(folder) && isWritableFolder(folder)) return folder;
        } catch (const std::exception&) {
            // Not there or not a folder: the temporary folder serves.
        }
    }
    return openPrivateFolder(launch.temporaryFolder, "velto-" + std::to_string(::geteuid()));
}

// The address of the socket `name` in `folder`, valid while `folder` stays open. A path too
// long for a socket address (a runtime folder deep in the file system) is given through the
// folder's open descriptor in /proc, which the system resolves to the same folder: every
// launch still meets at the one socket there, whatever the folder's depth.
sockaddr_un socketAddress(const Folder& folder, const std::string& name) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string text = folder.pathOf(name).native();
    if (text.size() >= sizeof address.sun_path)
        text = "/proc/self/fd/" + std::to_string(folder.fd()) + "/" + name;
    if (text.size() >= sizeof address.sun_path)
        throw InstanceChannelError("The name of the app's local socket is too long: " + name);
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return address;
}

FileDescriptor newSocket() {
    FileDescriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket) throwFileSystemError("create a local socket", {}, errno);
    return socket;
}

// Connected to the socket's listener; none when nobody listens there.
FileDescriptor connectTo(const sockaddr_un& address) {
    FileDescriptor socket = newSocket();
    int result;
    do {
        result =
            ::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } while (result != 0 && errno == EINTR);
    if (result != 0) return {};
    return socket;
}

bool isLinkLine(const std::string& link) {
    // A line break cannot be part of a link, and would split the request.
    return link.find_first_of("\r\n") == std::string::npos &&
           link.size() + kOpenPrefix.size() <= std::size_t(kMaximumLineBytes);
}

std::string request(const std::vector<std::string>& links) {
    std::string text(kActivateLine);
    text += '\n';
    qsizetype count = 0;
    for (const std::string& link : links) {
        if (!isLinkLine(link)) continue;
        if (++count > kMaximumRequestLinks) break;
        text.append(kOpenPrefix).append(link).append("\n");
    }
    return text;
}

void requireSameUser(const FileDescriptor& running) {
    if (!InstanceChannel::peerIsUser(running.get(), ::geteuid()))
        throw InstanceChannelError("The app's local socket belongs to another user.");
}

// True once every byte went out and the writing side is closed.
bool send(const FileDescriptor& socket, const std::string& bytes) {
    timeval timeout{.tv_sec = kSendTimeoutSeconds, .tv_usec = 0};
    ::setsockopt(socket.get(), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        ssize_t count =
            ::send(socket.get(), bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return false;
        sent += std::size_t(count);
    }
    return ::shutdown(socket.get(), SHUT_WR) == 0;
}

// True once the instance ended the connection after reading the request, which it does when
// it has taken it, or when it has not answered within the wait (it is busy: the request waits
// in its socket). False when the connection was reset: the instance withdrew unread.
bool acknowledged(const FileDescriptor& socket) {
    pollfd wanted{.fd = socket.get(), .events = POLLIN, .revents = 0};
    int ready;
    do {
        ready = ::poll(&wanted, 1, kAcknowledgeTimeoutMilliseconds);
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0) return true;
    char byte;
    ssize_t count;
    do {
        count = ::recv(socket.get(), &byte, 1, 0);
    } while (count < 0 && errno == EINTR);
    return count >= 0;
}

// What became of a request handed to the library's instance.
enum class HandOver { taken, withdrawn, unreachable };

// A name the app gives its socket ("velto-<key>.socket"). The library's instance may name it
// after another spelling of the library's path (another mount of its drive, say); any other
// socket is not an app's, and is not sent a request.
bool isAppSocketName(const std::string& name) {
    constexpr std::string_view prefix = "velto-";
    constexpr std::string_view suffix = ".socket";
    constexpr std::size_t keyLength = 64;
    return name.size() == prefix.size() + keyLength + suffix.size() && name.starts_with(prefix) &&
           name.ends_with(suffix) &&
           name.find_first_not_of("0123456789abcdef", prefix.size()) == prefix.size() + keyLength;
}

// Hands the request to the app that holds the library's claim, at the socket it published,
// which lies in a private folder of this user as every app's socket does.
HandOver handOverToClaimHolder(const LibraryClaim& library, const std::string& bytes) {
    std::optional<std::filesystem::path> published = library.publishedSocket();
    if (!published || !isAppSocketName(published->filename().native()))
        return HandOver::unreachable;
    std::optional<Folder> folder;
    try {
        folder = Folder::openFollowingLinks(published->parent_path());
    } catch (const std::exception&) {
        return HandOver::unreachable;
    }
    if (!isPrivateFolder(*folder)) return HandOver::unreachable;
    FileDescriptor running = connectTo(socketAddress(*folder, published->filename().native()));
    if (!running) return HandOver::unreachable;
    requireSameUser(running);
    if (!send(running, bytes)) return HandOver::unreachable;
    return acknowledged(running) ? HandOver::taken : HandOver::withdrawn;
}

// True when another app holds the library's claim. A claim that cannot be asked at all (a file
// system without locks) is dropped: the launch goes on as one whose folder holds no claim.
bool claimedByAnotherApp(std::optional<LibraryClaim>& library) {
    if (!library) return false;
    try {
        return !library->tryTake();
    } catch (const std::exception&) {
        library.reset();
        return false;
    }
}

void removeSocketFile(const Folder& folder, const std::string& name) {
    if (::unlinkat(folder.fd(), name.c_str(), 0) != 0 && errno != ENOENT)
        throwFileSystemError("remove", folder.pathOf(name), errno);
}

FileDescriptor listenOn(const Folder& folder, const std::string& name, const sockaddr_un& address) {
    FileDescriptor socket = newSocket();
    if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        throwFileSystemError("create the local socket", folder.pathOf(name), errno);
    if (::fchmodat(folder.fd(), name.c_str(), 0600, 0) != 0 ||
        ::listen(socket.get(), SOMAXCONN) != 0) {
        int error = errno;
        removeSocketFile(folder, name);
        throwFileSystemError("listen on", folder.pathOf(name), error);
    }
    return socket;
}

// Ends a connection whose request is not one of ours; nothing it sent is looked at again.
constexpr const char* kRefusedProperty = "veltoRefused";
void refuse(QLocalSocket& connection) {
    connection.setProperty(kRefusedProperty, true);
    connection.abort();
}

bool isVeltoLink(const QByteArray& text) {
    std::optional<Url> url =
        Url::parse(std::string_view(text.constData(), std::size_t(text.size())));
    return url && url->scheme() == "velto";
}

// True while what arrived so far can still become a request: within the byte bound and no
// line, the unfinished last one included, longer than a line may be.
bool withinBounds(const QByteArray& bytes) {
    if (bytes.size() > kMaximumRequestBytes) return false;
    qsizetype lineStart = 0;
    while (lineStart <= bytes.size()) {
        qsizetype lineEnd = bytes.indexOf('\n', lineStart);
        if (lineEnd < 0) lineEnd = bytes.size();
        if (lineEnd - lineStart > kMaximumLineBytes) return false;
        lineStart = lineEnd + 1;
    }
    return true;
}

// The links of a request: "activate", then at most 32 lines "open <velto link>", each line
// ended by a line feed. None when it is anything else.
std::optional<QStringList> parseRequest(const QByteArray& bytes) {
    if (!withinBounds(bytes) || (!bytes.isEmpty() && !bytes.endsWith('\n'))) return std::nullopt;
    QList<QByteArray> lines = bytes.split('\n');
    lines.removeLast();  // after the final line feed
    if (lines.isEmpty() || lines.front() != QByteArray(kActivateLine.data(), kActivateLine.size()))
        return std::nullopt;
    if (lines.size() - 1 > kMaximumRequestLinks) return std::nullopt;
    const QByteArray openPrefix(kOpenPrefix.data(), qsizetype(kOpenPrefix.size()));
    QStringList links;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        if (!lines[i].startsWith(openPrefix)) return std::nullopt;
        QByteArray link = lines[i].mid(openPrefix.size());
        if (!isVeltoLink(link)) return std::nullopt;
        links.push_back(QString::fromUtf8(link));
    }
    return links;
}

}  // namespace

std::string InstanceChannel::key(const LaunchEnvironment& launch) {
    return key(chooseLibraryRoot(launch).root);
}

std::string InstanceChannel::key(const std::filesystem::path& libraryRoot) {
    std::error_code error;
    std::filesystem::path resolved = std::filesystem::weakly_canonical(libraryRoot, error);
    return Sha256::hexDigest((error ? libraryRoot : resolved).native());
}

InstanceChannel::Claim InstanceChannel::claim(const LaunchEnvironment& launch,
                                              const std::vector<std::string>& links) {
    Folder folder = socketFolder(launch);
    std::string name = "velto-" + key(launch);
    sockaddr_un address = socketAddress(folder, socketName(name));
    std::optional<LibraryClaim> library = LibraryClaim::open(chooseLibraryRoot(launch).root);
    const std::string bytes = request(links);

    // Since when the claim's holder has not answered, in the attempts since the last withdrawal.
    std::optional<std::chrono::steady_clock::time_point> unreachableSince;
    for (int withdrawals = 0;;) {
        HandOver outcome;
        if (claimedByAnotherApp(library)) {
            // The library's app may run with another runtime folder than this launch's: it is
            // found where it said it listens.
            outcome = handOverToClaimHolder(*library, bytes);
        } else {
            FileLock lock = FileLock::open(folder, lockName(name));
            lock.lock(FileLock::Mode::exclusive);
            FileDescriptor running = connectTo(address);
            if (!running) return listenUnderLock(folder, name, address, std::move(library));
            // An app listens without having claimed the library (its folder could not hold a
            // claim when it started): it is the library's instance.
            requireSameUser(running);
            if (!send(running, bytes)) {
                // The instance went away while it was being told: this launch takes its place.
                return listenUnderLock(folder, name, address, std::move(library));
            }
            // The locks are let go before waiting: an instance that gives up its library takes
            // them to withdraw.
            lock.unlock();
            if (library) library->release();
            outcome = acknowledged(running) ? HandOver::taken : HandOver::withdrawn;
        }

        if (outcome == HandOver::taken) return Claim{};
        if (outcome == HandOver::withdrawn) {
            // The instance withdrew without taking the request (its library could not be
            // opened): try again, to find the library's real instance or to become it.
            if (++withdrawals == kHandOverAttempts)
                throw InstanceChannelError("The running app did not take the request.");
            unreachableSince.reset();
            continue;
        }
        const auto now = std::chrono::steady_clock::now();
        if (!unreachableSince) unreachableSince = now;
        if (now - *unreachableSince > kUnreachableWait)
            throw InstanceChannelError(
                "The Velto Desktop open on this library does not answer where it said it "
                "would.");
        std::this_thread::sleep_for(kUnreachableRetryInterval);
    }
}

std::optional<InstanceChannel::Claim> InstanceChannel::claimIfFree(
    const std::filesystem::path& socketFolder, const std::filesystem::path& libraryRoot) {
    std::optional<LibraryClaim> library = LibraryClaim::open(libraryRoot);
    if (claimedByAnotherApp(library)) return std::nullopt;
    Folder folder = Folder::openFollowingLinks(socketFolder);
    std::string name = "velto-" + key(libraryRoot);
    sockaddr_un address = socketAddress(folder, socketName(name));
    FileLock lock = FileLock::open(folder, lockName(name));
    lock.lock(FileLock::Mode::exclusive);
    if (connectTo(address)) return std::nullopt;
    return listenUnderLock(folder, name, address, std::move(library));
}

void InstanceChannel::withdraw(Claim claim) {
    if (claim.handedOver()) return;
    try {
        Folder folder = Folder::openFollowingLinks(claim.folder);
        FileLock lock = FileLock::open(folder, lockName(claim.name));
        lock.lock(FileLock::Mode::exclusive);
        // Launches waiting in the queue see their connection reset and try again.
        claim.listener = FileDescriptor();
        removeSocketFile(folder, socketName(claim.name));
    } catch (const std::exception&) {
        // The socket stays behind with nobody listening; the next launch replaces it.
    }
    // Only now: a launch that finds the claim free finds nobody listening either.
    if (claim.library) claim.library->withdraw();
}

InstanceChannel::Claim InstanceChannel::listenUnderLock(const Folder& folder,
                                                        const std::string& name,
                                                        const sockaddr_un& address,
                                                        std::optional<LibraryClaim> library) {
    // Nobody listens: what is left at the name is the socket of an instance that is gone.
    removeSocketFile(folder, socketName(name));
    Claim claim{.listener = listenOn(folder, socketName(name), address),
                .folder = folder.path(),
                .name = name,
                .library = std::move(library)};
    if (claim.library) {
        try {
            claim.library->publish(std::filesystem::absolute(folder.pathOf(socketName(name))));
        } catch (const std::exception&) {
            // A claim nobody can find the instance by would keep every later launch out: the
            // launches on this library meet in their runtime folder alone, as on a library
            // folder that holds no claim.
            claim.library.reset();
        }
    }
    return claim;
}

bool InstanceChannel::peerIsUser(int socket, uid_t uid) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return false;
    return length == sizeof credentials && credentials.uid == uid;
}

InstanceChannel::InstanceChannel(Claim claim, QObject* parent)
    : QObject(parent),
      server_(new QLocalServer(this)),
      folder_(std::move(claim.folder)),
      name_(std::move(claim.name)),
      library_(std::move(claim.library)) {
    connect(server_, &QLocalServer::newConnection, this, &InstanceChannel::accept);
    server_->listen(qintptr(claim.listener.release()));
}

InstanceChannel::~InstanceChannel() {
    try {
        Folder folder = Folder::openFollowingLinks(folder_);
        FileLock lock = FileLock::open(folder, lockName(name_));
        lock.lock(FileLock::Mode::exclusive);
        server_->close();
        removeSocketFile(folder, socketName(name_));
    } catch (const std::exception&) {
        // The socket stays behind; the next launch finds nobody listening and replaces it.
        server_->close();
    }
    if (library_) library_->withdraw();
}

void InstanceChannel::accept() {
    while (QLocalSocket* connection = server_->nextPendingConnection()) {
        if (!peerIsUser(int(connection->socketDescriptor()), ::geteuid())) {
            connection->abort();
            connection->deleteLater();
            continue;
        }
        // The request stays in the socket's buffer until the peer has sent all of it; each
        // arrival checks the bounds on what is there so far.
        connect(connection, &QLocalSocket::readyRead, this, [connection] {
            if (connection->bytesAvailable() > kMaximumRequestBytes ||
                !withinBounds(connection->peek(connection->bytesAvailable())))
                refuse(*connection);
        });
        connect(connection, &QLocalSocket::readChannelFinished, this,
                [this, connection] { receive(*connection); });
        connect(connection, &QLocalSocket::disconnected, connection, &QObject::deleteLater);
        QTimer::singleShot(kReadTimeoutMilliseconds, connection, [connection] {
            if (connection->state() != QLocalSocket::UnconnectedState) refuse(*connection);
        });
    }
}

void InstanceChannel::receive(QLocalSocket& connection) {
    if (connection.property(kRefusedProperty).toBool()) return;
    if (connection.bytesAvailable() > kMaximumRequestBytes) {
        refuse(connection);
        return;
    }
    QByteArray bytes = connection.readAll();
    std::optional<QStringList> links = parseRequest(bytes);
    if (!links) {
        refuse(connection);
        return;
    }
    connection.disconnectFromServer();
    emit activationRequested(*links);
}

}  // namespace velto
