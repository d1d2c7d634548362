#include "app/startup.h"

#include "access/employees.h"
#include "birthdays/birthdays.h"
#include "odbc/employees.h"
#include "settings/settings.h"
#include "system/failure.h"
#include "system/paths.h"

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
                                 databaseTimeoutSeconds(settings),
                                 /* hidingColumn: none read yet */ {}});
    }
    requireDatabaseSet(settings);
    return std::make_unique<mdb::AccessEmployees>(settings.databasePath, programDirectory);
}

void runStartup(Startup& startup, const StartupEnvironment& environment) {
    startup.autoSend = asksForUnattendedRun(environment.arguments);

    const Settings settings = readSettings(settingsPathOf(environment.executable));
    requireTemplateSet(settings);
    startup.list.loadFromFile(settings.templatePath);
    startup.mailer = settings.mailer;
    startup.recipient = settings.recipient;
    startup.sender = settings.sender;

    const std::unique_ptr<EmployeeSource> employees =
        openEmployeeSource(settings, directoryOf(environment.executable));
    const Date today = environment.today();
    const std::vector<Employee> birthdays = birthdaysOn(*employees, today);
    startup.birthdayCount = birthdays.size();
    for (const std::string& line : listLines(birthdays, today)) {
        startup.list.appendLine(line);
    }
}

} // namespace wfb
