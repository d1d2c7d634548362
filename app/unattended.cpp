#include "app/unattended.h"

#include "app/report.h"
#include "delivery/listencoding.h"
#include "delivery/sendlist.h"
#include "system/failure.h"
#include "system/paths.h"

#include <cstdlib>
#include <functional>
#include <optional>

namespace wfb {
namespace {

bool isSet(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

} // namespace

bool displayAvailable() {
    return isSet("DISPLAY") || isSet("WAYLAND_DISPLAY") || isSet("QT_QPA_PLATFORM");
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
        runStartup(startup, environment);
    });
    if (!environment.executable.empty()) {
        reported([&] {
            sendList(listFileBytes(startup.list.whole(), startup.encoding), startup.mailer,
                     startup.recipient, environment.executable, startup.sender);
            recordHandOff(startup);
        });
    }
    return first ? exitStatus(*first) : 0;
}

} // namespace wfb
