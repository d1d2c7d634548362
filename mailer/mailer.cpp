#include "mailer.h"

#include "outbox.h"
#include "passwordfile.h"
#include "queue.h"
#include "smtp.h"
#include "system/failure.h"
#include "system/files.h"
#include "system/handoff.h"
#include "system/paths.h"
#include "text/codepage.h"
#include "text/utf8.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace wfb::mailer {
namespace {

std::string joined(const std::string& directory, const std::string& name) {
    return directory.empty() || directory.ends_with('/') ? directory + name
                                                         : directory + "/" + name;
}

std::string listOf(const std::vector<std::string>& addresses) {
    std::string list;
    for (const auto& address : addresses) {
        list += (list.empty() ? "" : ", ") + address;
    }
    return list;
}

// "07:31", local time.
std::string clockTime(std::time_t time) {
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

std::string messages(std::size_t count) {
    return std::to_string(count) + (count == 1 ? " Nachricht" : " Nachrichten");
}

// [Outbox] Tage: how many days a message may wait in the queue.
int queueDays(const IniFile& settings) {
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

// What became of the messages of one run.
struct Tally {
    std::size_t sent = 0;
    std::size_t waiting = 0; // still in the queue
    std::size_t given = 0;   // given up: refused for good or too old
    bool serverDown = false; // the first failure that concerns the server: no further try
    std::string serverReason;
    FailureKind serverKind = FailureKind::temporary;
    std::vector<std::string> problems; // lines for stderr
    bool failedForGood = false;        // a message refused or given up, or another fault
};

// What became of one message.
enum class Fate { sent, waiting, givenUp };

// Sends one queued message unless the server failed before, and moves it on: to "gesendet"
// once the server took it, to "fehlgeschlagen" when it was refused for good or waited too long.
Fate sendQueued(Queue& queue, const QueuedMessage& queued, const SmtpSettings& smtp, int days,
                std::time_t now, bool isNew, Tally& tally, std::string& reason) {
    const auto giveUp = [&](const std::string& why) {
        try {
            const std::string target = queue.markFailed(queued.path, why);
            reason = why + ". Die Nachricht liegt in " + quoted(target) +
                     " und wird nicht erneut gesendet";
            tally.problems.push_back(reason);
            ++tally.given;
        } catch (const Failure& failure) {
            reason = why + ". " + failure.what();
            tally.problems.push_back(reason);
            ++tally.waiting;
        }
        tally.failedForGood = true;
        return Fate::givenUp;
    };
    if (!isNew && now - queued.queuedAt > std::time_t{days} * 86400) {
        return giveUp("Die Nachricht " + quoted(queued.path) + " lag länger als " +
                      std::to_string(days) + (days == 1 ? " Tag" : " Tage") +
                      " in der Warteschlange (seit " + dateTime(queued.queuedAt) +
                      ", Eintrag „Tage“ im Abschnitt [Outbox]) und ist nicht gesendet worden");
    }
    if (tally.serverDown) {
        ++tally.waiting;
        reason = tally.serverReason;
        return Fate::waiting;
    }
    std::string content;
    if (const FileError error = readWholeFile(queued.path, content, 4 * maxTextFileSize)) {
        reason = "Die Nachricht " + quoted(queued.path) +
                 " in der Warteschlange kann nicht gelesen werden: " + error.reason;
        tally.problems.push_back(reason);
        tally.failedForGood = true;
        ++tally.waiting;
        return Fate::waiting;
    }
    Envelope envelope;
    try {
        envelope = envelopeOf(content);
    } catch (const Failure& failure) {
        return giveUp(
            "Die Datei " + quoted(queued.path) +
            " in der Warteschlange ist keine Nachricht, die sich senden lässt: " + failure.what());
    }
    try {
        sendMessage(smtp, envelope.sender, envelope.recipients, content);
    } catch (const SendFailure& failure) {
        if (failure.kind() == FailureKind::other && !failure.serverWide()) {
            return giveUp(failure.what());
        }
        reason = failure.what();
        ++tally.waiting;
        if (failure.serverWide()) {
            tally.serverDown = true;
            tally.serverReason = reason;
            tally.serverKind = failure.kind();
        } else {
            tally.problems.push_back(reason + ". Die Nachricht liegt in " + quoted(queued.path) +
                                     " und wird beim nächsten Lauf erneut gesendet");
        }
        return Fate::waiting;
    } catch (const Failure& failure) {
        reason = failure.what();
        ++tally.waiting;
        tally.serverDown = true;
        tally.serverReason = reason;
        tally.serverKind = failure.kind();
        return Fate::waiting;
    }
    ++tally.sent;
    try {
        queue.markSent(queued.path, now);
    } catch (const Failure& failure) {
        tally.problems.push_back(std::string(failure.what()) +
                                 ". Der Server hat sie angenommen; der nächste Lauf sendet sie "
                                 "noch einmal");
        tally.failedForGood = true;
    }
    return Fate::sent;
}

bool exists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// The fate of a message that another mailer took from the queue while this one waited for the
// lock: it lies in "gesendet" or in "fehlgeschlagen" under its name.
Fate takenByAnother(const Queue& queue, const std::string& path, Tally& tally) {
    const std::string name = path.substr(path.rfind('/') + 1);
    if (exists(queue.sentDirectory() + "/" + name)) {
        return Fate::sent;
    }
    const std::string failed = queue.failedDirectory() + "/" + name;
    tally.failedForGood = true;
    if (exists(failed)) {
        std::string reason;
        readWholeFile(failed.substr(0, failed.size() - 4) + ".grund", reason, maxTextFileSize);
        while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r')) {
            reason.pop_back();
        }
        tally.problems.push_back(
            (reason.empty() ? "Die Nachricht ist nicht gesendet worden" : reason) +
            ". Die Nachricht liegt in " + quoted(failed) + " und wird nicht erneut gesendet");
        return Fate::givenUp;
    }
    tally.problems.push_back("Die Nachricht " + quoted(path) +
                             " ist aus der Warteschlange verschwunden, ohne gesendet worden zu "
                             "sein");
    return Fate::givenUp;
}

// The path of a message that can no longer be lost, told to the program that started this mailer
// (see handoffVariable) the moment it is so; the path is handed on.
std::string taken(std::string path) {
    tellTaken();
    return path;
}

} // namespace

void tellTaken() {
    const char* variable = std::getenv(std::string(handoffVariable).c_str());
    if (variable == nullptr) {
        return;
    }
    char* end = nullptr;
    const long fd = std::strtol(variable, &end, 10);
    // Told once: a later message of this run is none of the program's business.
    ::unsetenv(std::string(handoffVariable).c_str());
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

std::string outboxDirectory(const IniFile& settings, const std::string& executable) {
    const std::string dir = settings.read("Outbox", "Dir");
    if (dir.starts_with('/')) {
        return dir;
    }
    return joined(directoryOf(executable), dir.empty() ? "outbox" : dir);
}

std::string uniqueMessagePart(std::time_t now) {
    std::uint64_t random = 0;
    if (::getrandom(&random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
        struct timespec clock {};
        ::clock_gettime(CLOCK_REALTIME, &clock);
        random = static_cast<std::uint64_t>(clock.tv_nsec) * 0x9E3779B97F4A7C15ULL;
    }
    std::tm local{};
    char stamp[32] = "00000000000000";
    if (::localtime_r(&now, &local) != nullptr) {
        std::strftime(stamp, sizeof stamp, "%Y%m%d%H%M%S", &local);
    }
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(random));
    return std::string(stamp) + "." + std::to_string(::getpid()) + "." + hex;
}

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

MailerOutcome runMailer(const MailerRun& run) {
    const MailerArguments arguments = parseArguments(run.arguments);
    const IniFile settings(mailerSettingsPath(run.executable));
    Outbox outbox(outboxDirectory(settings, run.executable));

    std::string composed;
    std::string recipients;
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
        recipients = listOf(message.recipients);
        if (!arguments.sendNow) {
            return {"In den Postausgang gelegt: " + quoted(taken(outbox.put(composed, run.now))) +
                        " (nicht gesendet, da /sofort fehlt).",
                    {},
                    0};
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
        if (arguments.resend) {
            throw Failure(failure.what(), FailureKind::configuration);
        }
        // Stored all the same: once the setting is mended, the next run sends it.
        throw Failure(std::string(failure.what()) + ". Die Nachricht liegt in " +
                          quoted(taken(outbox.enqueue(composed, run.now))) +
                          " und wird beim nächsten Lauf gesendet",
                      FailureKind::configuration);
    }

    const std::string noServer = "Kein Mailserver eingestellt (Eintrag „Server“ im Abschnitt "
                                 "[SMTP] von " +
                                 quoted(settings.path()) + ")";
    Queue queue(outbox.directory());
    if (smtp.server.empty()) {
        if (!arguments.resend) {
            return {"In den Postausgang gelegt: " + quoted(taken(outbox.put(composed, run.now))) +
                        " (" + noServer + ").",
                    {},
                    0};
        }
        const auto waiting = queue.waiting();
        if (waiting.empty()) {
            return {"Die Warteschlange ist leer, nichts zu senden.", {}, 0};
        }
        throw Failure(noServer + ": " + messages(waiting.size()) + " in der Warteschlange " +
                          quoted(queue.directory()) + (waiting.size() == 1 ? " kann" : " können") +
                          " nicht gesendet werden",
                      FailureKind::configuration);
    }

    // Another mailer sending from the same queue is waited for, as long as it takes to try two
    // messages.
    std::string newPath;
    if (!arguments.resend) {
        // Stored whole before anything else: from now on it is never lost. Another mailer that
        // holds the lock now may send it before this one gets its turn.
        newPath = taken(outbox.enqueue(composed, run.now));
    }
    const bool locked = queue.lock(std::chrono::seconds(std::min(2 * smtp.timeout, 600L)));
    if (!locked) {
        const std::string reason =
            "Ein anderer Mailer sendet gerade aus der Warteschlange " + quoted(queue.directory());
        if (arguments.resend) {
            return {"Nichts gesendet: " + reason + ".",
                    {reason + "; nichts gesendet"},
                    exitStatus(FailureKind::temporary)};
        }
        return {"Nicht gesendet, liegt in der Warteschlange für den nächsten Versuch: " + reason +
                    ".",
                {reason + ". Die Nachricht liegt in " + quoted(newPath) +
                 " und wird beim nächsten Lauf gesendet"},
                exitStatus(FailureKind::temporary)};
    }

    // Oldest first, the new message last.
    auto waiting = queue.waiting();
    std::erase_if(waiting, [&](const QueuedMessage& m) { return m.path == newPath; });
    Tally tally;
    std::string reason;
    for (const auto& queued : waiting) {
        sendQueued(queue, queued, smtp, days, run.now, false, tally, reason);
    }
    const std::size_t olderSent = tally.sent;
    const std::size_t olderWaiting = tally.waiting;
    Fate fate = Fate::sent;
    std::string newReason;
    if (!arguments.resend && exists(newPath)) {
        fate =
            sendQueued(queue, {newPath, run.now, 0}, smtp, days, run.now, true, tally, newReason);
    } else if (!arguments.resend) {
        fate = takenByAnother(queue, newPath, tally);
    }
    queue.tidy(run.now);

    MailerOutcome outcome;
    if (tally.serverDown) {
        std::string line = tally.serverReason + ". ";
        if (!arguments.resend && fate == Fate::waiting && tally.waiting == 1) {
            line += "Die Nachricht liegt in " + quoted(newPath) +
                    " und wird beim nächsten Lauf erneut gesendet";
        } else if (!arguments.resend && fate == Fate::waiting) {
            line += "Die Nachricht liegt in " + quoted(newPath) + " und wird mit " +
                    std::to_string(tally.waiting - 1) +
                    " weiteren aus der Warteschlange beim nächsten Lauf erneut gesendet";
        } else {
            line += messages(tally.waiting) + " in der Warteschlange " + quoted(queue.directory()) +
                    (tally.waiting == 1 ? " wird" : " werden") +
                    " beim nächsten Lauf erneut gesendet";
        }
        outcome.problems.push_back(line);
    }
    outcome.problems.insert(outcome.problems.end(), tally.problems.begin(), tally.problems.end());

    if (tally.serverDown && tally.serverKind == FailureKind::configuration) {
        outcome.status = exitStatus(FailureKind::configuration);
    } else if (tally.failedForGood ||
               (tally.serverDown && tally.serverKind != FailureKind::temporary)) {
        outcome.status = exitStatus(FailureKind::other);
    } else if (tally.waiting > 0) {
        outcome.status = exitStatus(FailureKind::temporary);
    }

    const std::string at = " um " + clockTime(run.now);
    if (arguments.resend) {
        if (waiting.empty()) {
            outcome.line = "Die Warteschlange ist leer, nichts zu senden.";
        } else if (tally.waiting == 0) {
            outcome.line = "Aus der Warteschlange gesendet: " + messages(tally.sent) + at + ".";
        } else {
            outcome.line =
                (tally.sent == 0 ? std::string("Nichts gesendet")
                                 : "Aus der Warteschlange gesendet: " + messages(tally.sent) + at) +
                "; " + messages(tally.waiting) + (tally.waiting == 1 ? " liegt" : " liegen") +
                " weiter in der Warteschlange für den nächsten Versuch: " +
                (tally.serverDown ? tally.serverReason : reason);
        }
    } else if (fate == Fate::sent) {
        outcome.line = "Gesendet an " + recipients + at;
        if (olderSent > 0) {
            outcome.line += ", dazu " + std::to_string(olderSent) +
                            (olderSent == 1 ? " ältere Nachricht" : " ältere Nachrichten") +
                            " aus der Warteschlange";
        }
        if (olderWaiting > 0) {
            outcome.line += "; " + messages(olderWaiting) +
                            (olderWaiting == 1 ? " liegt" : " liegen") +
                            " weiter in der Warteschlange für den nächsten Versuch";
        }
        outcome.line += ".";
    } else if (fate == Fate::waiting) {
        outcome.line =
            "Nicht gesendet, liegt in der Warteschlange für den nächsten Versuch: " + newReason;
    }
    // Only status 0 and 75 promise a line; a message that went out is always reported.
    const bool wentOut = arguments.resend ? tally.sent > 0 : fate == Fate::sent;
    if (!wentOut && outcome.status != 0 && outcome.status != exitStatus(FailureKind::temporary)) {
        outcome.line.clear();
    }
    return outcome;
}

} // namespace wfb::mailer
