#pragma once

// The stall probe of the benchmarks that start the real app: it pings the app's window with
// _NET_WM_PING every 10 ms over a connection of its own, and times the answers. Qt answers each
// ping on the main thread, between the other events it serves, so the longest wait for an
// answer is the longest the event loop went without serving a 10 ms tick (a ping still
// unanswered at the end counts until then).

#include <sys/types.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>

#include "bench/PrivateDisplay.h"

namespace velto::bench {

inline constexpr auto kPingInterval = std::chrono::milliseconds(10);
// A ping waiting this long is a stall worth explaining: the probe looks at what the app is in.
inline constexpr auto kStallLookedInto = std::chrono::milliseconds(20);

// Sends `window` a _NET_WM_PING numbered `sequence` (the "time stamp" Qt sends back unchanged).
inline void sendPing(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t protocols,
                     xcb_atom_t ping, std::uint32_t sequence) {
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = protocols;
    message.data.data32[0] = ping;
    message.data.data32[1] = sequence;
    message.data.data32[2] = window;
    xcb_send_event(connection, 0, window, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(connection);
}

// The kernel's count of how long a thread ran on a CPU and how long it was ready to run but
// waited for one, since it started (/proc/<pid>/task/<tid>/schedstat, in nanoseconds).
struct ThreadTimes {
    double ranMilliseconds = 0;
    double waitedMilliseconds = 0;
};

inline ThreadTimes threadTimes(pid_t pid, pid_t thread) {
    if (pid <= 0) return {};
    std::ifstream file("/proc/" + std::to_string(pid) + "/task/" + std::to_string(thread) +
                       "/schedstat");
    unsigned long long ran = 0, waited = 0;
    file >> ran >> waited;
    return {double(ran) / 1e6, double(waited) / 1e6};
}

inline ThreadTimes mainThreadTimes(pid_t pid) {
    return threadTimes(pid, pid);
}

// What a thread of a process is in now: "running" (on a CPU or ready for one), or asleep in a
// system call, named for the few an event loop, a lock and a file make ("poll", "futex",
// "read", ...), by number for the others (/proc/<pid>/syscall, readable for a process of our
// own; empty where it is not).
inline std::string threadCall(pid_t pid, pid_t thread) {
    if (pid <= 0 || thread <= 0) return {};
    const std::string task = "/proc/" + std::to_string(pid) + "/task/" + std::to_string(thread);
    std::ifstream file(task + "/syscall");
    std::string call;
    file >> call;
    if (call.empty() || call == "running") return call;
    // Asleep outside any call: in the kernel on the thread's behalf, a page fault most often
    // ("fault": waiting for memory the kernel must find, clear or read in).
    if (call == "-1") return "fault";
    static const std::map<std::string, std::string> names = {
        {"0", "read"},          {"1", "write"},   {"7", "poll"},       {"17", "pread"},
        {"18", "pwrite"},       {"23", "select"}, {"74", "fsync"},     {"75", "fdatasync"},
        {"202", "futex"},       {"232", "epoll"}, {"257", "openat"},   {"262", "fstatat"},
        {"271", "ppoll"},       {"230", "sleep"}, {"35", "nanosleep"}, {"61", "wait4"},
        {"281", "epoll_pwait"}, {"73", "flock"},  {"72", "fcntl"},     {"3", "close"}};
    const auto named = names.find(call);
    return named != names.end() ? named->second : "syscall " + call;
}

inline std::string mainThreadCall(pid_t pid) {
    return threadCall(pid, pid);
}

// The thread of the app that reads the X server's events and wakes the window's thread for them
// (Qt's "QXcbEventQueue"); 0 when there is none.
inline pid_t eventReaderThread(pid_t pid) {
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name == "QXcbEventQueue") return pid_t(std::stol(task.path().filename().string()));
    }
    return 0;
}

