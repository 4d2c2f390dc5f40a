#pragma once

// When a launched program's window is seen, judged from outside the program as a person at the
// screen judges it: by what the X server shows, not by what the program says of itself.
//
// Mapping a window is not yet showing it. A program may map a window and then hide, retitle or
// resize it, and a mapped window shows nothing of its own until the program has painted it: on
// a server without a window manager or compositor (the private Xvfb), its area shows the empty
// screen until then. So the watch, after the first map of a window with the title it waits for,
// looks at that window every few milliseconds: whether it is viewable, its title, its size and
// its pixels. The window counts as shown from the first look at which it was viewable, titled,
// painted (its pixels differ from the empty screen's) and showing what it then kept showing for
// a settle time: a window painted once and then refilled (a first page replaced by another, a
// window resized after it was framed) counts from its refill. A caret's blink or a spinner
// changes too few pixels to count as a refill.

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "bench/PrivateDisplay.h"

namespace velto::bench {

class ShownWindowWatch {
  public:
    using Clock = std::chrono::steady_clock;

    // The window must keep what it shows this long to count as shown.
    static constexpr std::chrono::milliseconds kSettleTime{1'000};
    static constexpr std::chrono::milliseconds kLookInterval{5};

    // What the watch saw of the window, each moment as the watch heard or saw it.
    struct Sighting {
        // The first map of a window with the title.
        std::optional<Clock::time_point> firstMapped;
        // The first look at which such a window was viewable and painted.
        std::optional<Clock::time_point> firstPainted;
        // The first look at which it showed what it then kept showing for kSettleTime.
        std::optional<Clock::time_point> shown;
    };

    // Open it before starting the program whose window it waits for: it takes the empty screen
    // as it is then.
    explicit ShownWindowWatch(const std::string& display)
        : connection_(display, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY) {
        emptyScreen_ = look(connection_.root(), 1);
    }

    // Watches until a window titled `title` was shown, or until `deadline`.
    Sighting waitUntilShown(const std::string& title, Clock::time_point deadline) {
        Sighting sighting;
        std::optional<Run> run;
        while (Clock::now() < deadline && !xcb_connection_has_error(connection_.get())) {
            hearMaps(title, sighting);
            if (!window_) {
                waitUntilNextLook(deadline);
                continue;
            }
            std::optional<Look> now = lookAtWindow(title);
            const Clock::time_point seen = Clock::now();
            if (!now) {
                run.reset();
            } else {
                if (!sighting.firstPainted) sighting.firstPainted = seen;
                if (!run || !alike(run->look, *now)) run = Run{std::move(*now), seen};
                if (seen - run->since >= kSettleTime) {
                    sighting.shown = run->since;
                    return sighting;
                }
            }
            waitUntilNextLook(deadline);
        }
        return sighting;
    }

  private:
    // A picture of a window where it is on the screen: every `stride`-th pixel in each
    // direction, row by row.
    struct Look {
        int x = 0, y = 0, width = 0, height = 0, stride = 1;
        std::vector<std::uint32_t> pixels;
    };
    // A look the window kept since `since`.
    struct Run {
        Look look;
        Clock::time_point since;
    };

    static constexpr int kStride = 4;
    // Two looks are alike when at most this share of their pixels differ.
    static constexpr double kAlikeShare = 0.01;
    // A window is painted when at least this share of its pixels differ from the empty screen.
    static constexpr double kPaintedShare = 0.10;

    void hearMaps(const std::string& title, Sighting& sighting) {
        while (std::optional<RootWindowConnection::MappedWindow> mapped =
                   connection_.takeMapOf(title)) {
            // The window mapped last is the one the watch looks at from now on.
            window_ = mapped->window;
            if (!sighting.firstMapped) sighting.firstMapped = mapped->heard;
        }
    }

    // Until the next event, and no longer than the next look once there is a window to look at.
    void waitUntilNextLook(Clock::time_point deadline) {
        const Clock::time_point until =
            window_ ? std::min(deadline, Clock::now() + kLookInterval) : deadline;
        connection_.waitForEvents(
            std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()));
    }

    // The window as the screen shows it now, when it is viewable, titled `title` and painted.
    std::optional<Look> lookAtWindow(const std::string& title) {
        if (!connection_.showsTitled(*window_, title)) return std::nullopt;
        std::optional<Look> seen = look(*window_, kStride);
        if (!seen || !painted(*seen)) return std::nullopt;
        return seen;
    }

    // A picture of `window` where it is on the screen; none when it cannot be read (gone, or
    // partly off the screen).
    std::optional<Look> look(xcb_window_t window, int stride) {
        xcb_connection_t* connection = connection_.get();
        xcb_get_geometry_reply_t* geometry =
            xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr);
        if (!geometry) return std::nullopt;
        // Without a window manager, a top-level window's position is its place on the screen.
        Look seen{.x = geometry->x,
                  .y = geometry->y,
                  .width = geometry->width,
                  .height = geometry->height,
                  .stride = stride,
                  .pixels = {}};
        const bool trueColor = geometry->depth == 24 || geometry->depth == 32;
        std::free(geometry);
        if (window == connection_.root()) seen.x = seen.y = 0;
        if (!trueColor || seen.width == 0 || seen.height == 0) return std::nullopt;
        xcb_get_image_reply_t* image = xcb_get_image_reply(
            connection,
            xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0,
                          std::uint16_t(seen.width), std::uint16_t(seen.height), ~0u),
            nullptr);
        if (!image) return std::nullopt;
        // 32 bits a pixel at depths 24 and 32, rows without padding.
        const auto* data = reinterpret_cast<const std::uint32_t*>(xcb_get_image_data(image));
        const std::size_t available = std::size_t(xcb_get_image_data_length(image)) / 4;
        for (int row = 0; row < seen.height; row += stride) {
            for (int column = 0; column < seen.width; column += stride) {
                const std::size_t at = std::size_t(row) * std::size_t(seen.width) + column;
                seen.pixels.push_back(at < available ? data[at] & 0xffffffu : 0);
            }
        }
        std::free(image);
        return seen;
    }

    static bool alike(const Look& a, const Look& b) {
        if (a.x != b.x || a.y != b.y || a.width != b.width || a.height != b.height) return false;
        std::size_t differing = 0;
        for (std::size_t i = 0; i < a.pixels.size(); ++i) differing += a.pixels[i] != b.pixels[i];
        return double(differing) <= kAlikeShare * double(a.pixels.size());
    }

    // Whether the window's pixels differ enough from those of the empty screen under it.
    bool painted(const Look& window) const {
        if (!emptyScreen_) return true;
        const Look& screen = *emptyScreen_;
        std::size_t differing = 0;
        std::size_t compared = 0;
        std::size_t i = 0;
        for (int row = 0; row < window.height; row += window.stride) {
            for (int column = 0; column < window.width; column += window.stride, ++i) {
                const int x = window.x + column;
                const int y = window.y + row;
                if (x < 0 || y < 0 || x >= screen.width || y >= screen.height) continue;
                ++compared;
                differing += window.pixels[i] !=
                             screen.pixels[std::size_t(y) * std::size_t(screen.width) + x];
            }
        }
        return compared > 0 && double(differing) >= kPaintedShare * double(compared);
    }

    RootWindowConnection connection_;
    std::optional<Look> emptyScreen_;
    std::optional<xcb_window_t> window_;
};

}  // namespace velto::bench
