// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "birthdays/date.h"
#include "delivery/mailerprocess.h"
#include "delivery/sendlock.h"
#include "system/failure.h"

#include <chrono>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wfb {

// How long a mailer may take before the send reports it as hanging and ends it: our mailer
// begins no further message after 10 minutes and waits up to 10 minutes for the server's reply
// to the end of a message, so this leaves it room for both and more.
constexpr std::chrono::minutes mailerTimeLimit{30};

// What one send is asked to do.
struct SendOrder {
    std::string executable; // the list file, the lock and the remembered day lie beside it
    std::string mailer;     // empty: the list file is written and nothing is started
    std::string recipient;
    std::string sender;    // empty: the address built in
    std::string listBytes; // the list file's content

    // The file that remembers the last day handed off ([Option] Nachholen); empty: nothing is
    // remembered, and a /go sends whatever was sent before.
    std::string sentDayFile;
    // The day the list is of, and the last day it covers (the same, unless it covers days
    // ahead); nothing when the list was not composed whole: then no day is remembered.
    std::optional<Date> listDay;
    std::optional<Date> lastDayCovered;

    // The run without a person (/go): under the lock, a remembered day at or after the list's
    // day means the list was handed off already, and nothing is sent; a remembered day other
    // than the one the list was composed with (another run handed off days meanwhile) has the
    // list composed again with it (recompose gives the new list file's content). A person's
    // send ("Senden") always goes.
    bool oncePerDay = false;
    std::optional<Date> composedWith;
    std::function<std::string(std::optional<Date>)> recompose;

    std::chrono::milliseconds lockWait = sendLockWait;
    std::chrono::milliseconds mailerLimit = mailerTimeLimit;
};

// Something that went wrong in a send: the one line for stderr, the text for the error box (the
// line and what the mailer wrote to stderr), and its kind for the exit status.
struct SendProblem {
    std::string line;
    std::string box;
    FailureKind kind = FailureKind::other;
};

// How a send ended.
struct SendOutcome {
    // The list's days count as handed off: our mailer said it has the message safe, or a mailer
    // ended with 0, or no mailer is set and the list file was written.
    bool handedOff = false;
    // Nothing was sent: the remembered day says the list was handed off already (oncePerDay).
    bool skipped = false;
    // Ended early by a stop signal, before the mailer had ended (its number).
    int stoppedBy = 0;
    // The line for the window or stderr: the success line, or what was skipped or left running.
    std::string line;
    // Every failure, in the order they are reported; the first decides the exit status.
    std::vector<SendProblem> problems;

    bool succeeded() const { return problems.empty(); }
    int exitStatus() const;
};

// One send of the list, from waiting for the installation's lock to the outcome, that never
// blocks: whoever drives it (a poll() loop without a window, Qt's event loop with one) waits for
// the descriptors and the time of waits() and calls advance() when one of them is due. The steps:
//   1. the installation's send lock, asked for again until lockWait has passed;
//   2. under it, the remembered day read again (see SendOrder::oncePerDay);
//   3. the list file replaced as a whole (a failure leaves the old one and starts nothing);
//   4. the mailer started, with a pipe on which our mailer says when it has the message safe;
//   5. once the list is handed off, the remembered day moved on to the list's last day — never
//      back — while the lock is still held;
//   6. the mailer's end and status (a mailer that exceeds mailerLimit is ended and reported).
// The lock is held until the mailer has ended: the next send's list file cannot replace this one
// before this mailer has read it.
class SendJob {
public:
    explicit SendJob(SendOrder order);
    SendJob(const SendJob&) = delete;
    SendJob& operator=(const SendJob&) = delete;
    ~SendJob();

    // Each line the mailer writes to stderr, as it comes.
    std::function<void(std::string_view)> onErrorLine;

    // Goes on as far as it can without waiting; a mailer it has just started is looked at from
    // the next call on.
    void advance();

    // What the job waits for before advance() is worth calling again: a descriptor becoming
    // readable, or the time.
    struct Waits {
        std::vector<int> descriptors;
        std::chrono::steady_clock::time_point due;
    };
    Waits waits() const;

    // The program was asked to end (SIGTERM, SIGHUP, SIGINT): a send still waiting for the lock
    // ends unsent; a mailer that runs is waited for only until the list is handed off (or it has
    // ended), so that the day is remembered; it then goes on by itself in its own session.
    void stop(int signal);

    bool waitingForLock() const { return stage_ == Stage::waitingForLock; }
    bool finished() const { return stage_ == Stage::finished; }
    // Once finished.
    const SendOutcome& outcome() const { return outcome_; }

private:
    enum class Stage { waitingForLock, running, finished };

    void begin();
    void readHandoff();
    void handedOff();
    void finish();
    void problem(const std::string& line, FailureKind kind);
    std::string successLine() const;

    SendOrder order_;
    Stage stage_ = Stage::waitingForLock;
    std::chrono::steady_clock::time_point asked_;
    std::chrono::steady_clock::time_point started_;
    std::unique_ptr<SendLock> lock_;
    std::string listFile_;
    FileDescriptor handoffRead_;
    std::string handoffSaid_;
    std::unique_ptr<MailerProcess> process_;
    std::optional<Date> remembered_; // read under the lock
    bool rememberedReadable_ = true;
    std::vector<SendProblem> laterProblems_; // reported after the mailer's own
    SendOutcome outcome_;
};

class StopSignals;

// Runs the job to its end in a poll() loop, without a window. A stop signal caught meanwhile (when
// stops are given) is passed to the job.
void runToEnd(SendJob& job, StopSignals* stops = nullptr);

} // namespace wfb
