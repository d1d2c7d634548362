// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <vector>

// The window lives in a shared library of its own, wiegenfestbote-gui.so, beside the program's
// real executable. The program loads it only when a window is to be shown, so that the run
// without a window never loads Qt and a machine that only runs the daily job needs none of it.

// The one function the window's library offers: shows the main window for the command line
// (the program's own, as it received it) until it is closed, and returns the exit status.
// Everything thrown inside stays inside.
extern "C" int wiegenfestboteShowWindow(int argc, char** argv);

// Whether Qt can start the platform (a QT_QPA_PLATFORM entry, "name[:options]") here: its plugin
// is found and loads with everything it needs. Asked before the window is shown, since Qt ends
// the process when its platform cannot start.
extern "C" int wiegenfestbotePlatformAvailable(const char* platform);

namespace wfb {

// The file name of the window's library.
inline constexpr const char* windowLibraryName = "wiegenfestbote-gui.so";

// The window's library, loaded for as long as this object lives.
class WindowLibrary {
public:
    // Loads the library at the path. Throws a Failure naming the file and the reason when it is
    // missing (see expectWindowLibrary) or cannot be loaded, or lacks the window's function.
    explicit WindowLibrary(const std::string& path);
    WindowLibrary(const WindowLibrary&) = delete;
    WindowLibrary& operator=(const WindowLibrary&) = delete;
    ~WindowLibrary();

    // Shows the window (see wiegenfestboteShowWindow).
    int showWindow(int argc, char** argv) const { return show_(argc, argv); }
    // The first of the platforms Qt can start here; empty when none.
    std::string firstAvailable(const std::vector<std::string>& platforms) const;

private:
    void* handle_ = nullptr;
    decltype(&wiegenfestboteShowWindow) show_ = nullptr;
    decltype(&wiegenfestbotePlatformAvailable) available_ = nullptr;
};

// The window's library beside the executable.
std::string windowLibraryPath(const std::string& executable);

// Throws the Failure that names the package bringing the window, wiegenfestbote-gui, when
// nothing lies at the window library's path (a machine with the package wiegenfestbote alone).
// A library that is there but does not load is the loader's to report.
void expectWindowLibrary(const std::string& path);

} // namespace wfb
