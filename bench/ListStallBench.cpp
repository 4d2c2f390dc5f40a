// How long the real app's window goes unanswered while a student travels a long list, and what
// the app holds once the list was travelled. The app runs on a private Xvfb (no window
// manager, as WindowStallBench) with its window pinged every 10 ms from outside (_NET_WM_PING,
// bench/WindowPingProbe.h); every key and mouse step comes from outside too, through xdotool.
// Each case opens its page through the page the library remembers (window-context.json), then:
//
//   (o) open     for a list the page does not show at once: the presses that bring it up (a tab,
//                a button that opens a sheet, a sidebar row), each once the app is idle again
//   (a) scroll   the list's scroll bar dragged by its handle from the top to the end, by the
//                mouse, in 240 equal steps, each 25 ms after the app served the one before (a
//                ping answered), so a slow list is spared none of them. A drag reaches the end
//                in a bounded number of steps at any length, where a wheel notch or Page Down
//                moves a fixed distance and would take hours through 100,000 rows of a list
//                that slows down. Every row passes through the view at 1,000 rows; at 10,000
//                and more a step moves past rows the view never showed.
//   (b) jumps    the same handle dragged to 120 far places of the trough in turn, each 37/240
//                of the trough from the one before (round the end to the top), at the same
//                pace: every step a jump to rows not built yet, at 1,000 rows as at 100,000,
//                which is what the growth compares (the drag of (a) moves a step's rows past
//                the view only at 10,000 and more; at 1,000 it shows those built ahead).
//   (c) tabs     500 Tabs, each 20 ms after the app served the one before (were they queued,
//                a ping would wait behind all of them), from where the keyboard is once the
//                page opened: the sidebar's row of that page, from which they walk the
//                sidebar's few other controls and the page's first ones, then the list's rows
//                (on the sidebar, its rows). On the home page, whose tiles follow the sidebar's
//                2,000 rows in the Tab order, a mouse press on the first tile, let go away from
//                it, puts the keyboard there first.
//   (k) keys     Page Down 10 times, End, Page Up 10 times, Home, paced as the Tabs, from where
//                the Tabs left the keyboard (in the list's rows at every size)
//   (d) change   another writer's commit: an agent's proposal for another class written (or
//                retitled, once there) through a ContextRepository in this process, as the
//                agent bridge writes it; measured from 1 s before the write to 12 s after it
//                (two polls of the app).
//
// Each stage's figure is the longest stall from its start until the app is idle again (under
// 10 % of a core for a second), with where the main threads of the app and of the X server, and
// the probe's thread, spent it (ran, waited for a CPU, slept). Memory is the app's VmRSS once the
// page opened and again after the three stages.
//
//   Materials/N   the materials tab of one class of N materials    N = 1,000 / 10,000 / 80,000
//                 (a material and its revision take about 770 bytes of the library document,
//                 which holds 64 MiB at most: 80,000 are as many as fit)
//   Opened/Materials/N  the same class opened by its sidebar row from the home page, which
//                 opens its materials tab: the open stage is the class's first showing in this
//                 run of the app                                    N = 1,000 / 80,000
//   Proposals/N   the proposal review, N pending proposals          N = 1,000 / 10,000 / 100,000
//   Sidebar/2000  the sidebar of 2,000 classes (the home page shown)
//   Home/2000     the home page's tiles of 2,000 classes
//   Grants/1000   one agent connection's grant cards, 1,000 grants
//   Sheets/AddCoursework/N   the class's Coursework tab, then "Add Coursework…": the sheet's
//                 list of the class's materials                     N = 10,000 / 80,000
//   Sheets/NewGrant/2000     "New Local Agent Grant…" on Agent Connections: its list of classes
//   Sheets/Coursework/600    the Coursework tab of a class of 600 items
//   Nested/Connections/N     Agent Connections opened from the sidebar, N connections of three
//                 grants each, every box a list of its grant cards    N = 100 / 1,000
//   Idle          first: the app on the materials of Materials/1000, pinged for a minute while
//                 nothing happens, the stalls of the machine itself
//
// Each once with the accessibility bus off ("bus_off") and once on ("bus_on": a private D-Bus
// session with the accessibility bus launched at once beside it, and the app started with
// QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1, as tests/desktop/accessibility starts it; no assistive
// technology listens).
//
// Goals: the longest stall of each stage < 50 ms at every size; growth of the jumps, tabs and
// change from 1,000 to 100,000 records (80,000 materials) < 1.5x; VmRSS after the stages
// within 50 MB of before.
//
// The app's own commits, each timed from the press that commits until the app is idle again:
//
//   Commits/Accept/N      "Accept into Class History" on the newest card of the proposal
//                         review, N pending                        N = 1,000 / 100,000
//   Commits/Reject/N      "Reject" on the newest card, N pending   N = 1,000 / 100,000
//   Commits/NewClass/80000  a new class (Ctrl+Shift+N, a name, Return) in the library of
//                         80,000 materials, the largest document the library holds
//   Commits/EditClass/80000 the class page's "Edit Class…" of that library, its name changed
//
// Each checks in the library that the commit landed (else the case fails rather than time
// nothing). Goal: the longest stall < 50 ms while the commit runs, and < 1.5x from 1,000 to
// 100,000 pending.
//
// The libraries are built once into "bench-libraries" of the benchmark build and kept (the
// first run adds one proposal for another class, later runs retitle it). Runs the VeltoDesktop of
// the same build (or VELTO_DESKTOP). One case: --benchmark_filter=Materials/10000/bus_off. Measure
// on quiet cores: `taskset -c 0,1 ListStallBench`.

#include <benchmark/benchmark.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/BenchLibraries.h"
#include "bench/LaunchedApp.h"
#include "bench/PrivateDisplay.h"
#include "bench/WindowPingProbe.h"
#include "core/ContextRepository.h"
#include "core/model/Lookups.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ModelFixtures.h"
#include "tests/support/ScopedEnvironment.h"

