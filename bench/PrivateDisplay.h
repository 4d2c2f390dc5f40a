#pragma once

// A private X server for launch benchmarks, and a watch on it that tells the moment a window
// with a given title is mapped. A mapped window is not yet a window a person sees: it may be
// unpainted, or hidden and refilled after; ShownWindowWatch.h tells when it is seen.
//
// The watch listens on the root window for the map notifications of its children (there is no
// window manager on the private server, so a program's top-level window is a child of the root
// window) and reads each mapped window's title as it arrives, so the figure is not rounded to a
// polling interval.

#include <poll.h>
#include <signal.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "tests/support/ChildProcess.h"

namespace velto::bench {

// Xvfb on a free display, 1600 x 1200, no TCP; stopped when the object goes away. It does not
// reset when its last client leaves, which would refuse the next launch's connection.
class PrivateXServer {
  public:
    PrivateXServer()
        : process_(testing::ChildProcess::start(
              "/usr/bin/Xvfb", {"-displayfd", "1", "-nolisten", "tcp", "-noreset", "-screen", "0",
                                "1600x1200x24"})) {
        std::optional<std::string> number = process_.readLine();
        if (!number || number->empty()) throw std::runtime_error("Xvfb did not start");
        display_ = ":" + *number;
    }
    ~PrivateXServer() {
        process_.kill(SIGTERM);
        process_.wait();
    }
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;

    const std::string& display() const { return display_; }
    pid_t pid() const { return process_.pid(); }

  private:
    testing::ChildProcess process_;
    std::string display_;
};

// A connection to a display that listens on its root window for the events of `mask`.
class RootWindowConnection {
  public:
    RootWindowConnection(const std::string& display, std::uint32_t mask) {
        int screenNumber = 0;
        connection_ = xcb_connect(display.c_str(), &screenNumber);
        if (xcb_connection_has_error(connection_)) {
            xcb_disconnect(connection_);
            throw std::runtime_error("cannot connect to the display " + display);
        }
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection_));
        for (int i = 0; i < screenNumber; ++i) xcb_screen_next(&screens);
        root_ = screens.data->root;
        xcb_void_cookie_t selected =
            xcb_change_window_attributes_checked(connection_, root_, XCB_CW_EVENT_MASK, &mask);
        if (xcb_generic_error_t* error = xcb_request_check(connection_, selected)) {
            std::free(error);
            xcb_disconnect(connection_);
            throw std::runtime_error("cannot watch the root window");
        }
    }
    ~RootWindowConnection() { xcb_disconnect(connection_); }
    RootWindowConnection(const RootWindowConnection&) = delete;
    RootWindowConnection& operator=(const RootWindowConnection&) = delete;

    xcb_connection_t* get() const { return connection_; }
    xcb_window_t root() const { return root_; }

    xcb_atom_t atom(const char* name) const {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            connection_, xcb_intern_atom(connection_, 0, std::uint16_t(std::strlen(name)), name),
            nullptr);
        const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return value;
    }

    // Waits until an event arrives or `timeout` passed.
    void waitForEvents(std::chrono::milliseconds timeout) const {
        pollfd descriptor{
            .fd = xcb_get_file_descriptor(connection_), .events = POLLIN, .revents = 0};
        ::poll(&descriptor, 1, int(std::max<std::int64_t>(timeout.count(), 0)));
    }

    // A window as it was mapped: its id and when the connection heard of it.
    struct MappedWindow {
        xcb_window_t window = 0;
        std::chrono::steady_clock::time_point heard;
    };

    // The next map of a window titled `title` among the events that arrived, passing over
    // the others; none once no such map is left. Does not wait.
    std::optional<MappedWindow> takeMapOf(const std::string& title) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
            const auto heard = std::chrono::steady_clock::now();
            const bool mapped = (event->response_type & ~0x80) == XCB_MAP_NOTIFY;
            const xcb_window_t window =
                mapped ? reinterpret_cast<xcb_map_notify_event_t*>(event)->window : 0;
            std::free(event);
            if (mapped && titleOf(window) == title) return MappedWindow{window, heard};
        }
        return std::nullopt;
    }

    // Whether `window` is on the screen now (viewable) with the title `title`.
    bool showsTitled(xcb_window_t window, const std::string& title) {
        xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(
            connection_, xcb_get_window_attributes(connection_, window), nullptr);
        const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(attributes);
        return viewable && titleOf(window) == title;
    }

    // Whether a window titled `title` is on the screen now. Without a window manager, every
    // top-level window is a child of the root window.
    bool showsWindowTitled(const std::string& title) {
        xcb_query_tree_reply_t* tree =
            xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root_), nullptr);
        if (!tree) return false;
        const xcb_window_t* children = xcb_query_tree_children(tree);
        const int count = xcb_query_tree_children_length(tree);
        bool shown = false;
        for (int i = 0; i < count && !shown; ++i) shown = showsTitled(children[i], title);
        std::free(tree);
        return shown;
    }

    // The window's title: its UTF-8 name when it has one, else its plain name; empty for a
    // window that is gone.
    std::string titleOf(xcb_window_t window) {
        if (!utf8String_) {
            utf8String_ = atom("UTF8_STRING");
            netWmName_ = atom("_NET_WM_NAME");
        }
        std::string title = property(window, netWmName_, utf8String_);
        if (title.empty()) title = property(window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING);
        return title;
    }

  private:
    std::string property(xcb_window_t window, xcb_atom_t name, xcb_atom_t type) {
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            connection_, xcb_get_property(connection_, 0, window, name, type, 0, 1024), nullptr);
        if (!reply) return {};
        std::string value(static_cast<const char*>(xcb_get_property_value(reply)),
                          std::size_t(xcb_get_property_value_length(reply)));
        std::free(reply);
        return value;
    }

    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = 0;
    xcb_atom_t utf8String_ = XCB_ATOM_NONE;
    xcb_atom_t netWmName_ = XCB_ATOM_NONE;
};

// A connection to the display that hears every top-level window being mapped. Open it before
// starting the program whose window it waits for.
class WindowMapWatch {
  public:
    using Clock = std::chrono::steady_clock;

    explicit WindowMapWatch(const std::string& display)
        : connection_(display, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY) {}

    using MappedWindow = RootWindowConnection::MappedWindow;

    // The window titled `title` once it was mapped; none when no such window was mapped by
    // `deadline`.
    std::optional<MappedWindow> waitForWindow(const std::string& title,
                                              Clock::time_point deadline) {
        for (;;) {
            if (std::optional<MappedWindow> mapped = connection_.takeMapOf(title)) return mapped;
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0 || xcb_connection_has_error(connection_.get()))
                return std::nullopt;
            connection_.waitForEvents(left);
        }
    }

  private:
    RootWindowConnection connection_;
};

}  // namespace velto::bench
