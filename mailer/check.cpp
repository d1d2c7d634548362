// SPDX-License-Identifier: GPL-3.0-or-later
#include "check.h"

#include "mailer.h"
#include "message.h"
#include "outbox.h"
#include "passwordfile.h"
#include "smtp.h"
#include "system/checklist.h"
#include "system/failure.h"
#include "system/paths.h"
#include "text/codepage.h"

#include <cerrno>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace wfb::mailer {
namespace {

// The outbox, as the user who runs the check would store, send and move its messages: one line
// for it when all is well, otherwise one line for each folder or waiting message at fault.
void checkOutbox(CheckList& checks, const std::string& directory) {
    const Outbox outbox(directory);
    const auto problems = outbox.accessProblems();
    if (problems.empty()) {
        checks.check("Postausgang " + quoted(directory), [](std::string&) {});
    }
    for (const auto& problem : problems) {
        checks.failed("Postausgang: " + problem.what, problem.reason);
    }
}

} // namespace

bool checkMailer(const std::string& executable, const std::string& senderAddress,
                 const std::vector<std::string>& recipients, std::ostream& out) {
    CheckList checks(out);
    const std::string path = mailerSettingsPath(executable);
    std::optional<IniFile> settings;
    checks.check("Einstellungen " + quoted(path), [&](std::string& what) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0 && errno == ENOENT) {
            what += " (fehlt: Jede Nachricht kommt in den Postausgang)";
        }
        settings.emplace(path);
    });
    if (!settings) {
        return false;
    }
    std::optional<SmtpSettings> smtp;
    checks.check("Mailserver-Einstellungen",
                 [&](std::string&) { smtp = readSmtpSettings(*settings); });
    if (smtp && !smtp->password.empty()) {
        checks.check("Kennwort in " + quoted(path), [&](std::string&) { checkPasswordFile(path); });
    }
    checkOutbox(checks, outboxDirectory(*settings, executable));
    if (!smtp) {
        return false;
    }
    if (smtp->server.empty()) {
        checks.check("Mailserver (keiner eingestellt: Nachrichten kommen in den Postausgang)",
                     [](std::string&) {});
        return checks.allHold();
    }
    // The addresses as a send names them: the main program hands them over in Windows-1252.
    const std::string sender = cp1252::toUtf8(senderAddress);
    std::string what = "Mailserver " + quoted(smtp->server);
    if (!smtp->user.empty()) {
        what += " (Anmeldung als " + quoted(smtp->user) + ")";
    }
    ServerProbe probe(*smtp, sender);
    if (!checks.check(what, [&](std::string&) { probe.connect(); }) || sender.empty()) {
        return checks.allHold();
    }
    // As far as a send goes before the message: the sender, then each recipient; nothing is
    // sent.
    const bool senderTaken =
        checks.check("Absender " + quoted(sender) + " beim Mailserver", [&](std::string&) {
            checkAddress("Der Absender", sender);
            probe.trySender();
        });
    for (const auto& address : recipients) {
        const std::string recipient = cp1252::toUtf8(address);
        checks.check("Empfänger " + quoted(recipient) + " beim Mailserver", [&](std::string&) {
            checkAddress("Der Empfänger", recipient);
            if (!senderTaken) {
                throw Failure("Nicht geprüft: Die Prüfung des Absenders ist gescheitert");
            }
            probe.tryRecipient(recipient);
        });
    }
    return checks.allHold();
}

} // namespace wfb::mailer
