#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/BuildTree.h"

namespace velto::testing {

// Called in a forked child, before anything else: a test program that aborts (a failed check
// under a sanitizer, a crash) runs no destructor, and a child left running would hold the
// output pipe CTest reads, so the test would wait out its time limit instead of failing. The
// signal follows the thread that forked, which is the test's own thread in every test.
inline void dieWithParent(pid_t parent) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The parent may have gone between the fork and the line above.
    if (::getppid() != parent) ::_exit(1);
}

// A real child process (fork + exec) with pipes to its standard input and output, for tests
// of behaviour between processes. The child is killed and reaped if the test forgets to.
class ChildProcess {
  public:
    // With `withStandardError` the child's standard error goes into the same pipe as its
    // standard output, for programs that report on both.
    static ChildProcess start(const std::string& program, const std::vector<std::string>& args,
                              bool withStandardError = false) {
        int toChild[2];
        int fromChild[2];
        if (::pipe2(toChild, O_CLOEXEC) != 0 || ::pipe2(fromChild, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe failed");
        }
        std::vector<std::string> argv{program};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> raw;
        for (std::string& arg : argv) raw.push_back(arg.data());
        raw.push_back(nullptr);

        const pid_t parent = ::getpid();
        pid_t pid = ::fork();
        if (pid < 0) throw std::runtime_error("fork failed");
        if (pid == 0) {
            dieWithParent(parent);
            ::dup2(toChild[0], STDIN_FILENO);
            ::dup2(fromChild[1], STDOUT_FILENO);
            if (withStandardError) ::dup2(fromChild[1], STDERR_FILENO);
            ::execv(program.c_str(), raw.data());
            ::_exit(127);
        }
        ::close(toChild[0]);
        ::close(fromChild[1]);
        return ChildProcess(pid, toChild[1], fromChild[0]);
    }

    // A child that runs `body` in a copy of this process (fork without exec), for tests that
    // start hundreds of children and cannot afford loading a program each time. The body
    // writes its report lines to the descriptor it is given (not through stdio, whose buffers
    // it shares with the parent) and the child exits with the body's result, or 1 when it
    // throws. Fork only while no repository or database is open in the parent.
    static ChildProcess fork(const std::function<int(int output)>& body) {
        int toChild[2];
        int fromChild[2];
        if (::pipe2(toChild, O_CLOEXEC) != 0 || ::pipe2(fromChild, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe failed");
        }
        const pid_t parent = ::getpid();
        pid_t pid = ::fork();
        if (pid < 0) throw std::runtime_error("fork failed");
        if (pid == 0) {
            dieWithParent(parent);
            ::close(toChild[1]);
            ::close(fromChild[0]);
            int result = 1;
            try {
                result = body(fromChild[1]);
            } catch (...) {
            }
            ::_exit(result);
        }
        ::close(toChild[0]);
        ::close(fromChild[1]);
        return ChildProcess(pid, toChild[1], fromChild[0]);
    }

    ChildProcess(ChildProcess&& other) noexcept
        : pid_(std::exchange(other.pid_, -1)),
          input_(std::exchange(other.input_, -1)),
          output_(std::exchange(other.output_, -1)),
          buffer_(std::move(other.buffer_)) {}
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (input_ >= 0) ::close(input_);
        if (output_ >= 0) ::close(output_);
    }

    pid_t pid() const { return pid_; }

    // The next line the child wrote (without its line end); none at end of output.
    std::optional<std::string> readLine() {
        for (;;) {
            if (auto end = buffer_.find('\n'); end != std::string::npos) {
                std::string line = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                return line;
            }
            char chunk[4096];
            ssize_t count = ::read(output_, chunk, sizeof chunk);
            if (count < 0 && errno == EINTR) continue;
            if (count <= 0) return std::nullopt;
            buffer_.append(chunk, std::size_t(count));
        }
    }

    // True when the child has written something (or closed its output) within the time.
    bool hasOutputWithin(int milliseconds) {
        if (!buffer_.empty()) return true;
        struct pollfd wanted {
            .fd = output_, .events = POLLIN, .revents = 0
        };
        return ::poll(&wanted, 1, milliseconds) > 0;
    }

    // Every remaining line, up to the end of the child's output.
    std::vector<std::string> readAllLines() {
        std::vector<std::string> lines;
        while (auto line = readLine()) lines.push_back(*line);
        return lines;
    }

    void writeLine(const std::string& line) {
        std::string data = line + "\n";
        if (::write(input_, data.data(), data.size()) != ssize_t(data.size())) {
            throw std::runtime_error("write to child failed");
        }
    }

    // Nothing once the child was waited for: its id is then -1, and kill(-1, …) would signal
    // every process the tests may signal (all of them, as root).
    void kill(int signal) {
        if (pid_ > 0) ::kill(pid_, signal);
    }

    // Waits for the child and returns its raw wait status.
    int wait() {
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
        return status;
    }

    // Waits and returns the exit code, or -signal when the child was killed.
    int exitCode() { return codeOf(wait()); }

    // The exit code (as exitCode()) when the child ends within the time; none while it runs.
    std::optional<int> exitCodeWithin(std::chrono::milliseconds timeout) {
        if (pid_ <= 0) throw std::logic_error("the child was already waited for");
        auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            int status = 0;
            pid_t ended = ::waitpid(pid_, &status, WNOHANG);
            if (ended == pid_) {
                pid_ = -1;
                return codeOf(status);
            }
            if (ended < 0 && errno != EINTR) return std::nullopt;
            if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
            ::usleep(10'000);
        }
    }

  private:
    static int codeOf(int status) {
        if (WIFEXITED(status)) return WEXITSTATUS(status);
        if (WIFSIGNALED(status)) return -WTERMSIG(status);
        return -1;
    }

    ChildProcess(pid_t pid, int input, int output) : pid_(pid), input_(input), output_(output) {}

    pid_t pid_;
    int input_;
    int output_;
    std::string buffer_;
};

}  // namespace velto::testing
