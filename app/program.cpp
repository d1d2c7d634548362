// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/program.h"

#include "app/check.h"
#include "app/display.h"
#include "app/report.h"
#include "app/unattended.h"
#include "app/windowlibrary.h"
#include "system/failure.h"
#include "system/paths.h"

#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace wfb {

int runProgram(int argc, char** argv) {
    // The arguments as the process received them, before Qt takes out the options it knows.
    const std::vector<std::string> arguments(argv, argv + argc);
    const bool unattended = asksForUnattendedRun(arguments);

    // /pruefen checks the installation, on any terminal: no window, nothing sent.
    if (arguments.size() == 2 && arguments[1] == "/pruefen") {
        return runCheck(executablePath(), localToday(), std::cout);
    }

    // A window is asked for: without its library (a machine with the package wiegenfestbote
    // alone) the user learns which package brings it, display or none.
    if (!unattended) {
        expectWindowLibrary(windowLibraryPath(executablePath()));
    }

    // Started by cron or a timer there is no display: a window could not open, and an error box
    // would wait for nobody. The unattended run then goes without a window. The same holds for a
    // display that is named but does not answer (a cron line with DISPLAY=:0 while nobody is
    // logged in): Qt would abort the process at its start.
    const DisplayChoice display = possibleWindowPlatforms();
    const auto withoutDisplay = [&](const std::string& reason) {
        if (unattended) {
            return runWithoutWindow({{}, arguments}, std::cerr);
        }
        reportLine(std::cerr, "Kein Bildschirm: Das Fenster kann nicht geöffnet werden, da " +
                                  reason +
                                  ". Ohne Bildschirm läuft das Programm nur unbeaufsichtigt, "
                                  "mit dem einzigen Argument /go");
        return 1;
    };
    if (display.platforms.empty()) {
        return withoutDisplay(display.reason);
    }

    const std::string executable = executablePath();
    std::unique_ptr<WindowLibrary> window;
    try {
        window = std::make_unique<WindowLibrary>(windowLibraryPath(executable));
    } catch (const Failure& failure) {
        if (!unattended) {
            throw;
        }
        // The daily run does not need the window: the list still goes out, and the failure is
        // reported first.
        reportLine(std::cerr, failure.what());
        runWithoutWindow({executable, arguments}, std::cerr);
        return exitStatus(failure.kind());
    }
    const std::string platform = window->firstAvailable(display.platforms);
    if (platform.empty()) {
        return withoutDisplay("Qt keine der Plattformen starten kann, die in Frage kommen (" + [&] {
            std::string names;
            for (const auto& p : display.platforms) {
                names += (names.empty() ? "" : ", ") + quoted(p);
            }
            return names;
        }() + ")");
    }
    // Qt starts the platform that was found to work, and no other.
    ::setenv("QT_QPA_PLATFORM", platform.c_str(), 1);
    return window->showWindow(argc, argv);
}

} // namespace wfb
