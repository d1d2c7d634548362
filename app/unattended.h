#pragma once

#include "app/startup.h"

#include <ostream>

namespace wfb {

// Whether the environment names a place to show a window: an X or Wayland display, or a Qt
// platform chosen explicitly.
bool displayAvailable();

// The unattended run where no window can be shown (cron, a systemd timer): the start-up and the
// sending run as with a window, and every failure that would have shown the error box is written
// to errors as one line "wiegenfestbote: <message>" while the run goes on. Nothing of the GUI is
// loaded. Returns the exit status: 0 when nothing failed, otherwise that of the first failure's
// kind.
int runWithoutWindow(StartupEnvironment environment, std::ostream& errors);

} // namespace wfb
