// SPDX-License-Identifier: GPL-3.0-or-later
#include "mailer.h"

#include "outbox.h"
#include "passwordfile.h"
#include "smtp.h"
#include "system/failure.h"
#include "system/files.h"
#include "system/handoff.h"
#include "system/paths.h"
#include "text/codepage.h"
#include "text/utf8.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace wfb::mailer {
namespace {

// A "/" is added only when the directory lacks one. An empty directory yields the name alone.
std::string joined(const std::string& directory, const std::string& name) {
    return directory.empty() || directory.ends_with('/') ? directory + name
                                                         : directory + "/" + name;
}

// For example, ["a@x", "b@y"] gives "a@x, b@y".
std::string listOf(const std::vector<std::string>& addresses) {
    std::string list;
    for (const auto& address : addresses) {
        list += (list.empty() ? "" : ", ") + address;
    }
    return list;
}

// "07:31", local time.
std::string clockTime(std::time_t time) {
    // If localtime_r fails, the result is an empty string.
    std::tm local{};
    char text[16] = "";
    if (::localtime_r(&time, &local) != nullptr) {
        std::strftime(text, sizeof text, "%H:%M", &local);
    }
    return text;
}

// "05.02.2024 07:30", local time.
std::string dateTime(std::time_t time) {
    std::tm local{};
    char text[32] = "";
    if (::localtime_r(&time, &local) != nullptr) {
        std::strftime(text, sizeof text, "%d.%m.%Y %H:%M", &local);
    }
    return text;
}

// Builds the German count phrase: singular for one, plural otherwise, including zero.
std::string messages(std::size_t count) {
    return std::to_string(count) + (count == 1 ? " Nachricht" : " Nachrichten");
}

// [Outbox] Tage: how many days a message may wait in the queue.
int queueDays(const IniFile& settings) {
    // An empty entry gives 3 days. Otherwise the entry must be one to four digits with a value
    // from 1 to 3650: "0007" gives 7, while "0", "12345" and "3a" throw a configuration failure.
    constexpr int most = 3650;
    const std::string value = settings.read("Outbox", "Tage");
    if (value.empty()) {
        return 3;
    }
    bool valid = value.size() <= 4;
    int days = 0;
    for (std::size_t i = 0; valid && i < value.size(); ++i) {
        valid = value[i] >= '0' && value[i] <= '9';
        days = days * 10 + (value[i] - '0');
    }
    if (!valid || days < 1 || days > most) {
        throw Failure("Der Eintrag „Tage“ im Abschnitt [Outbox] von " + quoted(settings.path()) +
                          " ist keine Anzahl Tage von 1 bis " + std::to_string(most) + " (" +
                          quoted(value) + ")",
                      FailureKind::configuration);
    }
    return days;
}

MessageOutcome outcomeOf(std::string path, bool isNew, Fate fate, std::string reason = {}) {
    MessageOutcome outcome;
    outcome.path = std::move(path);
    outcome.isNew = isNew;
    outcome.fate = fate;
    outcome.reason = std::move(reason);
    return outcome;
}

// Everything one try of a queued message needs.
struct Sending {
    // All runs of sendQueued share the same report. A stopReason written into it by one message
    // holds back every later message of the run.
    Outbox& outbox;
    const SmtpSettings& smtp;
    int days = 3;
    std::time_t now = 0;
    std::chrono::steady_clock::time_point started;
    RunReport& report;
};

// Gives the message up: moves it to "fehlgeschlagen" with the reason.
MessageOutcome givenUp(Outbox& outbox, MessageOutcome outcome, const std::string& why) {
    // If the move to "fehlgeschlagen" itself fails, the message stays in the queue as kept, and
    // both reasons are joined.
    try {
        outcome.path = outbox.markFailed(outcome.path, why);
        outcome.fate = Fate::givenUp;
        outcome.reason = why;
    } catch (const Failure& failure) {
        outcome.fate = Fate::kept;
        outcome.reason = why + ". " + failure.what();
    }
    return outcome;
}

// Sends one queued message unless the run was stopped before, and moves it on: to "gesendet"
// once the server took it, to "fehlgeschlagen" when it was refused for good, or when it waited
// too long and this run's try failed too. Nothing is sent that could not be recorded as sent.
MessageOutcome sendQueued(const Sending& run, const QueuedMessage& queued, bool isNew) {
    MessageOutcome outcome = outcomeOf(queued.path, isNew, Fate::waiting);
    RunReport& report = run.report;
    // The time limit is checked before each message, and only a run not yet stopped sets its
    // reason. From then on each remaining message is returned as waiting, with the stop reason as
    // its own.
    if (report.stopReason.empty() &&
        std::chrono::steady_clock::now() - run.started >= runTimeLimit) {
        report.stopReason = "Der Lauf dauert schon " + std::to_string(runTimeLimit.count()) +
                            " Minuten und beginnt keine weitere Nachricht";
        report.stopKind = FailureKind::temporary;
    }
    if (!report.stopReason.empty()) {
        outcome.reason = report.stopReason;
        return outcome;
    }
    std::string content;
    // A message that cannot be read is kept rather than given up: it stays in the queue. The size
    // cap is four times the one used for the body file.
    if (const FileError error = readWholeFile(queued.path, content, 4 * maxTextFileSize)) {
        outcome.fate = Fate::kept;
        outcome.reason = "Die Nachricht " + quoted(queued.path) +
                         " in der Warteschlange kann nicht gelesen werden: " + error.reason;
        // Stored by another member of the group with an older mailer, for that one alone?
        if (const std::string advice = accessAdvice(queued.path);
            error.code == EACCES && !advice.empty()) {
            outcome.reason += ". " + advice;
        }
        return outcome;
    }
    Envelope envelope;
    try {
        // A file whose envelope cannot be read can never be sent, so it is given up at once.
        envelope = envelopeOf(content);
    } catch (const Failure& failure) {
        return givenUp(run.outbox, outcome,
                       "Die Datei " + quoted(queued.path) +
                           " in der Warteschlange ist keine Nachricht, die sich senden lässt: " +
                           failure.what());
    }
    try {
        // This is checked before sending so that nothing goes out that could not then be moved to
        // "gesendet". A message that fails the check is kept, untried.
        run.outbox.checkRecordable(queued.path);
    } catch (const Failure& failure) {
        outcome.fate = Fate::kept;
        outcome.reason = failure.what();
        return outcome;
    }
    // Given up for its age only once this try failed as well: a message never tried is tried.
    const bool tooOld = !isNew && run.now - queued.queuedAt > std::time_t{run.days} * 86400;
    // A server-wide failure first stops the run for later messages. Then age wins: a too-old
    // message is given up. Otherwise a failure of kind other that is this message's own counts as
    // a refusal for good. Anything else leaves the message waiting, with ownFailure telling
    // summarize to report it by itself.
    const auto failed = [&](const Failure& failure, bool serverWide) {
        if (serverWide) {
            report.stopReason = failure.what();
            report.stopKind = failure.kind();
        }
        if (tooOld) {
            return givenUp(run.outbox, outcome,
                           "Die Nachricht " + quoted(queued.path) + " lag länger als " +
                               std::to_string(run.days) + (run.days == 1 ? " Tag" : " Tage") +
                               " in der Warteschlange (seit " + dateTime(queued.queuedAt) +
                               ", Eintrag „Tage“ im Abschnitt [Outbox]), und auch der Versuch "
                               "dieses Laufs ist gescheitert: " +
                               failure.what());
        }
        if (failure.kind() == FailureKind::other && !serverWide) {
            return givenUp(run.outbox, outcome, failure.what());
        }
        outcome.reason = failure.what();
        outcome.ownFailure = !serverWide;
        return outcome;
    };
    try {
        sendMessage(run.smtp, envelope.sender, envelope.recipients, content);
    } catch (const SendFailure& failure) {
        return failed(failure, failure.serverWide());
    } catch (const Failure& failure) {
        // Any other Failure is taken as server-wide, so the run stops after this message.
        return failed(failure, true);
    }
    // The message is moved only after the server accepted it. A problem in recording it comes back
    // in record.problem, and summarize reports that as a failure.
    const Outbox::SentRecord record = run.outbox.markSent(queued.path, run.now);
    outcome.fate = Fate::sent;
    outcome.path = record.path;
    outcome.problem = record.problem;
    return outcome;
}

// The fate of a message that another mailer took from the queue while this one waited for the
// lock.
MessageOutcome takenByAnother(const Outbox& outbox, const std::string& path) {
    // The folder the message is in now, and its path there.
    const auto [where, now] = outbox.whereabouts(path);
    if (where == Outbox::Folder::sent) {
        return outcomeOf(now, true, Fate::sent);
    }
    if (where == Outbox::Folder::failed) {
        std::string reason;
        // The reason is read from the path with its last four characters replaced by ".grund". A
        // read error leaves the reason empty, so the default text below is used.
        readWholeFile(now.substr(0, now.size() - 4) + ".grund", reason, maxTextFileSize);
        while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r')) {
            reason.pop_back();
        }
        return outcomeOf(now, true, Fate::givenUp,
                         reason.empty() ? "Die Nachricht ist nicht gesendet worden" : reason);
    }
    // A message found neither sent nor failed is counted as lost.
    return outcomeOf("", true, Fate::lost,
                     "Die Nachricht " + quoted(path) +
                         " ist aus der Warteschlange verschwunden, ohne gesendet worden zu sein");
}

