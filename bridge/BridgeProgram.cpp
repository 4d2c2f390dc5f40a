#include "bridge/BridgeProgram.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <optional>
#include <string_view>

#include "bridge/BridgeCommandLine.h"
#include "bridge/BridgeServer.h"
#include "bridge/JSONValue.h"
#include "bridge/LineReader.h"

namespace velto {
namespace {

// Writes every byte, retrying interrupted and partial writes. False when the stream can no
// longer be written (the client closed its end, or the descriptor is gone).
bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(std::size_t(written));
    }
    return true;
}

int stop(int errors) {
    // Nothing more can be done if standard error is gone too; the status still tells.
    (void)writeAll(errors, kBridgeStopText);
    return kBridgeExitFailure;
}

// The folder must be a real directory (not a link to one) holding a regular Library.store that
// is not a link either, so the bridge never creates a library and never follows a link planted
// where the student's library should be.
bool isExistingLibrary(const std::filesystem::path& root) {
    struct stat folder {};
    if (::stat(root.c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode)) return false;
    struct stat folderItself {};
    if (::lstat(root.c_str(), &folderItself) != 0 || S_ISLNK(folderItself.st_mode)) return false;
    struct stat store {};
    const std::filesystem::path storePath = root / "Library.store";
    if (::lstat(storePath.c_str(), &store) != 0) return false;
    return S_ISREG(store.st_mode) && !S_ISLNK(store.st_mode);
}

const JSONValue& parseErrorReply() {
    static const JSONValue reply = BridgeServer::failure(nullptr, -32700, "Invalid JSON.");
    return reply;
}

// The request a line holds; none when the line is not JSON. Only the line's own decoding is
// caught here, never an error of handling it.
std::optional<JSONValue> decodedRequest(std::string_view line) {
    try {
        return decodeJSONValue(line);
    } catch (const JsonDecodeError&) {
        return std::nullopt;
    }
}

// Answers lines until the input ends (0) or the bridge must stop (1).
int serve(BridgeServer& server, int input, int output, int errors) {
    LineReader reader(input);
    for (;;) {
        switch (reader.next()) {
            case LineReader::Status::endOfInput:
                return kBridgeExitSuccess;
            case LineReader::Status::readFailed:
            case LineReader::Status::lineTooLong:
                return stop(errors);
            case LineReader::Status::line:
                break;
        }
        const std::string_view line = reader.line();
        if (line.empty()) continue;
        const std::optional<JSONValue> request = decodedRequest(line);
        const std::optional<JSONValue> reply =
            request ? server.handle(*request) : parseErrorReply();
        if (!reply) continue;
        std::string text;
        try {
            text = encodeJSONValue(*reply);
        } catch (const std::exception&) {
            return stop(errors);
        }
        text.push_back('\n');
        // The reply is written only after the request's transaction has committed or rolled
        // back, so stopping here leaves the library consistent.
        if (!writeAll(output, text)) return stop(errors);
        server.afterReply();
    }
}

}  // namespace

int runBridge(const std::vector<std::string>& arguments, int input, int output, int errors) {
    // A client that closes its end must end the bridge through a failed write, not a signal.
    std::signal(SIGPIPE, SIG_IGN);
    const BridgeCommandLine commandLine = BridgeCommandLine::parse(arguments);
    if (std::holds_alternative<BridgeCommandLine::Help>(commandLine.request)) {
        return writeAll(output, kBridgeHelpText) ? kBridgeExitSuccess : kBridgeExitFailure;
    }
    if (std::holds_alternative<BridgeCommandLine::Version>(commandLine.request)) {
        return writeAll(output, kBridgeVersionText) ? kBridgeExitSuccess : kBridgeExitFailure;
    }
    if (std::holds_alternative<BridgeCommandLine::Usage>(commandLine.request)) {
        (void)writeAll(errors, kBridgeUsageText);
        return kBridgeExitUsage;
    }
    const auto& serveRequest = std::get<BridgeCommandLine::Serve>(commandLine.request);
    if (!isExistingLibrary(serveRequest.root)) return stop(errors);
    std::optional<BridgeServer> server;
    try {
        server.emplace(serveRequest.root, serveRequest.grantID);
    } catch (const std::exception&) {
        // A library that cannot be opened: nothing has been answered, and nothing will be.
        return stop(errors);
    }
    try {
        return serve(*server, input, output, errors);
    } catch (const std::exception&) {
        // handle() turns every failure of a request into a reply; what still escapes (memory
        // exhausted) leaves no sound way to go on.
        return stop(errors);
    }
}

}  // namespace velto
