#pragma once

// A private PulseAudio daemon for tests that need a real sound server: CI runs on a fresh
// machine with none. It has a null sink "velto_null" (whose monitor is a source) and a sine-wave
// "microphone" "velto_sine" (440 Hz at 16 kHz, amplitude 0.5, the default source), listens only
// on its own socket inside a private folder, and is stopped by its process id.
//
// One daemon serves a whole test program (shared()); a test that kills its daemon starts a
// second one of its own. While a test uses a daemon (its own, while the object lives; the
// shared one, until the test that asked for it ends), PULSE_SERVER points this process at it,
// and HOME and XDG_CONFIG_HOME point at a private folder, since libpulse creates its own
// configuration folder in the client's home. The next test meets the environment it would meet
// in a process of its own: a sound server it did not ask for would answer a capture page's Start.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pulse/mainloop.h>
#include <pulse/pulseaudio.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TempDirectory.h"

extern char** environ;

namespace velto::testing {

class PulseAudioServer {
  public:
    static constexpr const char* kNullSink = "velto_null";
    static constexpr const char* kNullSinkMonitor = "velto_null.monitor";
    static constexpr const char* kSineSource = "velto_sine";

    // The daemon of this test program, started on first use; this process is pointed at it
    // until the running test ends.
    static PulseAudioServer& shared() {
        static PulseAudioServer server;
        static const bool followsTests = [] {
            ::testing::UnitTest::GetInstance()->listeners().Append(new PointingEnds(server));
            return true;
        }();
        (void)followsTests;
        server.pointHere();
        return server;
    }

    // Starts a daemon and waits (at most 5 s) until it accepts a connection. Throws, naming
    // the Debian package, when pulseaudio is not installed.
    PulseAudioServer() {
        std::filesystem::path program = findProgram("pulseaudio");
        if (program.empty()) {
            throw std::runtime_error(
                "pulseaudio is not installed: the sound tests need the Debian package "
                "\"pulseaudio\" (scripts/bootstrap installs it)");
        }
        std::filesystem::create_directories(folder_ / "run" / "pulse");
        std::filesystem::create_directories(folder_ / "home" / ".config");
        std::filesystem::create_directories(folder_ / "client-home" / ".config");
        for (const char* name :
             {"run", "run/pulse", "home", "home/.config", "client-home", "client-home/.config"}) {
            ::chmod((folder_ / name).c_str(), 0700);
        }
        socket_ = folder_ / "run" / "pulse" / "native";
        pid_ = spawn(program);
        pointHere();
        connectClient();
    }

    PulseAudioServer(const PulseAudioServer&) = delete;
    PulseAudioServer& operator=(const PulseAudioServer&) = delete;

    ~PulseAudioServer() {
        client_.reset();
        stop();
    }

    // "unix:<socket>", the value of PULSE_SERVER.
    std::string address() const { return "unix:" + socket_.string(); }
    pid_t pid() const { return pid_; }

    // Loads a module with its arguments; returns its index.
    std::uint32_t loadModule(const std::string& name, const std::string& arguments) {
        struct Reply {
            bool done = false;
            std::uint32_t index = PA_INVALID_INDEX;
        } reply;
        pa_operation* operation = pa_context_load_module(
            client_->context, name.c_str(), arguments.c_str(),
            [](pa_context*, std::uint32_t index, void* data) {
                auto* r = static_cast<Reply*>(data);
                r->index = index;
                r->done = true;
            },
            &reply);
        client_->runUntil([&] { return reply.done; }, operation);
        if (reply.index == PA_INVALID_INDEX) {
            throw std::runtime_error("pulseaudio refused to load " + name + " " + arguments);
        }
        return reply.index;
    }

    void unloadModule(std::uint32_t index) {
        bool unloaded = succeeds([&](pa_context_success_cb_t answer, void* reply) {
            return pa_context_unload_module(client_->context, index, answer, reply);
        });
        if (!unloaded) throw std::runtime_error("pulseaudio did not unload a module");
    }

