// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "birthdays/date.h"
#include "birthdays/employee.h"
#include "delivery/sendjob.h"
#include "settings/settings.h"
#include "text/listtext.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace wfb {

// What the program was started with.
struct StartupEnvironment {
    std::string executable;                   // full path of the real executable
    std::vector<std::string> arguments;       // as the process received them, program name first
    std::function<Date()> today = localToday; // the calendar, read once for the birthdays
};

// What the start-up gives the window and the run without a window.
struct Startup {
    ListText list{"memo"}; // the list text; "memo" until the template is read
    ListEncoding encoding = ListEncoding::automatic; // the list file's character set
    bool autoSend = false;                           // the command line asks for the unattended run
    std::string mailer;                              // the program that mails the list
    std::string recipient;                           // who gets the mail
    std::string sender;                              // the sender address; empty: the one built in
    std::size_t birthdayCount = 0;                   // employees listed today
    // The day of the list, once it was composed whole (a failure that did not touch it may still
    // be reported: a value cut in the settings, names in the simpler order); with [Option]
    // Nachholen or a work calendar, the file where the last day it covers is remembered when the
    // list is handed off (empty: nothing is remembered).
    std::optional<Date> listDay;
    std::string sentDayFile;
    // The last day the list covers: with FreieTage=vorher the last of the days without work it
    // lists ahead, so that they count as handed off; today otherwise. On a day without work
    // (with a work calendar) the last day handed off before, which stays: such a list covers no
    // day. Remembered once the list is handed off, unless a later day is remembered already.
    std::optional<Date> lastDayCovered;
    // The remembered day the list was composed with (nothing: none was remembered yet).
    std::optional<Date> composedWith;
};

// The unattended run: exactly one argument besides the program name, and that is "/go".
bool asksForUnattendedRun(const std::vector<std::string>& arguments);

// A template and a database must be set: otherwise each throws the Failure that names the entry.
void requireTemplateSet(const Settings& settings);
void requireDatabaseSet(const Settings& settings);

// The employees' source the settings name: the database server of [DB] ODBC when it is set,
// otherwise the Access file of [DB] Main (or the file of its name beside the program). Throws the
// Failure of a source that cannot be opened.
std::unique_ptr<EmployeeSource> openEmployeeSource(const Settings& settings,
                                                   const std::string& programDirectory);

// The start-up sequence, in this order: the command line, the settings beside the executable,
// the template, and today's birthdays from the employee database. Each step fills its part of
// the start-up; a failure throws and leaves what is not done yet as it was:
//   - settings unreadable, no template set, or the template unreadable: the list stays "memo",
//     and neither mailer nor recipient is set, so nothing is sent;
//   - no database set, or the database unreadable: the list is the template alone, without the
//     line of a day without birthdays;
//   - with [Option] Nachholen, a remembered day that cannot be read: today's list is whole, no
//     day is caught up;
//   - rows of the database that cannot be read: the others are listed, the list is not whole.
// Failures that do not stop the list are thrown once it is composed, all in one Failure (the
// first one's kind): those above, names put in the simpler order for want of ICU, and values
// of the settings cut at 2047 characters (reported with any failure that stopped the run too).
// With [Option] Nachholen the days since the last list that went out follow today's part, each
// under its heading; with a work calendar the days without work ahead or caught up, then the
// service anniversaries and the look-ahead (see composeList). The executable's path must be known.
void runStartup(Startup& startup, const StartupEnvironment& environment);

// The send of a list text (UTF-8, CR LF) as the start-up set it up: the list file's bytes in its
// character set, the mailer and its addresses, the days remembered once it is handed off. For the
// run without a person (oncePerDay, /go) the list is composed afresh from the environment when
// another run handed off days after it was composed (see SendOrder).
SendOrder sendOrderOf(const Startup& startup, const std::string& text,
                      const StartupEnvironment& environment, bool oncePerDay);

} // namespace wfb
