// The channel between launches on one library, within one process: the key, the private
// folder, the checks on the socket, and a request handed from a later launch to the instance.

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QSignalSpy>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "Velto_Desktop/model/LaunchOptions.h"
#include "Velto_Desktop/shell/InstanceChannel.h"
#include "Velto_Desktop/shell/LibraryClaim.h"
#include "platform/FileLock.h"
#include "platform/Files.h"
#include "tests/support/DesktopTesting.h"
#include "tests/support/FileTesting.h"
#include "tests/support/ReadOnlyFolder.h"
#include "tests/support/TempDirectory.h"

namespace velto {
namespace instance_channel_test {

using testing::pumpUntil;

// Launches whose runtime folder and temporary folder lie in a short-named folder of the test.
class InstanceChannelTest : public ::testing::Test {
  protected:
    InstanceChannelTest() : folder_("vc") {
        std::filesystem::create_directories(runtime());
        std::filesystem::permissions(runtime(), std::filesystem::perms::owner_all);
    }

    std::filesystem::path runtime() const { return folder_.path() / "run"; }
    std::filesystem::path library(const std::string& name = "Library") const {
        return folder_.path() / name;
    }

    LaunchEnvironment launchOn(const std::filesystem::path& root,
                               std::optional<std::filesystem::path> runtimeFolder) const {
        std::map<std::string, std::string> environment;
        if (runtimeFolder) environment["XDG_RUNTIME_DIR"] = runtimeFolder->string();
        LaunchEnvironment launch = testing::testLaunch(
            {std::string(kProfileRootOption), root.string()}, environment, folder_.path() / "home");
        launch.temporaryFolder = folder_.path();
        return launch;
    }
    LaunchEnvironment launch() const { return launchOn(library(), runtime()); }

    testing::TempDirectory folder_;
};

// claim() run on another thread while this thread's event loop turns, for an instance that
// lives on this thread. A launch that gives an unreachable app up waits 5 s first.
InstanceChannel::Claim claimWhilePumping(
    const LaunchEnvironment& launch, const std::vector<std::string>& links,
    std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    std::future<InstanceChannel::Claim> claimed =
        std::async(std::launch::async, [&] { return InstanceChannel::claim(launch, links); });
    EXPECT_TRUE(pumpUntil(
        [&] { return claimed.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
        timeout));
    return claimed.get();
}

// An instance that gives its claim up (its library could not be opened) leaves no socket, and
// a launch waiting on it becomes the instance instead of ending.
TEST_F(InstanceChannelTest, AWithdrawnClaimSendsWaitingLaunchesOn) {
    InstanceChannel::Claim withdrawn = InstanceChannel::claim(launch(), {});
    ASSERT_FALSE(withdrawn.handedOver());
    std::future<InstanceChannel::Claim> waiting =
        std::async(std::launch::async, [&] { return InstanceChannel::claim(launch(), {}); });
    EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout)
        << "the later launch waits for the instance to take its request";
    InstanceChannel::withdraw(std::move(withdrawn));
    InstanceChannel::Claim next = waiting.get();
    EXPECT_FALSE(next.handedOver()) << "the waiting launch is the library's instance now";

    // An instance whose library moved listens under the new folder's name, unless one is there.
    InstanceChannel instance(std::move(next));
    std::optional<InstanceChannel::Claim> moved =
        InstanceChannel::claimIfFree(runtime(), library("Restored"));
    ASSERT_TRUE(moved.has_value());
    EXPECT_FALSE(moved->handedOver());
    EXPECT_FALSE(InstanceChannel::claimIfFree(runtime(), library()).has_value())
        << "the library's instance answers there";
}

TEST_F(InstanceChannelTest, TheKeyNamesTheLibraryFolderHoweverTheLaunchNamesIt) {
    std::filesystem::create_directories(library());
    std::filesystem::create_symlink(library(), folder_.path() / "Link");
    const std::string key = InstanceChannel::key(launch());
    EXPECT_EQ(key.size(), 64u);
    EXPECT_EQ(InstanceChannel::key(launchOn(folder_.path() / "Link", runtime())), key)
        << "links are resolved";
    EXPECT_EQ(InstanceChannel::key(launchOn(folder_.path() / "run/../Library", runtime())), key);
    EXPECT_NE(InstanceChannel::key(launchOn(library("Other"), runtime())), key);

    // An ordinary launch is keyed by the folder it opens, as a launch naming that folder is.
    const std::filesystem::path home = folder_.path() / "home";
    LaunchEnvironment plain = testing::testLaunch({}, {}, home);
    EXPECT_EQ(InstanceChannel::key(plain), InstanceChannel::key(plain.defaultLibraryRoot));
    EXPECT_EQ(InstanceChannel::key(testing::testLaunch(
                  {std::string(kProfileRootOption), plain.defaultLibraryRoot.string()}, {}, home)),
              InstanceChannel::key(plain));
    EXPECT_EQ(InstanceChannel::key(library()), key);
}

TEST_F(InstanceChannelTest, ALaterLaunchHandsItsRequestToTheInstance) {
    InstanceChannel::Claim first = InstanceChannel::claim(launch(), {});
    ASSERT_FALSE(first.handedOver());
    const std::filesystem::path socket = runtime() / (first.name + ".socket");
    struct stat status {};
    ASSERT_EQ(::lstat(socket.c_str(), &status), 0);
    EXPECT_TRUE(S_ISSOCK(status.st_mode));
    EXPECT_EQ(status.st_mode & 07777, 0600u);

    InstanceChannel instance(std::move(first));
    QSignalSpy requests(&instance, &InstanceChannel::activationRequested);
    // The later launch waits until the instance has taken its request, which happens on this
    // thread's event loop: it runs on a thread of its own.
    InstanceChannel::Claim later = claimWhilePumping(
        launch(), {"velto://citation/e30", "velto://citation/x\nactivate", "velto://c/2"});
    EXPECT_TRUE(later.handedOver());
    ASSERT_TRUE(pumpUntil([&] { return requests.size() == 1; }));
    EXPECT_EQ(requests.front().front().toStringList(),
              (QStringList{"velto://citation/e30", "velto://c/2"}))
        << "a link with a line break is no link";

    // Another library has an instance of its own.
    InstanceChannel::Claim other =
        InstanceChannel::claim(launchOn(library("Other"), runtime()), {});
    EXPECT_FALSE(other.handedOver());
}

// A client of the instance's socket that writes raw bytes without blocking the event loop the
// instance runs on. closedByInstance() is true once the instance ended the connection.
class RawClient {
  public:
    explicit RawClient(const std::filesystem::path& socket)
        : fd_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, socket.c_str(), socket.native().size() + 1);
        connected_ =
            ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    }
    ~RawClient() { ::close(fd_); }

