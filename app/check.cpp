// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/check.h"

#include "access/employees.h"
#include "app/startup.h"
#include "birthdays/birthdays.h"
#include "birthdays/columns.h"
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
#include "text/nameorder.h"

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

// Runs our mailer's own /pruefen, its lines going out as they are; whether all of them held. The
// sender and the recipients go along as a send passes them, for the server to be asked about.
bool runMailerCheck(const std::string& mailer, const std::string& sender,
                    const std::string& recipients, std::ostream& out) {
    out.flush();
    const std::string senderArgument = "/e:" + sender;
    const std::string recipientArgument = "/to:" + recipients;
    const char* const argv[] = {mailer.c_str(), "/pruefen", senderArgument.c_str(),
                                recipientArgument.c_str(), nullptr};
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

// Today's birthdays, as the list would have them: rows that cannot be read, and names that
// would go out in the simpler order, are failures of the check.
std::size_t countBirthdays(const EmployeeSource& source, const Date& today,
                           const ListRules& rules) {
    Shortfalls shortfalls;
    const std::size_t count = birthdaysOn(source, today, rules, &shortfalls).size();
    // Access's order must be at hand on any day, not only on one with two birthdays.
    if (!shortfalls.simplerOrder) {
        const SortName probe[] = {"Zeh", "Abt"};
        accessTextOrder(probe);
    }
    for (const std::optional<Failure>& failure :
         {shortfalls.unreadableRows, shortfalls.simplerOrder}) {
        if (failure) {
            throw *failure;
        }
    }
    return count;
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
        // The run goes on with values cut at the limit; the check says so.
        if (settings.cutValues) {
            throw *settings.cutValues;
        }
    });

    checks.check("Vorlage " + quoted(settings.templatePath), [&](std::string& what) {
        requireTemplateSet(settings);
        ListText list;
        list.loadFromFile(settings.templatePath);
        // The file's own size: the text loaded from it is decoded and may be longer.
        std::string bytes;
        readWholeFile(settings.templatePath, bytes, maxTextFileSize);
        what += " (" + std::to_string(bytes.size()) + " Bytes)";
    });

    if (!settings.odbc.empty()) {
        checks.check("Datenbankserver", [&](std::string& what) {
            const std::unique_ptr<EmployeeSource> source =
                openEmployeeSource(settings, directoryOf(executable));
            const auto& server = static_cast<const odbc::OdbcEmployees&>(*source);
            const std::size_t birthdays = countBirthdays(server, today, settings.rules);
            // Named as the messages name it: the connection string without its password.
            what = "Datenbankserver (ODBC " + quoted(server.label()) + ", Tabelle " +
                   quoted(employeeTable(settings)) + " mit " + columnNames() + "; heute " +
                   std::to_string(birthdays) + (birthdays == 1 ? " Geburtstag)" : " Geburtstage)");
        });
    } else {
        checks.check("Datenbank " + quoted(settings.databasePath), [&](std::string& what) {
            requireDatabaseSet(settings);
            const mdb::AccessEmployees employees(settings.databasePath, directoryOf(executable),
                                                 settings.rules.hiddenColumn,
                                                 settings.rules.entryColumn);
            std::size_t rows = 0;
            employees.employees(
                [&](const PickFields&) {
                    ++rows;
                    return false;
                },
                [](Employee&&) {});
            const std::size_t birthdays = countBirthdays(employees, today, settings.rules);
            what = "Datenbank " + quoted(employees.path()) + " (" + employees.format() +
                   ", Tabelle " + std::string(employeeTableName) + " mit " + columnNames() + "; " +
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
        checks.count(runMailerCheck(found, sender, settings.recipient, out));
    }
    return checks.allHold() ? 0 : 1;
}

} // namespace wfb
