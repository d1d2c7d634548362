// SPDX-License-Identifier: GPL-3.0-or-later
#include "delivery/sendjob.h"

#include "delivery/sendlist.h"
#include "delivery/sentday.h"
#include "delivery/stopsignals.h"
#include "system/failure.h"
#include "system/files.h"
#include "system/handoff.h"
#include "system/paths.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace wfb {
namespace {

using Clock = std::chrono::steady_clock;

// How often a send that waits for the lock asks for it again, and a mailer's end is looked for
// where the system has no pidfd.
constexpr std::chrono::milliseconds retryInterval{100};

// The file name of the mailer that comes with the program, whose stdout line is its report.
constexpr std::string_view ownMailer = "wiegenfestbote-mailer";

// The mailer's stdout reduced to its last line: trailing line breaks, carriage returns and spaces
// are dropped first, so "Sent\nDone\n" gives "Done"; text without a newline comes back whole, and
// empty text stays empty.
std::string lastLine(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
        text.pop_back();
    }
    const auto newline = text.rfind('\n');
    return newline == std::string::npos ? text : text.substr(newline + 1);
}

// sigabbrev_np gives the abbreviation without "SIG" (such as "TERM"), or null for a number it does
// not know, and then the bare number is used.
std::string signalText(int signal) {
    const char* abbreviation = ::sigabbrev_np(signal);
    return abbreviation != nullptr ? std::string("SIG") + abbreviation : std::to_string(signal);
}

} // namespace

// Only the first problem decides the status; the qualified name reaches the free function, not
// this member.
int SendOutcome::exitStatus() const {
    return problems.empty() ? exitSuccess : wfb::exitStatus(problems.front().kind);
}

// The lockWait clock starts here, at construction, not at the first advance().
SendJob::SendJob(SendOrder order)
    : order_(std::move(order)), asked_(Clock::now()), listFile_(listFilePath(order_.executable)) {}

SendJob::~SendJob() = default;

// Line and box are the same text: a problem raised here has no mailer stderr to add.
void SendJob::problem(const std::string& line, FailureKind kind) {
    outcome_.problems.push_back({line, line, kind});
}

void SendJob::advance() {
    if (stage_ == Stage::waitingForLock) {
        const std::string folder = directoryOf(order_.executable);
        // A Failure from taking the lock, from waitedTooLong or from begin() ends the job with
        // that problem, so no mailer is started.
        try {
            lock_ = SendLock::tryTake(folder);
            if (lock_ == nullptr) {
                if (Clock::now() - asked_ < order_.lockWait) {
                    return;
                }
                SendLock::waitedTooLong(folder, order_.lockWait);
            }
            begin();
        } catch (const Failure& failure) {
            problem(failure.what(), failure.kind());
            finish();
            return;
        }
        // A mailer just started is looked at from the next call on: its end (a box in the
        // window) never comes inside the call that started it, so a window being shown for /go
        // is on the screen first.
        if (stage_ != Stage::running || process_ != nullptr) {
            // Falls through only when begin() left the job running without a mailer, so the check
            // below finishes it in this same call.
            return;
        }
    }
    if (stage_ != Stage::running) {
        return;
    }
    // Running without a process means no mailer is set: begin() has already counted the list as
    // handed off.
    if (process_ == nullptr) {
        finish();
        return;
    }
    process_->readFrom(process_->outFd());
    process_->readFrom(process_->errFd());
    readHandoff();
    if (process_->ended()) {
        // Read once more after the end: the mailer may have written the handoff line just before
        // it exited, after the first read.
        readHandoff();
        // A mailer that is not ours says nothing on the pipe: its 0 is the only word it gives.
        if (!outcome_.handedOff && process_->end().succeeded()) {
            handedOff();
        }
        // verdictOf gives nothing for status 0, so only a failing or signalled mailer adds a
        // problem; laterProblems_ follow it in finish().
        if (const auto verdict = verdictOf(process_->program(), process_->end())) {
            outcome_.problems.push_back({verdict->line, verdict->box, verdict->kind});
        }
        finish();
        return;
    }
    // Stopped but not yet handed off, the job keeps waiting for the handoff line, the end or the
    // time limit.
    if (outcome_.stoppedBy != 0 && outcome_.handedOff) {
        // Asked to end: the day is remembered, and the mailer goes on by itself.
        outcome_.line = "Beendet durch " + signalText(outcome_.stoppedBy) +
                        ", nachdem der Mailer " + quoted(process_->program()) +
                        " die Liste übernommen hat; er sendet sie weiter";
        finish();
        return;
    }
    // started_ is set in begin(), so the limit counts from the list file's writing, not from
    // asking for the lock. A mailer that still exits with 0 during terminate's grace time counts
    // as handed off, yet the hang is reported all the same.
    if (Clock::now() - started_ >= order_.mailerLimit) {
        process_->terminate();
        if (!outcome_.handedOff && process_->end().succeeded()) {
            handedOff();
        }
        problem("Der Mailer " + quoted(process_->program()) + " hängt: Er ist nach " +
                    waitingTime(order_.mailerLimit) + " nicht fertig geworden und wurde beendet",
                FailureKind::temporary);
        finish();
    }
}