    bool connected() const { return connected_; }

    // Writes as much as the instance takes while the event loop runs; false when the instance
    // closed the connection before taking all of it.
    bool send(const std::string& bytes, bool finish) {
        std::size_t sent = 0;
        bool open = pumpUntil([&] {
            ssize_t count = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (count > 0) sent += std::size_t(count);
            if (count < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return true;
            return sent == bytes.size();
        });
        if (!open || sent < bytes.size()) return false;
        if (finish) ::shutdown(fd_, SHUT_WR);
        return true;
    }

    bool closedByInstance(std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        return pumpUntil(
            [&] {
                char byte;
                ssize_t count = ::recv(fd_, &byte, 1, MSG_DONTWAIT);
                return count == 0 || (count < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
            },
            timeout);
    }

  private:
    int fd_;
    bool connected_ = false;
};

// A launch from another environment (a terminal over ssh, cron, another login) has a runtime
// folder of its own or none: it finds the library's instance all the same.
TEST_F(InstanceChannelTest, ALaunchWithAnotherRuntimeFolderOrNoneHandsOverToTheInstance) {
    InstanceChannel instance(InstanceChannel::claim(launch(), {}));
    QSignalSpy requests(&instance, &InstanceChannel::activationRequested);
    const std::filesystem::path otherRuntime = folder_.path() / "other";
    std::filesystem::create_directory(otherRuntime);
    std::filesystem::permissions(otherRuntime, std::filesystem::perms::owner_all);

    for (const std::optional<std::filesystem::path>& runtimeFolder :
         {std::optional<std::filesystem::path>(), std::optional(otherRuntime)}) {
        SCOPED_TRACE(runtimeFolder.value_or("no runtime folder").string());
        requests.clear();
        InstanceChannel::Claim later =
            claimWhilePumping(launchOn(library(), runtimeFolder), {"velto://citation/e30"});
        EXPECT_TRUE(later.handedOver()) << "no second instance on the library";
        ASSERT_TRUE(pumpUntil([&] { return requests.size() == 1; }));
        EXPECT_EQ(requests.front().front().toStringList(), QStringList{"velto://citation/e30"});
    }
}

// The claim of an app that died is free, and its stale address is replaced by the next app's;
// a claim held by an app that cannot be reached at its address keeps later launches out
// rather than let them open the library a second time.
TEST_F(InstanceChannelTest, AStaleAddressIsReplacedAndAnUnreachableClaimRefusesTheLaunch) {
    std::filesystem::create_directories(library());
    const std::filesystem::path address = library() / LibraryClaim::kAddressFileName;
    const std::string gone =
        (folder_.path() / ("velto-" + std::string(64, 'a') + ".socket")).string();
    testing::writeFile(address, gone + "\n");
    InstanceChannel::Claim first = InstanceChannel::claim(launch(), {});
    ASSERT_FALSE(first.handedOver());
    const std::string published = (runtime() / (first.name + ".socket")).string() + "\n";
    EXPECT_EQ(testing::readFile(address), published);
    InstanceChannel::withdraw(std::move(first));

    // An app holds the claim, but nothing answers where it said it listens.
    FileLock held = FileLock::open(Folder::open(library()), LibraryClaim::kLockFileName);
    held.lock(FileLock::Mode::exclusive);
    testing::writeFile(address, gone + "\n");
    try {
        InstanceChannel::claim(launchOn(library(), std::nullopt), {});
        ADD_FAILURE() << "the launch went on";
    } catch (const InstanceChannelError& refusal) {
        EXPECT_STREQ(refusal.what(),
                     "The Velto Desktop open on this library does not answer where it said it "
                     "would.");
    }
    EXPECT_EQ(testing::readFile(address), gone + "\n") << "the holder's address is left alone";
}

// An address that leads to another library's app (B's address file copied over A's while A's
// app holds the claim, as a sync client or a copied folder leaves it) does not hand a launch on
// A over there: B's app says it holds another library and does nothing of the request, and the
// launch does not start. A launch that reaches A through a link above it is A's all the same.
TEST_F(InstanceChannelTest, ALaunchIsNotHandedToTheAppOfAnotherLibrary) {
    InstanceChannel onA(InstanceChannel::claim(launch(), {}));
    InstanceChannel onB(InstanceChannel::claim(launchOn(library("B"), runtime()), {}));
    QSignalSpy requestsOnA(&onA, &InstanceChannel::activationRequested);
    QSignalSpy requestsOnB(&onB, &InstanceChannel::activationRequested);
    const std::filesystem::path addressOfA = library() / LibraryClaim::kAddressFileName;
    const std::string publishedByA = testing::readFile(addressOfA);
    testing::writeFile(addressOfA,
                       testing::readFile(library("B") / LibraryClaim::kAddressFileName));

    try {
        claimWhilePumping(launch(), {"velto://citation/e30"});
        ADD_FAILURE() << "the launch was handed to the app of library B";
    } catch (const InstanceChannelError& refusal) {
        EXPECT_STREQ(refusal.what(),
                     "The Velto Desktop that answered for this library has another library open.");
    }
    EXPECT_EQ(requestsOnB.size(), 0) << "B's app neither comes forward nor opens the link";
    EXPECT_EQ(requestsOnA.size(), 0);

    testing::writeFile(addressOfA, publishedByA);
    std::filesystem::create_directory_symlink(folder_.path(), folder_.path() / "Above");
    InstanceChannel::Claim throughLink = claimWhilePumping(
        launchOn(folder_.path() / "Above" / "Library", std::nullopt), {"velto://citation/e30"});
    EXPECT_TRUE(throughLink.handedOver());
    ASSERT_TRUE(pumpUntil([&] { return requestsOnA.size() == 1; }));
    EXPECT_EQ(requestsOnA.front().front().toStringList(), QStringList{"velto://citation/e30"});
    EXPECT_EQ(requestsOnB.size(), 0);
}

// The app follows whatever folder is at its library's path, as it follows the store there: a
// folder put in the place of the library (a copy restored by hand) is still its library.
TEST_F(InstanceChannelTest, AFolderPutAtTheLibrarysPathIsStillTheAppsLibrary) {
    InstanceChannel instance(InstanceChannel::claim(launch(), {}));
    QSignalSpy requests(&instance, &InstanceChannel::activationRequested);
    std::filesystem::rename(library(), library("Library.old"));
    std::filesystem::create_directory(library());

    InstanceChannel::Claim later = claimWhilePumping(launch(), {"velto://citation/e30"});
    EXPECT_TRUE(later.handedOver());
    ASSERT_TRUE(pumpUntil([&] { return requests.size() == 1; }));
}

// An app from before requests named their library, still running through an upgrade, ends the
// connection without an answer: whether it holds this library is not known, and a launch that
// reaches it does not start. Such an app would not have taken the request anyway (a line it
// does not know ends the connection).
TEST_F(InstanceChannelTest, AnAppThatDoesNotSayWhichLibraryItHoldsRefusesTheLaunch) {
    std::filesystem::create_directories(library());
    FileLock held = FileLock::open(Folder::open(library()), LibraryClaim::kLockFileName);
    held.lock(FileLock::Mode::exclusive);
    const std::filesystem::path socket = runtime() / ("velto-" + std::string(64, 'b') + ".socket");
    const FileDescriptor listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, socket.c_str(), socket.native().size() + 1);
    ASSERT_EQ(::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address),
              0);
    ASSERT_EQ(::listen(listener.get(), 1), 0);
    testing::writeFile(library() / LibraryClaim::kAddressFileName, socket.string() + "\n");

