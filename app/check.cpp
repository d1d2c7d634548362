#include "app/check.h"

#include "access/employees.h"
#include "app/startup.h"
#include "birthdays/birthdays.h"
#include "delivery/mailerprocess.h"
#include "delivery/sendlist.h"
#include "delivery/sendlock.h"
#include "odbc/employees.h"
#include "settings/settings.h"
#include "system/checklist.h"
#include "system/failure.h"
#include "system/files.h"
#include "system/paths.h"
#include "text/listtext.h"

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <optional>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace wfb {
namespace {

// The list file can be written, the way a send writes it: replaced as a whole under the
// installation's send lock, here with the content it has (and taken away again when there was
// none). While another send holds the lock its own write shows the same.
void checkListFile(const std::string& listFile, const std::string& executable, std::string& what) {
    const std::unique_ptr<SendLock> lock = SendLock::tryTake(directoryOf(executable));
    if (lock == nullptr) {
        what += " (ein anderer Versand schreibt sie gerade)";
        return;
    }
    std::string content;
    const FileError unread = readWholeFile(listFile, content, maxTextFileSize);
    if (unread && !unread.absent && unread.code != ENOENT) {
        throw Failure("Die Listendatei " + quoted(listFile) +
                      " kann nicht gelesen werden: " + unread.reason);
    }
    if (const FileError error = replaceWholeFile(listFile, content)) {
        throw Failure("Die Listendatei " + quoted(listFile) +
                      " kann nicht geschrieben werden: " + error.reason);
    }
    if (unread) {
        // Taken away where it was written: at the end of a link, which stays.
        std::string written;
        if (followLinks(listFile, written) == 0) {
            ::unlink(written.c_str());
        }
    }
}

// Runs our mailer's own /pruefen, its lines going out as they are; whether all of them held.
bool runMailerCheck(const std::string& mailer, std::ostream& out) {
    out.flush();
    const char* const argv[] = {mailer.c_str(), "/pruefen", nullptr};
    pid_t pid = 0;
    if (const int error = ::posix_spawn(&pid, mailer.c_str(), nullptr, nullptr,
                                        const_cast<char* const*>(argv), environ)) {
        out << "Mailer " << quoted(mailer) << " /pruefen: Der Mailer " << quoted(mailer)
            << " kann nicht gestartet werden: " << systemReason(error) << std::endl;
        return false;
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

int runCheck(const std::string& executable, const Date& today, std::ostream& out) {
    CheckList checks(out);
    const std::string settingsPath = settingsPathOf(executable);
    Settings settings;
    settings.file = settingsPath;
    checks.check("Einstellungen " + quoted(settingsPath), [&](std::string&) {
        if (checkReadable(settingsPath).absent) {
            throw Failure("Die Einstellungsdatei " + quoted(settingsPath) +
                              " fehlt: Ohne sie sind alle Einträge leer",
                          FailureKind::inputMissing);
        }
        settings = readSettings(settingsPath);
    });

    checks.check("Vorlage " + quoted(settings.templatePath), [&](std::string& what) {
        requireTemplateSet(settings);
        ListText list;
        list.loadFromFile(settings.templatePath);
        what += " (" + std::to_string(list.whole().size()) + " Bytes)";
    });

    if (!settings.odbc.empty()) {
        checks.check("Datenbankserver", [&](std::string& what) {
            const std::unique_ptr<EmployeeSource> source =
                openEmployeeSource(settings, directoryOf(executable));
            const auto& server = static_cast<const odbc::OdbcEmployees&>(*source);
            const std::size_t birthdays = birthdaysOn(server, today, settings.rules).size();
            // Named as the messages name it: the connection string without its password.
            what = "Datenbankserver (ODBC " + quoted(server.label()) + ", Tabelle " +
                   quoted(employeeTable(settings)) +
                   " mit Vorname, Nachname, Telefon, Geburtstag, aktiv; heute " +
                   std::to_string(birthdays) + (birthdays == 1 ? " Geburtstag)" : " Geburtstage)");
        });
    } else {
        checks.check("Datenbank " + quoted(settings.databasePath), [&](std::string& what) {
            requireDatabaseSet(settings);
            const mdb::AccessEmployees employees(settings.databasePath, directoryOf(executable),
                                                 settings.rules.hiddenColumn);
            std::size_t rows = 0;
            employees.employees(
                [&](const PickFields&) {
                    ++rows;
                    return false;
                },
                [](Employee&&) {});
            const std::size_t birthdays = birthdaysOn(employees, today, settings.rules).size();
            what = "Datenbank " + quoted(employees.path()) + " (" + employees.format() +
                   ", Tabelle u_fahrer mit Vorname, Nachname, Telefon, Geburtstag, aktiv; " +
                   std::to_string(rows) + " Zeilen, heute " + std::to_string(birthdays) +
                   (birthdays == 1 ? " Geburtstag)" : " Geburtstage)");
        });
    }

    const std::string sender =
        settings.sender.empty() ? std::string(senderAddress()) : settings.sender;
    checks.check("Empfänger " + quoted(settings.recipient) + ", Absender " + quoted(sender),
                 [&](std::string&) {
                     if (settings.recipient.empty()) {
                         throw Failure("Kein Empfänger eingestellt: Der Eintrag „RCPT“ im "
                                       "Abschnitt [Option] von " +
                                           quoted(settings.file) + " fehlt oder ist leer",
                                       FailureKind::configuration);
                     }
                 });

    const std::string listFile = listFilePath(executable);
    checks.check("Listendatei " + quoted(listFile),
                 [&](std::string& what) { checkListFile(listFile, executable, what); });

    if (settings.mailer.empty()) {
        checks.check("Mailer (keiner eingestellt: Die Liste wird nur geschrieben)",
                     [](std::string&) {});
        return checks.allHold() ? 0 : 1;
    }
    std::string found;
    const bool mailerFound = checks.check("Mailer " + quoted(settings.mailer), [&](std::string&) {
        // What the start of a send checks, and what exec would say to the file.
        found = startableProgram(settings.mailer);
    });
    // Our own mailer checks its settings and the server itself.
    if (mailerFound && fileNameOf(found).starts_with("wiegenfestbote-mailer")) {
        checks.count(runMailerCheck(found, out));
    }
    return checks.allHold() ? 0 : 1;
}

} // namespace wfb
