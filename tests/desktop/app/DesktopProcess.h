#pragma once

// Launches of the real VeltoDesktop program as child processes, each family of launches in a
// private home of its own.

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Velto_Desktop/shell/LibraryClaim.h"
#include "core/VerificationRecord.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/DesktopTesting.h"
#include "tests/support/ModelFixtures.h"
#include "tests/support/RepositoryTesting.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TempDirectory.h"

namespace velto::testing {

// The machine may be busy with other builds; these bound a hang, not a speed.
inline constexpr std::chrono::seconds kAppTimeout{60};

// HOME, the XDG folders, the runtime folder of the app's socket and TMPDIR point into one
// fresh folder for the life of the object; the app's children started meanwhile inherit them.
// The runtime folder's path is short, unless a length is asked for (a runtime folder deep in
// the file system, whose sockets' paths do not fit a socket address).
class AppHome {
  public:
    explicit AppHome(const std::string& platform = "offscreen", std::size_t runtimeFolderLength = 0)
        : folder_("vd"), runtimeFolder_(folder_.path() / "run") {
        if (runtimeFolderLength > 0) {
            if (runtimeFolderLength < runtimeFolder_.native().size())
                throw std::logic_error("the home's own folder is longer than that");
            runtimeFolder_ +=
                std::string(runtimeFolderLength - runtimeFolder_.native().size(), 'n');
        }
        for (const std::filesystem::path& folder :
             {folder_.path() / "home", folder_.path() / "config", folder_.path() / "data",
              runtimeFolder_, temporaryFolder()})
            std::filesystem::create_directories(folder);
        std::filesystem::permissions(runtimeFolder(), std::filesystem::perms::owner_all);
        set("HOME", folder_.path() / "home");
        set("XDG_CONFIG_HOME", folder_.path() / "config");
        set("XDG_DATA_HOME", folder_.path() / "data");
        set("XDG_RUNTIME_DIR", runtimeFolder());
        set("TMPDIR", temporaryFolder());
        variables_.push_back(std::make_unique<ScopedEnvironment>("QT_QPA_PLATFORM", platform));
        variables_.push_back(
            std::make_unique<ScopedEnvironment>("VELTO_DESKTOP_ROOT", std::nullopt));
    }

    const std::filesystem::path& runtimeFolder() const { return runtimeFolder_; }
    std::filesystem::path temporaryFolder() const { return folder_.path() / "tmp"; }
    // A library folder of this home, not created until something opens it.
    std::filesystem::path library(const std::string& name = "Library") const {
        return folder_.path() / name;
    }

    static ChildProcess launch(const std::vector<std::string>& arguments) {
        return ChildProcess::start(velto::testing::builtPath(VELTO_DESKTOP_BINARY).string(),
                                   arguments);
    }

    // The app's sockets in the runtime folder.
    std::vector<std::filesystem::path> sockets() const {
        std::vector<std::filesystem::path> found;
        for (const auto& entry : std::filesystem::directory_iterator(runtimeFolder()))
            if (entry.is_socket()) found.push_back(entry.path());
        return found;
    }

    // Waits until `apps` apps listen in this home and each has handled a request to bring its
    // workspace forward: their event loops run, so a signal now reaches the quit path. The
    // request is a later launch's, sent by hand.
    bool waitUntilServing(std::size_t apps = 1) const {
        auto deadline = std::chrono::steady_clock::now() + kAppTimeout;
        while (std::chrono::steady_clock::now() < deadline) {
            std::size_t serving = 0;
            for (const std::filesystem::path& socket : sockets())
                if (answersActivation(socket)) ++serving;
            if (serving >= apps) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

  private:
    void set(const char* name, const std::filesystem::path& value) {
        variables_.push_back(std::make_unique<ScopedEnvironment>(name, value.string()));
    }

    // Sends "activate" and waits for the running app to close the connection, which it does
    // once it has handled the request.
    static bool answersActivation(const std::filesystem::path& path) {
        FileDescriptorGuard socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        // A path too long for a socket address is reached through its folder's descriptor.
        FileDescriptorGuard folder(
            ::open(path.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        std::string reachable = path.native();
        sockaddr_un address{};
        if (reachable.size() >= sizeof address.sun_path)
            reachable =
                "/proc/self/fd/" + std::to_string(folder.fd) + "/" + path.filename().native();
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, reachable.c_str(), sizeof address.sun_path - 1);
        if (::connect(socket.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
            return false;
        const char request[] = "activate\n";
        if (::send(socket.fd, request, sizeof request - 1, MSG_NOSIGNAL) != sizeof request - 1)
            return false;
        ::shutdown(socket.fd, SHUT_WR);
        pollfd wanted{.fd = socket.fd, .events = POLLIN, .revents = 0};
        if (::poll(&wanted, 1, int(std::chrono::milliseconds(kAppTimeout).count())) <= 0)
            return false;
        char byte;
        return ::read(socket.fd, &byte, 1) == 0;
    }

    struct FileDescriptorGuard {
        explicit FileDescriptorGuard(int descriptor) : fd(descriptor) {}
        ~FileDescriptorGuard() {
            if (fd >= 0) ::close(fd);
        }
        int fd;
    };

    TempDirectory folder_;
    std::filesystem::path runtimeFolder_;
    std::vector<std::unique_ptr<ScopedEnvironment>> variables_;
};

// What an xdotool command on the current DISPLAY printed, one window id a line; bounded by
// kAppTimeout, as `search --sync` waits for as long as no window matches.
inline std::vector<std::string> xdotool(const std::vector<std::string>& arguments) {
    std::vector<std::string> command{std::to_string(kAppTimeout.count()), "xdotool"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    ChildProcess process = ChildProcess::start("/usr/bin/timeout", command);
    std::vector<std::string> lines = process.readAllLines();
    EXPECT_EQ(process.exitCode(), 0) << "xdotool " << arguments.front();
    return lines;
}

// The windows shown with exactly this title, waiting until there is one.
inline std::vector<std::string> shownWindows(const std::string& title) {
    return xdotool({"search", "--sync", "--onlyvisible", "--name", "^" + title + "$"});
}

// A library with a class and a stored material, as a student's would be.
inline void fillLibrary(const std::filesystem::path& root) {
    ContextRepository repository(root);
    addClass(repository, fixtures::uuid(1));
    addMaterial(repository, storeMaterial(repository, fixtures::uuid(1), 1));
}

// What the library folder holds, without the remembered page, the payload audit's record (a
// cache any process may write) and the app's claim on the library: an app that started and
// quit writes nothing else.
inline FolderSnapshot libraryWithoutWindowContext(const std::filesystem::path& root) {
    FolderSnapshot snapshot = snapshotFolder(root);
    snapshot.erase(WorkspaceModel::kWindowContextFileName);
    snapshot.erase(VerificationRecord::kFileName);
    snapshot.erase(VerificationRecord::kLockFileName);
    snapshot.erase(LibraryClaim::kLockFileName);
    return snapshot;
}

}  // namespace velto::testing
