#pragma once

#include <sys/types.h>
#include <sys/un.h>

#include <QObject>
#include <QStringList>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Velto_Desktop/shell/LibraryClaim.h"
#include "platform/Error.h"
#include "platform/Files.h"

class QLocalServer;
class QLocalSocket;

namespace velto {

struct LaunchEnvironment;

// The channel cannot be set up: the socket there belongs to another user, or the running app
// did not take the request.
class InstanceChannelError : public Error {
  public:
    using Error::Error;
};

// One running Velto Desktop per user and library. The first launch on a library claims it
// (LibraryClaim: a lock held for the app's life in the library folder, with the path of the
// app's local socket written beside it) and listens on that socket; a later launch on the same
// library finds the claim taken, whatever its own environment, and hands its request (bring the
// workspace forward, open these links) to that instance at the published path and ends. The
// request names the library folder it is for, and the instance takes it only for its own: an
// address that leads to another library's app (a copied or synced address file) must not bring
// that window forward or open the links there. When the instance cannot be reached there, holds
// another library or does not say which it holds, the launch does not start (StartRefusal.h). A
// library folder that cannot hold a claim (read-only) leaves the launches on it to meet in their
// runtime folder alone.
//
// The socket lies in $XDG_RUNTIME_DIR when that is a private folder this user may write to,
// else in a private folder "velto-<uid>" in the temporary folder; it has mode 0600, and each
// end checks that the process at the other end runs as the same user. Connecting and starting
// to listen happen under a lock file beside the socket, so two launches at the same moment
// cannot both listen, and a socket left by an instance that died is removed only when
// connecting to it failed under that lock.
class InstanceChannel : public QObject {
    Q_OBJECT

  public:
    // A library folder as a request names it: its device and inode, the same however a launch
    // reaches the folder (a link above it, another spelling of its path, a renamed parent),
    // where its resolved path is not.
    struct LibraryIdentity {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;

        bool operator==(const LibraryIdentity&) const = default;
    };

    // What claim() found. Without a listener the running instance took the request.
    struct Claim {
        FileDescriptor listener;  // this launch is the library's instance: listen on it
        std::filesystem::path folder;
        std::string name;  // of the socket and its lock file, without their extensions
        std::optional<LibraryClaim> library;  // held while the instance lives; none when the
                                              // library folder cannot hold a claim
        std::filesystem::path libraryRoot;    // the folder the instance takes requests for

        bool handedOver() const { return !listener; }
    };

    // The library's part of the socket's name: the SHA-256 of the library folder the launch
    // opens, with symbolic links resolved, whichever way the launch names it (the user's
    // preference, "--profile-root", the environment).
    static std::string key(const LaunchEnvironment& launch);
    static std::string key(const std::filesystem::path& libraryRoot);

    // Hands `links` to the running instance of the launch's library, or, when none runs,
    // becomes that instance. A running instance that withdraws without taking the request is
    // not the library's instance: the launch tries again. Throws InstanceChannelError (also
    // when the library's instance cannot be reached at its published address, or the app that
    // answers holds another library or does not say which), or the platform's file errors when
    // no private folder can be had for the socket, or the library's folder cannot be looked at
    // while there is an app to hand the request to.
    static Claim claim(const LaunchEnvironment& launch, const std::vector<std::string>& links);

    // Becomes the instance of `libraryRoot` unless another app claimed it or one answers there
    // already (then none): for an instance whose library moved to another folder. The socket
    // lies in `socketFolder`.
    static std::optional<Claim> claimIfFree(const std::filesystem::path& socketFolder,
                                            const std::filesystem::path& libraryRoot);

    // Gives a claim up without ever serving it, for an instance whose library could not be
    // opened: launches waiting on it try again, and later ones do not reach it.
    static void withdraw(Claim claim);

    // True when the process at the other end of the connected local socket runs as `uid`.
    static bool peerIsUser(int socket, uid_t uid);

    // The running instance's end, listening on a claim's socket; needs the Qt application.
    explicit InstanceChannel(Claim claim, QObject* parent = nullptr);
    // Stops listening and removes the socket under the lock, so that a launch in progress
    // either reached this instance or finds no socket at all; then lets the library's claim go.
    ~InstanceChannel() override;

    // The folder of the socket.
    const std::filesystem::path& socketFolderPath() const { return folder_; }

  signals:
    // Another launch on this library asked for the workspace, giving these links (often none).
    void activationRequested(const QStringList& links);

  private:
    static constexpr int kHandOverAttempts = 3;

    static Claim listenUnderLock(const Folder& folder, const std::string& name,
                                 const sockaddr_un& address, std::optional<LibraryClaim> library,
                                 const std::filesystem::path& libraryRoot);
    void accept();
    // A request that names its library, complete once its empty line arrived: answered, and
    // taken only when it is for this instance's library.
    void answer(QLocalSocket& connection);
    // A request that ended with the connection, from a launch from before requests named their
    // library.
    void receive(QLocalSocket& connection);
    // The folder at the library's path now: the app follows what is there, as it follows the
    // store in it. None when it cannot be looked at, and then no request that names a library
    // is taken.
    std::optional<LibraryIdentity> libraryIdentity() const;

    QLocalServer* server_;
    std::filesystem::path folder_;
    std::string name_;
    std::optional<LibraryClaim> library_;
    std::filesystem::path libraryRoot_;
};

}  // namespace velto
