// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/startup.h"

#include <ostream>
#include <string>
#include <string_view>

namespace wfb {

// The line added to the list when the start-up failed and no window showed it:
// "Die Geburtstagsliste ist unvollständig: <message>" (UTF-8), the message as on stderr.
std::string incompleteListLine(std::string_view message);

// The unattended run where no window can be shown (cron, a systemd timer): the start-up and the
// sending run as with a window, and every failure that would have shown the error box is written
// to errors as one line "wiegenfestbote: <message>" while the run goes on. When the start-up
// failed, the list says so in its last line (incompleteListLine) before it is written. The run
// waits for the mailer and passes its stderr lines through to errors; a mailer that does not end
// with 0 is a failure. Nothing of the GUI is loaded. Returns the exit status: 0 when nothing
// failed, otherwise that of the first failure's kind.
int runWithoutWindow(StartupEnvironment environment, std::ostream& errors);

} // namespace wfb
