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
#include <algorithm>
#include <cerrno>
#include <charconv>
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

// The request is "activate" on the first line, "library <device> <inode>" naming the library
// folder it is for, one "open <link>" line per link, and an empty line: the launch keeps the
// connection open for the answer. A launch from before requests named their library sends
// neither the library line nor the empty line, ends its side of the connection instead, and
// waits for nothing but the end of the connection.
constexpr std::string_view kActivateLine = "activate";
constexpr std::string_view kLibraryPrefix = "library ";
constexpr std::string_view kOpenPrefix = "open ";
constexpr const char* kNamedRequestEnd = "\n\n";  // the last line and the empty line
// The instance answers a request that names a library with one of these lines, then ends the
// connection. Anything else, or nothing, is not an answer.
constexpr std::string_view kTakenAnswer = "taken\n";
constexpr std::string_view kAnotherLibraryAnswer = "another library\n";
constexpr std::size_t kMaximumAnswerBytes = 64;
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

// The library folder the launch opens, followed through links as the app follows them to it.
InstanceChannel::LibraryIdentity identityOf(const std::filesystem::path& libraryRoot) {
    struct stat status {};
    if (::stat(libraryRoot.c_str(), &status) != 0) throwFileSystemError("read", libraryRoot, errno);
    return {.device = std::uint64_t(status.st_dev), .inode = std::uint64_t(status.st_ino)};
}

bool isLinkLine(const std::string& link) {
    // A line break cannot be part of a link, and would split the request.
    return link.find_first_of("\r\n") == std::string::npos &&
           link.size() + kOpenPrefix.size() <= std::size_t(kMaximumLineBytes);
}

std::string request(const InstanceChannel::LibraryIdentity& library,
                    const std::vector<std::string>& links) {
    std::string text(kActivateLine);
    text += '\n';
    text.append(kLibraryPrefix)
        .append(std::to_string(library.device))
        .append(" ")
        .append(std::to_string(library.inode))
        .append("\n");
    qsizetype count = 0;
    for (const std::string& link : links) {
        if (!isLinkLine(link)) continue;
        if (++count > kMaximumRequestLinks) break;
        text.append(kOpenPrefix).append(link).append("\n");
    }
    text += '\n';  // the empty line that ends it
    return text;
}

void requireSameUser(const FileDescriptor& running) {
    if (!InstanceChannel::peerIsUser(running.get(), ::geteuid()))
        throw InstanceChannelError("The app's local socket belongs to another user.");
}

// True once every byte went out.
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
    return true;
}

// What became of a request handed to the library's instance.
enum class HandOver { taken, withdrawn, unreachable, anotherLibrary, unanswered };

// The instance's answer, read until it ends the connection. An instance that has said nothing
// within the wait is busy (the request waits in its socket, and it checks the library when it
// gets to it): taken. A connection reset before any answer is an instance that withdrew unread.
// An end without an answer is an instance that does not check the library (one from before
// requests named it, still running through an upgrade): whether it holds this library is not
// known, and the launch does not start.
HandOver answerOf(const FileDescriptor& socket) {
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::milliseconds(kAcknowledgeTimeoutMilliseconds);
    std::string answer;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd wanted{.fd = socket.get(), .events = POLLIN, .revents = 0};
        int ready = ::poll(&wanted, 1, int(std::max<std::int64_t>(left.count(), 0)));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return answer.empty() ? HandOver::taken : HandOver::unanswered;
        char bytes[kMaximumAnswerBytes];
        ssize_t count = ::recv(socket.get(), bytes, sizeof bytes, 0);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return answer.empty() ? HandOver::withdrawn : HandOver::unanswered;
        if (count == 0) break;
        answer.append(bytes, std::size_t(count));
        if (answer.size() > kMaximumAnswerBytes) return HandOver::unanswered;
    }
    if (answer == kTakenAnswer) return HandOver::taken;
    if (answer == kAnotherLibraryAnswer) return HandOver::anotherLibrary;
    return HandOver::unanswered;
}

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
    return answerOf(running);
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

// Set on a connection whose request was refused or answered: nothing that arrives on it after
// is looked at.
constexpr const char* kSettledProperty = "veltoSettled";
bool isSettled(const QLocalSocket& connection) {
    return connection.property(kSettledProperty).toBool();
}

