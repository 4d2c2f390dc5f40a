#pragma once

#include <string_view>

namespace velto {

struct LaunchEnvironment;

// What a launch with no display to show its window on says, on standard error, before it ends
// with kNoDisplayExit: Qt would otherwise end it with a message of its own (and an abort) only
// once the launch had claimed its library.
inline constexpr std::string_view kNoDisplaySentence =
    "There is no display to show Velto Desktop on. Start it from a desktop session, or under a "
    "virtual one: xvfb-run VeltoDesktop";
inline constexpr int kNoDisplayExit = 1;

// Whether the window has nowhere to show: Qt is to draw on a display (the platform named by
// "-platform" or QT_QPA_PLATFORM is X11's "xcb" or Wayland's, or none is named and Qt takes its
// own default, X11) and none is named for it: no DISPLAY, no "-display" argument and no
// WAYLAND_DISPLAY. A platform that needs no display ("offscreen", "vnc") has one; a display
// named but not answering is Qt's to tell.
bool lacksDisplay(const LaunchEnvironment& launch);

}  // namespace velto