    // The older app reads until the launch ends its side of the connection, or for 2 s, then
    // closes the connection, saying nothing.
    std::future<std::string> received = std::async(std::launch::async, [&listener] {
        pollfd waiting{.fd = listener.get(), .events = POLLIN, .revents = 0};
        if (::poll(&waiting, 1, 10'000) != 1) return std::string();
        const int connection = ::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC);
        std::string request;
        pollfd reading{.fd = connection, .events = POLLIN, .revents = 0};
        while (::poll(&reading, 1, 2'000) == 1) {
            char bytes[4096];
            ssize_t count = ::recv(connection, bytes, sizeof bytes, 0);
            if (count <= 0) break;
            request.append(bytes, std::size_t(count));
        }
        ::close(connection);
        return request;
    });
    try {
        InstanceChannel::claim(launch(), {});
        ADD_FAILURE() << "the launch went on";
    } catch (const InstanceChannelError& refusal) {
        EXPECT_STREQ(refusal.what(),
                     "The Velto Desktop open on this library did not say which library it has "
                     "open. An older version does not: quit it, then start Velto Desktop again.");
    }
    struct stat status {};
    ASSERT_EQ(::stat(library().c_str(), &status), 0);
    EXPECT_EQ(received.get(), "activate\nlibrary " + std::to_string(status.st_dev) + " " +
                                  std::to_string(status.st_ino) + "\n\n")
        << "the request names the library folder";
}

// The holder's address is followed only into a folder no one else may write to: there another
// user could have put a socket of their own in place of the app's.
TEST_F(InstanceChannelTest, AnAddressInAFolderOthersMayWriteToIsNotFollowed) {
    InstanceChannel instance(InstanceChannel::claim(launch(), {}));
    QSignalSpy requests(&instance, &InstanceChannel::activationRequested);
    for (std::filesystem::perms writable :
         {std::filesystem::perms::group_write, std::filesystem::perms::others_write}) {
        SCOPED_TRACE(int(writable));
        std::filesystem::permissions(runtime(), std::filesystem::perms::owner_all | writable);
        try {
            claimWhilePumping(launchOn(library(), std::nullopt), {}, std::chrono::seconds(30));
            ADD_FAILURE() << "the launch was handed over";
        } catch (const InstanceChannelError& refusal) {
            EXPECT_STREQ(refusal.what(),
                         "The Velto Desktop open on this library does not answer where it said "
                         "it would.");
        }
        EXPECT_EQ(requests.size(), 0);
    }
    std::filesystem::permissions(runtime(), std::filesystem::perms::owner_all);
}

TEST_F(InstanceChannelTest, RequestsOutsideTheBoundsEndTheConnectionAndTheInstanceGoesOn) {
    InstanceChannel::Claim claim = InstanceChannel::claim(launch(), {});
    const std::filesystem::path socket = runtime() / (claim.name + ".socket");
    InstanceChannel instance(std::move(claim));
    QSignalSpy requests(&instance, &InstanceChannel::activationRequested);

    std::string thirtyThreeLinks = "activate\n";
    for (int n = 0; n < 33; ++n) thirtyThreeLinks += "open velto://citation/e30\n";
    struct Case {
        std::string name;
        std::string bytes;
    };
    const std::vector<Case> cases = {
        {"a 2 MiB line", "activate\nopen velto://citation/" + std::string(2 << 20, 'A') + "\n"},
        {"a line over 20,000 bytes",
         "activate\nopen velto://citation/" + std::string(20'000, 'A') + "\n"},
        {"a link of another scheme", "activate\nopen https://example.com/\n"},
        {"an unknown line", "activate\nrun rm -rf /\n"},
        {"33 links", thirtyThreeLinks},
        {"no activate line", "open velto://citation/e30\n"},
        {"a library line without an inode", "activate\nlibrary 2049\n"},
        {"a library line with a sign", "activate\nlibrary 2049 -12\n"},
        {"a library line beyond 64 bits", "activate\nlibrary 2049 18446744073709551616\n"},
        // A launch that names its library waits for the answer: one that ends its side of the
        // connection instead is neither form of request.
        {"a library named, then the connection ended without the empty line",
         "activate\nlibrary 2049 12\nopen velto://citation/e30\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawClient client(socket);
        ASSERT_TRUE(client.connected());
        client.send(c.bytes, true);
        EXPECT_TRUE(client.closedByInstance());
        EXPECT_EQ(requests.size(), 0);
    }

    // A client that never finishes its request is cut off after the read timeout.
    RawClient silent(socket);
    ASSERT_TRUE(silent.connected());
    ASSERT_TRUE(silent.send("activate\n", false));
    EXPECT_FALSE(silent.closedByInstance(std::chrono::milliseconds(1'000)));
    EXPECT_TRUE(silent.closedByInstance(std::chrono::milliseconds(3'000)));
    EXPECT_EQ(requests.size(), 0);

    // Thirty-two links are one request, and the instance still takes them; a request that
    // names no library is a launch's from before requests named it.
    std::string thirtyTwoLinks = "activate\n";
    for (int n = 0; n < 32; ++n) thirtyTwoLinks += "open velto://citation/e30\n";
    RawClient client(socket);
    ASSERT_TRUE(client.send(thirtyTwoLinks, true));
    ASSERT_TRUE(pumpUntil([&] { return requests.size() == 1; }));
    EXPECT_EQ(requests.front().front().toStringList().size(), 32);
}

TEST_F(InstanceChannelTest, ASocketNobodyListensOnIsReplacedAndAQuittingInstanceRemovesItsOwn) {
    std::filesystem::path socket;
    {
        InstanceChannel::Claim claim = InstanceChannel::claim(launch(), {});
        socket = runtime() / (claim.name + ".socket");
        // The instance dies without cleaning up: its socket stays, with nobody listening.
    }
    ASSERT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(socket)));

    InstanceChannel::Claim next = InstanceChannel::claim(launch(), {});
    ASSERT_FALSE(next.handedOver());
    { InstanceChannel instance(std::move(next)); }
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(socket)));
}

TEST_F(InstanceChannelTest, WithoutARuntimeFolderAPrivateFolderInTheTemporaryFolderServes) {
    const std::filesystem::path fallback =
        folder_.path() / ("velto-" + std::to_string(::geteuid()));
    auto claimsInTheFallback = [&](std::optional<std::filesystem::path> runtimeFolder) {
        InstanceChannel::Claim claim =
            InstanceChannel::claim(launchOn(library(), runtimeFolder), {});
        EXPECT_EQ(claim.folder, fallback);
        EXPECT_EQ(std::filesystem::status(fallback).permissions(),
                  std::filesystem::perms::owner_all);
    };
    claimsInTheFallback(std::nullopt);
    claimsInTheFallback(folder_.path() / "missing");
    {
        // A runtime folder that cannot be written to (a read-only file system, say).
        testing::ReadOnlyFolder readOnly(runtime());
        claimsInTheFallback(runtime());
    }

    // A folder at that name that others may write to was not made by this app: refused.
    std::filesystem::permissions(fallback, std::filesystem::perms::others_write,
                                 std::filesystem::perm_options::add);
    EXPECT_THROW(InstanceChannel::claim(launchOn(library(), std::nullopt), {}), UnsafeFileError);
}

TEST(InstanceChannelPeerTest, ThePeerMustBeTheSameUser) {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    EXPECT_TRUE(InstanceChannel::peerIsUser(pair[0], ::geteuid()));
    EXPECT_FALSE(InstanceChannel::peerIsUser(pair[0], ::geteuid() + 1));
    ::close(pair[0]);
    ::close(pair[1]);
    EXPECT_FALSE(InstanceChannel::peerIsUser(-1, ::geteuid())) << "no socket, no peer";
}

}  // namespace instance_channel_test
}  // namespace velto