namespace velto {
namespace {

namespace fs = std::filesystem;
using bench::PingProbe;
using bench::RunningApp;
using bench::StallFigures;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kDragSteps = 240;
constexpr auto kDragStepInterval = 25ms;
constexpr int kJumps = 120;
// Each jump goes this many 240ths of the trough further, round the end: never fewer than 37
// from the place before.
constexpr int kJumpStride = 37;
// A material with its revision takes about 770 bytes of the library document, which holds
// 64 MiB at most: 100,000 would not fit.
constexpr std::size_t kMostMaterials = 80'000;
// The library refuses more records of a kind.
constexpr std::size_t kMostRecordsOfAKind = 100'000;
constexpr int kTabs = 500;
constexpr auto kTabInterval = 20ms;

const Uuid kTermID = fixtures::uuid(1);
const Uuid kListedClassID = fixtures::uuid(2);
const Uuid kOtherClassID = fixtures::uuid(3);
const Uuid kConnectionID = fixtures::uuid(4);

// ---------------------------------------------------------------------------------------------
// The libraries

// The remembered page a library opens on (the window-context form).
std::string classPageContext(const Uuid& classID) {
    std::string id = classID.string();
    std::transform(id.begin(), id.end(), id.begin(),
                   [](unsigned char c) { return char(std::toupper(c)); });
    return R"({"classDetail":{"_0":")" + id + R"("}})";
}

ContextState twoClasses() {
    ContextState state;
    state.terms.push_back(fixtures::term(kTermID, "Fall 2025"));
    ClassEnrollment listed = fixtures::enrollment(kListedClassID, kTermID, "CS 161");
    listed.title = Text("Design and Analysis of Algorithms");
    state.classes.push_back(std::move(listed));
    state.classes.push_back(fixtures::enrollment(kOtherClassID, kTermID, "PHYS 101"));
    return state;
}

// `count` materials of the listed class, all sharing one original and one extraction
// document (the list shows titles, kinds and dates; the payloads' bytes do not matter).
ContextState materialsDocument(const fs::path& root, std::size_t count) {
    ContextState state = twoClasses();
    const PayloadReference originalFile =
        bench::writeBlobUnsynced(root, "Lecture notes every material shares.", "text/plain");
    const PayloadReference textFile = bench::writeBlobUnsynced(
        root, R"({"text":"Shared extraction"})", "application/vnd.velto.extracted+json");
    state.materials.reserve(count);
    state.materialRevisions.reserve(count);
    for (std::size_t m = 0; m < count; ++m) {
        auto records = fixtures::material(kListedClassID, fixtures::uuid(1'000'000 + 2 * m),
                                          fixtures::uuid(1'000'001 + 2 * m),
                                          "Lecture notes " + std::to_string(m + 1));
        records.material.createdAt =
            Instant{fixtures::kSampleInstant.secondsSinceReferenceDate + 60.0 * double(m)};
        records.revision.createdAt = records.material.createdAt;
        records.revision.original = originalFile;
        records.revision.text = textFile;
        records.revision.originalFilename = Text("notes-" + std::to_string(m + 1) + ".txt");
        state.materials.push_back(std::move(records.material));
        state.materialRevisions.push_back(std::move(records.revision));
    }
    return state;
}

// `count` pending notes proposed for the listed class, each with a short body; at the
// library's limit of records of a kind, one fewer, which leaves room for the other writer's.
ContextState proposalsDocument(const fs::path&, std::size_t count) {
    ContextState state = twoClasses();
    const std::size_t listed = std::min(count, kMostRecordsOfAKind - 1);
    state.proposals.reserve(listed);
    for (std::size_t n = 0; n < listed; ++n) {
        AgentProposal proposal = fixtures::proposal(fixtures::uuid(1'000'000 + n), kListedClassID);
        proposal.title =
            Text("Week " + std::to_string(n % 14 + 1) + " summary " + std::to_string(n + 1));
        proposal.body = Text("Proposal " + std::to_string(n + 1) +
                             ": relaxation runs once per edge, and a negative edge breaks the "
                             "greedy order of Dijkstra's algorithm.");
        proposal.createdAt =
            Instant{fixtures::kSampleInstant.secondsSinceReferenceDate + double(n)};
        state.proposals.push_back(std::move(proposal));
    }
    return state;
}

// `count` classes over four terms; the outside proposal goes to the last of them.
ContextState classesDocument(const fs::path&, std::size_t count) {
    ContextState state;
    constexpr std::size_t kTerms = 4;
    const char* const kTermNames[kTerms] = {"Fall 2024", "Spring 2025", "Fall 2025", "Spring 2026"};
    for (std::size_t t = 0; t < kTerms; ++t)
        state.terms.push_back(fixtures::term(fixtures::uuid(10 + t), kTermNames[t]));
    for (std::size_t c = 0; c < count; ++c) {
        const Uuid id = c + 1 == count ? kOtherClassID : fixtures::uuid(1'000'000 + c);
        ClassEnrollment enrollment = fixtures::enrollment(id, fixtures::uuid(10 + c % kTerms),
                                                          "CS " + std::to_string(100 + c));
        enrollment.title = Text("Seminar " + std::to_string(c + 1));
        state.classes.push_back(std::move(enrollment));
    }
    return state;
}

// One agent connection with `count` grants to the listed class.
ContextState grantsDocument(const fs::path&, std::size_t count) {
    ContextState state = twoClasses();
    state.connections.push_back(fixtures::connection(kConnectionID, "Claude"));
    state.grants.reserve(count);
    for (std::size_t g = 0; g < count; ++g) {
        AgentGrant grant =
            fixtures::grant(fixtures::uuid(1'000'000 + g), kConnectionID, {kListedClassID});
        grant.createdAt = Instant{fixtures::kSampleInstant.secondsSinceReferenceDate + double(g)};
        state.grants.push_back(std::move(grant));
    }
    return state;
}

// `count` coursework items of the listed class, due a day apart.
ContextState courseworkDocument(const fs::path&, std::size_t count) {
    ContextState state = twoClasses();
    state.coursework.reserve(count);
    for (std::size_t n = 0; n < count; ++n) {
        CourseworkItem item = fixtures::courseworkItem(
            fixtures::uuid(1'000'000 + n), kListedClassID, "Problem set " + std::to_string(n + 1));
        item.due = AcademicDeadline::timed(
            Instant{fixtures::kSampleInstant.secondsSinceReferenceDate + 86'400.0 * double(n)},
            Text(AcademicTerm::defaultTimeZoneID));
        state.coursework.push_back(std::move(item));
    }
    return state;
}

// The grants each connection of connectionsDocument() holds.
constexpr std::size_t kGrantsPerConnection = 3;

// `count` agent connections, each with kGrantsPerConnection grants to the listed class.
ContextState connectionsDocument(const fs::path&, std::size_t count) {
    ContextState state = twoClasses();
    state.connections.reserve(count);
    state.grants.reserve(count * kGrantsPerConnection);
    for (std::size_t c = 0; c < count; ++c) {
        const Uuid connectionID = fixtures::uuid(1'000'000 + c);
        state.connections.push_back(
            fixtures::connection(connectionID, "Agent client " + std::to_string(c + 1)));
        for (std::size_t g = 0; g < kGrantsPerConnection; ++g) {
            const std::size_t n = c * kGrantsPerConnection + g;
            AgentGrant grant =
                fixtures::grant(fixtures::uuid(2'000'000 + n), connectionID, {kListedClassID});
            grant.createdAt =
                Instant{fixtures::kSampleInstant.secondsSinceReferenceDate + double(n)};
            state.grants.push_back(std::move(grant));
        }
    }
    return state;
}

using DocumentBuilder = std::function<ContextState(const fs::path& root, std::size_t count)>;

// The library `name`, built on first use and kept; opened once, as after a first launch.
fs::path keptLibrary(const std::string& name, std::size_t count, const DocumentBuilder& build) {
    const fs::path root = bench::benchBuildLibraries() / ("lists-" + name);
    const fs::path marker = root / "bench-shape-1";
    if (fs::exists(marker)) return root;
    fs::remove_all(root);
    fs::create_directories(root.parent_path());
    std::fprintf(stderr, "Building the library %s ...\n", root.c_str());
    {
        ContextRepository repository(root);
        ContextState state = build(root, count);
        state.revision = 1;
        LibraryLock held = repository.lock(LibraryLock::Mode::exclusive);
        repository.snapshotStore().writeState(state);
    }
    bench::waitForNewBlobsToSettle();
    { ContextRepository opened(root); }
    std::ofstream(marker) << "ok\n";
    return root;
}

// ---------------------------------------------------------------------------------------------
// The cases

// Where a list's scroll bar lies in the window, in pixels from the window's edges.
struct ScrollBarPlace {
    int x = 0;                 // its middle, from the window's left edge
    int troughTop = 0;         // where its handle starts at the top, from the window's top edge
    int troughFromBottom = 0;  // where its handle ends at the bottom, from the bottom edge
};

// A point of the window, from its top left corner.
struct WindowPoint {
    int x = 0, y = 0;
};

struct ListCase {
    std::string name;  // "Materials/1000"
    std::string library;
    std::size_t count = 0;
    DocumentBuilder build;
    std::string windowContext;
    ScrollBarPlace scrollBar;
    // Where the keyboard goes first: the control a mouse press puts it on (released away
    // from it, so nothing is clicked); none keeps it on the sidebar's row of the page.
    std::optional<WindowPoint> keyboardStart;
    // The presses on the app's window that bring the list up once its page shows (a tab, a
    // button, a sidebar row), in turn; none when the page shows it at once.
    std::vector<WindowPoint> opening = {};
    // The title of the sheet the last press opens, which holds the list (its scroll bar and
    // keyboard start are then the sheet's); none for a list of the app's window.
    std::optional<std::string> sheetTitle = std::nullopt;
};

// ---------------------------------------------------------------------------------------------
// The accessibility bus

// A private D-Bus session with the accessibility bus beside it, started on first use and kept
// for the run.
class AccessibilityBus {
  public:
    AccessibilityBus()
        : sessionBus_(testing::ChildProcess::start(
              "/usr/bin/dbus-daemon", {"--session", "--nofork", "--print-address=1"})) {
        const std::optional<std::string> address = sessionBus_.readLine();
        if (!address || address->empty()) throw std::runtime_error("dbus-daemon did not start");
        address_ = *address;
        // The launcher finds the session through its environment; without a display it
        // leaves the X server's root window alone.
        testing::ScopedEnvironment session("DBUS_SESSION_BUS_ADDRESS", address_);
        testing::ScopedEnvironment noDisplay("DISPLAY", std::nullopt);
        busLauncher_.emplace(testing::ChildProcess::start("/usr/libexec/at-spi-bus-launcher",
                                                          {"--launch-immediately"}));
        std::this_thread::sleep_for(500ms);
    }
    ~AccessibilityBus() {
        for (testing::ChildProcess* process : {&*busLauncher_, &sessionBus_}) {
            process->kill(SIGTERM);
            process->wait();
        }
    }
    AccessibilityBus(const AccessibilityBus&) = delete;
    AccessibilityBus& operator=(const AccessibilityBus&) = delete;

    const std::string& address() const { return address_; }

  private:
    testing::ChildProcess sessionBus_;
    std::optional<testing::ChildProcess> busLauncher_;
    std::string address_;
};

AccessibilityBus& accessibilityBus() {
    static AccessibilityBus bus;
    return bus;
}

// The environment the app starts in, with or without the accessibility bus.
class AccessibilityEnvironment {
  public:
    explicit AccessibilityEnvironment(bool busOn)
        : session_("DBUS_SESSION_BUS_ADDRESS",
                   busOn ? std::optional(accessibilityBus().address()) : std::nullopt),
          alwaysOn_("QT_LINUX_ACCESSIBILITY_ALWAYS_ON",
                    busOn ? std::optional<std::string>("1") : std::nullopt),
          // Set, Qt would talk to that bus without registering the app.
          busAddress_("AT_SPI_BUS_ADDRESS", std::nullopt) {}

  private:
    testing::ScopedEnvironment session_;
    testing::ScopedEnvironment alwaysOn_;
    testing::ScopedEnvironment busAddress_;
};

// ---------------------------------------------------------------------------------------------
// Driving the app from outside

// Runs xdotool with `arguments`, which may chain several of its commands.
void xdotool(const std::vector<std::string>& arguments, std::chrono::seconds timeout = 120s) {
    testing::ChildProcess run = testing::ChildProcess::start("/usr/bin/xdotool", arguments);
    const std::optional<int> code = run.exitCodeWithin(timeout);
    if (code != 0) throw std::runtime_error("xdotool " + arguments.front() + " failed");
}

struct WindowBox {
    int x = 0, y = 0, width = 0, height = 0;
};

WindowBox windowBox(xcb_window_t window) {
    bench::RootWindowConnection connection(bench::privateDisplay().display(),
                                           XCB_EVENT_MASK_NO_EVENT);
    xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(
        connection.get(), xcb_get_geometry(connection.get(), window), nullptr);
    if (!geometry) throw std::runtime_error("the app's window is gone");
    const WindowBox box{geometry->x, geometry->y, geometry->width, geometry->height};
    std::free(geometry);
    return box;
}

// What the scroll bar's strip of the window shows now, as a digest of its pixels: tells
// whether a drag moved its handle.
std::size_t scrollBarPicture(xcb_window_t window, const WindowBox& box,
                             const ScrollBarPlace& place) {
    bench::RootWindowConnection connection(bench::privateDisplay().display(),
                                           XCB_EVENT_MASK_NO_EVENT);
    const int height = box.height - place.troughFromBottom - place.troughTop;
    xcb_get_image_reply_t* image =
        xcb_get_image_reply(connection.get(),
                            xcb_get_image(connection.get(), XCB_IMAGE_FORMAT_Z_PIXMAP, window,
                                          std::int16_t(place.x - 4), std::int16_t(place.troughTop),
                                          8, std::uint16_t(std::max(height, 1)), ~0u),
                            nullptr);
    if (!image) return 0;
    const std::string_view pixels(reinterpret_cast<const char*>(xcb_get_image_data(image)),
                                  std::size_t(xcb_get_image_data_length(image)));
    const std::size_t digest = std::hash<std::string_view>{}(pixels);
    std::free(image);
    return digest;
}

// Gives the window the X server's keyboard and puts the pointer over it.
void takeKeyboard(xcb_window_t window, const WindowBox& box) {
    xdotool({"windowfocus", "--sync", std::to_string(window), "mousemove",
             std::to_string(box.x + box.width / 2), std::to_string(box.y + box.height / 2)});
}

// Presses the scroll bar's handle at the top of its trough and drags it through `places`, in
// 240ths of the way from the top to past the lower end, a step at a time.
void dragThrough(xcb_window_t window, const WindowBox& box, const ScrollBarPlace& place,
                 const std::vector<int>& places) {
    const std::string x = std::to_string(box.x + place.x);
    const int top = box.y + place.troughTop + 4;
    const int end = box.y + box.height - place.troughFromBottom + 8;
    bench::PingRoundTrip served(bench::privateDisplay().display(), window);
    xdotool({"mousemove", x, std::to_string(top), "mousedown", "1"});
    for (const int step : places) {
        std::this_thread::sleep_for(kDragStepInterval);
        xdotool({"mousemove", x, std::to_string(top + (end - top) * step / kDragSteps)});
        if (!served.answered(60s))
            throw std::runtime_error("the app did not answer for a minute during the drag");
    }
    xdotool({"mouseup", "1"});
}

// From the top to the end in equal steps.
std::vector<int> stepsToEnd() {
    std::vector<int> places;
    for (int step = 1; step <= kDragSteps; ++step) places.push_back(step);
    return places;
}

// Far places in turn, from the top.
std::vector<int> farPlaces() {
    std::vector<int> places;
    for (int jump = 1; jump <= kJumps; ++jump) places.push_back(jump * kJumpStride % kDragSteps);
    return places;
}

// Presses the mouse on the control at `start` and lets it go over the window's top edge, so the
// control takes the keyboard without being clicked.
void putKeyboardOn(const WindowBox& box, const WindowPoint& start) {
    xdotool({"mousemove", std::to_string(box.x + start.x), std::to_string(box.y + start.y),
             "mousedown", "1", "sleep", "0.2", "mousemove", std::to_string(box.x + box.width / 2),
             std::to_string(box.y + 8), "sleep", "0.2", "mouseup", "1"});
}

// Presses the mouse button on the point of the window and lets it go there.
void pressAt(const WindowBox& box, const WindowPoint& point) {
    xdotool({"mousemove", std::to_string(box.x + point.x), std::to_string(box.y + point.y), "click",
             "1"});
}

// The keys of any desktop list: down a page at a time, to the end, up again and to the top.
void pressListKeys(xcb_window_t window) {
    std::vector<std::string> keys(10, "Next");
    keys.push_back("End");
    keys.insert(keys.end(), 10, "Prior");
    keys.push_back("Home");
    bench::PingRoundTrip served(bench::privateDisplay().display(), window);
    for (const std::string& key : keys) {
        std::this_thread::sleep_for(kTabInterval);
        xdotool({"key", key});
        if (!served.answered(60s))
            throw std::runtime_error("the app did not answer for a minute after " + key);
    }
}

void pressTabs(xcb_window_t window) {
    bench::PingRoundTrip served(bench::privateDisplay().display(), window);
    for (int press = 0; press < kTabs; ++press) {
        std::this_thread::sleep_for(kTabInterval);
        xdotool({"key", "Tab"});
        if (!served.answered(60s))
            throw std::runtime_error("the app did not answer for a minute after a Tab");
    }
}

// Waits until the app used under 10 % of a core over a whole second, or `limit` passed.
void waitUntilIdle(pid_t pid, std::chrono::seconds limit) {
    const Clock::time_point deadline = Clock::now() + limit;
    double used = bench::cpuSeconds(pid);
    while (Clock::now() < deadline) {
        std::this_thread::sleep_for(1s);
        const double now = bench::cpuSeconds(pid);
        if (now - used < 0.1) return;
        used = now;
    }
    throw std::runtime_error("the app was still busy after " + std::to_string(limit.count()) +
                             " s");
}

// ---------------------------------------------------------------------------------------------
// The figures

struct Stage {
    StallFigures stall;
    double seconds = 0;
};

struct CaseFigures {
    std::optional<Stage> open;  // for a list its page does not show at once
    Stage scroll;
    Stage jumps;
    Stage tabs;
    Stage keys;
    Stage change;
    double residentBefore = 0;
    double residentAfter = 0;

    double seconds() const {
        return (open ? open->seconds : 0) + scroll.seconds + jumps.seconds + tabs.seconds +
               keys.seconds + change.seconds;
    }
};

// In the order the cases ran.
std::vector<std::pair<std::string, CaseFigures>>& figures() {
    static std::vector<std::pair<std::string, CaseFigures>> all;
    return all;
}

// Pings the window from just before `action` until the app is idle again after it.
Stage probeStage(const RunningApp& app, const std::function<void()>& action,
                 std::chrono::seconds idleLimit) {
    PingProbe probe(bench::privateDisplay().display(), app.window(), app.pid(),
                    bench::privateDisplay().pid());
    const Clock::time_point begin = Clock::now();
    std::this_thread::sleep_for(200ms);
    action();
    waitUntilIdle(app.pid(), idleLimit);
    Stage stage;
    stage.stall = probe.stop();
    stage.seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    return stage;
}

// The other writer's proposal for the other class: added on the library's first run, retitled
// on every later one, so the library never grows past its limit of records of a kind.
void writeOutsideProposal(const fs::path& library) {
    ContextRepository writer(library);
    writer.update([](ContextState& document) {
        const Text title("Summary of this week's lectures, " + Uuid::random().string());
        for (AgentProposal& proposal : document.proposals) {
            if (proposal.classID == kOtherClassID) {
                proposal.title = title;
                return;
            }
        }
        AgentProposal proposal = fixtures::proposal(Uuid::random(), kOtherClassID);
        proposal.title = title;
        document.proposals.push_back(std::move(proposal));
    });
}

// The case's library, set to open on the case's page.
fs::path libraryOpenOnItsPage(const ListCase& list) {
    const fs::path library = keptLibrary(list.library, list.count, list.build);
    std::ofstream(library / "window-context.json") << list.windowContext;
    return library;
}

// The app started on the case's library, open on its page, with the keyboard, once the start-up,
// its first polls and the page's first rows are over.
struct OpenedList {
    OpenedList(const ListCase& list, bool busOn)
        : library(libraryOpenOnItsPage(list)),
          environment(busOn),
          app(library),
          box(windowBox(app.window())) {
        takeKeyboard(app.window(), box);
        std::this_thread::sleep_for(3s);
        waitUntilIdle(app.pid(), 300s);
    }

    fs::path library;
    AccessibilityEnvironment environment;
    RunningApp app;
    WindowBox box;
};

// The window that holds a case's list, and where it lies on the screen.
struct ListWindow {
    xcb_window_t window = 0;
    WindowBox box;
};

// Presses what brings the list up, each once the app is idle again, and returns the window it
// shows in.
ListWindow openList(const ListCase& list, const RunningApp& app, const WindowBox& box) {
    std::optional<bench::WindowMapWatch> sheets;
    if (list.sheetTitle) sheets.emplace(bench::privateDisplay().display());
    for (const WindowPoint& press : list.opening) {
        pressAt(box, press);
        waitUntilIdle(app.pid(), 300s);
    }
    if (!sheets) return {app.window(), box};
    const auto sheet = sheets->waitForWindow(*list.sheetTitle, Clock::now() + 60s);
    if (!sheet) throw std::runtime_error("the sheet \"" + *list.sheetTitle + "\" did not open");
    return {sheet->window, windowBox(sheet->window)};
}

void travelList(benchmark::State& state, const std::string& name, const ListCase& list,
                bool busOn) {
    const OpenedList opened(list, busOn);
    const fs::path& library = opened.library;
    const RunningApp& app = opened.app;

    CaseFigures measured;
    ListWindow shown{app.window(), opened.box};
    if (!list.opening.empty()) {
        measured.open = probeStage(
            app, [&] { shown = openList(list, app, opened.box); }, 300s);
        if (shown.window != app.window()) takeKeyboard(shown.window, shown.box);
    }
    const WindowBox& box = shown.box;
    if (list.keyboardStart) putKeyboardOn(box, *list.keyboardStart);
    measured.residentBefore = bench::residentMegabytes(app.pid());
    const std::size_t atTop = scrollBarPicture(shown.window, box, list.scrollBar);
    measured.scroll = probeStage(
        app, [&] { dragThrough(app.window(), box, list.scrollBar, stepsToEnd()); }, 900s);
    if (scrollBarPicture(shown.window, box, list.scrollBar) == atTop)
        throw std::runtime_error(
            "the drag did not move the list's scroll bar: is it where the "
            "case says?");
    measured.jumps = probeStage(
        app, [&] { dragThrough(app.window(), box, list.scrollBar, farPlaces()); }, 900s);
    measured.tabs = probeStage(
        app, [&] { pressTabs(app.window()); }, 1800s);
    measured.keys = probeStage(
        app, [&] { pressListKeys(app.window()); }, 900s);
    measured.change = probeStage(
        app,
        [&] {
            std::this_thread::sleep_for(800ms);
            writeOutsideProposal(library);
            std::this_thread::sleep_for(12s);
        },
        300s);
    measured.residentAfter = bench::residentMegabytes(app.pid());
    figures().emplace_back(name, measured);

    if (measured.open) state.counters["open_stall_ms"] = measured.open->stall.longestMilliseconds;
    state.counters["scroll_stall_ms"] = measured.scroll.stall.longestMilliseconds;
    state.counters["jump_stall_ms"] = measured.jumps.stall.longestMilliseconds;
    state.counters["tab_stall_ms"] = measured.tabs.stall.longestMilliseconds;
    state.counters["key_stall_ms"] = measured.keys.stall.longestMilliseconds;
    state.counters["change_stall_ms"] = measured.change.stall.longestMilliseconds;
    state.counters["rss_before_mb"] = measured.residentBefore;
    state.counters["rss_after_mb"] = measured.residentAfter;
    state.SetIterationTime(measured.seconds());
}

// The stalls of the machine itself: the app open on a list, pinged for a minute while nothing
// happens. A stage's stall no longer than these is none of the list's.
std::vector<std::pair<std::string, Stage>>& idleFigures() {
    static std::vector<std::pair<std::string, Stage>> all;
    return all;
}

void idleWindow(benchmark::State& state, const std::string& name, const ListCase& list,
                bool busOn) {
    const OpenedList opened(list, busOn);
    const Stage idle = probeStage(
        opened.app, [] { std::this_thread::sleep_for(60s); }, 60s);
    idleFigures().emplace_back(name, idle);
    state.counters["idle_stall_ms"] = idle.stall.longestMilliseconds;
    state.SetIterationTime(idle.seconds);
}

std::vector<ListCase> cases() {
    // Measured on the window the app opens on the 1600 x 1200 screen (1260 x 820).
    const ScrollBarPlace materialsScrollBar{1209, 385, 30};
    const ScrollBarPlace reviewScrollBar{1229, 135, 38};
    const ScrollBarPlace pageScrollBar{1253, 32, 14};
    const ScrollBarPlace sidebarScrollBar{228, 87, 77};
    const WindowPoint firstTile{378, 251};
    std::vector<ListCase> all;
    for (const std::size_t count : {std::size_t(1'000), std::size_t(10'000), kMostMaterials}) {
        const std::string size = std::to_string(count);
        all.push_back({"Materials/" + size, "materials-" + size, count, materialsDocument,
                       classPageContext(kListedClassID), materialsScrollBar, std::nullopt});
    }
    for (std::size_t count : {1'000, 10'000, 100'000}) {
        const std::string size = std::to_string(count);
        all.push_back({"Proposals/" + size, "proposals-" + size, count, proposalsDocument,
                       R"({"review":{}})", reviewScrollBar, std::nullopt});
    }
    all.push_back({"Sidebar/2000", "classes-2000", 2'000, classesDocument, R"({"welcome":{}})",
                   sidebarScrollBar, std::nullopt});
    all.push_back({"Home/2000", "classes-2000", 2'000, classesDocument, R"({"welcome":{}})",
                   pageScrollBar, firstTile});
    all.push_back({"Grants/1000", "grants-1000", 1'000, grantsDocument, R"({"connections":{}})",
                   pageScrollBar, std::nullopt});

    // The sheets' lists, and the Coursework tab's.
    const WindowPoint courseworkTab{507, 238};
    const WindowPoint addCoursework{1152, 298};
    // The sheets are 620 x 580.
    const ScrollBarPlace courseworkSheetScrollBar{589, 80, 77};
    for (const std::size_t count : {std::size_t(10'000), kMostMaterials}) {
        const std::string size = std::to_string(count);
        all.push_back({"Sheets/AddCoursework/" + size,
                       "materials-" + size,
                       count,
                       materialsDocument,
                       classPageContext(kListedClassID),
                       courseworkSheetScrollBar,
                       std::nullopt,
                       {courseworkTab, addCoursework},
                       "Add Coursework Context"});
    }
    const WindowPoint newGrant{382, 175};
    const ScrollBarPlace grantSheetScrollBar{589, 80, 77};
    all.push_back({"Sheets/NewGrant/2000",
                   "classes-2000",
                   2'000,
                   classesDocument,
                   R"({"connections":{}})",
                   grantSheetScrollBar,
                   std::nullopt,
                   {newGrant},
                   "Create Scoped Agent Access"});
    const ScrollBarPlace courseworkScrollBar{1205, 335, 30};
    all.push_back({"Sheets/Coursework/600",
                   "coursework-600",
                   600,
                   courseworkDocument,
                   classPageContext(kListedClassID),
                   courseworkScrollBar,
                   std::nullopt,
                   {courseworkTab}});

    // A class opened from the home page by its sidebar row: its materials tab shows at once.
    const WindowPoint classRow{114, 253};
    for (const std::size_t count : {std::size_t(1'000), kMostMaterials}) {
        const std::string size = std::to_string(count);
        all.push_back({"Opened/Materials/" + size,
                       "materials-" + size,
                       count,
                       materialsDocument,
                       R"({"welcome":{}})",
                       materialsScrollBar,
                       std::nullopt,
                       {classRow}});
    }

    // Lists in a list: the connections' boxes, each a list of its grant cards.
    const WindowPoint connectionsRow{114, 390};
    for (const std::size_t count : {std::size_t(100), std::size_t(1'000)}) {
        const std::string size = std::to_string(count);
        all.push_back({"Nested/Connections/" + size,
                       "connections-" + size,
                       count,
                       connectionsDocument,
                       R"({"welcome":{}})",
                       pageScrollBar,
                       std::nullopt,
                       {connectionsRow}});
    }
    return all;
}

// ---------------------------------------------------------------------------------------------
// The app's own commits

struct CommitCase {
    std::string name;  // "Commits/Accept/1000"
    std::string library;
    std::size_t count = 0;
    DocumentBuilder build;
    std::string windowContext;
    // What the student does before the commit, from the page the library opens on (a sheet
    // opened, a name typed): not timed.
    std::function<void(const WindowBox& box)> prepare;
    // The press that commits.
    std::function<void(const WindowBox& box)> commit;
    // Whether the library holds the commit, from its document before and after.
    std::function<bool(const ContextState& before, const ContextState& after)> landed;
};

struct CommitFigures {
    Stage commit;
    double residentBefore = 0;
    double residentAfter = 0;
};

// In the order the cases ran.
std::vector<std::pair<std::string, CommitFigures>>& commitFigures() {
    static std::vector<std::pair<std::string, CommitFigures>> all;
    return all;
}

// The library's document as stored now.
std::shared_ptr<const ContextState> storedDocument(const fs::path& library) {
    return ContextRepository(library).snapshot();
}

void commitOnce(benchmark::State& state, const std::string& name, const CommitCase& commit,
                bool busOn) {
    const ListCase page{commit.name,  commit.library,       commit.count,
                        commit.build, commit.windowContext, {},
                        std::nullopt};
    const OpenedList opened(page, busOn);
    const std::shared_ptr<const ContextState> before = storedDocument(opened.library);
    commit.prepare(opened.box);
    waitUntilIdle(opened.app.pid(), 300s);

    CommitFigures measured;
    measured.residentBefore = bench::residentMegabytes(opened.app.pid());
    measured.commit = probeStage(
        opened.app, [&] { commit.commit(opened.box); }, 300s);
    measured.residentAfter = bench::residentMegabytes(opened.app.pid());
    if (!commit.landed(*before, *storedDocument(opened.library)))
        throw std::runtime_error(
            "the library does not hold the commit: is the press where the "
            "case says?");
    commitFigures().emplace_back(name, measured);

    state.counters["commit_stall_ms"] = measured.commit.stall.longestMilliseconds;
    state.counters["main_ran_ms"] = measured.commit.stall.appSpent.ranMilliseconds;
    state.counters["rss_before_mb"] = measured.residentBefore;
    state.counters["rss_after_mb"] = measured.residentAfter;
    state.SetIterationTime(measured.commit.seconds);
}

std::size_t countInState(const ContextState& document, std::string_view state) {
    return std::size_t(std::count_if(
        document.proposals.begin(), document.proposals.end(),
        [state](const AgentProposal& proposal) { return proposal.state.str() == state; }));
}

// Types `text` into the field that has the keyboard.
void typeText(const std::string& text) {
    xdotool({"type", "--delay", "20", text});
}

std::vector<CommitCase> commitCases() {
    // Measured on the window the app opens on the 1600 x 1200 screen (1260 x 820).
    const WindowPoint newestAccept{1100, 228};
    const WindowPoint newestReject{964, 228};
    const WindowPoint classMenu{1150, 77};
    const WindowPoint editClassItem{1150, 102};
    std::vector<CommitCase> all;
    // Each decision on the newest card: it lands as one proposal more in its state.
    struct Decision {
        const char* name;
        WindowPoint button;
        std::string_view state;
    };
    for (const Decision& decision : {Decision{"Accept", newestAccept, kProposalAccepted},
                                     Decision{"Reject", newestReject, kProposalRejected}}) {
        for (std::size_t count : {1'000, 100'000}) {
            const std::string size = std::to_string(count);
            all.push_back(
                {std::string("Commits/") + decision.name + "/" + size, "proposals-" + size, count,
                 proposalsDocument, R"({"review":{}})", [](const WindowBox&) {},
                 [button = decision.button](const WindowBox& box) { pressAt(box, button); },
                 [state = decision.state](const ContextState& before, const ContextState& after) {
                     return countInState(after, state) == countInState(before, state) + 1;
                 }});
        }
    }
    // A name of its own each run, so every edit changes the class.
    const std::string name = "Seminar " + Uuid::random().string().substr(0, 8);
    const std::string size = std::to_string(kMostMaterials);
    all.push_back({"Commits/NewClass/" + size, "materials-" + size, kMostMaterials,
                   materialsDocument, classPageContext(kListedClassID),
                   [name](const WindowBox&) {
                       xdotool({"key", "ctrl+shift+n"});
                       std::this_thread::sleep_for(1s);
                       typeText(name);
                   },
                   [](const WindowBox&) {
                       xdotool({"key", "Return"});
                   },
                   [](const ContextState& before, const ContextState& after) {
                       return after.classes.size() == before.classes.size() + 1;
                   }});
    all.push_back({"Commits/EditClass/" + size, "materials-" + size, kMostMaterials,
                   materialsDocument, classPageContext(kListedClassID),
                   [=](const WindowBox& box) {
                       pressAt(box, classMenu);
                       std::this_thread::sleep_for(1s);
                       pressAt(box, editClassItem);
                       std::this_thread::sleep_for(1s);
                       xdotool({"key", "ctrl+a"});
                       typeText(name);
                   },
                   [](const WindowBox&) {
                       xdotool({"key", "Return"});
                   },
                   [name](const ContextState&, const ContextState& after) {
                       const ClassEnrollment* edited = findByID(after.classes, kListedClassID);
                       return edited && edited->title.str() == name;
                   }});
    return all;
}

void registerCase(const std::string& name, std::function<void(benchmark::State&)> run) {
    benchmark::RegisterBenchmark(name.c_str(),
                                 [run](benchmark::State& state) {
                                     for (auto _ : state) {
                                         try {
                                             run(state);
                                         } catch (const std::exception& error) {
                                             state.SkipWithError(error.what());
                                         }
                                     }
                                 })
        ->Unit(benchmark::kSecond)
        ->UseManualTime()
        ->Iterations(1);
}

void registerCases() {
    const std::vector<ListCase> lists = cases();
    for (const bool busOn : {false, true}) {
        const std::string name = std::string("Idle/") + (busOn ? "bus_on" : "bus_off");
        registerCase(name, [name, list = lists.front(), busOn](benchmark::State& state) {
            idleWindow(state, name, list, busOn);
        });
    }
    for (const ListCase& list : lists) {
        for (const bool busOn : {false, true}) {
            const std::string name = list.name + (busOn ? "/bus_on" : "/bus_off");
            registerCase(name, [name, list, busOn](benchmark::State& state) {
                travelList(state, name, list, busOn);
            });
        }
    }
    for (const CommitCase& commit : commitCases()) {
        for (const bool busOn : {false, true}) {
            const std::string name = commit.name + (busOn ? "/bus_on" : "/bus_off");
            registerCase(name, [name, commit, busOn](benchmark::State& state) {
                commitOnce(state, name, commit, busOn);
            });
        }
    }
}

// The figures of the case `name`, when it ran.
const CaseFigures* figuresOf(const std::string& name) {
    for (const auto& [ran, measured] : figures())
        if (ran == name) return &measured;
    return nullptr;
}

// How much longer each stall is at the largest size than at 1,000 records, for the lists
// measured at both.
void printGrowth() {
    // Each list at its smallest size measured and its largest.
    struct Sizes {
        const char* list;
        std::size_t smallest;
        std::size_t largest;
    };
    const Sizes lists[] = {{"Materials", 1'000, kMostMaterials},
                           {"Opened/Materials", 1'000, kMostMaterials},
                           {"Proposals", 1'000, 100'000},
                           {"Sheets/AddCoursework", 10'000, kMostMaterials},
                           {"Nested/Connections", 100, 1'000}};
    for (const auto& [list, smallest, largest] : lists) {
        for (const char* bus : {"bus_off", "bus_on"}) {
            const std::string prefix = std::string(list) + "/";
            const CaseFigures* small = figuresOf(prefix + std::to_string(smallest) + "/" + bus);
            const CaseFigures* large = figuresOf(prefix + std::to_string(largest) + "/" + bus);
            if (!small || !large) continue;
            const auto ratio = [](const Stage& from, const Stage& to) {
                return to.stall.longestMilliseconds / from.stall.longestMilliseconds;
            };
            char open[32] = "";
            if (small->open && large->open)
                std::snprintf(open, sizeof open, ", open %.1fx", ratio(*small->open, *large->open));
            std::printf(
                "  %-30s %zu -> %zu: jumps %.1fx, tabs %.1fx, keys %.1fx, change %.1fx%s  "
                "(goal < 1.5x); scroll %.1fx\n",
                (prefix + bus).c_str(), smallest, largest, ratio(small->jumps, large->jumps),
                ratio(small->tabs, large->tabs), ratio(small->keys, large->keys),
                ratio(small->change, large->change), open, ratio(small->scroll, large->scroll));
        }
    }
}

std::string whereSpent(const StallFigures& stall) {
    char text[64];
    std::snprintf(text, sizeof text, "%.0f: %.0f/%.0f, %.0f/%.0f, %.0f/%.0f",
                  stall.longestMilliseconds, stall.appSpent.ranMilliseconds,
                  stall.appSpent.waitedMilliseconds, stall.serverSpent.ranMilliseconds,
                  stall.serverSpent.waitedMilliseconds, stall.probeSpent.ranMilliseconds,
                  stall.probeSpent.waitedMilliseconds);
    return text;
}

// What the app's main thread was seen in during the longest stall: "poll 12, running 3"; when
// it waited for events, how long the thread that reads them ran and waited for a CPU meanwhile
// ("poll 12 [reader 1/30]").
std::string seenIn(const StallFigures& stall) {
    std::string seen;
    for (const auto& [call, times] : stall.appSeenIn)
        seen += (seen.empty() ? "" : ", ") + call + " " + std::to_string(times);
    if (seen.find("poll") != std::string::npos) {
        char reader[48];
        std::snprintf(reader, sizeof reader, " [reader %.0f/%.0f]",
                      stall.readerSpent.ranMilliseconds, stall.readerSpent.waitedMilliseconds);
        seen += reader;
    }
    return seen.empty() ? "-" : seen;
}

std::string openStall(const CaseFigures& measured) {
    if (!measured.open) return "-";
    char text[16];
    std::snprintf(text, sizeof text, "%.0f", measured.open->stall.longestMilliseconds);
    return text;
}

std::string openSpent(const CaseFigures& measured) {
    return measured.open ? whereSpent(measured.open->stall) : "-";
}

void printListSummary() {
    std::printf(
        "\nLongest wait of a 10 ms window ping per stage (ms; goal < 50), the app's VmRSS before "
        "and after the stages (MB; goal: within 50 MB), and the stages' time (s)\n");
    std::printf("  %-32s %6s %7s %7s %7s %7s %7s %10s %10s %7s %6s\n", "case", "open", "scroll",
                "jumps", "tabs", "keys", "change", "rss before", "rss after", "growth", "time");
    for (const auto& [name, measured] : figures()) {
        std::printf(
            "  %-32s %6s %7.0f %7.0f %7.0f %7.0f %7.0f %10.0f %10.0f %+7.0f %6.0f\n", name.c_str(),
            openStall(measured).c_str(), measured.scroll.stall.longestMilliseconds,
            measured.jumps.stall.longestMilliseconds, measured.tabs.stall.longestMilliseconds,
            measured.keys.stall.longestMilliseconds, measured.change.stall.longestMilliseconds,
            measured.residentBefore, measured.residentAfter,
            measured.residentAfter - measured.residentBefore, measured.seconds());
    }
    std::printf(
        "\nWhere the threads spent each longest stall (ms): the app's main thread, the X server's, "
        "the probe's; each ran on a CPU / waited, ready, for one; the rest they slept\n");
    std::printf("  %-32s %26s %26s %26s %26s %26s %26s\n", "case", "open", "scroll", "jumps",
                "tabs", "keys", "change");
    for (const auto& [name, idle] : idleFigures())
        std::printf("  %-32s %26s   (a minute of nothing)\n", name.c_str(),
                    whereSpent(idle.stall).c_str());
    for (const auto& [name, measured] : figures())
        std::printf(
            "  %-32s %26s %26s %26s %26s %26s %26s\n", name.c_str(), openSpent(measured).c_str(),
            whereSpent(measured.scroll.stall).c_str(), whereSpent(measured.jumps.stall).c_str(),
            whereSpent(measured.tabs.stall).c_str(), whereSpent(measured.keys.stall).c_str(),
            whereSpent(measured.change.stall).c_str());
    std::printf(
        "\nWhat the app's main thread was in, looked at every few ms while the longest stall "
        "was over 20 ms old (\"poll\": waiting for events; \"running\": on a CPU or ready)\n");
    for (const auto& [name, idle] : idleFigures())
        std::printf("  %-32s %s\n", name.c_str(), seenIn(idle.stall).c_str());
    for (const auto& [name, measured] : figures())
        std::printf("  %-32s open: %s; scroll: %s; jumps: %s; tabs: %s; keys: %s; change: %s\n",
                    name.c_str(), measured.open ? seenIn(measured.open->stall).c_str() : "-",
                    seenIn(measured.scroll.stall).c_str(), seenIn(measured.jumps.stall).c_str(),
                    seenIn(measured.tabs.stall).c_str(), seenIn(measured.keys.stall).c_str(),
                    seenIn(measured.change.stall).c_str());
    printGrowth();
}

void printCommitSummary() {
    std::printf(
        "\nThe app's own commits: the longest wait of a 10 ms window ping from the press until "
        "the app is idle (ms; goal < 50), where the threads spent it (the app's main thread, the "
        "X server's, the probe's: ran / waited for a CPU), what the main thread was in, and the "
        "app's VmRSS before and after (MB)\n");
    std::printf("  %-32s %7s %26s %10s %10s  %s\n", "case", "stall", "spent", "rss before",
                "rss after", "main thread in");
    for (const auto& [name, measured] : commitFigures())
        std::printf("  %-32s %7.0f %26s %10.0f %10.0f  %s\n", name.c_str(),
                    measured.commit.stall.longestMilliseconds,
                    whereSpent(measured.commit.stall).c_str(), measured.residentBefore,
                    measured.residentAfter, seenIn(measured.commit.stall).c_str());
    // How much longer a decision's stall is at 100,000 pending than at 1,000.
    const auto stallOf = [](const std::string& name) -> std::optional<double> {
        for (const auto& [ran, measured] : commitFigures())
            if (ran == name) return measured.commit.stall.longestMilliseconds;
        return std::nullopt;
    };
    for (const char* decision : {"Accept", "Reject"}) {
        for (const char* bus : {"bus_off", "bus_on"}) {
            const std::string prefix = std::string("Commits/") + decision + "/";
            const std::optional<double> small = stallOf(prefix + "1000/" + bus);
            const std::optional<double> large = stallOf(prefix + "100000/" + bus);
            if (small && large)
                std::printf("  %-30s 1000 -> 100000: %.1fx  (goal < 1.5x)\n",
                            (prefix + bus).c_str(), *large / *small);
        }
    }
}

void printSummary() {
    if (!figures().empty() || !idleFigures().empty()) printListSummary();
    if (!commitFigures().empty()) printCommitSummary();
}

}  // namespace
}  // namespace velto

int main(int argc, char** argv) {
    velto::bench::privateDisplay();
    velto::registerCases();
    return velto::bench::runBenchmarks(argc, argv, velto::printSummary);
}
