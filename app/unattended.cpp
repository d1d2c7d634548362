#include "app/unattended.h"

#include "app/report.h"
#include "delivery/listencoding.h"
#include "delivery/sendlist.h"
#include "system/failure.h"
#include "system/paths.h"

#include <functional>
#include <optional>

namespace wfb {
namespace {} // namespace

std::string incompleteListLine(std::string_view message) {
    return "Die Geburtstagsliste ist unvollständig: " + lineText(message);
}

int runWithoutWindow(StartupEnvironment environment, std::ostream& errors) {
    std::optional<FailureKind> first;
    // The stand-in for the error box: reports the failure and goes on with the run.
    const auto reported = [&](const std::function<void()>& step) {
        try {
            step();
        } catch (...) {
            const Report report = reportOf(std::current_exception());
            reportLine(errors, report.message);
            if (!first) {
                first = report.kind;
            }
        }
    };

    Startup startup;
    reported([&] {
        if (environment.executable.empty()) {
            environment.executable = executablePath();
        }
        try {
            runStartup(startup, environment);
        } catch (...) {
            // Nobody saw a box: the mail's reader must learn that the list is not whole. A list
            // composed whole goes as it is (a failure then was one that did not touch it).
            if (!startup.listDay) {
                const Report report = reportOf(std::current_exception());
                startup.list.appendLine(incompleteListLine(report.message));
            }
            throw;
        }
    });
    if (!environment.executable.empty()) {
        // The mailer's own lines on stderr come before the program's line about it.
        reported([&] {
            sendList(listFileBytes(startup.list.whole(), startup.encoding), startup.mailer,
                     startup.recipient, environment.executable, startup.sender, &errors,
                     sendLockWait, mailerTimeLimit, [&] { recordHandOff(startup); });
        });
    }
    return first ? exitStatus(*first) : 0;
}

} // namespace wfb