// Ends a connection whose request is not one of ours.
void refuse(QLocalSocket& connection) {
    connection.setProperty(kSettledProperty, true);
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

// A decimal number as the request writes it: digits alone, within 64 bits.
std::optional<std::uint64_t> parseDecimal(std::string_view text) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// "<device> <inode>" of a library line.
std::optional<InstanceChannel::LibraryIdentity> parseLibrary(const QByteArray& text) {
    const std::string_view fields(text.constData(), std::size_t(text.size()));
    const std::size_t space = fields.find(' ');
    if (space == std::string_view::npos) return std::nullopt;
    std::optional<std::uint64_t> device = parseDecimal(fields.substr(0, space));
    std::optional<std::uint64_t> inode = parseDecimal(fields.substr(space + 1));
    if (!device || !inode) return std::nullopt;
    return InstanceChannel::LibraryIdentity{.device = *device, .inode = *inode};
}

// What a request asks: the links to open, and the library it is for (none from a launch from
// before requests named it).
struct Request {
    QStringList links;
    std::optional<InstanceChannel::LibraryIdentity> library;
};

// "activate", then "library <device> <inode>" (or not), then at most 32 lines
// "open <velto link>", each line ended by a line feed. None when it is anything else.
std::optional<Request> parseRequest(const QByteArray& bytes) {
    if (!withinBounds(bytes) || (!bytes.isEmpty() && !bytes.endsWith('\n'))) return std::nullopt;
    QList<QByteArray> lines = bytes.split('\n');
    lines.removeLast();  // after the final line feed
    if (lines.isEmpty() || lines.front() != QByteArray(kActivateLine.data(), kActivateLine.size()))
        return std::nullopt;
    Request request;
    qsizetype firstLink = 1;
    const QByteArray libraryPrefix(kLibraryPrefix.data(), qsizetype(kLibraryPrefix.size()));
    if (lines.size() > 1 && lines[1].startsWith(libraryPrefix)) {
        request.library = parseLibrary(lines[1].mid(libraryPrefix.size()));
        if (!request.library) return std::nullopt;
        firstLink = 2;
    }
    if (lines.size() - firstLink > kMaximumRequestLinks) return std::nullopt;
    const QByteArray openPrefix(kOpenPrefix.data(), qsizetype(kOpenPrefix.size()));
    for (qsizetype i = firstLink; i < lines.size(); ++i) {
        if (!lines[i].startsWith(openPrefix)) return std::nullopt;
        QByteArray link = lines[i].mid(openPrefix.size());
        if (!isVeltoLink(link)) return std::nullopt;
        request.links.push_back(QString::fromUtf8(link));
    }
    return request;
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
    const std::filesystem::path libraryRoot = chooseLibraryRoot(launch).root;
    std::optional<LibraryClaim> library = LibraryClaim::open(libraryRoot);
    // The request names the library's folder, looked at only once there is an app to hand it
    // to: a launch whose folder cannot be looked at still starts, and says why it cannot open it.
    std::optional<std::string> requestBytes;
    auto bytes = [&]() -> const std::string& {
        if (!requestBytes) requestBytes = request(identityOf(libraryRoot), links);
        return *requestBytes;
    };

    // Since when the claim's holder has not answered, in the attempts since the last withdrawal.
    // When the address first led nowhere, while it still does (a plain pair: GCC's optimiser
    // takes an optional time for one read before it is set).
    bool unreachable = false;
    std::chrono::steady_clock::time_point unreachableSince{};
    for (int withdrawals = 0;;) {
        HandOver outcome;
        if (claimedByAnotherApp(library)) {
            // The library's app may run with another runtime folder than this launch's: it is
            // found where it said it listens.
            outcome = handOverToClaimHolder(*library, bytes());
        } else {
            FileLock lock = FileLock::open(folder, lockName(name));
            lock.lock(FileLock::Mode::exclusive);
            FileDescriptor running = connectTo(address);
            if (!running)
                return listenUnderLock(folder, name, address, std::move(library), libraryRoot);
            // An app listens without having claimed the library (its folder could not hold a
            // claim when it started): it is the library's instance, if it says so.
            requireSameUser(running);
            if (!send(running, bytes())) {
                // The instance went away while it was being told: this launch takes its place.
                return listenUnderLock(folder, name, address, std::move(library), libraryRoot);
            }
            // The locks are let go before waiting: an instance that gives up its library takes
            // them to withdraw.
            lock.unlock();
            if (library) library->release();
            outcome = answerOf(running);
        }

        if (outcome == HandOver::taken) return Claim{};
        if (outcome == HandOver::anotherLibrary)
            throw InstanceChannelError(
                "The Velto Desktop that answered for this library has another library open.");
        if (outcome == HandOver::unanswered)
            throw InstanceChannelError(
                "The Velto Desktop open on this library did not say which library it has open. "
                "An older version does not: quit it, then start Velto Desktop again.");
        if (outcome == HandOver::withdrawn) {
            // The instance withdrew without taking the request (its library could not be
            // opened): try again, to find the library's real instance or to become it.
            if (++withdrawals == kHandOverAttempts)
                throw InstanceChannelError("The running app did not take the request.");
            unreachable = false;
            continue;
        }
        const auto now = std::chrono::steady_clock::now();
        if (!unreachable) {
            unreachable = true;
            unreachableSince = now;
        }
        if (now - unreachableSince > kUnreachableWait)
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
    return listenUnderLock(folder, name, address, std::move(library), libraryRoot);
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
                                                        std::optional<LibraryClaim> library,
                                                        const std::filesystem::path& libraryRoot) {
    // Nobody listens: what is left at the name is the socket of an instance that is gone.
    removeSocketFile(folder, socketName(name));
    Claim claim{.listener = listenOn(folder, socketName(name), address),
                .folder = folder.path(),
                .name = name,
                .library = std::move(library),
                .libraryRoot = libraryRoot};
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
      library_(std::move(claim.library)),
      libraryRoot_(std::move(claim.libraryRoot)) {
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
        connect(connection, &QLocalSocket::readyRead, this, [this, connection] {
            if (isSettled(*connection)) return;
            if (connection->bytesAvailable() > kMaximumRequestBytes) {
                refuse(*connection);
                return;
            }
            const QByteArray arrived = connection->peek(connection->bytesAvailable());
            if (!withinBounds(arrived)) {
                refuse(*connection);
            } else if (arrived.endsWith(kNamedRequestEnd)) {
                answer(*connection);
            }
        });
        connect(connection, &QLocalSocket::readChannelFinished, this,
                [this, connection] { receive(*connection); });
        connect(connection, &QLocalSocket::disconnected, connection, &QObject::deleteLater);
        QTimer::singleShot(kReadTimeoutMilliseconds, connection, [connection] {
            if (!isSettled(*connection) && connection->state() != QLocalSocket::UnconnectedState)
                refuse(*connection);
        });
    }
}

void InstanceChannel::answer(QLocalSocket& connection) {
    QByteArray bytes = connection.readAll();
    bytes.chop(1);  // the empty line
    std::optional<Request> request = parseRequest(bytes);
    if (!request || !request->library) {
        refuse(connection);
        return;
    }
    connection.setProperty(kSettledProperty, true);
    const std::optional<LibraryIdentity> held = libraryIdentity();
    const bool forThisLibrary = held && *held == *request->library;
    const std::string_view reply = forThisLibrary ? kTakenAnswer : kAnotherLibraryAnswer;
    connection.write(reply.data(), qint64(reply.size()));
    connection.disconnectFromServer();
    // A launch on another library does not start: nothing of its request is done here.
    if (forThisLibrary) emit activationRequested(request->links);
}

std::optional<InstanceChannel::LibraryIdentity> InstanceChannel::libraryIdentity() const {
    try {
        return identityOf(libraryRoot_);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void InstanceChannel::receive(QLocalSocket& connection) {
    if (isSettled(connection)) return;
    if (connection.bytesAvailable() > kMaximumRequestBytes) {
        refuse(connection);
        return;
    }
    // A launch from before requests named their library: it waits only for the end of the
    // connection.
    std::optional<Request> request = parseRequest(connection.readAll());
    if (!request || request->library) {
        refuse(connection);
        return;
    }
    connection.setProperty(kSettledProperty, true);
    connection.disconnectFromServer();
    emit activationRequested(request->links);
}

}  // namespace velto