// Everything here runs under the lock, in this order: remembered day, skip check, recompose, list
// file, mailer.
void SendJob::begin() {
    // Under the lock: what another run handed off meanwhile is seen here.
    if (!order_.sentDayFile.empty() && order_.listDay) {
        try {
            remembered_ = readSentDay(order_.sentDayFile);
        } catch (const Failure& failure) {
            // The list goes out all the same; the day is not remembered over a file that says
            // something else.
            rememberedReadable_ = false;
            problem(failure.what(), failure.kind());
        }
        if (order_.oncePerDay && rememberedReadable_) {
            // A remembered day equal to or after the list's day means another run has already
            // handed this list off.
            if (remembered_ && !(*remembered_ < *order_.listDay)) {
                outcome_.skipped = true;
                outcome_.line = "Nichts gesendet: Die Liste vom " + isoDate(*order_.listDay) +
                                " ist schon übergeben (vermerkt bis " + isoDate(*remembered_) +
                                " in " + quoted(order_.sentDayFile) + ")";
                finish();
                return;
            }
            // Comparing the optionals also counts a difference when only one of them is empty; a
            // failed recompose is reported and the older bytes go out.
            if (remembered_ != order_.composedWith && order_.recompose) {
                try {
                    order_.listBytes = order_.recompose(remembered_);
                } catch (const Failure& failure) {
                    problem("Die Liste wird so gesendet, wie sie vor dem Warten auf einen anderen "
                            "Versand zusammengestellt war: Sie kann nicht neu zusammengestellt "
                            "werden: " +
                                std::string(failure.what()),
                            failure.kind());
                }
            }
        }
    }
    // The Failure thrown here reaches advance()'s catch, so a list file that cannot be written
    // starts no mailer.
    if (const FileError error = replaceWholeFile(listFile_, order_.listBytes)) {
        throw Failure("Die Listendatei " + quoted(listFile_) +
                      " kann nicht geschrieben werden: " + error.reason);
    }
    // Set before the mailer check: a job without a mailer is running and handed off, and advance()
    // finishes it.
    stage_ = Stage::running;
    started_ = Clock::now();
    if (order_.mailer.empty()) {
        handedOff();
        return;
    }
    int ends[2];
    // O_NONBLOCK lets readHandoff's loop stop at EAGAIN instead of blocking; O_CLOEXEC keeps both
    // ends from other children, the write end reaching the mailer only as handoffDescriptor.
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        throw Failure("Der Mailer " + quoted(order_.mailer) +
                          " kann nicht gestartet werden: " + systemReason(errno),
                      FailureKind::temporary);
    }
    handoffRead_.reset(ends[0]);
    FileDescriptor handoffWrite(ends[1]);
    process_ = std::make_unique<MailerProcess>(
        order_.mailer, mailerArguments(listFile_, order_.recipient, order_.sender),
        handoffWrite.get());
    // Forwards through the job's handler as it stands at each call, so it may be set after the
    // mailer was started.
    process_->onErrorLine = [this](std::string_view line) {
        if (onErrorLine) {
            onErrorLine(line);
        }
    };
}

// Reads until EAGAIN, retrying on EINTR; end of file or another error closes the read end, so
// later calls and waits() skip it. Appending stops once 4096 bytes are held, the rest is read and
// dropped, and the handoff line is searched in all that was collected, so it may arrive split
// across reads.
void SendJob::readHandoff() {
    if (handoffRead_.get() < 0) {
        return;
    }
    char buffer[64];
    for (;;) {
        const ssize_t n = ::read(handoffRead_.get(), buffer, sizeof buffer);
        if (n > 0) {
            if (handoffSaid_.size() < 4096) {
                handoffSaid_.append(buffer, static_cast<std::size_t>(n));
            }
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
            handoffRead_.reset(-1);
        }
        break;
    }
    if (!outcome_.handedOff && handoffSaid_.find(handoffLine) != std::string::npos) {
        handedOff();
    }
}

