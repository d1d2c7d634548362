// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "arguments.h"
#include "message.h"
#include "settings/inifile.h"
#include "system/failure.h"

#include <chrono>
#include <ctime>
#include <ostream>
#include <string>
#include <vector>

namespace wfb::mailer {

// A run begins no further message once it has lasted this long: the rest wait for the next run.
constexpr std::chrono::minutes runTimeLimit{10};

// One start of the mailer, with everything it takes from the system, so that it can be run
// with a fixed clock and in any folder.
struct MailerRun {
    std::string executable;             // full path of the real executable
    std::vector<std::string> arguments; // as given, without the program name
    std::time_t now = 0;                // the clock, read once: Date and file names
    std::string unique;                 // left part of the Message-ID, unique to this run
    // When the run began: it begins no further message runTimeLimit later.
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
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

// What became of one message in a run.
enum class Fate {
    sent,     // the server took it; it lies in "gesendet", or renamed in the queue (see problem)
    waiting,  // still queued for the next run: the server or a setting failed, or not tried
    givenUp,  // refused for good, or too old after a failed try: in "fehlgeschlagen"
    kept,     // not sent and still queued until a person mends something (reason)
    lost,     // lies nowhere: composed but neither stored nor sent, or gone from the queue
    putAside, // put in the outbox itself, not to be sent
};

struct MessageOutcome {
    std::string path;   // where it lies now; empty when nowhere
    bool isNew = false; // the message composed by this run (not one from the queue)
    Fate fate = Fate::waiting;
    std::string reason;      // why it did not go out; for putAside, why it was not sent
    bool ownFailure = false; // waiting for a failure of its own, not one that stopped the run
    std::string problem;     // for sent: why it is not in "gesendet"; empty when it is
};

// Everything a run did, from which summarize() derives what it reports.
struct RunReport {
    bool resend = false;    // "/nachsenden": no new message
    std::string recipients; // of the new message, for the line
    std::time_t now = 0;
    std::string queueDirectory;
    // In the order tried: the queue's, oldest first, then the new one (first when the queue
    // could not store it and it was sent directly).
    std::vector<MessageOutcome> messages;
    bool taken = false; // the program was told the new message is safe
    // Why the run tried no further message (the server, a setting, the time), and its kind.
    std::string stopReason;
    FailureKind stopKind = FailureKind::temporary;
    std::string busy;                  // another mailer held the queue: nothing tried
    std::vector<std::string> failures; // of the run itself: the outbox, the queue folder
};

// The exit status, the stdout line and the stderr lines of a run:
// - 78 when the run stopped on a setting or the server's set-up (the messages wait);
// - 1 when a message was given up, kept for a person, sent without its record, lost, or the run
//   itself failed (the outbox could not store the new message, the queue could not be read);
//   also when the new message was not made safe;
// - 75 when anything still waits in the queue for the next run;
// - 0 otherwise.
// The line is there at status 0 and 75, and whenever the new message went out.
MailerOutcome summarize(const RunReport& report);

// Tells the program that started this mailer that the new message can no longer be lost (see
// handoffVariable): once, and only when the program asked for it.
void tellTaken();

// Reads the arguments, the settings beside the executable and the body file, composes the
// message and then:
// - without "/sofort", or without a server ([SMTP] Server empty): puts it in the outbox, where
//   no later run sends it;
// - otherwise stores it in the queue ("warteschlange") before the server hears of it, then,
//   holding the queue's lock, sends what waits there, oldest first, and the new message last,
//   each at most once (see Outbox::checkRecordable). With "/nachsenden" only what waits is sent.
//   When the queue cannot store the new message, it is sent directly all the same, and the run
//   fails loudly about the outbox.
// The program that started the mailer is told (tellTaken) once the new message is stored or
// sent. Failures before anything is stored (arguments, settings, the body file, a header value
// that could smuggle in header lines) throw a Failure instead; see summarize() for the rest.
MailerOutcome runMailer(const MailerRun& run);

} // namespace wfb::mailer
