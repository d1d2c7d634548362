// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <vector>

namespace wfb {

// Where a window could open, decided before Qt is loaded: Qt ends the process (abort) when its
// platform cannot start, so the program asks first.
//
// The variables that count: QT_QPA_PLATFORM, when set, names the platforms to try (Qt's form
// "name[:options];name…"); "xcb" is possible only when the X display of DISPLAY answers, a
// "wayland…" platform only when the Wayland display (WAYLAND_DISPLAY, else wayland-0) answers,
// any other platform (offscreen, vnc, …) is left to the window's library, which checks that Qt
// has its plugin. Without QT_QPA_PLATFORM: Wayland when WAYLAND_DISPLAY is set and answers, then
// X when DISPLAY is set and answers.
struct DisplayChoice {
    std::vector<std::string> platforms; // the Qt platforms to try, in order
    std::string reason; // when there is none: why, in German ("weder DISPLAY noch …")
};
DisplayChoice possibleWindowPlatforms();

// Whether the X display named by DISPLAY accepts a connection (libxcb, loaded for the question).
bool xDisplayAnswers();
// Whether the Wayland display accepts a connection (libwayland-client, loaded for the question).
bool waylandDisplayAnswers();

} // namespace wfb