    // Suspends or resumes a sink. A resumed sink starts playing at once; an idle null sink
    // otherwise renders up to 2 s of silence ahead, which a new stream waits behind.
    void suspendSink(const std::string& name, bool suspend) {
        setSuspended(pa_context_suspend_sink_by_name, name, suspend);
    }

    // Suspends or resumes a source. Suspended on request, a source stays so while streams
    // connect to it and start: it hands them no audio until it is resumed.
    void suspendSource(const std::string& name, bool suspend) {
        setSuspended(pa_context_suspend_source_by_name, name, suspend);
    }

    // SIGTERM, then SIGKILL when it has not ended within 2 s. Nothing when already stopped.
    void stop() {
        if (pid_ <= 0) return;
        client_.reset();
        ::kill(pid_, SIGTERM);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (::waitpid(pid_, nullptr, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, nullptr, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        pid_ = -1;
    }

    // Kills the daemon at once, as a crash would.
    void kill() {
        if (pid_ <= 0) return;
        client_.reset();
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

  private:
    // Points this process at the daemon, until stopPointing().
    void pointHere() {
        if (!pointing_.empty()) return;
        pointing_.emplace_back("PULSE_SERVER", address());
        pointing_.emplace_back("HOME", (folder_ / "client-home").string());
        pointing_.emplace_back("XDG_CONFIG_HOME", (folder_ / "client-home" / ".config").string());
    }
    // Puts back what the environment said before, in the reverse order.
    void stopPointing() {
        while (!pointing_.empty()) pointing_.pop_back();
    }

    // Ends the shared daemon's pointing once the test that asked for it has ended, its fixture
    // gone.
    class PointingEnds : public ::testing::EmptyTestEventListener {
      public:
        explicit PointingEnds(PulseAudioServer& server) : server_(server) {}
        void OnTestEnd(const ::testing::TestInfo&) override { server_.stopPointing(); }

      private:
        PulseAudioServer& server_;
    };

    // Runs one operation whose answer is success or failure, started by `start(answer, reply)`;
    // whether it succeeded.
    template <class Start>
    bool succeeds(Start start) {
        struct Reply {
            bool done = false;
            bool succeeded = false;
        } reply;
        pa_context_success_cb_t answer = [](pa_context*, int success, void* data) {
            auto* r = static_cast<Reply*>(data);
            r->succeeded = success != 0;
            r->done = true;
        };
        pa_operation* operation = start(answer, &reply);
        client_->runUntil([&] { return reply.done; }, operation);
        return reply.succeeded;
    }

    using SuspendByName = pa_operation* (*)(pa_context*, const char*, int, pa_context_success_cb_t,
                                            void*);
    void setSuspended(SuspendByName suspendByName, const std::string& name, bool suspend) {
        bool done = succeeds([&](pa_context_success_cb_t answer, void* reply) {
            return suspendByName(client_->context, name.c_str(), suspend ? 1 : 0, answer, reply);
        });
        if (!done) {
            throw std::runtime_error(std::string("pulseaudio did not ") +
                                     (suspend ? "suspend " : "resume ") + name);
        }
    }

    // A plain libpulse connection for loading and unloading modules.
    struct Client {
        pa_mainloop* loop = pa_mainloop_new();
        pa_context* context = nullptr;

        ~Client() {
            if (context) {
                pa_context_disconnect(context);
                pa_context_unref(context);
            }
            pa_mainloop_free(loop);
        }

        // Runs the loop until `done` holds (at most 5 s) and releases the operation.
        void runUntil(const std::function<bool()>& done, pa_operation* operation = nullptr) {
            auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (!done()) {
                if (std::chrono::steady_clock::now() > deadline) {
                    if (operation) pa_operation_unref(operation);
                    throw std::runtime_error("pulseaudio did not answer within 5 s");
                }
                pa_mainloop_prepare(loop, 50'000);  // µs
                pa_mainloop_poll(loop);
                pa_mainloop_dispatch(loop);
            }
            if (operation) pa_operation_unref(operation);
        }
    };

    static std::filesystem::path findProgram(const std::string& name) {
        const char* path = std::getenv("PATH");
        std::stringstream folders(path ? std::string(path) + ":/usr/bin" : "/usr/bin");
        for (std::string folder; std::getline(folders, folder, ':');) {
            std::filesystem::path candidate = std::filesystem::path(folder) / name;
            if (!folder.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate;
        }
        return {};
    }

    pid_t spawn(const std::filesystem::path& program) {
        std::string root = folder_.path().string();
        std::vector<std::string> arguments = {
            program.string(),
            "--daemonize=no",
            "--system=false",
            "-n",
            "--use-pid-file=no",
            "--exit-idle-time=-1",
            "--disallow-exit",
            "--realtime=no",
            "--high-priority=no",
            "--disable-shm=yes",
            "--log-target=stderr",
            "--log-level=notice",
            "--load=module-native-protocol-unix auth-anonymous=0 socket=" + socket_.string(),
            std::string("--load=module-null-sink sink_name=") + kNullSink,
            std::string("--load=module-sine-source source_name=") + kSineSource +
                " rate=16000 frequency=440",
        };
        std::vector<std::string> environment;
        for (char** entry = environ; *entry; ++entry) {
            std::string variable = *entry;
            bool replaced =
                variable.starts_with("XDG_RUNTIME_DIR=") || variable.starts_with("HOME=") ||
                variable.starts_with("XDG_CONFIG_HOME=") || variable.starts_with("PULSE_SERVER=");
            // No way to a desktop session: with a session bus (named, or found through the
            // X display) the daemon claims the bus name of the session's own sound server and
            // ends when that daemon already holds it.
            bool desktop = variable.starts_with("DISPLAY=") ||
                           variable.starts_with("DBUS_SESSION_BUS_ADDRESS=");
            if (!replaced && !desktop) environment.push_back(variable);
        }
        environment.push_back("XDG_RUNTIME_DIR=" + root + "/run");
        environment.push_back("HOME=" + root + "/home");
        environment.push_back("XDG_CONFIG_HOME=" + root + "/home/.config");
        std::vector<char*> argv = pointersTo(arguments);
        std::vector<char*> envp = pointersTo(environment);
        std::string log = (folder_ / "daemon.log").string();

        pid_t parent = ::getpid();
        pid_t pid = ::fork();
        if (pid < 0) throw std::runtime_error("fork failed");
        if (pid == 0) {
            dieWithParent(parent);
            int output = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            if (output >= 0) {
                ::dup2(output, STDOUT_FILENO);
                ::dup2(output, STDERR_FILENO);
            }
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        return pid;
    }

    static std::vector<char*> pointersTo(std::vector<std::string>& texts) {
        std::vector<char*> pointers;
        for (std::string& text : texts) pointers.push_back(text.data());
        pointers.push_back(nullptr);
        return pointers;
    }

    // Connects until the daemon answers: it needs about a third of a second to start.
    void connectClient() {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        for (;;) {
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                throw std::runtime_error("pulseaudio exited at start:\n" + daemonLog());
            }
            auto client = std::make_unique<Client>();
            client->context = pa_context_new(pa_mainloop_get_api(client->loop), "Velto tests");
            std::string server = address();
            if (pa_context_connect(client->context, server.c_str(), PA_CONTEXT_NOAUTOSPAWN,
                                   nullptr) >= 0) {
                auto settled = [&] {
                    pa_context_state_t state = pa_context_get_state(client->context);
                    return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
                };
                client->runUntil(settled);
                if (pa_context_get_state(client->context) == PA_CONTEXT_READY) {
                    client_ = std::move(client);
                    return;
                }
            }
            if (std::chrono::steady_clock::now() > deadline) {
                stop();
                throw std::runtime_error("pulseaudio did not accept a connection within 5 s:\n" +
                                         daemonLog());
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    std::string daemonLog() const {
        std::ifstream in(folder_ / "daemon.log");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    TempDirectory folder_{"velto-pulse"};
    std::filesystem::path socket_;
    pid_t pid_ = -1;
    std::list<ScopedEnvironment> pointing_;  // a list: each is made in place, never moved
    std::unique_ptr<Client> client_;
};

}  // namespace velto::testing