// What the probe saw between its start and its stop.
struct StallFigures {
    double longestMilliseconds = 0;
    std::size_t pings = 0;
    std::size_t answeredLate = 0;  // answered after more than 50 ms, or never
    // Where the app's main thread was during the longest stall, when the probe was given the
    // app's process: running, ready but waiting for a CPU, or neither (asleep: blocked on a
    // call, or the ping not yet delivered to it); and the X server's, which passes the ping on
    // both ways; and the probe's own, which hears the answer. Tells work of the app's own from a
    // machine that gave it (or the probe) no CPU.
    ThreadTimes appSpent;
    ThreadTimes serverSpent;
    ThreadTimes probeSpent;
    // And the app's thread that reads the X server's events (the ping among them) and wakes the
    // main thread for them: a main thread that slept through a stall was not woken by it.
    ThreadTimes readerSpent;
    // What the app's main thread was in each time the probe looked while the longest stall
    // was over 20 ms old (every few milliseconds), and how often: "poll" is its event loop
    // waiting for events, which had not reached it; with what the thread that reads them was
    // in, when it was not waiting for them too ("poll (event reader: fault)").
    std::map<std::string, int> appSeenIn;
};

// Pings one window every 10 ms from a connection and a thread of its own, and times the
// answers. Without a window manager on the server, Qt sends its answer to the root window,
// where the probe listens for it.
class PingProbe {
    using Clock = std::chrono::steady_clock;

  public:
    // Qt sends its answer to the root window for the clients that hear its structure. With the
    // app's process and the X server's, the longest stall says where their main threads spent
    // it.
    PingProbe(const std::string& display, xcb_window_t window, pid_t app = 0, pid_t server = 0)
        : connection_(display, XCB_EVENT_MASK_STRUCTURE_NOTIFY),
          window_(window),
          app_(app),
          server_(server),
          protocols_(connection_.atom("WM_PROTOCOLS")),
          ping_(connection_.atom("_NET_WM_PING")),
          worker_([this] { run(); }) {}
    ~PingProbe() {
        if (worker_.joinable()) stop();
    }
    PingProbe(const PingProbe&) = delete;
    PingProbe& operator=(const PingProbe&) = delete;

    StallFigures stop() {
        stopping_ = true;
        worker_.join();
        return figures_;
    }

  private:
    void sendPing(std::uint32_t sequence) {
        bench::sendPing(connection_.get(), window_, protocols_, ping_, sequence);
    }

    struct SentPing {
        Clock::time_point at;
        ThreadTimes app;
        ThreadTimes server;
        ThreadTimes probe;
        ThreadTimes reader;
        std::map<std::string, int> appSeenIn;
    };

    SentPing sentNow() const {
        return {Clock::now(), mainThreadTimes(app_), mainThreadTimes(server_), probeTimes(),
                threadTimes(app_, eventReader_), {}};
    }
    static ThreadTimes since(const ThreadTimes& then, const ThreadTimes& now) {
        return {now.ranMilliseconds - then.ranMilliseconds,
                now.waitedMilliseconds - then.waitedMilliseconds};
    }

    void record(const SentPing& sent, Clock::time_point heard) {
        const double milliseconds =
            std::chrono::duration<double, std::milli>(heard - sent.at).count();
        if (milliseconds > 50) ++figures_.answeredLate;
        if (milliseconds <= figures_.longestMilliseconds) return;
        figures_.longestMilliseconds = milliseconds;
        figures_.appSpent = since(sent.app, mainThreadTimes(app_));
        figures_.serverSpent = since(sent.server, mainThreadTimes(server_));
        figures_.probeSpent = since(sent.probe, probeTimes());
        figures_.readerSpent = since(sent.reader, threadTimes(app_, eventReader_));
        figures_.appSeenIn = sent.appSeenIn;
    }

    // Notes what the app's main thread is in for each ping waiting longer than a stall worth
    // explaining.
    void lookAtTheApp(std::map<std::uint32_t, SentPing>& waiting) const {
        if (waiting.empty() || Clock::now() - waiting.begin()->second.at < kStallLookedInto) return;
        std::string call = mainThreadCall(app_);
        if (call.empty()) return;
        // The window's thread waiting for events while a ping waits: what holds the thread
        // that reads them says why.
        if (call == "poll") {
            const std::string reader = threadCall(app_, eventReader_);
            if (!reader.empty() && reader != "poll") call += " (event reader: " + reader + ")";
        }
        for (auto& [number, sent] : waiting)
            if (Clock::now() - sent.at >= kStallLookedInto) ++sent.appSeenIn[call];
    }

