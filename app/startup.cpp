// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/startup.h"

#include "access/employees.h"
#include "app/report.h"
#include "birthdays/birthdays.h"
#include "delivery/listencoding.h"
#include "delivery/sentday.h"
#include "odbc/employees.h"
#include "settings/settings.h"
#include "system/failure.h"
#include "system/paths.h"

#include <memory>
#include <optional>

namespace wfb {

bool asksForUnattendedRun(const std::vector<std::string>& arguments) {
    return arguments.size() == 2 && arguments[1] == "/go";
}

void requireTemplateSet(const Settings& settings) {
    if (settings.templatePath.empty()) {
        throw Failure("Keine Vorlage eingestellt: Der Eintrag „text“ im Abschnitt [Option] von " +
                          quoted(settings.file) + " fehlt oder ist leer",
                      FailureKind::configuration);
    }
}

void requireDatabaseSet(const Settings& settings) {
    if (settings.databasePath.empty()) {
        throw Failure("Keine Datenbank eingestellt: Der Datenbankpfad (Eintrag „Main“ im "
                      "Abschnitt [DB] der Einstellungen) ist leer",
                      FailureKind::configuration);
    }
}

std::unique_ptr<EmployeeSource> openEmployeeSource(const Settings& settings,
                                                   const std::string& programDirectory) {
    // A connection string names a database server; the Access file is then not read.
    if (!settings.odbc.empty()) {
        return std::make_unique<odbc::OdbcEmployees>(
            odbc::ServerSettings{settings.odbc, settings.databasePassword, employeeTable(settings),
                                 databaseTimeoutSeconds(settings), settings.rules.hiddenColumn,
                                 settings.rules.entryColumn});
    }
    requireDatabaseSet(settings);
    return std::make_unique<mdb::AccessEmployees>(settings.databasePath, programDirectory,
                                                  settings.rules.hiddenColumn,
                                                  settings.rules.entryColumn);
}

namespace {

// The failures found while the list was composed that did not stop it, as one: their messages
// one below the other, the first one's kind.
void throwNoted(const std::vector<Failure>& noted) {
    if (noted.empty()) {
        return;
    }
    std::string message;
    for (const Failure& failure : noted) {
        message = (message.empty() ? std::string() : boxText(message) + "\n") + failure.what();
    }
    throw Failure(message, noted.front().kind());
}

// Composes the list of the settings read.
void composeStartupList(Startup& startup, const StartupEnvironment& environment,
                        const Settings& settings, std::vector<Failure>& noted) {
    requireTemplateSet(settings);
    startup.list.loadFromFile(settings.templatePath);
    startup.mailer = settings.mailer;
    startup.recipient = settings.recipient;
    startup.sender = settings.sender;
    startup.encoding = settings.encoding;

    const std::unique_ptr<EmployeeSource> employees =
        openEmployeeSource(settings, directoryOf(environment.executable));
    const Date today = environment.today();
    // Today first, then the days since the last list that went out, those ahead and the
    // look-ahead, all in one pass over the table. A remembered day that cannot be read leaves
    // today's list whole and is reported after it.
    std::optional<Date> lastHandedOff;
    std::optional<Failure> unreadableSentDay;
    const std::string sentDayFile = sentDayPath(environment.executable);
    const bool remembers = settings.catchUpDays > 0 || settings.rules.calendar.set;
    if (remembers) {
        try {
            lastHandedOff = readSentDay(sentDayFile);
        } catch (const Failure& failure) {
            unreadableSentDay.emplace(failure);
        }
    }
    startup.composedWith = lastHandedOff;
    ListDays days = listDays(lastHandedOff, today, settings.catchUpDays, settings.rules);
    if (unreadableSentDay) {
        days.caughtUp.clear(); // as its message says: nothing is caught up
    }
    // Rows that cannot be read leave the others listed; the list then counts as incomplete.
    Shortfalls shortfalls;
    const ComposedList composed =
        composeList(*employees, days, settings.rules, lastHandedOff, &shortfalls);
    startup.birthdayCount = composed.todayCount;
    for (const std::string& line : composed.lines) {
        startup.list.appendLine(line);
    }
    for (const std::optional<Failure>& failure :
         {shortfalls.unreadableRows, unreadableSentDay, shortfalls.simplerOrder}) {
        if (failure) {
            noted.push_back(*failure);
        }
    }
    if (shortfalls.unreadableRows || unreadableSentDay) {
        return;
    }
    // Composed whole (in whatever order): the days it covers are remembered once it is handed
    // off.
    startup.listDay = today;
    // A day without work covers nothing: the last day handed off stays as it is.
    startup.lastDayCovered = days.freeToday ? lastHandedOff : days.lastCovered;
    if (remembers && !days.freeToday) {
        startup.sentDayFile = sentDayFile;
    }
}

} // namespace

void runStartup(Startup& startup, const StartupEnvironment& environment) {
    startup.autoSend = asksForUnattendedRun(environment.arguments);

    const Settings settings = readSettings(settingsPathOf(environment.executable));
    std::vector<Failure> noted;
    try {
        composeStartupList(startup, environment, settings, noted);
    } catch (const Failure& failure) {
        // A value cut short may be why: both are said.
        noted.insert(noted.begin(), failure);
    }
    // Values cut at the limit of the settings file are used as they are, and reported last.
    if (settings.cutValues) {
        noted.push_back(*settings.cutValues);
    }
    throwNoted(noted);
}

SendOrder sendOrderOf(const Startup& startup, const std::string& text,
                      const StartupEnvironment& environment, bool oncePerDay) {
    SendOrder order;
    order.executable = environment.executable;
    order.mailer = startup.mailer;
    order.recipient = startup.recipient;
    order.sender = startup.sender;
    order.listBytes = listFileBytes(text, startup.encoding);
    order.sentDayFile = startup.sentDayFile;
    order.listDay = startup.listDay;
    order.lastDayCovered = startup.lastDayCovered;
    order.oncePerDay = oncePerDay;
    order.composedWith = startup.composedWith;
    if (oncePerDay) {
        // Read again under the lock by a fresh start-up: the remembered day it reads is the one
        // the job has just read there.
        order.recompose = [environment](std::optional<Date>) {
            Startup fresh;
            try {
                runStartup(fresh, environment);
            } catch (const Failure&) {
                // What did not stop the list (names in the simpler order, a value cut) was
                // reported with the list composed first; a list composed whole goes all the same.
                if (!fresh.listDay) {
                    throw;
                }
            }
            return listFileBytes(fresh.list.whole(), fresh.encoding);
        };
    }
    return order;
}

} // namespace wfb
