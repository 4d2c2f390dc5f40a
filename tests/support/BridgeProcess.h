#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/support/BuildTree.h"
#include "tests/support/ChildProcess.h"

namespace velto::testing {

// The bridge binary: the one this build made for the tests, else $VELTO_BRIDGE (benchmarks).
inline std::string defaultBridgeProgram() {
#ifdef VELTO_BRIDGE_BINARY
    return velto::testing::builtPath(VELTO_BRIDGE_BINARY).string();
#else
    const char* program = std::getenv("VELTO_BRIDGE");
    return program ? program : "VeltoAgentBridge";
#endif
}

// What one run of the bridge program left behind.
struct BridgeRun {
    std::string output;  // standard output, byte for byte
    std::string errors;  // standard error, byte for byte
    int status = -1;     // exit status; -1 when the program did not exit normally

    // The reply lines, without their line feeds.
    std::vector<std::string> lines() const {
        std::vector<std::string> result;
        std::size_t start = 0;
        for (std::size_t end; (end = output.find('\n', start)) != std::string::npos;
             start = end + 1) {
            result.push_back(output.substr(start, end - start));
        }
        return result;
    }
};

// The real VeltoAgentBridge binary as a child process with pipes on its standard input, output
// and error. The child is killed and reaped if a test ends before it exits.
class BridgeProcess {
  public:
    explicit BridgeProcess(const std::vector<std::string>& arguments,
                           const std::string& program = defaultBridgeProgram()) {
        int input[2], output[2], errors[2];
        if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0 ||
            ::pipe2(errors, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe failed");
        }
        std::vector<std::string> argv{program};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        std::vector<char*> raw;
        for (std::string& argument : argv) raw.push_back(argument.data());
        raw.push_back(nullptr);
        const pid_t parent = ::getpid();
        pid_ = ::fork();
        if (pid_ < 0) throw std::runtime_error("fork failed");
        if (pid_ == 0) {
            dieWithParent(parent);
            ::dup2(input[0], STDIN_FILENO);
            ::dup2(output[1], STDOUT_FILENO);
            ::dup2(errors[1], STDERR_FILENO);
            ::execv(program.c_str(), raw.data());
            ::_exit(127);
        }
        ::close(input[0]);
        ::close(output[1]);
        ::close(errors[1]);
        input_ = input[1];
        output_ = output[0];
        errors_ = errors[0];
        // Writes to a child that already stopped must fail with EPIPE, not kill the test.
        ::signal(SIGPIPE, SIG_IGN);
    }
    BridgeProcess(const BridgeProcess&) = delete;
    BridgeProcess& operator=(const BridgeProcess&) = delete;
    ~BridgeProcess() {
        closeFd(input_);
        closeFd(output_);
        closeFd(errors_);
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    // Writes `input` (as far as the child reads it), closes standard input, collects both
    // output streams until the child closes them, and waits for it.
    BridgeRun communicate(std::string_view input) {
        BridgeRun run;
        if (input.empty()) closeFd(input_);
        // Never block on a full input pipe while the child waits for its full output pipe.
        if (input_ >= 0) ::fcntl(input_, F_SETFL, ::fcntl(input_, F_GETFL) | O_NONBLOCK);
        while (output_ >= 0 || errors_ >= 0) {
            std::vector<pollfd> watched;
            if (input_ >= 0) watched.push_back({input_, POLLOUT, 0});
            if (output_ >= 0) watched.push_back({output_, POLLIN, 0});
            if (errors_ >= 0) watched.push_back({errors_, POLLIN, 0});
            if (::poll(watched.data(), watched.size(), -1) < 0) {
                if (errno == EINTR) continue;
                throw std::runtime_error("poll failed");
            }
            for (const pollfd& entry : watched) {
                if (entry.revents == 0) continue;
                if (entry.fd == input_) {
                    const ssize_t written = ::write(input_, input.data(), input.size());
                    if (written < 0 && errno != EINTR && errno != EAGAIN) {
                        closeFd(input_);  // the child stopped reading
                    } else if (written > 0) {
                        input.remove_prefix(std::size_t(written));
                        if (input.empty()) closeFd(input_);
                    }
                } else {
                    int& fd = entry.fd == output_ ? output_ : errors_;
                    std::string& sink = entry.fd == output_ ? run.output : run.errors;
                    char buffer[65536];
                    const ssize_t count = ::read(fd, buffer, sizeof buffer);
                    if (count > 0) {
                        sink.append(buffer, std::size_t(count));
                    } else if (count == 0 || errno != EINTR) {
                        closeFd(fd);
                    }
                }
            }
        }
        closeFd(input_);
        run.status = wait();
        return run;
    }

    // Writes bytes to the child's standard input without closing it.
    void write(std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t written = ::write(input_, bytes.data(), bytes.size());
            if (written < 0) {
                if (errno == EINTR) continue;
                throw std::runtime_error("write to the bridge failed");
            }
            bytes.remove_prefix(std::size_t(written));
        }
    }

    // Reads one reply line (without its line feed); empty when the output ended first.
    std::string readLine() {
        for (;;) {
            const std::size_t feed = pending_.find('\n');
            if (feed != std::string::npos) {
                std::string line = pending_.substr(0, feed);
                pending_.erase(0, feed + 1);
                return line;
            }
            char buffer[65536];
            const ssize_t count = ::read(output_, buffer, sizeof buffer);
            if (count < 0 && errno == EINTR) continue;
            if (count <= 0) return {};
            pending_.append(buffer, std::size_t(count));
        }
    }

    // Everything the child writes to standard error until it closes it.
    std::string readAllErrors() {
        std::string errors;
        char buffer[4096];
        for (;;) {
            const ssize_t count = ::read(errors_, buffer, sizeof buffer);
            if (count < 0 && errno == EINTR) continue;
            if (count <= 0) return errors;
            errors.append(buffer, std::size_t(count));
        }
    }

    void closeInput() { closeFd(input_); }
    void closeOutput() { closeFd(output_); }
    // The running child's process id (-1 once waited for).
    pid_t pid() const { return pid_; }

    // Waits for the child and returns its exit status (-1 when a signal ended it).
    int wait() {
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0) {
            if (errno != EINTR) throw std::runtime_error("waitpid failed");
        }
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

  private:
    static void closeFd(int& fd) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }

    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    int errors_ = -1;
    std::string pending_;
};

// One run of the bridge with these arguments and this standard input.
inline BridgeRun runBridgeProgram(const std::vector<std::string>& arguments,
                                  std::string_view input = {}) {
    BridgeProcess process(arguments);
    return process.communicate(input);
}

}  // namespace velto::testing
