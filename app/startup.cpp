#include "app/startup.h"

#include "access/employees.h"
#include "birthdays/birthdays.h"
#include "delivery/sentday.h"
#include "odbc/employees.h"
#include "settings/settings.h"
#include "system/failure.h"
#include "system/paths.h"

#include <exception>
#include <memory>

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
    // Today first, then the days since the last list that went out, those ahead and the
    // look-ahead, all in one pass over the table. A remembered day that cannot be read leaves
    // today's list whole and is reported after it.
    std::optional<Date> lastHandedOff;
    std::exception_ptr unreadableSentDay;
    const std::string sentDayFile = sentDayPath(environment.executable);
    const bool remembers = settings.catchUpDays > 0 || settings.rules.calendar.set;
    if (remembers) {
        try {
            lastHandedOff = readSentDay(sentDayFile);
        } catch (const Failure&) {
            unreadableSentDay = std::current_exception();
        }
    }
    ListDays days = listDays(lastHandedOff, today, settings.catchUpDays, settings.rules);
    if (unreadableSentDay) {
        days.caughtUp.clear(); // as its message says: nothing is caught up
    }
    const ComposedList composed = composeList(*employees, days, settings.rules, lastHandedOff);
    startup.birthdayCount = composed.todayCount;
    for (const std::string& line : composed.lines) {
        startup.list.appendLine(line);
    }
    if (unreadableSentDay) {
        std::rethrow_exception(unreadableSentDay);
    }
    // Composed without a failure: the days it covers are remembered once it is handed off.
    startup.listDay = today;
    // A day without work covers nothing: the last day handed off stays as it is.
    startup.lastDayCovered = days.freeToday ? lastHandedOff : days.lastCovered;
    if (remembers && !days.freeToday) {
        startup.sentDayFile = sentDayFile;
    }
}

void recordHandOff(const Startup& startup) {
    if (startup.listDay && !startup.sentDayFile.empty()) {
        recordSentDay(startup.sentDayFile, startup.lastDayCovered.value_or(*startup.listDay));
    }
}

} // namespace wfb
