#include "app/startup.h"

#include "access/employees.h"
#include "birthdays/birthdays.h"
#include "settings/settings.h"
#include "system/failure.h"
#include "system/paths.h"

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

void runStartup(Startup& startup, const StartupEnvironment& environment) {
    startup.autoSend = asksForUnattendedRun(environment.arguments);

    const Settings settings = readSettings(settingsPathOf(environment.executable));
    requireTemplateSet(settings);
    startup.list.loadFromFile(settings.templatePath);
    startup.mailer = settings.mailer;
    startup.recipient = settings.recipient;
    startup.sender = settings.sender;

    requireDatabaseSet(settings);
    const mdb::AccessEmployees employees(settings.databasePath,
                                         directoryOf(environment.executable));
    const Date today = environment.today();
    const std::vector<Employee> birthdays = birthdaysOn(employees, today);
    startup.birthdayCount = birthdays.size();
    for (const std::string& line : listLines(birthdays, today)) {
        startup.list.appendLine(line);
    }
}

} // namespace wfb