    ThreadTimes probeTimes() const { return threadTimes(::getpid(), probeThread_); }

    void run() {
        probeThread_ = ::gettid();
        if (app_ > 0) eventReader_ = eventReaderThread(app_);
        std::map<std::uint32_t, SentPing> waiting;
        std::uint32_t sequence = 0;
        Clock::time_point next = Clock::now();
        while (!stopping_) {
            if (Clock::now() >= next) {
                waiting.emplace(++sequence, sentNow());
                sendPing(sequence);
                ++figures_.pings;
                next += kPingInterval;
            }
            // A ping waiting long is looked into every few milliseconds.
            const auto untilNext =
                std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now());
            connection_.waitForEvents(
                waiting.empty() ? untilNext : std::min(untilNext, std::chrono::milliseconds(3)));
            lookAtTheApp(waiting);
            while (xcb_generic_event_t* event = xcb_poll_for_event(connection_.get())) {
                const Clock::time_point heard = Clock::now();
                if ((event->response_type & ~0x80) == XCB_CLIENT_MESSAGE) {
                    auto* answer = reinterpret_cast<xcb_client_message_event_t*>(event);
                    if (answer->type == protocols_ && answer->data.data32[0] == ping_) {
                        if (auto sent = waiting.find(answer->data.data32[1]);
                            sent != waiting.end()) {
                            record(sent->second, heard);
                            waiting.erase(sent);
                        }
                    }
                }
                std::free(event);
            }
            if (xcb_connection_has_error(connection_.get())) break;
        }
        const Clock::time_point end = Clock::now();
        for (const auto& [number, sent] : waiting) record(sent, end);
    }

    RootWindowConnection connection_;
    xcb_window_t window_;
    pid_t app_;
    pid_t server_;
    pid_t probeThread_ = 0;
    pid_t eventReader_ = 0;
    xcb_atom_t protocols_;
    xcb_atom_t ping_;
    std::atomic<bool> stopping_ = false;
    StallFigures figures_;
    // Last: started once everything it uses is made.
    std::thread worker_;
};

// One ping at a time, answered before the next: tells when the app has served every event that
// reached it before the ping (Qt reads the X server's events in order). Its pings are numbered
// far above a probe's, whose answers they are never taken for.
class PingRoundTrip {
  public:
    PingRoundTrip(const std::string& display, xcb_window_t window)
        : connection_(display, XCB_EVENT_MASK_STRUCTURE_NOTIFY),
          window_(window),
          protocols_(connection_.atom("WM_PROTOCOLS")),
          ping_(connection_.atom("_NET_WM_PING")) {}

    // False when the app did not answer within `timeout`.
    bool answered(std::chrono::milliseconds timeout) {
        const std::uint32_t sequence = ++sequence_;
        sendPing(connection_.get(), window_, protocols_, ping_, sequence);
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(connection_.get())) {
                const bool isAnswer =
                    (event->response_type & ~0x80) == XCB_CLIENT_MESSAGE &&
                    isAnswerTo(*reinterpret_cast<xcb_client_message_event_t*>(event), sequence);
                std::free(event);
                if (isAnswer) return true;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || xcb_connection_has_error(connection_.get())) return false;
            connection_.waitForEvents(left);
        }
    }

  private:
    bool isAnswerTo(const xcb_client_message_event_t& message, std::uint32_t sequence) const {
        return message.type == protocols_ && message.data.data32[0] == ping_ &&
               message.data.data32[1] == sequence;
    }

    RootWindowConnection connection_;
    xcb_window_t window_;
    xcb_atom_t protocols_;
    xcb_atom_t ping_;
    std::uint32_t sequence_ = 0x8000'0000u;
};

}  // namespace velto::bench