void SendJob::handedOff() {
    outcome_.handedOff = true;
    // Nothing is recorded without a file, without a last day (a list not composed whole), or when
    // the remembered day could not be read.
    if (order_.sentDayFile.empty() || !order_.lastDayCovered || !rememberedReadable_) {
        return;
    }
    // Never back: a later day remembered by another send (a list that covered days ahead, a
    // window's send of an older list) stays.
    if (remembered_ && !(*remembered_ < *order_.lastDayCovered)) {
        return;
    }
    try {
        recordSentDay(order_.sentDayFile, *order_.lastDayCovered);
        remembered_ = order_.lastDayCovered;
    } catch (const Failure& failure) {
        // A failed record is reported after the mailer's own verdict, through finish().
        laterProblems_.push_back({failure.what(), failure.what(), failure.kind()});
    }
}

void SendJob::finish() {
    stage_ = Stage::finished;
    outcome_.problems.insert(outcome_.problems.end(), laterProblems_.begin(), laterProblems_.end());
    laterProblems_.clear();
    // The success line only when no other line was set and nothing went wrong.
    if (outcome_.line.empty() && outcome_.problems.empty()) {
        outcome_.line = successLine();
    }
    handoffRead_.reset(-1);
    // A mailer still running (the job was stopped) keeps its session; the lock goes now.
    lock_.reset();
}

// No process: no mailer was set. Our own mailer's last stdout line is its report; any other
// mailer, or ours saying nothing, gets a line with the local time.
std::string SendJob::successLine() const {
    if (!process_) {
        return "Kein Mailer eingestellt: Die Liste steht in " + quoted(listFile_);
    }
    if (fileNameOf(order_.mailer) == ownMailer) {
        std::string line = lastLine(process_->end().out);
        if (!line.empty()) {
            return line;
        }
    }
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    // "HH:MM" needs six bytes with its terminator; hours 0–23 and minutes 0–59 always give two
    // digits each.
    char time[8];
    std::snprintf(time, sizeof time, "%02d:%02d", local.tm_hour, local.tm_min);
    return "Gesendet an " + order_.recipient + " um " + time;
}

void SendJob::stop(int signal) {
    // Only the first signal counts; while running, this just records it and advance() decides when
    // to finish.
    if (stage_ == Stage::finished || outcome_.stoppedBy != 0) {
        return;
    }
    outcome_.stoppedBy = signal;
    if (stage_ == Stage::waitingForLock) {
        problem("Die Liste wurde nicht gesendet: Das Programm wurde durch " + signalText(signal) +
                    " beendet, während es auf einen anderen Versand wartete",
                FailureKind::temporary);
        finish();
    }
}

// Waiting for the lock: the next retry or the end of lockWait, whichever comes first; asked at 0
// ms with a 1000 ms lockWait and now at 950 ms, due is 1000 ms. Finished or without a mailer: due
// now, so advance() is called at once. Running: the descriptors, the mailer limit, and without a
// pidfd a retry every 100 ms to look at ended().
SendJob::Waits SendJob::waits() const {
    Waits waits;
    const auto now = Clock::now();
    if (stage_ == Stage::waitingForLock) {
        waits.due = std::min(now + retryInterval, asked_ + order_.lockWait);
        return waits;
    }
    waits.due = now;
    if (stage_ != Stage::running || process_ == nullptr) {
        return waits;
    }
    for (const int fd :
         {process_->outFd(), process_->errFd(), process_->pidFd(), handoffRead_.get()}) {
        if (fd >= 0) {
            waits.descriptors.push_back(fd);
        }
    }
    waits.due = started_ + order_.mailerLimit;
    if (process_->pidFd() < 0) {
        waits.due = std::min(waits.due, now + retryInterval);
    }
    return waits;
}

// The stop descriptor is appended last, so fds.back() is it. duration_cast truncates, so adding 1
// ms keeps poll from waking just before due: 99.6 ms left gives 99, then 100. The timeout is
// clamped between 0 and one hour, and any poll result, errors included, leads to another
// advance().
void runToEnd(SendJob& job, StopSignals* stops) {
    const int stopDescriptor = stops != nullptr ? stops->descriptor() : -1;
    job.advance();
    while (!job.finished()) {
        const SendJob::Waits waits = job.waits();
        std::vector<pollfd> fds;
        for (const int fd : waits.descriptors) {
            fds.push_back({fd, POLLIN, 0});
        }
        if (stopDescriptor >= 0) {
            fds.push_back({stopDescriptor, POLLIN, 0});
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            waits.due - std::chrono::steady_clock::now());
        const int timeout =
            static_cast<int>(std::clamp<long long>(left.count() + 1, 0, 60 * 60 * 1000));
        const int ready = ::poll(fds.data(), fds.size(), timeout);
        if (ready > 0 && stopDescriptor >= 0 && fds.back().revents != 0) {
            if (const int signal = stops->take()) {
                job.stop(signal);
            }
        }
        job.advance();
    }
}

} // namespace wfb
