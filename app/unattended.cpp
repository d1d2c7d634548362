// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/unattended.h"

#include "app/report.h"
#include "delivery/sendjob.h"
#include "delivery/stopsignals.h"
#include "system/failure.h"
#include "system/paths.h"

#include <functional>
#include <optional>

namespace wfb {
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
        reported([&] {
            // Caught from here on: a stop while the mailer runs waits for the list's hand-off.
            StopSignals stops;
            SendJob job(sendOrderOf(startup, startup.list.whole(), environment, true));
            job.onErrorLine = [&errors](std::string_view line) {
                errors << line << '\n' << std::flush;
            };
            runToEnd(job, &stops);
            // The mailer's own lines on stderr come before the program's lines about it.
            const SendOutcome& outcome = job.outcome();
            if (outcome.skipped || outcome.stoppedBy != 0) {
                reportLine(errors, outcome.line);
            }
            for (const SendProblem& problem : outcome.problems) {
                reportLine(errors, problem.line);
                if (!first) {
                    first = problem.kind;
                }
            }
        });
    }
    return first ? exitStatus(*first) : exitSuccess;
}

} // namespace wfb
