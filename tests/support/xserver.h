// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "process.h"

#include <memory>
#include <string>

namespace wfb::test {

// A real X server (Xvfb) for the duration of a test, on a display number of its own choosing.
class XServer {
public:
    XServer();
    const std::string& display() const { return display_; }

    // The options of a run of the program with its window on this display (and no other), with
    // runtimeDirectory as XDG_RUNTIME_DIR.
    ProcessOptions programOptions(const std::string& runtimeDirectory) const;

    // Runs xdotool against this display; its output, trimmed.
    std::string xdotool(const std::vector<std::string>& arguments) const;

    // Asks a window to close, as a window manager's close button does (WM_DELETE_WINDOW).
    void closeWindow(const std::string& window) const;

private:
    std::unique_ptr<BackgroundProcess> server_;
    std::string display_;
};

} // namespace wfb::test