// The path of a message that can no longer be lost, told to the program that started this mailer
// (see handoffVariable) the moment it is so; the path is handed on.
std::string taken(std::string path) {
    tellTaken();
    return path;
}

// Whether the message still lies in the queue for a later run.
bool stillQueued(const MessageOutcome& message) {
    // Waiting and kept messages stay in the queue; every other fate has left it.
    return message.fate == Fate::waiting || message.fate == Fate::kept;
}

} // namespace

void tellTaken() {
    // The variable holds the number of a descriptor to write handoffLine to.
    const char* variable = std::getenv(std::string(handoffVariable).c_str());
    if (variable == nullptr) {
        return;
    }
    char* end = nullptr;
    const long fd = std::strtol(variable, &end, 10);
    // Told once: a later message of this run is none of the program's business.
    ::unsetenv(std::string(handoffVariable).c_str());
    // Only a plain decimal number from 3 to 1024 is accepted, which keeps standard input, output
    // and error out of reach.
    if (end == variable || *end != '\0' || fd < 3 || fd > 1024) {
        return;
    }
    // A program that no longer listens is no failure of the send.
    [[maybe_unused]] const int ignored = writeAll(static_cast<int>(fd), handoffLine);
    ::close(static_cast<int>(fd));
}

std::string mailerSettingsPath(const std::string& executable) {
    return replaceExtension(executable, ".ini");
}

