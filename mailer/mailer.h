#pragma once

#include "arguments.h"
#include "message.h"
#include "settings/inifile.h"

#include <ctime>
#include <ostream>
#include <string>
#include <vector>

namespace wfb::mailer {

// One start of the mailer, with everything it takes from the system, so that it can be run
// with a fixed clock and in any folder.
struct MailerRun {
    std::string executable;             // full path of the real executable
    std::vector<std::string> arguments; // as given, without the program name
    std::time_t now = 0;                // the clock, read once: Date and file names
    std::string unique;                 // left part of the Message-ID, unique to this run
};

// The settings file beside the executable: its path with the extension ".ini".
std::string mailerSettingsPath(const std::string& executable);

// [Outbox] Dir; empty: "outbox" beside the executable. A relative path is taken against the
// executable's folder, not the current one, which the main program does not set.
std::string outboxDirectory(const IniFile& settings, const std::string& executable);

// A Message-ID left part no other run produces: time, process id and 64 random bits.
std::string uniqueMessagePart(std::time_t now);

// The mail the arguments ask for, with the body read from the file. The subject, the display
// name and the addresses arrive as Windows-1252 bytes, the code page of the main program's
// settings file, and are turned into UTF-8 here. The body is UTF-8 when it opens with the UTF-8
// byte-order mark (taken off), Windows-1252 otherwise.
MailMessage messageFrom(const MailerArguments& arguments, std::string_view body);

// What a run of the mailer reports.
struct MailerOutcome {
    std::string line;                  // one sentence for a person, for stdout; empty: none
    std::vector<std::string> problems; // one German message each, for stderr
    int status = 0;                    // the exit status
};

// Tells the program that started this mailer that the new message can no longer be lost (see
// handoffVariable): once, and only when the program asked for it.
void tellTaken();

// Reads the arguments, the settings beside the executable and the body file, composes the
// message and then:
// - without "/sofort", or without a server ([SMTP] Server empty): puts it in the outbox, where
//   no later run sends it;
// - otherwise stores it in the queue ("warteschlange") before the server hears of it, then,
//   holding the queue's lock, sends what waits there, oldest first, and the new message last,
//   each once (see sendQueued). With "/nachsenden" only what waits is sent.
// Exit status: 0 when everything went out (or was only put in the outbox); 75 when something
// still waits in the queue for the next run; 78 for a setting that makes no sense or a server
// set-up that refuses us (TLS, certificate, login, sender): the messages wait; 1 when a message
// was refused for good or waited longer than [Outbox] Tage days (it moves to "fehlgeschlagen")
// or a queued file cannot be read or moved. The line is there at status 0 and 75, and whenever
// the new message went out. Failures before anything is stored (arguments, settings, the body
// file, a header value that could smuggle in header lines) throw a Failure instead.
MailerOutcome runMailer(const MailerRun& run);

} // namespace wfb::mailer
