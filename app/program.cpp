#include "app/program.h"

#include "app/check.h"
#include "app/report.h"
#include "app/unattended.h"
#include "app/windowlibrary.h"
#include "system/failure.h"
#include "system/paths.h"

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

    // Started by cron or a timer there is no display: a window could not open, and an error box
    // would wait for nobody. The unattended run then goes without a window.
    if (!displayAvailable()) {
        if (unattended) {
            return runWithoutWindow({{}, arguments}, std::cerr);
        }
        reportLine(std::cerr,
                   "Kein Bildschirm: Weder DISPLAY noch WAYLAND_DISPLAY ist gesetzt. Das "
                   "Fenster braucht eine grafische Sitzung; ohne sie läuft das Programm nur "
                   "unbeaufsichtigt, mit dem einzigen Argument /go");
        return 1;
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
    return window->showWindow(argc, argv);
}

} // namespace wfb