// An absolute Dir is used as it is. A relative one, or "outbox" when the entry is empty, is placed
// beside the executable.
std::string outboxDirectory(const IniFile& settings, const std::string& executable) {
    const std::string dir = settings.read("Outbox", "Dir");
    if (dir.starts_with('/')) {
        return dir;
    }
    return joined(directoryOf(executable), dir.empty() ? "outbox" : dir);
}

std::string uniqueMessagePart(std::time_t now) {
    std::uint64_t random = 0;
    // If getrandom does not fill all eight bytes, the value is derived from the clock's
    // nanoseconds instead.
    if (::getrandom(&random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
        struct timespec clock {};
        ::clock_gettime(CLOCK_REALTIME, &clock);
        random = static_cast<std::uint64_t>(clock.tv_nsec) * 0x9E3779B97F4A7C15ULL;
    }
    std::tm local{};
    // If localtime_r fails, the stamp stays fourteen zeros, as long as a real one.
    char stamp[32] = "00000000000000";
    if (::localtime_r(&now, &local) != nullptr) {
        std::strftime(stamp, sizeof stamp, "%Y%m%d%H%M%S", &local);
    }
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(random));
    // The result is the local time stamp, the process id and 16 hex digits, joined by dots.
    return std::string(stamp) + "." + std::to_string(::getpid()) + "." + hex;
}

// The addresses, name and subject all arrive in Windows-1252 and are converted to UTF-8.
MailMessage messageFrom(const MailerArguments& arguments, std::string_view body) {
    MailMessage message;
    message.senderAddress = cp1252::toUtf8(arguments.senderAddress);
    message.senderName = cp1252::toUtf8(arguments.senderName);
    for (const auto& recipient : arguments.recipients) {
        message.recipients.push_back(cp1252::toUtf8(recipient));
    }
    message.subject = cp1252::toUtf8(arguments.subject);
    // The list file is UTF-8 behind its byte-order mark, Windows-1252 without one.
    message.body = body.starts_with(utf8::byteOrderMark)
                       ? utf8::repaired(body.substr(utf8::byteOrderMark.size()))
                       : cp1252::toUtf8(body);
    return message;
}

