// Citation links reaching the real running app by its two routes, told apart by the delivery
// label of the event receipt: a link given to the first launch (the desktop's scheme handler
// starts the app with it) and a link a later launch forwards over the instance channel.

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/desktop/app/DiagnosticRuns.h"

namespace velto {
namespace link_routes_test {

using testing::AppHome;
using testing::ChildProcess;
using testing::kAppTimeout;

// The receipt once the app has written it; empty when it did not within the time.
std::string awaitReceipt(const std::filesystem::path& receipt) {
    auto deadline = std::chrono::steady_clock::now() + kAppTimeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (std::filesystem::exists(receipt)) return testing::readFile(receipt);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return {};
}

bool namesDelivery(const std::string& receipt, const std::string& delivery) {
    return receipt.find("\"delivery\" : \"" + delivery + "\"") != std::string::npos;
}

// Sends a request of 2 MiB on one line and reports whether the app ended the connection
// before taking it all, as it must.
bool oversizedRequestIsCutOff(const std::filesystem::path& socketPath) {
    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    if (::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(socket);
        return false;
    }
    timeval timeout{.tv_sec = 10, .tv_usec = 0};
    ::setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    const std::string request = "activate\nopen velto://citation/" + std::string(2 << 20, 'A');
    std::size_t sent = 0;
    bool cutOff = false;
    while (sent < request.size()) {
        ssize_t count = ::send(socket, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (count <= 0) {
            cutOff = errno == EPIPE || errno == ECONNRESET;
            break;
        }
        sent += std::size_t(count);
    }
    ::close(socket);
    return cutOff;
}

TEST(LinkRoutesTest, ALinkForwardedByALaterLaunchOpensAsASceneLinkAndTheChannelKeepsItsBounds) {
    AppHome home;
    const std::string link = testing::citedLibrary(home.library());
    const std::filesystem::path receipt = home.library("receipts") / "event.json";
    ChildProcess first =
        AppHome::launch({"--profile-root", home.library().string(), "--synthetic-fixture",
                         "--event-receipt", receipt.string()});
    ASSERT_TRUE(home.waitUntilServing());

    ChildProcess second =
        AppHome::launch({"--profile-root", home.library().string(), "--synthetic-fixture", link});
    EXPECT_EQ(second.exitCodeWithin(kAppTimeout), 0) << "the later launch hands over and ends";
    const std::string written = awaitReceipt(receipt);
    EXPECT_TRUE(namesDelivery(written, "scene-open-url")) << written;

    ASSERT_EQ(home.sockets().size(), 1u);
    EXPECT_TRUE(oversizedRequestIsCutOff(home.sockets().front()));
    EXPECT_FALSE(first.exitCodeWithin(std::chrono::milliseconds(200)).has_value());
    EXPECT_TRUE(home.waitUntilServing()) << "the app still serves later launches";

    first.kill(SIGTERM);
    EXPECT_EQ(first.exitCodeWithin(kAppTimeout), 0);
}

TEST(LinkRoutesTest, ALinkGivenToTheFirstLaunchOpensAsANativeLink) {
    AppHome home;
    const std::string link = testing::citedLibrary(home.library());
    const std::filesystem::path receipt = home.library("receipts") / "event.json";
    ChildProcess app =
        AppHome::launch({"--profile-root", home.library().string(), "--synthetic-fixture",
                         "--event-receipt", receipt.string(), link});

    const std::string written = awaitReceipt(receipt);
    EXPECT_TRUE(namesDelivery(written, "native-application-open")) << written;

    app.kill(SIGTERM);
    EXPECT_EQ(app.exitCodeWithin(kAppTimeout), 0);
}

}  // namespace link_routes_test
}  // namespace velto
