// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "birthdays/date.h"

#include <ostream>
#include <string>

namespace wfb {

// wiegenfestbote /pruefen: checks the installation of the executable without sending anything
// and without a window, for the administrator who set it up: the settings file, the template,
// the database (its format, the table and its five columns, the rows, today's birthdays), the
// recipient, the list file, and the mailer found and executable; for our own mailer its own
// /pruefen follows (its settings, the outbox, the server). Writes one line per check, "<what>:
// ok" or "<what>: <the message a failure would give>". Returns the exit status: 0 when every
// check held, 1 otherwise.
int runCheck(const std::string& executable, const Date& today, std::ostream& out);

} // namespace wfb