MailerOutcome summarize(const RunReport& report) {
    // Counts the messages that pass a test, either among the new ones or among the older ones from
    // the queue.
    const auto count = [&](auto test, bool isNew) {
        return static_cast<std::size_t>(
            std::count_if(report.messages.begin(), report.messages.end(),
                          [&](const MessageOutcome& m) { return m.isNew == isNew && test(m); }));
    };
    const auto isSent = [](const MessageOutcome& m) { return m.fate == Fate::sent; };
    const auto queued = [](const MessageOutcome& m) { return stillQueued(m); };
    const std::size_t olderSent = count(isSent, false);
    const std::size_t olderQueued = count(queued, false);
    const std::size_t allQueued = olderQueued + count(queued, true);
    const MessageOutcome* fresh = nullptr;
    // The last new message in the report is the one this run composed, whether it was sent
    // directly, put aside, queued or found busy.
    for (const auto& message : report.messages) {
        if (message.isNew) {
            fresh = &message;
        }
    }
    const bool freshWaits = fresh != nullptr && fresh->fate == Fate::waiting;
    const std::string queueFolder = quoted(report.queueDirectory);

    MailerOutcome outcome;
    outcome.problems = report.failures;
    // A run with a new message that never took it into its care has failed for good from the
    // start, as has any run with recorded failures.
    bool failedForGood = !report.failures.empty() || (!report.resend && !report.taken);

    // When another mailer held the lock, nothing was tried. The status is temporary unless
    // something already failed for good.
    if (!report.busy.empty()) {
        outcome.status =
            failedForGood ? exitStatus(FailureKind::other) : exitStatus(FailureKind::temporary);
        if (report.resend) {
            outcome.line = "Nichts gesendet: " + report.busy + ".";
            outcome.problems.push_back(report.busy + "; nichts gesendet");
        } else if (freshWaits) {
            outcome.line = "Nicht gesendet, liegt in der Warteschlange für den nächsten Versuch: " +
                           report.busy + ".";
            outcome.problems.push_back(report.busy + ". Die Nachricht liegt in " +
                                       quoted(fresh->path) +
                                       " und wird beim nächsten Lauf gesendet");
        } else {
            outcome.problems.push_back(report.busy + "; die Warteschlange " + queueFolder +
                                       " wird beim nächsten Lauf gesendet");
        }
    } else {
        if (!report.stopReason.empty()) {
            std::string line = report.stopReason + ". ";
            // For example, with three messages still queued and the new one among them, the line
            // says it will be sent again with 2 others.
            if (freshWaits && allQueued == 1) {
                line += "Die Nachricht liegt in " + quoted(fresh->path) +
                        " und wird beim nächsten Lauf erneut gesendet";
            } else if (freshWaits) {
                line += "Die Nachricht liegt in " + quoted(fresh->path) + " und wird mit " +
                        std::to_string(allQueued - 1) +
                        " weiteren aus der Warteschlange beim nächsten Lauf erneut gesendet";
            } else {
                line += messages(allQueued) + " in der Warteschlange " + queueFolder +
                        (allQueued == 1 ? " wird" : " werden") +
                        " beim nächsten Lauf erneut gesendet";
            }
            outcome.problems.push_back(line);
        }
        // A waiting message is only told when the failure was its own: server-wide reasons are
        // already in the stop line. A message put aside is not a problem.
        for (const auto& message : report.messages) {
            switch (message.fate) {
            case Fate::sent:
                if (!message.problem.empty()) {
                    outcome.problems.push_back(message.problem);
                    failedForGood = true;
                }
                break;
            case Fate::waiting:
                if (message.ownFailure) {
                    outcome.problems.push_back(message.reason + ". Die Nachricht liegt in " +
                                               quoted(message.path) +
                                               " und wird beim nächsten Lauf erneut gesendet");
                }
                break;
            case Fate::givenUp:
                outcome.problems.push_back(message.reason + ". Die Nachricht liegt in " +
                                           quoted(message.path) +
                                           " und wird nicht erneut gesendet");
                failedForGood = true;
                break;
            case Fate::kept:
            case Fate::lost:
                outcome.problems.push_back(message.reason);
                failedForGood = true;
                break;
            case Fate::putAside:
                break;
            }
        }
        // The order of precedence is a configuration stop, then anything for good or a stop of
        // kind other, then temporary whenever a message is still queued.
        if (!report.stopReason.empty() && report.stopKind == FailureKind::configuration) {
            outcome.status = exitStatus(FailureKind::configuration);
        } else if (failedForGood ||
                   (!report.stopReason.empty() && report.stopKind == FailureKind::other)) {
            outcome.status = exitStatus(FailureKind::other);
        } else if (allQueued > 0) {
            outcome.status = exitStatus(FailureKind::temporary);
        }

        const std::string at = " um " + clockTime(report.now);
        const MessageOutcome* firstWaiting = nullptr;
        for (const auto& message : report.messages) {
            // When allQueued is above zero some message is still queued, so firstWaiting is set
            // wherever it is read below.
            if (firstWaiting == nullptr && stillQueued(message)) {
                firstWaiting = &message;
            }
        }
        if (report.resend) {
            if (report.messages.empty()) {
                outcome.line = "Die Warteschlange ist leer, nichts zu senden.";
            } else if (allQueued == 0) {
                outcome.line = "Aus der Warteschlange gesendet: " + messages(olderSent) + at + ".";
            } else {
                outcome.line =
                    (olderSent == 0
                         ? std::string("Nichts gesendet")
                         : "Aus der Warteschlange gesendet: " + messages(olderSent) + at) +
                    "; " + messages(allQueued) + (allQueued == 1 ? " liegt" : " liegen") +
                    " weiter in der Warteschlange für den nächsten Versuch: " +
                    (report.stopReason.empty() ? firstWaiting->reason : report.stopReason);
            }
        } else if (fresh != nullptr && fresh->fate == Fate::sent) {
            outcome.line = "Gesendet an " + report.recipients + at;
            if (olderSent > 0) {
                outcome.line += ", dazu " + std::to_string(olderSent) +
                                (olderSent == 1 ? " ältere Nachricht" : " ältere Nachrichten") +
                                " aus der Warteschlange";
            }
            if (olderQueued > 0) {
                outcome.line += "; " + messages(olderQueued) +
                                (olderQueued == 1 ? " liegt" : " liegen") +
                                " weiter in der Warteschlange für den nächsten Versuch";
            }
            outcome.line += ".";
        } else if (freshWaits) {
            outcome.line = "Nicht gesendet, liegt in der Warteschlange für den nächsten Versuch: " +
                           fresh->reason;
        } else if (fresh != nullptr && fresh->fate == Fate::putAside) {
            outcome.line =
                "In den Postausgang gelegt: " + quoted(fresh->path) + " (" + fresh->reason + ").";
        }
    }
    // Only status 0 and 75 promise a line; a message that went out is always reported.
    const bool wentOut = report.resend ? olderSent > 0 : fresh != nullptr && isSent(*fresh);
    // A line is kept for status 0 and the temporary status, and for any run in which a message
    // went out.
    if (!wentOut && outcome.status != exitStatus(FailureKind::temporary) && outcome.status != 0) {
        outcome.line.clear();
    }
    return outcome;
}

