#include "app/startup.h"

#include "access/employees.h"
#include "birthdays/birthdays.h"
#include "delivery/listencoding.h"
#include "delivery/sentday.h"
#include "odbc/employees.h"
#include "settings/settings.h"
#include "system/failure.h"
#include "system/paths.h"

#include <exception>
#include <memory>
#include <span>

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
                                 databaseTimeoutSeconds(settings), settings.rules.hiddenColumn});
    }
    requireDatabaseSet(settings);
    return std::make_unique<mdb::AccessEmployees>(settings.databasePath, programDirectory,
                                                  settings.rules.hiddenColumn);
}

void runStartup(Startup& startup, const StartupEnvironment& environment) {
    startup.autoSend = asksForUnattendedRun(environment.arguments);

    const Settings settings = readSettings(settingsPathOf(environment.executable));
    requireTemplateSet(settings);
    startup.list.loadFromFile(settings.templatePath);
    startup.mailer = settings.mailer;
    startup.recipient = settings.recipient;
    startup.sender = settings.sender;
    startup.encoding = settings.encoding;

    const std::unique_ptr<EmployeeSource> employees =
        openEmployeeSource(settings, directoryOf(environment.executable));
    const Date today = environment.today();
    // Today first, then the days since the last list that went out, all in one pass over the
    // table. A remembered day that cannot be read leaves today's list whole and is reported
    // after it.
    std::vector<Date> days{today};
    std::exception_ptr unreadableSentDay;
    const std::string sentDayFile = sentDayPath(environment.executable);
    if (settings.catchUpDays > 0) {
        try {
            startup.composedWith = readSentDay(sentDayFile);
            const std::vector<Date> missed =
                catchUpDays(startup.composedWith, today, settings.catchUpDays);
            days.insert(days.end(), missed.begin(), missed.end());
        } catch (const Failure&) {
            unreadableSentDay = std::current_exception();
        }
    }
    const std::vector<std::vector<Employee>> birthdays =
        birthdaysOn(*employees, days, settings.rules);
    startup.birthdayCount = birthdays.front().size();
    for (const std::string& line : listLines(birthdays.front(), today, settings.rules)) {
        startup.list.appendLine(line);
    }
    const std::span<const Date> missed = std::span<const Date>(days).subspan(1);
    const std::vector<std::vector<Employee>> missedBirthdays(birthdays.begin() + 1,
                                                             birthdays.end());
    for (const std::string& line :
         catchUpLines(missed, missedBirthdays, settings.rules, !birthdays.front().empty())) {
        startup.list.appendLine(line);
    }
    if (unreadableSentDay) {
        std::rethrow_exception(unreadableSentDay);
    }
    // Composed without a failure: this day is remembered once the list is handed off.
    startup.listDay = today;
    startup.lastDayCovered = today;
    if (settings.catchUpDays > 0) {
        startup.sentDayFile = sentDayFile;
    }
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
            runStartup(fresh, environment);
            return listFileBytes(fresh.list.whole(), fresh.encoding);
        };
    }
    return order;
}

} // namespace wfb
