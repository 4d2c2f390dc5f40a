#pragma once

// Everything a screen reader is told while a test drives the real app by its keys, kept as a
// transcript a person can read: each event with when it came (seconds from the start), what it
// was, the role and name of its object as they were when it came and what it carried, among the
// keys pressed and the test's own notes. The transcript of each test is saved as
// build/screens/accessibility/reader-log-<test>.txt, its path printed; with VELTO_READER_LOG set
// to a path, the transcripts of the whole run go to that file as well, one after the other.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/desktop/accessibility/AccessibleApp.h"
#include "tests/desktop/accessibility/AccessibleTree.h"

namespace velto::testing {

class ReaderLog {
  public:
    using Event = EventLog::Event;

    // What a screen reader listens to. Qt's bridge tells a notification coming on the screen as
    // the showing state of an object with the notification role; it sends no announcement
    // event, which is listened to all the same.
    static std::vector<std::string> kinds() {
        return {"focus:",
                "object:announcement",
                "object:state-changed",
                "object:property-change",
                "object:children-changed",
                "object:selection-changed",
                "object:active-descendant-changed",
                "object:text-changed",
                "window:"};
    }

    // The keyboard arrived at the event's object.
    static bool isFocus(const Event& each) {
        return each.type == "object:state-changed:focused" && each.detail1 == 1;
    }
    // News the reader speaks: a notification came on the screen, or an announcement was made.
    static bool isNews(const Event& each) {
        return (each.type == "object:state-changed:showing" && each.detail1 == 1 &&
                each.role == "notification") ||
               each.type.rfind("object:announcement", 0) == 0;
    }
    static std::string newsText(const Event& each) {
        return each.type.rfind("object:announcement", 0) == 0 ? each.data : each.name;
    }

    // `title` heads the transcript and names its file.
    explicit ReaderLog(std::string title)
        : title_(std::move(title)), events_(kinds()), start_(std::chrono::steady_clock::now()) {}
    ReaderLog(const ReaderLog&) = delete;
    ReaderLog& operator=(const ReaderLog&) = delete;
    ~ReaderLog() { save(); }

    // A line of the test's own in the transcript, where the events have come so far.
    void note(const std::string& line) { marks_.push_back({events_.events().size(), line}); }

    // Presses `key` (as xdotool names it) in the window that has the X server's keyboard.
    void press(const std::string& key) {
        begin("key " + key);
        pressKey(key);
    }
    // Types `text` a key at a time, as a person does.
    void type(const std::string& text) {
        begin("type \"" + text + "\"");
        xdotool({"type", "--delay", "40", text});
    }

    // Waits until the app has told nothing new for a moment: what the last key brought has come.
    void settle() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        std::size_t seen = events_.events().size();
        auto quietSince = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() < deadline) {
            takeInBusMessages();
            const auto now = std::chrono::steady_clock::now();
            if (events_.events().size() != seen) {
                seen = events_.events().size();
                quietSince = now;
            } else if (now - quietSince >= std::chrono::milliseconds(600)) {
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
    }

    // The first event since the last key that `matches`, waiting for it as long as `timeout`.
    std::optional<Event> waitFor(const std::function<bool(const Event&)>& matches,
                                 std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
        return velto::testing::waitFor(
            [&]() -> std::optional<Event> {
                for (const Event& each : sinceLastKey())
                    if (matches(each)) return each;
                return std::nullopt;
            },
            timeout);
    }

    // What was told since the last key was pressed or text typed.
    std::vector<Event> sinceLastKey() const {
        return {events_.events().begin() + std::ptrdiff_t(keyStart_), events_.events().end()};
    }
    const std::vector<Event>& all() const { return events_.events(); }

    // The control the keyboard went to last, as it was told; none before it went anywhere.
    std::optional<Event> lastFocus() const {
        for (auto each = all().rbegin(); each != all().rend(); ++each)
            if (each->type == "object:state-changed:focused" && each->detail1 == 1) return *each;
        return std::nullopt;
    }

    // The name, now, of the control the keyboard was last heard arriving at.
    std::string focusName() const {
        const std::optional<Event> focus = lastFocus();
        return focus && focus->source ? focus->source->name() : "";
    }

    // Gives the keyboard to `control` through its action, as a screen reader's focus command
    // does: the way there, not the student's keys.
    void focusByReader(const Accessible& control) {
        note("reader moves the keyboard to " + control.roleName() + " \"" + control.name() + "\"");
        if (!control.has(ATSPI_STATE_FOCUSED)) {
            ASSERT_TRUE(control.act("SetFocus"));
        }
        ASSERT_TRUE(velto::testing::waitFor([&] { return focusName() == control.name(); }))
            << control.name();
    }

    // The events since the last key, a line each, for a failure message.
    std::string stepLines() const {
        std::string text;
        for (const Event& each : sinceLastKey()) text += "  " + line(each) + "\n";
        return text;
    }

    std::filesystem::path path() const {
        std::filesystem::path folder = std::filesystem::temp_directory_path();
#ifdef VELTO_SCREENS_DIR
        folder = builtPath(VELTO_SCREENS_DIR) / "accessibility";
#endif
        return folder / ("reader-log-" + title_ + ".txt");
    }

  private:
    void begin(const std::string& what) {
        takeInBusMessages();
        keyStart_ = events_.events().size();
        note(what);
    }

    std::string seconds(std::chrono::steady_clock::time_point at) const {
        char text[32];
        std::snprintf(text, sizeof text, "%8.3f",
                      std::chrono::duration<double>(at - start_).count());
        return text;
    }

    std::string line(const Event& each) const {
        std::string text = seconds(each.receivedAt) + "  " + each.type + " " +
                           std::to_string(each.detail1) + " " + std::to_string(each.detail2) +
                           "  " + each.role + " \"" + each.name + "\"";
        // (Most events carry their own object, or its name.)
        if (!each.data.empty() && each.data != each.name &&
            each.data != each.role + " \"" + each.name + "\"")
            text += "  [" + each.data + "]";
        return text;
    }

    std::string transcript() const {
        std::string text = "Screen reader log of " + title_ + "\n";
        std::size_t mark = 0;
        const std::vector<Event>& events = events_.events();
        for (std::size_t index = 0; index <= events.size(); ++index) {
            for (; mark < marks_.size() && marks_[mark].first == index; ++mark)
                text += "         -- " + marks_[mark].second + "\n";
            if (index < events.size()) text += line(events[index]) + "\n";
        }
        return text;
    }

    void save() const {
        const std::string text = transcript();
        std::filesystem::create_directories(path().parent_path());
        std::ofstream(path()) << text;
        std::cout << "Screen reader log: " << path().string() << std::endl;
        // The whole run's transcripts in one file: the first test of the run begins it anew.
        if (const char* whole = std::getenv("VELTO_READER_LOG"); whole && *whole) {
            static bool begun = false;
            std::ofstream(whole, begun ? std::ios::app : std::ios::trunc) << text << "\n";
            begun = true;
        }
    }

    std::string title_;
    EventLog events_;
    std::chrono::steady_clock::time_point start_;
    // Lines of the test's own, each before the event of its index.
    std::vector<std::pair<std::size_t, std::string>> marks_;
    std::size_t keyStart_ = 0;
};

}  // namespace velto::testing