MailerOutcome runMailer(const MailerRun& run) {
    // Arguments and settings are read before anything is stored. A failure in either throws before
    // any message exists.
    const MailerArguments arguments = parseArguments(run.arguments);
    const IniFile settings(mailerSettingsPath(run.executable));
    Outbox outbox(outboxDirectory(settings, run.executable));
    RunReport report;
    report.resend = arguments.resend;
    report.now = run.now;
    report.queueDirectory = outbox.folder(Outbox::Folder::waiting);

    std::string composed;
    // The composed message goes to the outbox folder, not the queue, and the program that started
    // the mailer is told it is taken.
    const auto putAside = [&](const std::string& why) {
        report.messages.push_back(
            outcomeOf(taken(outbox.store(Outbox::Folder::outbox, composed, run.now)), true,
                      Fate::putAside, why));
        report.taken = true;
        return summarize(report);
    };
    // Without /sofort the new message is put aside before the SMTP settings are read.
    if (!arguments.resend) {
        std::string body;
        if (const FileError error = readWholeFile(arguments.bodyFile, body, maxTextFileSize)) {
            throw Failure("Die Nachrichtendatei " + quoted(arguments.bodyFile) +
                              " (Argument /b:) kann nicht gelesen werden: " + error.reason,
                          FailureKind::inputMissing);
        }
        const MailMessage message = messageFrom(arguments, body);
        composed =
            composeMessage(message, run.now, messageIdFor(run.unique, message.senderAddress));
        report.recipients = listOf(message.recipients);
        if (!arguments.sendNow) {
            return putAside("nicht gesendet, da /sofort fehlt");
        }
    }

    SmtpSettings smtp;
    int days = 3;
    try {
        smtp = readSmtpSettings(settings);
        days = queueDays(settings);
        if (!smtp.password.empty()) {
            checkPasswordFile(settings.path());
        }
    } catch (const Failure& failure) {
        // A resend has nothing of its own to save, so the failure is only recast as configuration.
        if (arguments.resend) {
            throw Failure(failure.what(), FailureKind::configuration);
        }
        // Stored all the same: once the setting is mended, the next run sends it.
        throw Failure(std::string(failure.what()) + ". Die Nachricht liegt in " +
                          quoted(taken(outbox.store(Outbox::Folder::waiting, composed, run.now))) +
                          " und wird beim nächsten Lauf gesendet",
                      FailureKind::configuration);
    }

    const std::string noServer = "Kein Mailserver eingestellt (Eintrag „Server“ im Abschnitt "
                                 "[SMTP] von " +
                                 quoted(settings.path()) + ")";
    // Without a server, a new message is put aside and an empty queue is a quiet success. A resend
    // with waiting messages is a configuration failure.
    if (smtp.server.empty()) {
        if (!arguments.resend) {
            return putAside(noServer);
        }
        const auto waiting = outbox.waiting();
        if (waiting.empty()) {
            return summarize(report);
        }
        throw Failure(noServer + ": " + messages(waiting.size()) + " in der Warteschlange " +
                          quoted(report.queueDirectory) +
                          (waiting.size() == 1 ? " kann" : " können") + " nicht gesendet werden",
                      FailureKind::configuration);
    }

    std::string newPath;
    if (!arguments.resend) {
        // Stored whole before anything else: from now on it is never lost. Another mailer that
        // holds the lock now may send it before this one gets its turn.
        try {
            // The message is in the queue before the lock is taken, so it survives anything that
            // follows.
            newPath = taken(outbox.store(Outbox::Folder::waiting, composed, run.now));
            report.taken = true;
        } catch (const Failure& failure) {
            // A queue that cannot store it must not stop the morning mail while the server is
            // up: sent directly, with nothing to retry and no record in "gesendet".
            MessageOutcome direct = outcomeOf("", true, Fate::sent);
            std::string said = ". Die Nachricht ist deshalb direkt gesendet worden";
            try {
                const Envelope envelope = envelopeOf(composed);
                sendMessage(smtp, envelope.sender, envelope.recipients, composed);
                tellTaken();
                report.taken = true;
            } catch (const Failure& sendFailure) {
                direct.fate = Fate::lost;
                direct.reason = "Die Nachricht ist weder gespeichert noch gesendet: " +
                                std::string(sendFailure.what());
                said = "";
            }
            report.failures.push_back(failure.what() + said);
            report.messages.push_back(direct);
        }
    }

    // Another mailer sending from the same queue is waited for, as long as it takes to try two
    // messages.
    try {
        // For example, a timeout of 60 seconds waits 120 seconds, while 400 seconds is capped at
        // 600.
        if (!outbox.lock(std::chrono::seconds(std::min(2 * smtp.timeout, 600L)))) {
            report.busy = "Ein anderer Mailer sendet gerade aus der Warteschlange " +
                          quoted(report.queueDirectory);
            if (!newPath.empty()) {
                report.messages.push_back(outcomeOf(newPath, true, Fate::waiting, report.busy));
            }
            return summarize(report);
        }
    } catch (const Failure& failure) {
        // Without a direct send before it, a lock failure ends the run as a failure.
        if (report.failures.empty()) {
            throw;
        }
        // The new message went out directly; the queue's failure is told beside the outbox's.
        report.failures.push_back(failure.what());
        return summarize(report);
    }

    // Oldest first, the new message last.
    auto waiting = outbox.waiting();
    // The new message is taken out of the list so that it is tried last, after the older ones.
    std::erase_if(waiting, [&](const QueuedMessage& m) { return m.path == newPath; });
    const Sending sending{outbox, smtp, days, run.now, run.started, report};
    std::vector<MessageOutcome> outcomes;
    for (const auto& queued : waiting) {
        outcomes.push_back(sendQueued(sending, queued, false));
    }
    if (!newPath.empty()) {
        // If another mailer moved the new message while this one waited for the lock, its fate is
        // reported rather than sent again. Passing run.now as its queue time, with isNew true,
        // means it is never too old.
        outcomes.push_back(outbox.whereabouts(newPath).first == Outbox::Folder::waiting
                               ? sendQueued(sending, {newPath, run.now, 0}, true)
                               : takenByAnother(outbox, newPath));
    }
    // A message sent directly goes first in the report, as it went first.
    report.messages.insert(report.messages.end(), outcomes.begin(), outcomes.end());
    // The queue is tidied only after every message has been tried and recorded.
    outbox.tidy(run.now);
    return summarize(report);
}

} // namespace wfb::mailer
