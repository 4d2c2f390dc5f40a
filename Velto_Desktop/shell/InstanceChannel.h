#pragma once

#include <sys/types.h>

#include <QObject>
#include <QStringList>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/Error.h"
#include "platform/Files.h"

class QLocalServer;
class QLocalSocket;

namespace velto {

struct LaunchEnvironment;

// The channel cannot be set up: its socket path is too long, or the socket there belongs to
// another user.
class InstanceChannelError : public Error {
  public:
    using Error::Error;
};

// One running Velto Desktop per user and library. The first launch on a library listens on a
// local socket; a later launch on the same library hands its request (bring the workspace
// forward, open these links) to that instance and ends.
//
// The socket lies in $XDG_RUNTIME_DIR, else in a private folder "velto-<uid>" in the temporary
// folder; it has mode 0600, and each end checks that the process at the other end runs as the
// same user. Connecting and starting to listen happen under a lock file beside the socket, so
// two launches at the same moment cannot both listen, and a socket left by an instance that
// died is removed only when connecting to it failed under that lock.
class InstanceChannel : public QObject {
    Q_OBJECT

  public:
    // What claim() found. Without a listener the running instance took the request.
    struct Claim {
        FileDescriptor listener;  // this launch is the library's instance: listen on it
        std::filesystem::path folder;
        std::string name;  // of the socket and its lock file, without their extensions

        bool handedOver() const { return !listener; }
    };

    // The library's part of the socket's name: "default" for a launch whose library follows
    // the user's preference (it may move to another folder while the app runs), else the
    // SHA-256 of the library folder with symbolic links resolved.
    static std::string key(const LaunchEnvironment& launch);

    // Hands `links` to the running instance of the launch's library, or, when none answers,
    // becomes that instance. Throws InstanceChannelError, or the platform's file errors when
    // no private folder can be had for the socket.
    static Claim claim(const LaunchEnvironment& launch, const std::vector<std::string>& links);

    // True when the process at the other end of the connected local socket runs as `uid`.
    static bool peerIsUser(int socket, uid_t uid);

    // The running instance's end, listening on a claim's socket; needs the Qt application.
    explicit InstanceChannel(Claim claim, QObject* parent = nullptr);
    // Stops listening and removes the socket under the lock, so that a launch in progress
    // either reached this instance or finds no socket at all.
    ~InstanceChannel() override;

  signals:
    // Another launch on this library asked for the workspace, giving these links (often none).
    void activationRequested(const QStringList& links);

  private:
    void accept();
    void receive(QLocalSocket& connection);

    QLocalServer* server_;
    std::filesystem::path folder_;
    std::string name_;
};

}  // namespace velto
